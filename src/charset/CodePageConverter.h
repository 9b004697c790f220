// Conversion between UTF-16LE and the single- and double-byte code pages, from the
// embedded mapping tables. EncodingConvert's convertToUnicodeHC / convertFromUnicodeHC
// forward here.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
class LogBase;
class UnicodeLookup;
struct LossTally;

class CodePageConverter {
public:
    // Code page to UTF-16LE, appended to out. Empty or null input: true. A code page
    // without a table: false, nothing appended. Bytes without a mapping are dropped and make
    // the result false; the byte 00 gives the unit 0000.
    static bool toUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log);
    // UTF-16LE to the code page, appended to out. Empty or null input: true. A code page
    // without a table: false, nothing appended. Units without a mapping (surrogate halves
    // among them) are dropped and make the result false; the unit 0000 gives the byte 00.
    // An odd last byte is ignored.
    static bool fromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log);
    // The single-byte decoder: one unit per byte through the 256-entry table.
    static bool convertToUnicodeByLookup(const UnicodeLookup& table, const uint8_t* bytes, uint32_t length,
                                         DataBuffer& out, LogBase& log);

    // The same three, counting what they drop in lost (input bytes when decoding, units when
    // encoding, with the byte offset of the first) instead of folding it into the result,
    // which is false only when the conversion could not run: no table, or no memory.
    static bool toUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log,
                          LossTally& lost);
    static bool fromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log,
                            LossTally& lost);
    static bool convertToUnicodeByLookup(const UnicodeLookup& table, const uint8_t* bytes, uint32_t length,
                                         DataBuffer& out, LogBase& log, LossTally& lost);

    // The code page's tables alone, without the transcoder of an ISCII page (its script
    // switches): for the transcoder, which converts each run between switches with them.
    static bool tableToUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log,
                               LossTally& lost);
    static bool tableFromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out,
                                 LogBase& log, LossTally& lost);
};

}  // namespace quidlex
