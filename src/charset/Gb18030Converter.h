// GB18030 (code page 54936) to and from UTF-16LE: ASCII bytes, the two-byte codes of the
// code page's double-byte table, and the four-byte codes b1 b2 b3 b4 (b1 81-FE, b2 30-39,
// b3 81-FE, b4 30-39) computed beside it: 81 30 81 30 to 84 31 A4 39 are the BMP units that
// the two-byte part lacks (runs generated against ICU), 90 30 81 30 to E3 32 9A 35 are
// U+10000-U+10FFFF in order. Every Unicode scalar value has a code.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
class DbcsDecodeTable;
class EncodeTable;
struct LossTally;

class Gb18030Converter {
public:
    // Appends the units of bytes to out. A byte that starts no code (80, FF), a code cut short by
    // the end of the input, and a lead byte whose next bytes form no code are dropped (the next
    // byte is read afresh); a well-formed four-byte code without a character (past 84 31 A4 39
    // below 90 30 81 30, or past E3 32 9A 35) is dropped whole. False when anything was dropped
    // or memory ran out (out is then as it was).
    static bool decode(const DbcsDecodeTable& table, const uint8_t* bytes, uint32_t length, DataBuffer& out);
    // Appends the codes of units UTF-16LE units to out; a surrogate pair gives one four-byte
    // code. Lone surrogates are dropped and make the result false; false too when memory runs
    // out (out is then as it was).
    static bool encode(const EncodeTable& table, const uint8_t* utf16le, uint32_t units, DataBuffer& out);
    // The same two counting what they drop in lost (input bytes when decoding, units when
    // encoding) instead of folding it into the result, which is then false only when memory
    // ran out.
    static bool decode(const DbcsDecodeTable& table, const uint8_t* bytes, uint32_t length, DataBuffer& out,
                       LossTally& lost);
    static bool encode(const EncodeTable& table, const uint8_t* utf16le, uint32_t units, DataBuffer& out,
                       LossTally& lost);

    // The same conversions one code at a time, without the block steps and flat tables that the
    // ones above take: the plain reference they must match byte for byte, losses included.
    static bool decodePlain(const DbcsDecodeTable& table, const uint8_t* bytes, uint32_t length, DataBuffer& out,
                            LossTally& lost);
    static bool encodePlain(const EncodeTable& table, const uint8_t* utf16le, uint32_t units, DataBuffer& out,
                            LossTally& lost);

    // Lets decode take the block steps built for processor extensions (BMI1) where the processor
    // has them (the default), or keeps it to the steps every processor runs: for the tests and
    // the fuzz target, which compare both with decodePlain. The result is the same either way.
    static void allowProcessorExtensions(bool allow);

    // The scalar value of a four-byte code; false when the bytes are no four-byte code or it
    // has no character.
    static bool fourByteToScalar(const uint8_t code[4], uint32_t& scalar);
    // The four-byte code of a scalar value from U+0080 up that the two-byte part lacks (false
    // for the others: ASCII, surrogates, units with two-byte codes, values past U+10FFFF).
    static bool scalarToFourByte(uint32_t scalar, uint8_t code[4]);
};

}  // namespace quidlex
