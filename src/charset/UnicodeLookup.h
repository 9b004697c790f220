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
    // True when every byte maps to the unit of the same value (ISO 8859-1), which lets the
    // decoder widen bytes without looking them up.
    bool isIdentity() const { return m_identity; }
    // True when the bytes 00-7F map to the units of the same value, which lets the decoder
    // widen runs of them without looking them up.
    bool isAsciiIdentity() const { return m_asciiIdentity; }
    // The longest run of bytes from 0x80 up that map to consecutive units (the letters of
    // 1251 to U+0410-U+044F, the Latin-1 letters of 1252 to themselves): the bytes from
    // runStart() on, runLength() of them, each decoding to itself plus runDelta() (modulo
    // 0x10000). A length of 0 when no byte from 0x80 up is mapped.
    uint8_t runStart() const { return m_runStart; }
    uint32_t runLength() const { return m_runLength; }
    uint16_t runDelta() const { return m_runDelta; }
    // The same entries widened for the decoder's loop: the unit in the low 16 bits, and bit 16
    // set for a byte other than 00 whose entry is 0 (an unmapped byte).
    const uint32_t* tagged() const { return m_tagged; }
    // The units of the bytes 80-FF outside the run, split in two for byte-wise lookups: their
    // low bytes, then their high bytes (128 each, the byte 80 + i at i; 0 for a byte of the run
    // or an unmapped byte). upperGroups() has bit g set when one of the bytes 80 + 16 g to
    // 8F + 16 g has a unit there.
    const uint8_t* upperLowBytes() const { return m_upperBytes; }
    const uint8_t* upperHighBytes() const { return m_upperBytes + 128; }
    uint8_t upperGroups() const { return m_upperGroups; }

private:
    uint16_t m_units[256];
    uint32_t m_tagged[256];
    uint8_t m_upperBytes[256];
    bool m_identity;
    bool m_asciiIdentity;
    uint8_t m_runStart;
    uint32_t m_runLength;
    uint16_t m_runDelta;
    uint8_t m_upperGroups;
};

}  // namespace quidlex
