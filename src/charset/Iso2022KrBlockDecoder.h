// The block step of the ISO-2022-KR one-pass decoders (Korean.cpp through Iso2022Utf16.h and
// Iso2022Utf8.h). Korean words are short and space-separated, so the text leaves and re-enters
// the Korean set (SI, a space, SO) every few syllables, which costs the one-pass walk a
// mispredicted branch a word. The block step takes 64 bytes at a time with one predictable
// branch: the SO, SI and designation masks give the shift state of every byte, the pairs in a
// shifted run alternate from the run's first byte, each pair is one gathered load from the pair
// table, the unshifted bytes are widened and SO, SI and designations dropped by compress.
// (Text made line by line has the designation ESC $ ) C at the start of every line.)
//
// A block holding anything else (another ESC, NUL, a byte of 0x80 or above, a shifted byte
// outside 21-7E, a shifted run of odd length, a pair the table lacks) is left to the one-pass
// step with the state as it was at the block's start, so the output is the one-pass step's,
// byte for byte. A pair or a designation across the end of a block is read whole by that
// block, so that blocks are 64 bytes apart and the next one waits only on the shift state.
#pragma once

#include <cstdint>

namespace quidlex {

// The forms of the block step: plain is none (the one-pass step alone, the reference); the
// others are chosen at run time when the processor has them.
enum class KrBlockLevel : uint8_t { plain, avx2, avx512 };

class Iso2022KrBlockDecoder {
public:
    // The highest form this build and processor run, found once.
    static KrBlockLevel hostLevel();

    // Decodes whole blocks from p on while the bytes are ones the block step takes, writing
    // UTF-16LE units at d and keeping shifted (true inside the Korean set) up to date; returns
    // where it stopped, p itself when it took no block. pairUnits is the table over every two
    // bytes (first byte high, 0 for no unit). d needs room for two bytes a byte of [p, pe) plus
    // 32; blocks are taken while 67 bytes are left.
    static const uint8_t* toUtf16(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& shifted,
                                  const uint16_t* pairUnits);
    // The same writing UTF-8. d needs room for three bytes a pair, one a byte otherwise, of
    // [p, pe) plus 15; blocks are taken while 128 bytes are left.
    static const uint8_t* toUtf8(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& shifted,
                                 const uint16_t* pairUnits);
};

}  // namespace quidlex
