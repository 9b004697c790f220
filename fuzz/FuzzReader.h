// Reads a fuzzer's input as a stream of choices; past the end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return static_cast<int32_t>(v);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
