// The decode table of a single-byte code page: one UTF-16 unit per byte value, 0 meaning
// that the byte is not mapped. Entry 0 is always 0 (the byte 00 is decoded without it).
#pragma once

#include <cstdint>

namespace quidlex {

class HashConvert;

class UnicodeLookup {
public:
    UnicodeLookup();
    virtual ~UnicodeLookup();

    // Fills the 256 entries from a decode-direction table: with the table's ASCII flag set,
    // bytes 01-7F map to themselves; every other byte takes its 2-byte value as a
    // little-endian unit (absent, or a value of another length: 0).
    void fillFromDecodeHash(const HashConvert& decode);

    uint16_t unit(uint8_t b) const { return m_units[b]; }
    const uint16_t* units() const { return m_units; }

private:
    uint16_t m_units[256];
};

}  // namespace quidlex
