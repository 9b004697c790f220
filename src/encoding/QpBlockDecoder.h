// The block kernels of the quoted-printable decoder: a block of input bytes a step, without a
// branch on where its escapes fall, as long as each block holds nothing but bytes copied as
// they are, plain escapes ("=" and two hex digits), "=" CR LF and "=" LF soft breaks, and line
// ends with nothing to trim (CR LF, or LF alone, which becomes CR LF). Escapes are decoded in
// vector registers and the block is compacted with a byte shuffle, so text with an escape
// every few bytes (8-bit text, LF written as "=0A") goes about as fast as plain text. Any
// other block (trailing blanks to trim, a lone "=", the sign-extended "=FFFFFFXY" form) is
// left to the caller's byte rules, which are the reference the kernels are tested against.
//
// The kernel needs SSSE3 (the shuffle) and POPCNT; kernel() is null on processors without them
// and in builds without the vector paths. Where AVX2 is there, blocks are 32 bytes; where
// AVX-512 with byte compress (VBMI2) is, 64.
#pragma once

#include <cstdint>

namespace quidlex {

class QpBlockDecoder {
public:
    // Where the caller's line state points into the output: lineStart is where the current
    // line's output starts, keep is just after the last byte that trailing blanks must not be
    // trimmed through (a decoded escape, or the start of the line after a soft break).
    struct State {
        uint32_t i;          // input position; the kernel needs i >= 2 (it looks back two bytes)
        uint8_t* o;          // output position
        uint8_t* lineStart;
        uint8_t* keep;
    };

    // Takes whole blocks from p[st.i] while they qualify and at least kLookahead bytes remain,
    // writing their output at st.o (up to kOutputSlack bytes past what it makes) and updating
    // the state.
    // On return st.i is at the first byte not taken.
    using Kernel = void (*)(const uint8_t* p, uint32_t count, State& st);

    // Bytes the kernel must see from a block's start: the block and three after it.
    static constexpr uint32_t kLookahead = 19;

    // Bytes the kernel may write past the end of its output.
    static constexpr uint32_t kOutputSlack = 64;

    // The kernels, widest last.
    enum class Level : uint8_t { none, ssse3, avx2, avx512 };

    // The widest level this processor runs; checked once.
    static Level best();
    // The kernel of the level in use (best() unless setLevel chose less), or null for none.
    static Kernel kernel();
    // Uses at most the given level from now on, so that tests and fuzz targets can compare
    // each kernel with the decoder's byte rules; a level above best() is taken as best().
    static void setLevel(Level level);
};

}  // namespace quidlex
