// The block decoder of ISO-2022-JP text in its common form, in front of the one-pass decoders
// to UTF-16LE and UTF-8 (Iso2022Utf16.h, Iso2022Utf8.h), which stay the reference it must
// match byte for byte.
//
// Inside ESC $ B every byte of a run is 21-7E and the pairs are aligned to the run's start, so
// that 32 bytes are 16 pairs whatever they hold: one compare finds where the run ends, and the
// 16 units (a load each from the table over every two bytes; a gather measured slower) are
// written as 16 units or as 16 three-byte UTF-8 forms, the position moving on by the compare.
// To UTF-16LE the units are not checked block by block: a pair without a unit makes the
// one-pass decoder give up on the whole text, so the output is checked once at the end and,
// when it holds such a unit, the blocks run again, checked, to stop before that pair. ASCII
// runs are widened or copied 32 bytes at a time. The escapes to JIS X 0208 and ASCII and a
// line break ending JIS X 0208 are read in place; on the way to UTF-8 a unit below U+0800 is
// written by a scalar step. Anything else (a cell without a unit, a byte that ends a run in the
// middle of a pair, SO, SI, NUL, bytes of 0x80 and above, other escapes) and the last 64 bytes
// stop the block decoder with its state handed back, for the one-pass decoder's own steps.
// So does a stretch of block steps that moved on by a few bytes each (runs of one to three
// characters between ASCII), reported as sparse so that the caller can leave the next stretch
// of the text to the one-pass decoder, which is faster on such text.
//
// The vector forms need AVX-512 (F, BW, VL and VBMI) or AVX2, chosen at run time.
#pragma once

#include <cstdint>

namespace quidlex {

class Iso2022JpBlockDecoder {
public:
    // The forms of the block decoder, each using the instructions of the ones before it; none
    // leaves everything to the one-pass decoders.
    enum class Level : uint8_t { none, avx2, avx512 };

    // The highest form this build and processor run, found once.
    static Level best();
    // level lowered to best() when it is above it.
    static Level usable(Level level);
    static const char* name(Level level);

    // Decodes from p (before pe) in the state jis (JIS X 0208 when true, else ASCII) while the
    // text is in the common form, writing UTF-16LE at d; returns where it stopped, with d past
    // what it wrote and jis the state there; sparse is set when it stopped because its steps
    // were moving on by a few bytes each. pairUnits has the unit of every two bytes read as
    // a little-endian 16-bit number (first byte low), 0 for none. d needs the room the one-pass
    // decoder to UTF-16LE keeps: two bytes an input byte plus 32.
    static const uint8_t* toUtf16(Level level, const uint16_t* pairUnits, const uint8_t* p, const uint8_t* pe,
                                  uint8_t*& d, bool& jis, bool& sparse);
    // The same to UTF-8; d needs room for 1.5 bytes an input byte plus 16.
    static const uint8_t* toUtf8(Level level, const uint16_t* pairUnits, const uint8_t* p, const uint8_t* pe,
                                 uint8_t*& d, bool& jis, bool& sparse);
};

}  // namespace quidlex
