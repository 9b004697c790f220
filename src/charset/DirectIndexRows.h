// The rows of a direct-index view: up to 256 rows of 256 16-bit entries, one per first-level
// index that is in use, in one zeroed block. Indexes without a row of their own share one
// constant row of zeros, so that every row pointer can be read without a check.
#pragma once

#include <cstdint>

namespace quidlex {

class DirectIndexRows {
public:
    DirectIndexRows();
    ~DirectIndexRows();
    DirectIndexRows(const DirectIndexRows&) = delete;
    DirectIndexRows& operator=(const DirectIndexRows&) = delete;

    // Gives each index marked in used a zeroed row of its own, the others the shared zero
    // row. False when memory runs out; the rows are then as they were.
    bool allocate(const bool used[256]);

    const uint16_t* const* rows() const { return m_rows; }
    // The writable row of an index marked in the last allocate.
    uint16_t* row(uint8_t index) { return m_block + static_cast<uint32_t>(m_rowOf[index]) * 256; }
    // Heap bytes of the rows.
    uint64_t blockBytes() const { return static_cast<uint64_t>(m_count) * 256 * sizeof(uint16_t); }

private:
    const uint16_t* m_rows[256];
    uint8_t m_rowOf[256];
    uint16_t* m_block;
    uint32_t m_count;
};

}  // namespace quidlex
