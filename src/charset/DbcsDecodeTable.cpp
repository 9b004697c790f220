#include "charset/DbcsDecodeTable.h"

#include <cstring>

#include "text/Alloc.h"

namespace quidlex {

namespace {
const uint16_t kEmptyRow[256] = {};
}

DbcsDecodeTable::DbcsDecodeTable() : m_rowBlock(nullptr), m_rowCount(0), m_hasView(false) {
    for (auto& r : m_rows) r = kEmptyRow;
    std::memset(m_singles, 0, sizeof(m_singles));
    std::memset(m_isLead, 0, sizeof(m_isLead));
}

DbcsDecodeTable::~DbcsDecodeTable() { freeBytes(m_rowBlock); }

void DbcsDecodeTable::buildView() {
    m_hasView = false;
    bool regular = m_hash.maxKeyLength() <= 2;
    bool usesLead[256] = {};
    m_hash.forEachEntry([&](const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t valueLen) {
        if (valueLen != 2 || (value[0] == 0 && value[1] == 0)) regular = false;
        if (keyLen == 2) usesLead[key[0]] = true;
    });
    if (!regular) return;

    uint32_t rowCount = 0;
    uint8_t rowOf[256] = {};
    for (uint32_t b = 0; b < 256; ++b) {
        if (usesLead[b]) rowOf[b] = static_cast<uint8_t>(rowCount++);
    }
    uint16_t* block = nullptr;
    if (rowCount != 0) {
        block = reinterpret_cast<uint16_t*>(allocBytes(rowCount * 256 * sizeof(uint16_t)));
        if (block == nullptr) return;
        std::memset(block, 0, rowCount * 256 * sizeof(uint16_t));
    }
    freeBytes(m_rowBlock);
    m_rowBlock = block;
    m_rowCount = rowCount;
    for (uint32_t b = 0; b < 256; ++b) {
        m_rows[b] = usesLead[b] ? block + rowOf[b] * 256 : kEmptyRow;
        m_isLead[b] = usesLead[b] ? 1 : 0;
    }
    std::memset(m_singles, 0, sizeof(m_singles));

    // Entries come in bucket order and, within a bucket, in insertion order; every entry of
    // one key lies in one bucket, so the first one met is the one a lookup returns.
    m_hash.forEachEntry([&](const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t) {
        uint16_t unit = static_cast<uint16_t>(value[0] | (value[1] << 8));
        uint16_t* slot = keyLen == 1 ? &m_singles[key[0]] : &m_rowBlock[rowOf[key[0]] * 256 + key[1]];
        if (*slot == 0) *slot = unit;
    });
    // The ASCII flag decides bytes 01-7F after the 2-byte lookups and before the 1-byte one.
    if (m_hash.asciiFlag() != 0) {
        for (uint32_t b = 1; b < 0x80; ++b) m_singles[b] = static_cast<uint16_t>(b);
    }
    m_singles[0] = 0;
    m_hasView = true;
}

uint64_t DbcsDecodeTable::memoryBytes() const {
    return sizeof(*this) + m_hash.memoryBytes() + static_cast<uint64_t>(m_rowCount) * 256 * sizeof(uint16_t);
}

}  // namespace quidlex
