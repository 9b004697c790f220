#include "charset/Korean.h"

#include "charset/StagedBlock.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint32_t kStageBytes = 200;

// KS X 1001 codes have both bytes in A1-FE; 949 adds codes with other trail bytes and leads
// 81-A0 (its extension), which ISO-2022-KR cannot carry.
inline bool isKsX1001Byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
inline bool is949Lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
inline bool is949Trail(uint8_t b) { return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE); }

}  // namespace

bool Korean::decodeIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    bool shifted = false;
    uint32_t dropped = 0;
    StagedBlock<kStageBytes> staged(out);
    uint32_t i = 0;
    while (i < len) {
        const uint8_t b = in[i++];
        if (b == kEsc) {
            if (len - i >= 3 && in[i] == 0x24 && in[i + 1] == 0x29 && in[i + 2] == 0x43) {
                i += 3;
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
            staged.put(b);
            continue;
        }
        if (i == len) {
            ++dropped;
            break;
        }
        staged.put2(static_cast<uint8_t>(b + 0x80), static_cast<uint8_t>(in[i++] + 0x80));
    }
    return staged.finish() && dropped == 0;
}

bool Korean::encodeIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    bool shifted = false;
    uint32_t dropped = 0;
    StagedBlock<kStageBytes> staged(out);
    staged.put2(kEsc, 0x24);
    staged.put2(0x29, 0x43);
    uint32_t i = 0;
    while (i < len) {
        const uint8_t c = in[i++];
        if (c < 0x80) {
            if (shifted) {
                staged.put(kSi);
                shifted = false;
            }
            staged.put(c);
            continue;
        }
        if (i == len) {
            ++dropped;
            break;
        }
        const uint8_t t = in[i];
        if (!isKsX1001Byte(c) || !isKsX1001Byte(t)) {
            // No ISO-2022-KR form: a 949 pair is dropped whole, a byte that starts none alone.
            const bool pair = is949Lead(c) && is949Trail(t);
            if (pair) ++i;
            dropped += pair ? 2 : 1;
            continue;
        }
        ++i;
        uint8_t* d = staged.room(3);
        uint32_t n = 0;
        if (!shifted) {
            d[n++] = kSo;
            shifted = true;
        }
        d[n] = static_cast<uint8_t>(c - 0x80);
        d[n + 1] = static_cast<uint8_t>(t - 0x80);
        staged.advance(n + 2);
    }
    return staged.finish() && dropped == 0;
}

}  // namespace quidlex
