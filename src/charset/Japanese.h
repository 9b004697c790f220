// ISO-2022-JP (the 7-bit mail encoding of Japanese, code pages 50220, 50221 and 50222, all
// three alike) to and from Shift-JIS (code page 932). The conversion engine chains these with
// the 932 tables: ISO-2022-JP text is decoded to Shift-JIS and then converted from 932; text
// going to ISO-2022-JP is first made Shift-JIS and then encoded.
//
// Escape sequences: 1B 24 42 (and 1B 24 40) switch to JIS X 0208, 1B 28 42 and 1B 28 4A to
// ASCII, 1B 28 49 to half-width katakana; SO and SI shift half-width katakana in and out.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;

class Japanese {
public:
    Japanese() = default;
    virtual ~Japanese() = default;

    // ISO-2022-JP to Shift-JIS, appended to out. Unknown or cut-short escape sequences and a
    // JIS X 0208 byte left without its second byte at the end are dropped; bytes that no mode
    // gives a meaning to are copied. The pairs of the JIS rows 0x79-0x7C become the codes 932
    // itself uses for their characters (the IBM extensions FA40-FC4B, mostly).
    // False when input bytes were dropped, or when memory ran out (out is then as it was).
    bool decodeIso2022Jp(const uint8_t* bytes, uint32_t length, DataBuffer& out);

    // Shift-JIS to ISO-2022-JP, appended to out. Double-byte characters and half-width
    // katakana (as their full-width forms, a following voiced or semi-voiced mark folded in)
    // are written in JIS X 0208 mode; every line break and the end of the text are in ASCII
    // mode. An IBM extension code (lead FA-FC) without a JIS X 0208 form is dropped, trail
    // byte included; so is a lead byte at the very end.
    // False when input bytes were dropped, or when memory ran out (out is then as it was).
    bool encodeIso2022Jp(const uint8_t* bytes, uint32_t length, DataBuffer& out);

    // The Shift-JIS codes of the 376 cells of the JIS rows 0x79-0x7C (two bytes each,
    // row-major), decoded from their stored text on first use; null only when memory ran out
    // then (a later call tries again).
    static const uint8_t* ibmExtensionTable();
    // The stored text of that table: standard base64 of the 752 bytes.
    static const char* ibmExtensionText();
};

}  // namespace quidlex
