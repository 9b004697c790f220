/*
 * Gives each used first byte its own zeroed 256-unit row in one shared block and points every
 * other byte at a common zero row, so lookups need no null check.
 */
#include "charset/DirectIndexRows.h"

#include <cstring>

#include "text/Alloc.h"

namespace quidlex {

namespace {
const uint16_t kZeroRow[256] = {};
}

DirectIndexRows::DirectIndexRows() : m_block(nullptr), m_count(0) {
    for (auto& r : m_rows) r = kZeroRow;
    std::memset(m_rowOf, 0, sizeof(m_rowOf));
}

DirectIndexRows::~DirectIndexRows() { freeBytes(m_block); }

bool DirectIndexRows::allocate(const bool used[256]) {
    uint32_t count = 0;
    uint8_t rowOf[256] = {};
    for (uint32_t i = 0; i < 256; ++i) {
        // Numbers run from 0 to at most 255, so they fit a byte even when all 256 are used.
        if (used[i]) rowOf[i] = static_cast<uint8_t>(count++);
    }
    uint16_t* block = nullptr;
    if (count != 0) {
        block = reinterpret_cast<uint16_t*>(allocBytes(count * 256 * sizeof(uint16_t)));
        // Returns before any member changes, so the earlier rows stay valid.
        if (block == nullptr) return false;
        std::memset(block, 0, count * 256 * sizeof(uint16_t));
    }
    freeBytes(m_block);
    m_block = block;
    m_count = count;
    std::memcpy(m_rowOf, rowOf, sizeof(m_rowOf));
    // If only 81 and 83 are used, 83 gets row 1, starting at unit 256.
    for (uint32_t i = 0; i < 256; ++i) m_rows[i] = used[i] ? block + rowOf[i] * 256 : kZeroRow;
    return true;
}

}  // namespace quidlex
