// Output staging for the codecs: the output is built in a fixed stack chunk and handed to the
// StringBuffer (text) or DataBuffer (bytes) a chunk at a time, so that long inputs do not grow
// the output one byte at a time. A failed append is remembered; finish() then puts the output
// back to its length before the operation.
#pragma once

#include <cstdint>
#include <type_traits>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quidlex {

template <typename Out>
class ChunkWriter {
public:
    static constexpr uint32_t kChunk = 8192;
    using Unit = std::conditional_t<std::is_same_v<Out, StringBuffer>, char, uint8_t>;

    explicit ChunkWriter(Out& out) : m_out(out), m_startLength(out.getSize()) {}
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Where the next need (at most kChunk) units go.
    Unit* room(uint32_t need) {
        if (kChunk - m_used < need) flush();
        return m_buf + m_used;
    }
    void put(Unit u) {
        if (m_used == kChunk) flush();
        m_buf[m_used++] = u;
    }
    // Units that fit before the chunk is full.
    uint32_t space() const { return kChunk - m_used; }
    void advance(uint32_t n) { m_used += n; }
    // Advances to p, a pointer into the chunk returned by room().
    void advanceTo(const Unit* p) { m_used = static_cast<uint32_t>(p - m_buf); }
    void flush() {
        if (m_used != 0 && m_ok) m_ok = appendTo(m_out);
        m_used = 0;
    }
    [[nodiscard]] bool finish() {
        flush();
        if (!m_ok) m_out.shorten(m_out.getSize() - m_startLength);
        return m_ok;
    }

private:
    bool appendTo(StringBuffer& sb) { return sb.appendBytes(m_buf, m_used); }
    bool appendTo(DataBuffer& db) { return db.append(m_buf, m_used); }

    Out& m_out;
    uint32_t m_startLength;
    uint32_t m_used = 0;
    bool m_ok = true;
    Unit m_buf[kChunk];
};

}  // namespace quidlex
