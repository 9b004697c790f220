// Output written straight into a DataBuffer's spare room through a local pointer: the
// transcoders keep their write position in a register, check the room left once per step, and
// ask for more only when it runs low, so that a conversion costs one growth now and then
// instead of an append per block. What is written becomes contents at grow and finish. When
// memory runs out (or the output would pass 4 GiB), the buffer goes back to its length at
// construction.
#pragma once

#include <cstdint>

#include "text/DataBuffer.h"

namespace quidlex {

class OutputRoom {
public:
    explicit OutputRoom(DataBuffer& out) : m_out(out), m_startSize(out.getSize()) {}
    OutputRoom(const OutputRoom&) = delete;
    OutputRoom& operator=(const OutputRoom&) = delete;

    // Keeps what was written up to d (null before the first call), then makes room for at
    // least n more bytes, growing by at least half the current length. Returns the write
    // position and sets end past the room; null when memory ran out.
    uint8_t* grow(uint8_t* d, uint64_t n, uint8_t*& end) {
        if (d != nullptr) m_out.setSize(static_cast<uint32_t>(d - m_out.getData()));
        const uint64_t size = m_out.getSize();
        const uint64_t need = size + n;
        if (need > UINT32_MAX) return failed();
        if (m_out.getCapacity() < need || m_out.isBorrowed()) {
            uint64_t grown = size + size / 2;
            if (grown < need) grown = need;
            if (grown > UINT32_MAX) grown = UINT32_MAX;
            if (!m_out.ensureCapacity(static_cast<uint32_t>(grown)) &&
                (grown == need || !m_out.ensureCapacity(static_cast<uint32_t>(need)))) {
                return failed();
            }
            if (m_out.isBorrowed() || m_out.getCapacity() < need || m_out.getData() == nullptr) return failed();
        }
        end = m_out.getData() + m_out.getCapacity();
        return m_out.getData() + size;
    }

    // Keeps what was written up to d; false when an earlier grow failed (d is then null).
    [[nodiscard]] bool finish(uint8_t* d) {
        if (d == nullptr) return false;
        m_out.setSize(static_cast<uint32_t>(d - m_out.getData()));
        return true;
    }

private:
    uint8_t* failed() {
        m_out.shorten(m_out.getSize() - m_startSize);
        return nullptr;
    }

    DataBuffer& m_out;
    uint32_t m_startSize;
};

}  // namespace quidlex
