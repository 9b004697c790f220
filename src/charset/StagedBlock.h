// Output collected in a fixed local block and appended to a DataBuffer each time the block is
// full, so that a byte-at-a-time transcoder makes one append per block. When an append fails
// (memory ran out, or the output would pass 4 GiB), nothing more is appended and finish() puts
// the buffer back to its length at construction.
#pragma once

#include <cstdint>
#include <cstring>

#include "text/DataBuffer.h"

namespace quidlex {

template <uint32_t BlockSize>
class StagedBlock {
public:
    explicit StagedBlock(DataBuffer& out) : m_out(out), m_startSize(out.getSize()) {}
    StagedBlock(const StagedBlock&) = delete;
    StagedBlock& operator=(const StagedBlock&) = delete;

    // Room for n more bytes (n at most BlockSize): the block is flushed first when fewer are
    // left. Write the bytes at the returned pointer, then call advance(n).
    uint8_t* room(uint32_t n) {
        if (BlockSize - m_count < n) flush();
        return m_block + m_count;
    }
    void advance(uint32_t n) { m_count += n; }

    void put(uint8_t b) {
        if (m_count == BlockSize) flush();
        m_block[m_count++] = b;
    }
    void put2(uint8_t a, uint8_t b) {
        uint8_t* d = room(2);
        d[0] = a;
        d[1] = b;
        m_count += 2;
    }
    void put3(uint8_t a, uint8_t b, uint8_t c) {
        uint8_t* d = room(3);
        d[0] = a;
        d[1] = b;
        d[2] = c;
        m_count += 3;
    }

    // Appends what is staged. False when memory ran out at any point; the output is then back
    // to its former length.
    [[nodiscard]] bool finish() {
        flush();
        if (!m_ok) m_out.shorten(m_out.getSize() - m_startSize);
        return m_ok;
    }

private:
    void flush() {
        if (m_count != 0 && m_ok && !m_out.append(m_block, m_count)) m_ok = false;
        m_count = 0;
    }

    DataBuffer& m_out;
    uint32_t m_startSize;
    uint32_t m_count = 0;
    bool m_ok = true;
    uint8_t m_block[BlockSize];
};

}  // namespace quidlex
