// HZ (RFC 1843, code page 52936) to and from GB 2312 in its EUC form (code page 20936): HZ
// writes GB 2312 as 7-bit byte pairs between "~{" and "~}", and ASCII outside them, where "~~"
// stands for "~" and "~" followed by a line feed continues the line. The conversion engine
// chains these with the 20936 tables.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;

class HzGb2312 {
public:
    HzGb2312() = default;
    virtual ~HzGb2312() = default;

    // HZ to 20936, appended to out. Inside "~{" … "~}" each pair of a byte 21-77 and a byte
    // 21-7E becomes the code with both high bits set; a line break there also ends the GB run (lines do not carry
    // it), and other bytes below 21 pass as they are. Dropped, and making the result false: a
    // "~" that starts none of "~~", "~{", "~}" (in a GB run) and "~" line feed (outside one),
    // bytes from 80 up, and a GB byte that starts no pair (78-7D, or without its partner). False also when memory ran out (out
    // is then as it was).
    bool decodeHz(const uint8_t* bytes, uint32_t length, DataBuffer& out);

    // 20936 to HZ, appended to out: ASCII as it is ("~" doubled), GB 2312 pairs (A1-F7, then
    // A1-FE) inside "~{" … "~}" with their high bits cleared; a text that ends inside a GB run
    // is closed with "~}". Other bytes from 80 up have no HZ form and are dropped, making the
    // result false; false also when memory ran out (out is then as it was).
    bool encodeHz(const uint8_t* bytes, uint32_t length, DataBuffer& out);
};

}  // namespace quidlex
