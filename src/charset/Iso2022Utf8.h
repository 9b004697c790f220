// The one-pass conversions between UTF-8 and the 7-bit ISO-2022 forms, shared by Japanese and
// Korean. The text alternates between ASCII and a double-byte set written as pairs of 21-7E
// bytes (JIS X 0208, KS X 1001); a table gives the unit of each of the 94 x 94 pairs, or the
// pair of each UTF-16 unit. Both stop at the first thing the table or the form does not cover
// and leave the output as it was, so that the caller can take the way through the code page.
#pragma once

#include <cstdint>
#include <type_traits>

#include "charset/AsciiRun.h"
#include "charset/OutputRoom.h"
#include "text/DataBuffer.h"
#include "text/Utf8.h"

namespace quidlex::iso2022 {

// Room kept for one step of the encoders (at most 9 bytes) and a 16-byte copy.
constexpr int64_t kStepRoom = 32;
// Room past the end of the decoders' output for their 16-byte copies.
constexpr uint32_t kVectorSlack = 16;
// What a decoder's control reader returns for a byte it does not take.
constexpr uint32_t kNotTaken = UINT32_MAX;

// A decoder's block step: blocks(p, pe, d, shifted) decodes what it can from p on and returns
// where it stopped. NoBlocks is none; after a stop the one-pass step goes on for a block's worth.
struct NoBlocks {
    const uint8_t* operator()(const uint8_t* p, const uint8_t*, uint8_t*&, bool&) const { return p; }
};

// Runs blocks when p has reached blocksFrom, moving that a block past where it stopped; true
// when it reached pe.
template <typename Blocks>
inline bool takeBlocks(Blocks& blocks, const uint8_t*& p, const uint8_t* pe, uint8_t*& d, bool& shifted,
                       const uint8_t*& blocksFrom) {
    if constexpr (std::is_same_v<Blocks, NoBlocks>) {
        return false;
    } else {
        if (p < blocksFrom) return false;
        p = blocks(p, pe, d, shifted);
        blocksFrom = pe - p > 64 ? p + 64 : pe;
        return p == pe;
    }
}

// The escape or shift sequences of a form, at most four bytes each.
struct Sequence {
    uint8_t bytes[4];
    uint8_t length;
};

// A vector step that a one-pass encoder runs before its plain step (SO and SI shifts only):
// it encodes from p towards pe as far as its blocks go, pairs[unit] as for the encoder,
// writing at d while it has kBlockRoom bytes of room before end, with the shift state carried
// in and out through shifted; p, d and shifted are left where the plain step goes on. False
// when it met something it does not take: the encoder then leaves the rest to its plain step.
using BlockStep = bool (*)(const uint8_t*& p, const uint8_t* pe, uint8_t*& d, const uint8_t* end, bool& shifted,
                           const uint16_t* pairs);
// The room a block step needs past d to write a block.
constexpr int64_t kBlockRoom = 64;

inline uint8_t* put(uint8_t* d, const Sequence& s) {
    for (uint8_t i = 0; i < s.length; ++i) d[i] = s.bytes[i];
    return d + s.length;
}

inline uint8_t* putPair(uint8_t* d, uint16_t pair) {
    d[0] = static_cast<uint8_t>(pair >> 8);
    d[1] = static_cast<uint8_t>(pair);
    return d + 2;
}

// The end of an encoder: the output back as it was when the text was not read to its end,
// else shiftOut after a pair run when closeAtEnd and what was written kept.
inline bool finishEncoding(OutputRoom& room, uint8_t* d, uint8_t* end, bool complete, bool shifted, bool closeAtEnd,
                           const Sequence& shiftOut) {
    if (!complete) {
        room.cancel();
        return false;
    }
    if (shifted && closeAtEnd) {
        if (end - d < shiftOut.length) {
            d = room.grow(d, shiftOut.length, end);
            if (d == nullptr) return false;
        }
        d = put(d, shiftOut);
    }
    return room.finish(d);
}

// The unit of the three-byte UTF-8 sequence at p (four bytes readable), or 0 when it is none.
inline uint32_t threeByteUnit(const uint8_t* p) {
    const uint32_t w = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    if ((w & 0xC0C0F0u) != 0x8080E0u || (w & 0xE0FFu) == 0x80E0u) return 0;
    return ((w & 0x0Fu) << 12) | ((w >> 2) & 0x0FC0u) | ((w >> 16) & 0x3Fu);
}

// UTF-8 to ISO-2022: start once, shiftIn before a pair run, shiftOut before ASCII after one
// (and at the end when closeAtEnd). pairs[unit] is the 7-bit pair (first byte high), 0 for
// none. A byte-order mark is left to the caller's other way. blocks, when given, runs before
// each plain step.
inline bool encodeUtf8(const uint8_t* in, uint32_t len, DataBuffer& out, const uint16_t* pairs, const Sequence& start,
                       const Sequence& shiftIn, const Sequence& shiftOut, bool closeAtEnd,
                       BlockStep blocks = nullptr) {
    if (in == nullptr || len == 0 || pairs == nullptr) return false;
    if (len >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) return false;
    bool shifted = false;
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + len / 8 + 2 * kStepRoom, end);
    if (d == nullptr) return false;
    d = put(d, start);
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (blocks != nullptr) {
            if (!blocks(p, pe, d, end, shifted, pairs)) blocks = nullptr;
            if (p == pe) break;
        }
        if (!room.keepRoom(d, end, kStepRoom, static_cast<uint64_t>(pe - p))) return false;
        // The common runs first, each stopping with more than kStepRoom bytes of room left or
        // going round for more: ASCII unshifted, three-byte characters with pairs shifted.
        const uint8_t* const dLimit = end - kStepRoom;
        if (!shifted) {
            p = copyAscii(p, pe, d, dLimit);
            if (p == pe) break;
            if (*p < 0x80) continue;
        } else {
            while (pe - p >= 4 && d < dLimit) {
                uint32_t unit = threeByteUnit(p);
                uint16_t pair = unit == 0 ? 0 : pairs[unit];
                if (pair == 0) {
                    // One ASCII byte between two such characters (a space between words): out
                    // of the set and back in, without leaving the run.
                    if (p[0] >= 0x80 || pe - p < 5) break;
                    unit = threeByteUnit(p + 1);
                    pair = unit == 0 ? 0 : pairs[unit];
                    if (pair == 0) break;
                    d = put(d, shiftOut);
                    *d++ = *p++;
                    d = put(d, shiftIn);
                }
                d = putPair(d, pair);
                p += 3;
            }
            if (p == pe) break;
            if (d >= dLimit) continue;
        }
        if (*p < 0x80) {
            d = put(d, shiftOut);
            shifted = false;
            *d++ = *p++;
            continue;
        }
        uint32_t cp = 0;
        const int n = utf8::decode(p, static_cast<size_t>(pe - p), cp);
        if (n < 2 || cp > 0xFFFF || pairs[cp] == 0) break;
        if (!shifted) {
            d = put(d, shiftIn);
            shifted = true;
        }
        d = putPair(d, pairs[cp]);
        p += n;
    }
    return finishEncoding(room, d, end, p == pe, shifted, closeAtEnd, shiftOut);
}

// ISO-2022 to UTF-8: ASCII runs up to the next ESC, SO or SI are copied (NUL and bytes of 0x80
// and above end the one pass), pairs of 21-7E bytes in the shifted state go through
// units[94 x 94]. control(p, pe, shifted) reads the control sequence at p and sets the state;
// it returns the bytes it read, 0 when the byte at p is to be read again in the new state (a
// line break), or kNotTaken.
template <typename Control, typename Blocks = NoBlocks>
bool decodeToUtf8(const uint8_t* in, uint32_t len, DataBuffer& out, const uint16_t* units, Control control,
                  Blocks blocks = {}) {
    if (in == nullptr || len == 0 || units == nullptr) return false;
    // A pair gives at most three UTF-8 bytes, any other byte at most one.
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + len / 2 + kVectorSlack, end);
    if (d == nullptr) return false;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    bool shifted = false;
    const uint8_t* blocksFrom = p;
    while (p < pe) {
        if (takeBlocks(blocks, p, pe, d, shifted, blocksFrom)) break;
        if (!shifted) {
            p = copyToShift<true>(p, pe, d);
        } else {
            while (pe - p >= 2 && static_cast<unsigned>(p[0] - 0x21) < 94 && static_cast<unsigned>(p[1] - 0x21) < 94) {
                const uint16_t unit = units[(p[0] - 0x21u) * 94 + (p[1] - 0x21u)];
                if (unit == 0) break;
                d += utf8::encode(unit, d);
                p += 2;
            }
        }
        if (p == pe) break;
        const uint32_t n = control(p, pe, shifted);
        if (n == kNotTaken) break;
        p += n;
    }
    if (p != pe) {
        room.cancel();
        return false;
    }
    return room.finish(d);
}

}  // namespace quidlex::iso2022
