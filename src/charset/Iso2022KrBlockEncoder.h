// The vector block steps of the one-pass ISO-2022-KR encoders (UTF-16LE and UTF-8 to
// ISO-2022-KR). Korean text leaves and re-enters KS X 1001 every few characters (short words
// between spaces and punctuation), so a loop that branches on each unit's class mispredicts
// about once a word. These steps take 16 units at a time: they sort the units into ASCII and
// units with a KS X 1001 pair (looked up with one gather), find where SO and SI go from the
// transitions of the class mask and the shift state carried in, and pack the bytes with one
// compress (AVX-512 VBMI2) or four byte shuffles (AVX2); a block costs one predictable branch.
// A block that holds a unit without a pair is left to the plain step of the one-pass encoder,
// with the state as it stands before that block, so the bytes written are those of the plain
// step whichever runs. The processor's level is chosen once at run time; builds without x86
// vectors (or with QX_NO_SIMD) have none and the plain step does all the work.
#pragma once

#include <vector>

#include "charset/Iso2022Utf8.h"

namespace quidlex {

class Iso2022KrBlockEncoder {
public:
    // The block steps of one processor level, each an iso2022::BlockStep.
    struct Level {
        const char* name;  // "avx512", "avx2"
        // From UTF-16LE units at p (on a unit boundary): whole blocks of 16 units.
        iso2022::BlockStep fromUtf16;
        // From UTF-8 at p (at a character boundary): the text is widened a slice at a time by
        // the UTF-8 block decoder into a buffer on the stack and encoded from there; a slice
        // that the decoder does not take whole, or that holds a unit without a pair, is left
        // to the plain step.
        iso2022::BlockStep fromUtf8;
    };

    // The best level this processor runs, chosen once; null where there is none.
    static const Level* chosen();
    // Every level this processor runs, the one chosen first; the tests and the fuzz target
    // compare each with the plain step.
    static std::vector<Level> levels();
};

}  // namespace quidlex
