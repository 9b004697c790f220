#include "charset/Korean.h"

#include "charset/AsciiRun.h"
#include "charset/OutputRoom.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
// Room the encoder keeps for one step (at most 3 bytes) and a 16-byte copy.
constexpr int64_t kStepRoom = 32;
// Room past the end of the decoder's output for its 16-byte copies.
constexpr uint32_t kVectorSlack = 16;

// KS X 1001 codes have both bytes in A1-FE; 949 adds codes with other trail bytes and leads
// 81-A0 (its extension), which ISO-2022-KR cannot carry.
inline bool isKsX1001Byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
inline bool is949Lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
inline bool is949Trail(uint8_t b) {
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}

}  // namespace

bool Korean::decodeIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    bool shifted = false;
    uint32_t dropped = 0;
    // Every input byte gives at most one output byte, so one reservation does.
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + kVectorSlack, end);
    if (d == nullptr) return false;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        // The common runs first: unshifted bytes up to the next ESC, SO or SI; shifted pairs up
        // to the next control byte.
        if (!shifted) {
            p = copyToShift(p, pe, d);
            if (p == pe) break;
        } else {
            while (pe - p >= 2 && p[0] >= 0x21) {
                d[0] = static_cast<uint8_t>(p[0] + 0x80);
                d[1] = static_cast<uint8_t>(p[1] + 0x80);
                d += 2;
                p += 2;
            }
            if (p == pe) break;
        }
        const uint8_t b = *p++;
        if (b == kEsc) {
            if (pe - p >= 3 && p[0] == 0x24 && p[1] == 0x29 && p[2] == 0x43) {
                p += 3;
                shifted = false;
            } else {
                ++dropped;
            }
            continue;
        }
        if (b == kSo || b == kSi) {
            shifted = b == kSo;
            continue;
        }
        if (!shifted) {
            *d++ = b;
            continue;
        }
        if (p == pe) {
            ++dropped;
            break;
        }
        d[0] = static_cast<uint8_t>(b + 0x80);
        d[1] = static_cast<uint8_t>(*p++ + 0x80);
        d += 2;
    }
    return room.finish(d) && dropped == 0;
}

bool Korean::encodeIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    bool shifted = false;
    uint32_t dropped = 0;
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + len / 8 + 2 * kStepRoom, end);
    if (d == nullptr) return false;
    d[0] = kEsc;
    d[1] = 0x24;
    d[2] = 0x29;
    d[3] = 0x43;
    d += 4;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (end - d <= kStepRoom) {
            d = room.grow(d, 2 * kStepRoom + static_cast<uint64_t>(pe - p) / 2, end);
            if (d == nullptr) return false;
        }
        // The common runs first: ASCII unshifted, KS X 1001 pairs shifted. Each stops with more
        // than kStepRoom bytes of room left, or goes round for more.
        if (!shifted) {
            p = copyAscii(p, pe, d, end - kStepRoom);
            if (p == pe) break;
            if (*p < 0x80) continue;
        } else {
            while (pe - p >= 2 && end - d > kStepRoom && isKsX1001Byte(p[0]) && isKsX1001Byte(p[1])) {
                d[0] = static_cast<uint8_t>(p[0] - 0x80);
                d[1] = static_cast<uint8_t>(p[1] - 0x80);
                d += 2;
                p += 2;
            }
            if (p == pe) break;
            if (end - d <= kStepRoom) continue;
        }
        const uint8_t c = *p++;
        if (c < 0x80) {
            if (shifted) {
                *d++ = kSi;
                shifted = false;
            }
            *d++ = c;
            continue;
        }
        if (p == pe) {
            ++dropped;
            break;
        }
        const uint8_t t = *p;
        if (!isKsX1001Byte(c) || !isKsX1001Byte(t)) {
            // No ISO-2022-KR form: a 949 pair is dropped whole, a byte that starts none alone.
            const bool pair = is949Lead(c) && is949Trail(t);
            if (pair) ++p;
            dropped += pair ? 2 : 1;
            continue;
        }
        ++p;
        if (!shifted) {
            *d++ = kSo;
            shifted = true;
        }
        d[0] = static_cast<uint8_t>(c - 0x80);
        d[1] = static_cast<uint8_t>(t - 0x80);
        d += 2;
    }
    return room.finish(d) && dropped == 0;
}

}  // namespace quidlex
