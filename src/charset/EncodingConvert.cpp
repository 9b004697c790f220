#include "charset/EncodingConvert.h"

#include "charset/CharsetNames.h"
#include "charset/CodePageConverter.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

namespace quidlex {

EncodingConvert::~EncodingConvert() = default;

bool EncodingConvert::EncConvert(int, int, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convert_a(int, int, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertToUnicode(const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertFromUnicode(const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertToUnicodeHC(int cp, const uint8_t* d, uint32_t n, DataBuffer& out, LogBase& log) {
    return CodePageConverter::toUnicode(cp, d, n, out, log);
}
bool EncodingConvert::convertFromUnicodeHC(int cp, const uint8_t* d, uint32_t n, DataBuffer& out, LogBase& log) {
    return CodePageConverter::fromUnicode(cp, d, n, out, log);
}
bool EncodingConvert::utf8ToUtf32(bool, const DataBuffer&, DataBuffer&) { return false; }
bool EncodingConvert::utf8ToUtf32(bool, const uint8_t*, uint32_t, DataBuffer&) { return false; }
bool EncodingConvert::utf32ToUtf8(const uint8_t*, uint32_t, DataBuffer&) { return false; }
bool EncodingConvert::utf16ToUtf7(const DataBuffer&, DataBuffer&) { return false; }
bool EncodingConvert::utf16ToUtf7(const uint8_t*, uint32_t, DataBuffer&) { return false; }
bool EncodingConvert::utf7ToUtf16(const DataBuffer&, DataBuffer&) { return false; }
bool EncodingConvert::utf7ToUtf16(const uint8_t*, uint32_t, DataBuffer&) { return false; }
bool EncodingConvert::isLegalUtf8(const uint8_t*, uint32_t) { return false; }
bool EncodingConvert::convertFromCharset(const char*, int, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertFromCharset(StringBuffer&, int, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertToCharset(int, const char*, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertToCharset(int, StringBuffer&, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }
bool EncodingConvert::convertToCharsetWithBom(int, StringBuffer&, const uint8_t*, uint32_t, DataBuffer&, LogBase&) {
    return false;
}
bool EncodingConvert::convertWithBom(int, int, const uint8_t*, uint32_t, DataBuffer&, LogBase&) { return false; }

}  // namespace quidlex
