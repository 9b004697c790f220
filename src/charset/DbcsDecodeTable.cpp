#include "charset/DbcsDecodeTable.h"
#include "text/ByteOrder.h"

#include <cstring>

namespace quidlex {

DbcsDecodeTable::DbcsDecodeTable() : m_hasView(false), m_asciiIdentity(false) {
    std::memset(m_singles, 0, sizeof(m_singles));
    std::memset(m_isLead, 0, sizeof(m_isLead));
}

DbcsDecodeTable::~DbcsDecodeTable() = default;

void DbcsDecodeTable::buildView() {
    m_hasView = false;
    m_asciiIdentity = false;
    bool regular = m_hash.maxKeyLength() <= 2;
    bool usesLead[256] = {};
    m_hash.forEachEntry([&](const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t valueLen) {
        if (valueLen != 2 || (value[0] == 0 && value[1] == 0)) regular = false;
        if (keyLen == 2) usesLead[key[0]] = true;
    });
    if (!regular) return;

    if (!m_rows.allocate(usesLead)) return;
    for (uint32_t b = 0; b < 256; ++b) m_isLead[b] = usesLead[b] ? 1 : 0;
    std::memset(m_singles, 0, sizeof(m_singles));

    // Entries come in bucket order and, within a bucket, in insertion order; every entry of
    // one key lies in one bucket, so the first one met is the one a lookup returns.
    m_hash.forEachEntry([&](const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t) {
        uint16_t unit = loadLe16(value);
        uint16_t* slot = keyLen == 1 ? &m_singles[key[0]] : &m_rows.row(key[0])[key[1]];
        if (*slot == 0) *slot = unit;
    });
    // The ASCII flag decides bytes 01-7F after the 2-byte lookups and before the 1-byte one.
    if (m_hash.asciiFlag() != 0) {
        for (uint32_t b = 1; b < 0x80; ++b) m_singles[b] = static_cast<uint16_t>(b);
    }
    m_singles[0] = 0;
    m_asciiIdentity = true;
    for (uint32_t b = 1; b < 0x80 && m_asciiIdentity; ++b) m_asciiIdentity = m_isLead[b] == 0 && m_singles[b] == b;
    m_asciiIdentity = m_asciiIdentity && m_isLead[0] == 0;
    m_hasView = true;
}

uint64_t DbcsDecodeTable::memoryBytes() const {
    return sizeof(*this) + m_hash.memoryBytes() + m_rows.blockBytes();
}

}  // namespace quidlex
