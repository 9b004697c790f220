// The conversion engine: converts bytes between any two code pages through a UTF-16LE
// pivot. The Unicode forms (UTF-7, UTF-8, UTF-16LE/BE, UTF-32LE/BE) and their byte-order
// marks are handled here; every other code page goes to the code-page converters.
//
// Each caller constructs a local instance, which has no settings. Every operation appends
// to the caller's output and never clears or shortens it.
#pragma once

#include <cstdint>

#include "charset/ConversionLosses.h"

namespace quidlex {

class DataBuffer;
class LogBase;
class StringBuffer;

class EncodingConvert {
public:
    EncodingConvert() = default;
    EncodingConvert(const EncodingConvert&) = delete;
    EncodingConvert& operator=(const EncodingConvert&) = delete;
    virtual ~EncodingConvert();

    // Converts len bytes of data from code page fromCp to code page toCp and appends the
    // result to out. Either code page 0 means "the same as the other one". True when
    // nothing was lost in any stage (the first half of a conversion through the pivot
    // included); whatever was converted is appended in either case, and no stage drops what
    // an earlier one produced.
    [[nodiscard]] bool EncConvert(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                  LogBase& log);

    // EncConvert that also tells what was lost: counts by kind and the input offset of the
    // first loss. Returns the same result as EncConvert.
    [[nodiscard]] bool convertCounted(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                        ConversionLosses& losses, LogBase& log);

    // The pivot step behind EncConvert: byte-order marks, normalisation of the Unicode
    // sources and the routing through UTF-16LE. True when nothing was lost.
    [[nodiscard]] bool convert_a(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                 LogBase& log);

    // UTF-8 to UTF-16LE. Invalid bytes are skipped one at a time; always true.
    [[nodiscard]] bool convertToUnicode(const uint8_t* utf8, uint32_t len, DataBuffer& out, LogBase& log);
    // UTF-16LE to UTF-8. U+0000 is dropped; a surrogate pair becomes one four-byte sequence,
    // a lone surrogate its three-byte form. An odd length drops the last byte and gives false.
    [[nodiscard]] bool convertFromUnicode(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log);

    // The code-page converters (tables).
    [[nodiscard]] bool convertToUnicodeHC(int codePage, const uint8_t* data, uint32_t len, DataBuffer& out,
                                          LogBase& log);
    [[nodiscard]] bool convertFromUnicodeHC(int codePage, const uint8_t* utf16le, uint32_t len, DataBuffer& out,
                                            LogBase& log);

    // UTF-8 to UTF-32 (little-endian, or big-endian when bigEndian). Each byte that cannot
    // begin a sequence isLegalUtf8 accepts (or that begins one cut short) is dropped and makes
    // the result false; the rest of the text is converted.
    [[nodiscard]] bool utf8ToUtf32(bool bigEndian, const DataBuffer& utf8, DataBuffer& out);
    [[nodiscard]] bool utf8ToUtf32(bool bigEndian, const uint8_t* utf8, uint32_t len, DataBuffer& out);
    // numValues little-endian 32-bit values to UTF-8; values of 0x110000 and above become
    // U+FFFD and make the result false, as does no value at all. Surrogate values take their
    // three-byte form.
    [[nodiscard]] bool utf32ToUtf8(const uint8_t* utf32le, uint32_t numValues, DataBuffer& out);
    // UTF-16LE to UTF-7 (RFC 2152); a leading U+FEFF is skipped. Always true.
    [[nodiscard]] bool utf16ToUtf7(const DataBuffer& utf16le, DataBuffer& out);
    [[nodiscard]] bool utf16ToUtf7(const uint8_t* utf16le, uint32_t len, DataBuffer& out);
    // UTF-7 to UTF-16LE (RFC 2152). False for malformed runs and bytes above 0x7F (which are
    // still written as units).
    [[nodiscard]] bool utf7ToUtf16(const DataBuffer& utf7, DataBuffer& out);
    [[nodiscard]] bool utf7ToUtf16(const uint8_t* utf7, uint32_t len, DataBuffer& out);

    // The Mac Arabic (10004) source step, in place: reverses every run of two or more bytes
    // that duplicate neutral characters and digits for right-to-left text, then folds those
    // bytes to their ordinary values (0xB0..0xB9 to ASCII digits and so on).
    static void reorderMacArabic(uint8_t* bytes, uint32_t len);

    // Whether this engine converts from and to the code page: the Unicode forms and the code
    // pages with tables. Names can resolve to code pages that have none (such as ISO-2022-JP).
    static bool hasConverter(int codePage);

    // The byte-order mark at the head of data, if any: its length, with the code page it names
    // (65001, 1200, 1201, 65005 or 65006) in codePage; 0, with codePage 0, when there is none.
    // FF FE 00 00 is taken for UTF-32LE.
    static uint32_t detectByteOrderMark(const uint8_t* data, uint32_t len, int& codePage);
    // The byte-order mark at the head of a text in codePage: a mark of the same Unicode form
    // only (UTF-8's for 65001, either UTF-16 mark for 1200 and 1201, either UTF-32 mark for
    // 65005 and 65006). Returns its length, with the code page the rest of the text is in
    // (the mark decides the byte order) in effective; 0, with effective = codePage, when none.
    static uint32_t leadingByteOrderMark(int codePage, const uint8_t* data, uint32_t len, int& effective);
    // The byte-order mark of a Unicode code page (65001, 1200, 1201, 65005, 65006) and its
    // length; null and 0 for any other code page.
    static const uint8_t* byteOrderMarkOf(int codePage, uint32_t& length);

    // Whether len bytes (1 to 4) form one legal UTF-8 sequence (three-byte surrogate forms
    // included).
    static bool isLegalUtf8(const uint8_t* bytes, uint32_t len);

    // By-name forms. An unknown charset name returns false at once with nothing appended.
    // The const char* forms copy the name first; the StringBuffer forms normalise it in place.
    [[nodiscard]] bool convertFromCharset(const char* charset, int toCp, const uint8_t* data, uint32_t len,
                                          DataBuffer& out,
                            LogBase& log);
    [[nodiscard]] bool convertFromCharset(StringBuffer& charset, int toCp, const uint8_t* data, uint32_t len,
                                          DataBuffer& out,
                            LogBase& log);
    [[nodiscard]] bool convertToCharset(int fromCp, const char* charset, const uint8_t* data, uint32_t len,
                                        DataBuffer& out,
                          LogBase& log);
    [[nodiscard]] bool convertToCharset(int fromCp, StringBuffer& charset, const uint8_t* data, uint32_t len,
                                        DataBuffer& out,
                          LogBase& log);
    [[nodiscard]] bool convertToCharsetWithBom(int fromCp, StringBuffer& charset, const uint8_t* data, uint32_t len,
                                 DataBuffer& out, LogBase& log);
    // Appends the byte-order mark of codePage (65001, 1200, 1201; nothing for the others).
    [[nodiscard]] static bool appendByteOrderMark(int codePage, DataBuffer& out);
    // Appends the byte-order mark of the target (65001, 1200, 1201; none for others), even
    // when the conversion then fails, and returns the result of EncConvert.
    [[nodiscard]] bool convertWithBom(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                      LogBase& log);

private:
    void convertInto(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                     ConversionLosses& losses, LogBase& log);
    void pivotInto(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                   ConversionLosses& losses, LogBase& log);
};

}  // namespace quidlex
