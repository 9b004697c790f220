// The encode table of a code page: the loaded HashConvert (keys: one UTF-16LE unit; values:
// the 1 or 2 code-page bytes), plus a two-level direct-index view built from it once that
// gives the same answers as the first-inserted-wins lookups.
#pragma once

#include <cstdint>

#include "charset/DirectIndexRows.h"
#include "charset/HashConvert.h"

namespace quidlex {

class EncodeTable {
public:
    EncodeTable();
    virtual ~EncodeTable();
    EncodeTable(const EncodeTable&) = delete;
    EncodeTable& operator=(const EncodeTable&) = delete;

    HashConvert& hash() { return m_hash; }
    const HashConvert& hash() const { return m_hash; }

    // Builds the view from the loaded hash. It exists only when every key is 2 bytes and every
    // value is one byte other than 00 or two bytes whose first is not 00; otherwise, or when
    // memory runs out, hasView() stays false and callers use the hash. With foldDigits the
    // view answers for U+0660-U+0669 and U+06F0-U+06F9 what it answers for U+0030-U+0039.
    void buildView(bool foldDigits);
    bool hasView() const { return m_hasView; }

    // With a view: 0 for no entry, a value below 0x100 for one byte, else the two bytes
    // (high byte first). The ASCII flag's identity for U+0001-U+007F is already applied.
    uint16_t code(uint16_t unit) const { return m_pages.rows()[unit >> 8][unit & 0xFF]; }
    const uint16_t* const* pages() const { return m_pages.rows(); }
    // With a view: true when every entry is a single byte (no two-byte codes).
    bool singleBytesOnly() const { return m_singleBytesOnly; }
    // With a view: true when exactly the units U+0001-U+00FF have entries, each the byte of the
    // same value (ISO 8859-1), so that encoding is a narrowing with a range check.
    bool isLatin1Identity() const { return m_latin1; }
    // With a view: true when U+0000-U+007F are encoded as the bytes of the same value, which
    // lets the encoder narrow runs of them without looking them up.
    bool isAsciiIdentity() const { return m_asciiIdentity; }

    // Builds, from the view, the flat table that the block encoder reads: for each unit, the
    // code's bytes as one little-endian store writes them (a one-byte code as it is, a two-byte
    // code with its bytes swapped), so that the code is two bytes exactly when its entry is
    // above 0xFF; 0 for no entry. It needs a view whose two-byte codes all end in a byte other
    // than 00. Without one, or when memory runs out, flatCodes() stays null and the encoder
    // reads the view. Two zero entries follow the 65536, so that a four-byte read at any
    // entry (the vector gathers) stays inside the block.
    void buildFlat();
    static constexpr uint32_t kFlatEntries = 65536 + 2;
    const uint16_t* flatCodes() const { return m_flat; }

    uint64_t memoryBytes() const;

private:
    HashConvert m_hash;
    DirectIndexRows m_pages;
    uint16_t* m_flat;
    bool m_hasView;
    bool m_singleBytesOnly;
    bool m_latin1;
    bool m_asciiIdentity;
};

}  // namespace quidlex
