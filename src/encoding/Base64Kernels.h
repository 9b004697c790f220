// The base64 loops behind ContentCoding: a plain scalar form, which is the reference, and
// vector forms for x86-64 (SSSE3 and AVX2, each used only when the processor has it) that
// take whole blocks of 12 or 24 bytes (16 or 32 characters) at a time. SSSE3 leaves the tail,
// and every block holding a byte outside the alphabet, to the scalar code; AVX2, from the
// first such block on, gathers the alphabet characters into a buffer 32 bytes at a time and
// decodes them from there. Every level gives the same output for the same input.
//
// Decoding reads the standard alphabet only (callers map the modified alphabet first), stops
// at the first "=" or NUL byte and skips every other byte outside the alphabet; a final group
// of two characters gives one byte, of three two bytes, of one nothing.
#pragma once

#include <cstdint>

namespace quidlex {

class Base64Kernels {
public:
    enum class Level : uint8_t { scalar, ssse3, avx2 };

    // The fastest level this processor runs, found once (scalar when the build has no
    // vector code or the processor lacks SSSE3).
    static Level bestLevel();

    // Characters that count bytes encode to: four for every group of three, the last group
    // padded with "=".
    static uint64_t encodedSize(uint32_t count) { return (static_cast<uint64_t>(count) + 2) / 3 * 4; }
    // Writes the encodedSize(count) characters of the bytes to out, with the modified
    // alphabet ("-" and "_" for "+" and "/") when modified is set.
    static void encode(const uint8_t* bytes, uint32_t count, char* out, bool modified, Level level);
    static void encode(const uint8_t* bytes, uint32_t count, char* out, bool modified) {
        encode(bytes, count, out, modified, bestLevel());
    }

    // Bytes the decoder may write for count characters: three for every four characters, and
    // spare bytes for the wide stores of the last block (more than the result ever needs).
    static uint32_t decodeRoom(uint32_t count) { return count / 4 * 3 + 12; }
    // Decodes count characters into out, which has decodeRoom(count) bytes; returns the
    // number of bytes decoded.
    static uint32_t decode(const uint8_t* text, uint32_t count, uint8_t* out, Level level);
    static uint32_t decode(const uint8_t* text, uint32_t count, uint8_t* out) {
        return decode(text, count, out, bestLevel());
    }
};

}  // namespace quidlex
