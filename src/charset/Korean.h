// ISO-2022-KR (the 7-bit mail encoding of Korean, code page 50225) to and from the Korean
// code page 949. The conversion engine chains these with the 949 tables. The designation
// 1B 24 29 43 names KS X 1001; SO and SI shift between it and ASCII.
#pragma once

#include <cstdint>

#include "charset/Iso2022KrBlockEncoder.h"

namespace quidlex {

class DataBuffer;
class LogBase;
struct LossTally;
enum class KrBlockLevel : uint8_t;

class Korean {
public:
    Korean() = default;
    virtual ~Korean() = default;

    // ISO-2022-KR to 949, appended to out. Shifted bytes are read in pairs, each byte with its
    // high bit set; an ESC that does not start the designation is dropped, as is a shifted
    // byte left alone at the end. False when input bytes were dropped, or when memory ran out
    // (out is then as it was); dropped, when given, gets the number of bytes dropped and the
    // offset of the first.
    bool decodeIso2022Kr(const uint8_t* bytes, uint32_t length, DataBuffer& out, LossTally* dropped = nullptr);
    // The length of the longest prefix of ISO-2022-KR bytes that ends with a line feed read
    // unshifted, after which the rest decodes on its own as it does after the prefix; 0 when
    // there is none.
    static uint32_t cleanLineEnd(const uint8_t* bytes, uint32_t length);

    // 949 to ISO-2022-KR, appended to out: the designation once at the start, then ASCII as it
    // is and KS X 1001 pairs shifted out with their high bits cleared. A text that ends inside
    // a Korean run ends shifted (no SI is added). Double-byte codes outside KS X 1001 (the
    // 949 extension) have no ISO-2022-KR form and are dropped, as is a lead byte at the end.
    // False when input bytes were dropped, or when memory ran out (out is then as it was);
    // dropped, when given, gets the number of characters dropped (a pair or a lone byte each)
    // and the offset of the first.
    bool encodeIso2022Kr(const uint8_t* bytes, uint32_t length, DataBuffer& out, LossTally* dropped = nullptr);

    // One-pass conversions between UTF-8 and ISO-2022-KR through the 949 tables, for text that
    // needs none of the transcoders' repairs: they give exactly what the way through 949
    // gives, or, meeting anything else (a character outside KS X 1001, malformed input, an
    // escape other than the designation, a byte-order mark, NUL in ISO-2022-KR), leave out as
    // it was and return false so that the caller takes the way through 949. True when the
    // whole text was converted without a loss.
    bool decodeIso2022KrToUtf8(const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log);
    bool encodeUtf8ToIso2022Kr(const uint8_t* utf8, uint32_t length, DataBuffer& out, LogBase& log);
    // The same between UTF-16LE and ISO-2022-KR: a leading byte-order mark (either order) or
    // an odd last byte also sends the caller the other way.
    bool decodeIso2022KrToUtf16(const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log);
    bool encodeUtf16ToIso2022Kr(const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log);
    // The two encoders with the block steps of the given level (null: the plain step alone);
    // the forms above use the level chosen for the processor. The tests and the fuzz target
    // compare every level with the plain step.
    bool encodeUtf8ToIso2022Kr(const uint8_t* utf8, uint32_t length, DataBuffer& out, LogBase& log,
                               const Iso2022KrBlockEncoder::Level* level);
    bool encodeUtf16ToIso2022Kr(const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log,
                                const Iso2022KrBlockEncoder::Level* level);
    // The two decoders with the form of their block step (Iso2022KrBlockDecoder.h), for the
    // tests and fuzz targets that hold each form to the plain one; the members above take the
    // host's highest.
    bool decodeIso2022KrToUtf8At(KrBlockLevel level, const uint8_t* bytes, uint32_t length, DataBuffer& out,
                                 LogBase& log);
    bool decodeIso2022KrToUtf16At(KrBlockLevel level, const uint8_t* bytes, uint32_t length, DataBuffer& out,
                                  LogBase& log);
};

}  // namespace quidlex
