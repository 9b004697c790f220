// Collects output in a fixed local block and hands it to a DataBuffer or a StringBuffer a
// block at a time, so that encoders writing a byte or a few at a time make few appends. When
// an append fails, finish puts the output back to its length at construction.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quidlex {

template <typename Buffer>
class StagedWriter {
public:
    static constexpr uint32_t kBlock = 8192;

    explicit StagedWriter(Buffer& out) : m_out(out), m_startSize(out.getSize()) {}
    StagedWriter(const StagedWriter&) = delete;
    StagedWriter& operator=(const StagedWriter&) = delete;

    void put(uint8_t b) {
        if (m_used == kBlock) flush();
        m_block[m_used++] = static_cast<char>(b);
    }
    // need (at most kBlock) bytes to write at the returned address; advance tells how many
    // were written.
    char* room(uint32_t need) {
        if (kBlock - m_used < need) flush();
        return m_block + m_used;
    }
    void advance(uint32_t n) { m_used += n; }

    // Appends what is staged; false when memory ran out at any point (the output is then back
    // to its former length).
    [[nodiscard]] bool finish() {
        flush();
        if (!m_ok) m_out.shorten(m_out.getSize() - m_startSize);
        return m_ok;
    }

private:
    void flush() {
        if (m_used != 0 && m_ok) {
            if constexpr (std::is_same_v<Buffer, DataBuffer>) m_ok = m_out.append(m_block, m_used);
            else m_ok = m_out.appendBytes(m_block, m_used);
        }
        m_used = 0;
    }

    Buffer& m_out;
    uint32_t m_startSize;
    uint32_t m_used = 0;
    bool m_ok = true;
    char m_block[kBlock];
};

}  // namespace quidlex
