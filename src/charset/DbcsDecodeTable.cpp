#include "charset/DbcsDecodeTable.h"
#include "text/Alloc.h"
#include "text/ByteOrder.h"

#include <cstring>

namespace quidlex {

DbcsDecodeTable::DbcsDecodeTable() : m_flat(nullptr), m_leadRanges(0), m_hasView(false), m_asciiIdentity(false) {
    std::memset(m_singles, 0, sizeof(m_singles));
    std::memset(m_isLead, 0, sizeof(m_isLead));
    std::memset(m_leadLow, 0, sizeof(m_leadLow));
    std::memset(m_leadHigh, 0, sizeof(m_leadHigh));
}

DbcsDecodeTable::~DbcsDecodeTable() { freeBytes(m_flat); }

void DbcsDecodeTable::buildView() {
    freeBytes(m_flat);
    m_flat = nullptr;
    m_leadRanges = 0;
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

void DbcsDecodeTable::buildFlat() {
    if (!m_hasView || m_flat != nullptr || m_isLead[0] != 0) return;
    // Lead bytes joined into ranges across the bytes that are neither leads nor mapped alone.
    uint8_t low[kMaxLeadRanges] = {}, high[kMaxLeadRanges] = {};
    uint32_t ranges = 0;
    int last = -1;  // the last lead byte of the open range
    for (int b = 1; b < 256; ++b) {
        if (m_isLead[b] == 0) continue;
        bool join = last >= 0;
        for (int g = last + 1; join && g < b; ++g) join = m_singles[g] == 0;
        if (!join) {
            if (ranges == kMaxLeadRanges) return;
            low[ranges++] = static_cast<uint8_t>(b);
        }
        high[ranges - 1] = static_cast<uint8_t>(b);
        last = b;
    }
    uint16_t* flat = reinterpret_cast<uint16_t*>(tryAllocBytes(kFlatEntries * sizeof(uint16_t)));
    if (flat == nullptr) return;  // the view serves on its own
    const uint16_t* const* rows = m_rows.rows();
    for (uint32_t t = 0; t < 256; ++t) {
        for (uint32_t b = 0; b < 256; ++b) flat[b | t << 8] = m_isLead[b] != 0 ? rows[b][t] : m_singles[b];
    }
    for (uint32_t k = 65536; k < kFlatEntries; ++k) flat[k] = 0;
    std::memcpy(m_leadLow, low, sizeof(low));
    std::memcpy(m_leadHigh, high, sizeof(high));
    m_leadRanges = ranges;
    m_flat = flat;
}

uint64_t DbcsDecodeTable::memoryBytes() const {
    return sizeof(*this) + m_hash.memoryBytes() + m_rows.blockBytes() + (m_flat != nullptr ? kFlatEntries * sizeof(uint16_t) : 0);
}

}  // namespace quidlex
