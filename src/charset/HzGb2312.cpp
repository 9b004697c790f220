#include "charset/HzGb2312.h"

#include "charset/OutputRoom.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

constexpr uint8_t kTilde = 0x7E;

// GB 2312 rows are 21-77 (lead bytes A1-F7 in 20936), cells 21-7E; a lead byte 7E could not be
// told from the "~" of "~}".
bool isGbLead7(uint8_t b) { return b >= 0x21 && b <= 0x77; }
bool isGbTrail7(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool isGbLead8(uint8_t b) { return b >= 0xA1 && b <= 0xF7; }
bool isGbTrail8(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

}  // namespace

bool HzGb2312::decodeHz(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    // Every input byte gives at most one output byte, so one reservation does.
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, len, end);
    if (d == nullptr) return false;
    uint32_t dropped = 0;
    bool gb = false;
    uint32_t i = 0;
    while (i < len) {
        const uint8_t b = in[i];
        if (b == kTilde) {
            const int next = i + 1 < len ? in[i + 1] : -1;
            if (next == kTilde) {
                *d++ = kTilde;
            } else if (next == '{' && !gb) {
                gb = true;
            } else if (next == '}' && gb) {
                gb = false;
            } else if (next == '\n' && !gb) {
                // A line continued: nothing is written.
            } else {
                ++dropped;
                ++i;
                continue;
            }
            i += 2;
            continue;
        }
        if (b >= 0x80) {
            ++dropped;
            ++i;
            continue;
        }
        if (!gb || b < 0x21) {
            if (b == '\n' || b == '\r') gb = false;
            *d++ = b;
            ++i;
            continue;
        }
        if (isGbLead7(b) && i + 1 < len && isGbTrail7(in[i + 1])) {
            d[0] = static_cast<uint8_t>(b | 0x80);
            d[1] = static_cast<uint8_t>(in[i + 1] | 0x80);
            d += 2;
            i += 2;
        } else {
            ++dropped;
            ++i;
        }
    }
    return room.finish(d) && dropped == 0;
}

bool HzGb2312::encodeHz(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    // At most four output bytes an input byte ("~}~~" for a "~" after a GB run), and the
    // closing "~}".
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = nullptr;
    uint32_t dropped = 0;
    bool gb = false;
    uint32_t i = 0;
    constexpr uint32_t kChunk = 1u << 15;
    while (i < len) {
        const uint32_t chunkEnd = len - i > kChunk ? i + kChunk : len;
        d = room.grow(d, 4 * uint64_t{chunkEnd - i} + 8, end);
        if (d == nullptr) return false;
        while (i < chunkEnd) {
            const uint8_t c = in[i];
            if (c < 0x80) {
                if (gb) {
                    d[0] = kTilde;
                    d[1] = '}';
                    d += 2;
                    gb = false;
                }
                *d++ = c;
                if (c == kTilde) *d++ = kTilde;
                ++i;
                continue;
            }
            if (isGbLead8(c) && i + 1 < len && isGbTrail8(in[i + 1])) {
                if (!gb) {
                    d[0] = kTilde;
                    d[1] = '{';
                    d += 2;
                    gb = true;
                }
                d[0] = static_cast<uint8_t>(c & 0x7F);
                d[1] = static_cast<uint8_t>(in[i + 1] & 0x7F);
                d += 2;
                i += 2;  // a pair may end one past the chunk: its room has 8 bytes to spare
                continue;
            }
            ++dropped;
            ++i;
        }
    }
    if (gb) {
        d[0] = kTilde;
        d[1] = '}';
        d += 2;
    }
    return room.finish(d) && dropped == 0;
}

}  // namespace quidlex
