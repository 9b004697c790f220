// ISO-2022-JP (the 7-bit mail encoding of Japanese, code pages 50220, 50221 and 50222, all
// three alike) to and from Shift-JIS (code page 932). The conversion engine chains these with
// the 932 tables: ISO-2022-JP text is decoded to Shift-JIS and then converted from 932; text
// going to ISO-2022-JP is first made Shift-JIS and then encoded.
//
// Escape sequences: 1B 24 42 (and 1B 24 40) switch to JIS X 0208, 1B 28 42 and 1B 28 4A to
// ASCII, 1B 28 49 to half-width katakana; SO and SI shift half-width katakana in and out.
#pragma once

#include <cstdint>

#include "charset/Iso2022JpBlockDecoder.h"

namespace quidlex {

class DataBuffer;
class LogBase;
struct LossTally;

class Japanese {
public:
    Japanese() = default;
    virtual ~Japanese() = default;

    // ISO-2022-JP to Shift-JIS, appended to out. Unknown or cut-short escape sequences and a
    // JIS X 0208 byte left without its second byte at the end are dropped; bytes that no mode
    // gives a meaning to are copied. The pairs of the JIS rows 0x79-0x7C become the codes 932
    // itself uses for their characters (the IBM extensions FA40-FC4B, mostly).
    // False when input bytes were dropped, or when memory ran out (out is then as it was);
    // dropped, when given, gets the number of bytes dropped and the offset of the first.
    bool decodeIso2022Jp(const uint8_t* bytes, uint32_t length, DataBuffer& out, LossTally* dropped = nullptr);
    // The length of the longest prefix of ISO-2022-JP bytes that ends with a line feed after
    // which the decoder is back in its first state (ASCII, not shifted out), so that the rest
    // decodes on its own exactly as it does after the prefix; 0 when there is none. Callers
    // that convert a stream in pieces cut there.
    static uint32_t cleanLineEnd(const uint8_t* bytes, uint32_t length);

    // Shift-JIS to ISO-2022-JP, appended to out. Double-byte characters and half-width
    // katakana (as their full-width forms, a following voiced or semi-voiced mark folded in)
    // are written in JIS X 0208 mode; every line break and the end of the text are in ASCII
    // mode. An IBM extension code (lead FA-FC) without a JIS X 0208 form is dropped, trail
    // byte included; so is a lead byte at the very end.
    // False when input bytes were dropped, or when memory ran out (out is then as it was);
    // dropped, when given, gets the number of characters dropped (a pair or a lone lead byte
    // each) and the offset of the first.
    bool encodeIso2022Jp(const uint8_t* bytes, uint32_t length, DataBuffer& out, LossTally* dropped = nullptr);

    // One-pass conversions between UTF-8 and ISO-2022-JP through the 932 tables, for text
    // that needs none of the transcoders' repairs: they give exactly what the way through
    // Shift-JIS gives, or, meeting anything else (a character 932 lacks, half-width katakana,
    // malformed input, escapes other than those of JIS X 0208 and ASCII, a byte-order mark,
    // NUL in ISO-2022-JP), leave out as it was and return false so that the caller takes the
    // way through Shift-JIS. True when the whole text was converted without a loss.
    bool decodeIso2022JpToUtf8(const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log);
    bool encodeUtf8ToIso2022Jp(const uint8_t* utf8, uint32_t length, DataBuffer& out, LogBase& log);
    // The same between UTF-16LE and ISO-2022-JP: a leading byte-order mark (either order) or
    // an odd last byte also sends the caller the other way.
    bool decodeIso2022JpToUtf16(const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log);
    bool encodeUtf16ToIso2022Jp(const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log);
    // The two decoders with the block decoder at level (lowered to what the processor runs);
    // Level::none leaves every step to the one-pass decoders, the reference of the others.
    // The forms above take the best level.
    bool decodeIso2022JpToUtf8(const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log,
                               Iso2022JpBlockDecoder::Level level);
    bool decodeIso2022JpToUtf16(const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log,
                                Iso2022JpBlockDecoder::Level level);

    // The Shift-JIS codes of the 376 cells of the JIS rows 0x79-0x7C (two bytes each,
    // row-major), decoded from their stored text on first use; null only when memory ran out
    // then (a later call tries again).
    static const uint8_t* ibmExtensionTable();
    // The stored text of that table: standard base64 of the 752 bytes.
    static const char* ibmExtensionText();
};

}  // namespace quidlex
