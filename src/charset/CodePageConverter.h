// Conversion between UTF-16LE and the single- and double-byte code pages, from the
// embedded mapping tables. EncodingConvert's convertToUnicodeHC / convertFromUnicodeHC
// forward here.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
class LogBase;

class CodePageConverter {
public:
    // Code page to UTF-16LE, appended to out. Empty or null input: true. A code page
    // without a table: false, nothing appended.
    static bool toUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log);
    // UTF-16LE to the code page, appended to out. Empty or null input: true. A code page
    // without a table: false, nothing appended.
    static bool fromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log);
};

}  // namespace quidlex
