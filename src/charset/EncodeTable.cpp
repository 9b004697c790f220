/*
 * Turns a loaded hash from UTF-16 units to code-page bytes into two direct lookup forms. buildView
 * first scans the hash for entries the view cannot hold, then fills the pages and derives the
 * flags from them. buildFlat reads that view, so it must run after it, and rebuilding the view
 * discards the flat table.
 */
#include "charset/EncodeTable.h"
#include "text/Alloc.h"
#include "text/ByteOrder.h"

#include <cstring>

namespace quidlex {

EncodeTable::EncodeTable()
    : m_flat(nullptr), m_hasView(false), m_singleBytesOnly(false), m_latin1(false), m_asciiIdentity(false) {}

EncodeTable::~EncodeTable() { freeBytes(m_flat); }

void EncodeTable::buildView(bool foldDigits) {
    freeBytes(m_flat);
    m_flat = nullptr;
    m_hasView = false;
    m_singleBytesOnly = false;
    m_latin1 = false;
    m_asciiIdentity = false;
    bool regular = true;
    bool single = true;
    bool usesPage[256] = {};
    m_hash.forEachEntry([&](const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t valueLen) {
        if (keyLen != 2) regular = false;
        else usesPage[key[1]] = true;
        // A slot holds 0 for no entry and a value below 0x100 for one byte, so a leading 00 would
        // be misread: the bytes 00 41 would load as 0x0041, the same as the single byte 41.
        if (!(valueLen == 1 && value[0] != 0) && !(valueLen == 2 && value[0] != 0)) regular = false;
        if (valueLen != 1) single = false;
    });
    if (!regular) return;
    bool ascii = m_hash.asciiFlag() != 0;
    if (ascii) usesPage[0] = true;
    // The folded digits need page 06 even when no key lies there, so it is marked before the pages
    // are allocated.
    if (foldDigits) usesPage[0x06] = usesPage[0x06] || usesPage[0];

    if (!m_pages.allocate(usesPage)) return;
    const uint16_t* const* pages = m_pages.rows();

    // The first entry met for a key is the first inserted (one key, one bucket).
    m_hash.forEachEntry([&](const uint8_t* key, uint32_t, const uint8_t* value, uint32_t valueLen) {
        uint16_t* slot = &m_pages.row(key[1])[key[0]];
        if (*slot == 0) *slot = valueLen == 1 ? value[0] : loadBe16(value);
    });
    // The flag overrides hash entries for these units, and comes before the folding below, which
    // copies from page 00.
    if (ascii) {
        uint16_t* page0 = m_pages.row(0);
        for (uint32_t u = 1; u < 0x80; ++u) page0[u] = static_cast<uint16_t>(u);
    }
    if (foldDigits && usesPage[0x06]) {
        // Arabic-Indic and extended Arabic-Indic digits are encoded as the ASCII digits.
        const uint16_t* page0 = pages[0];
        uint16_t* page6 = m_pages.row(0x06);
        for (uint32_t d = 0; d < 10; ++d) {
            // U+0663, for example, takes the code of U+0033; a digit without a code leaves its
            // counterparts without one.
            page6[0x60 + d] = page0[0x30 + d];
            page6[0xF0 + d] = page0[0x30 + d];
        }
    }
    m_singleBytesOnly = single;
    // Only page 00 in use, and it maps 01-FF to themselves.
    m_latin1 = usesPage[0];
    for (uint32_t p = 1; p < 256 && m_latin1; ++p) m_latin1 = !usesPage[p];
    for (uint32_t u = 1; u < 0x100 && m_latin1; ++u) m_latin1 = pages[0][u] == u;
    // U+0000 has no entry and is written as 00 by the encoder.
    m_asciiIdentity = true;
    for (uint32_t u = 1; u < 0x80 && m_asciiIdentity; ++u) m_asciiIdentity = pages[0][u] == u;
    m_hasView = true;
}

void EncodeTable::buildFlat() {
    if (!m_hasView || m_flat != nullptr) return;
    const uint16_t* const* pages = m_pages.rows();
    for (uint32_t u = 0; u < 65536; ++u) {
        const uint16_t c = pages[u >> 8][u & 0xFF];
        // Swapped, 0x8100 would become 0x0081 and pass for one byte, so a single such code rules
        // out the flat table.
        if (c > 0xFF && (c & 0xFF) == 0) return;
    }
    uint16_t* flat = reinterpret_cast<uint16_t*>(tryAllocBytes(kFlatEntries * sizeof(uint16_t)));
    if (flat == nullptr) return;  // the view serves on its own
    for (uint32_t u = 0; u < 65536; ++u) {
        const uint16_t c = pages[u >> 8][u & 0xFF];
        flat[u] = c > 0xFF ? byteSwap16(c) : c;
    }
    for (uint32_t u = 65536; u < kFlatEntries; ++u) flat[u] = 0;
    m_flat = flat;
}

uint64_t EncodeTable::memoryBytes() const {
    return sizeof(*this) + m_hash.memoryBytes() + m_pages.blockBytes() + (m_flat != nullptr ? kFlatEntries * sizeof(uint16_t) : 0);
}

}  // namespace quidlex
