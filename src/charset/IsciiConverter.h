// The ISCII code pages (57002-57011: Devanagari, Bengali, Tamil, Telugu, Assamese, Oriya,
// Kannada, Malayalam, Gujarati, Punjabi) with their script switches: the ATR pair EF 42-EF 4B
// selects the script of 57002-57011 for the bytes after it. A transcoder in front of the
// tables: each run between switches is converted with the tables of its script.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
class LogBase;
struct LossTally;

class IsciiConverter {
public:
    // ISCII in codePage to UTF-16LE, appended to out: the text starts in codePage's script and
    // each ATR pair EF 42-EF 4B switches to 57002 + (second byte - 42). What the tables do not
    // map is dropped and counted in lost (offsets in bytes); false only when a table could not
    // be loaded or memory ran out.
    static bool decode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log,
                       LossTally& lost);
    // UTF-16LE to ISCII in codePage, appended to out: a unit that the current script's table
    // lacks but another ISCII script's table has (found by its Unicode block: Devanagari
    // U+0900 ... Malayalam U+0D00; the Bengali block goes to Bengali, 57003) is written after
    // that script's ATR pair, and the text goes on in that script. Units no table has are
    // dropped and counted in lost (offsets in bytes of the input).
    static bool encode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out, LogBase& log,
                       LossTally& lost);
};

}  // namespace quidlex
