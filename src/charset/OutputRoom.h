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
    // least n more bytes (DataBuffer::room: growing by at least half the current length).
    // Returns the write position and sets end past the room; null when memory ran out.
    uint8_t* grow(uint8_t* d, uint64_t n, uint8_t*& end) {
        if (d != nullptr) m_out.commitTo(d);
        uint8_t* const at = m_out.room(n);
        if (at == nullptr) {
            cancel();
            return nullptr;
        }
        end = m_out.getData() + m_out.getCapacity();
        return at;
    }

    // Makes sure more than keep bytes are left past d, growing by room for 2 x keep plus half of
    // rest more input bytes when they are not; false when memory ran out (d is then null).
    bool keepRoom(uint8_t*& d, uint8_t*& end, int64_t keep, uint64_t rest) {
        if (end - d > keep) return true;
        d = grow(d, 2 * static_cast<uint64_t>(keep) + rest / 2, end);
        return d != nullptr;
    }

    // Keeps what was written up to d; false when an earlier grow failed (d is then null).
    [[nodiscard]] bool finish(uint8_t* d) {
        if (d == nullptr) return false;
        m_out.commitTo(d);
        return true;
    }

    // Gives up: the output goes back to its length at construction.
    void cancel() { m_out.shorten(m_out.getSize() - m_startSize); }

private:
    DataBuffer& m_out;
    uint32_t m_startSize;
};

}  // namespace quidlex
