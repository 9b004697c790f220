// The embedded mapping tables of the supported code pages: unpacking a stored table text into
// a HashConvert, and the process-wide cache slots (one per code page and direction) that are
// filled on first use and kept until the process ends.
#pragma once

#include <cstdint>

namespace quidlex {

class DbcsDecodeTable;
class EncodeTable;
class HashConvert;
class LogBase;
class UnicodeLookup;

// One stored table text as embedded in the library: a sequence of pieces (null-terminated
// list) that are concatenated in order. patch marks the 10001 patch text (applied to the 932
// table when building the 10001 encode table).
struct StoredTableText {
    int codePage;
    bool patch;
    const char* const* pieces;
};

// How a code page's bytes are read: one byte per character, lead and trail bytes, a
// single-byte table decoded the double-byte way (20261's diacritic lead bytes), or GB18030
// (a double-byte table for the two-byte codes, and four-byte codes computed beside it), or an
// ISCII page (paired, with the ATR pairs EF 42-EF 4B switching to another ISCII page's table).
enum class CodePageKind : uint8_t { Single, Double, Paired, Gb18030, Iscii };

// One line of tables/codepages.txt, the list of code pages converted from embedded tables
// (turned into a C++ table at build time).
struct CodePageInfo {
    int codePage;
    CodePageKind kind;
    uint32_t decodeBuckets;
    uint32_t encodeBuckets;
    // Encoding writes the Arabic-Indic digits as the ASCII digits.
    bool foldDigits;
    // Non-zero: the stored text is a patch of this code page's encode table, and the code page
    // decodes as the inverse of its patched encode table.
    int patchOf;
};

// The embedded texts (generated from tables/*.txt at build time).
const StoredTableText* storedTableTexts(uint32_t& count);
// Characters of all embedded texts together.
uint32_t storedTableTextBytes();

class CodePageTables {
public:
    enum class UnpackStatus { Loaded, Corrupt, OutOfMemory };

    // Decodes, decompresses and loads one table text into target (which must have its buckets
    // set) in the decode or encode direction, and sets target's ASCII flag. True when the
    // text was well formed and loaded; a corrupt text (bad base64, wrong magic, bzip2 error)
    // leaves target without entries and gives false.
    static bool unpackTable(const char* text, uint32_t textLen, HashConvert& target, bool encode, LogBase& log);
    // The same, telling a corrupt text from memory running out.
    static UnpackStatus unpackTableStatus(const char* text, uint32_t textLen, HashConvert& target, bool encode);

    // Fill the cache slot of the code page and direction when it is empty; code pages without
    // tables do nothing. Building takes no lock; the table is published with an atomic
    // compare-and-set, and a thread that lost the race destroys its own copy.
    static void loadDecodeTable(int codePage, LogBase& log);
    static void loadEncodeTable(int codePage, LogBase& log);

    // Load-and-get in one step for the converters: fills the slot when empty and returns its
    // contents. acquireDecode sets exactly one of the two (or neither when the slot stayed
    // empty) and returns false for a code page without tables.
    static bool acquireDecode(int codePage, LogBase& log, const UnicodeLookup*& singleByte,
                              const DbcsDecodeTable*& doubleByte);
    static const EncodeTable* acquireEncode(int codePage, LogBase& log);

    // The slot contents; null while the slot is empty (never loaded, or memory ran out).
    static const UnicodeLookup* singleByteDecodeTable(int codePage);
    static const DbcsDecodeTable* doubleByteDecodeTable(int codePage);
    static const EncodeTable* encodeTable(int codePage);

    static bool isSupported(int codePage);
    // Decoded through lead and trail bytes (the double-byte and paired kinds).
    static bool isDoubleByte(int codePage);
    // Whether encoding writes U+0660-U+0669 and U+06F0-U+06F9 as the ASCII digits.
    static bool foldsDigits(int codePage);
    // The registry line of a code page; null when it has no tables.
    static const CodePageInfo* info(int codePage);
    // The supported code pages in ascending order.
    static const int* supportedCodePages(uint32_t& count);
    // Bucket counts of the loaded hashes (single-byte decode: the temporary hash's).
    static uint32_t decodeBucketCount(int codePage);
    static uint32_t encodeBucketCount(int codePage);

    // The concatenated stored text of a code page (or of its patch), in a block from
    // allocBytes that the caller frees; null when there is none or memory ran out.
    static char* storedText(int codePage, bool patch, uint32_t& length);

    // Heap bytes held by the loaded tables of a code page (both directions, views included).
    // A published table keeps its hash only when its view could not be built.
    static uint64_t loadedMemoryBytes(int codePage);

    // Builders behind the slots, without publishing; null when memory runs out.
    static UnicodeLookup* buildSingleByteDecode(int codePage);
    static DbcsDecodeTable* buildDoubleByteDecode(int codePage, LogBase& log);
    static EncodeTable* buildEncode(int codePage);
};

}  // namespace quidlex
