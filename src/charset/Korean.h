// ISO-2022-KR (the 7-bit mail encoding of Korean, code page 50225) to and from the Korean
// code page 949. The conversion engine chains these with the 949 tables. The designation
// 1B 24 29 43 names KS X 1001; SO and SI shift between it and ASCII.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;

class Korean {
public:
    Korean() = default;
    virtual ~Korean() = default;

    // ISO-2022-KR to 949, appended to out. Shifted bytes are read in pairs, each byte with its
    // high bit set; an ESC that does not start the designation is dropped, as is a shifted
    // byte left alone at the end. False when input bytes were dropped, or when memory ran out
    // (out is then as it was).
    bool decodeIso2022Kr(const uint8_t* bytes, uint32_t length, DataBuffer& out);

    // 949 to ISO-2022-KR, appended to out: the designation once at the start, then ASCII as it
    // is and KS X 1001 pairs shifted out with their high bits cleared. A text that ends inside
    // a Korean run ends shifted (no SI is added). Double-byte codes outside KS X 1001 (the
    // 949 extension) have no ISO-2022-KR form and are dropped, as is a lead byte at the end.
    // False when input bytes were dropped, or when memory ran out (out is then as it was).
    bool encodeIso2022Kr(const uint8_t* bytes, uint32_t length, DataBuffer& out);
};

}  // namespace quidlex
