/*
 * Flattens a keyed decode table into an array indexed by byte, then derives the flags, the tagged
 * copy, the longest run and the split upper tables from that array. The run must be settled before
 * the upper tables, which leave its bytes out. Refilling overwrites every field.
 */
#include "charset/UnicodeLookup.h"

#include "charset/HashConvert.h"
#include "text/ByteOrder.h"

namespace quidlex {

UnicodeLookup::UnicodeLookup()
    : m_identity(false), m_asciiIdentity(false), m_runStart(0x80), m_runLength(0), m_runDelta(0), m_upperGroups(0) {
    for (uint16_t& u : m_units) u = 0;
    // Matches a fill in which no byte is mapped: all but 00 carry the unmapped bit.
    for (uint32_t b = 0; b < 256; ++b) m_tagged[b] = b == 0 ? 0 : 0x10000u;
    for (uint8_t& b : m_upperBytes) b = 0;
}

UnicodeLookup::~UnicodeLookup() = default;

void UnicodeLookup::fillFromDecodeHash(const HashConvert& decode) {
    m_units[0] = 0;
    bool ascii = decode.asciiFlag() != 0;
    for (uint32_t b = 1; b < 256; ++b) {
        if (ascii && b < 0x80) {
            m_units[b] = static_cast<uint16_t>(b);
            continue;
        }
        uint8_t key = static_cast<uint8_t>(b);
        uint32_t len = 0;
        const uint8_t* value = decode.lookup(&key, 1, len);
        m_units[b] = (value != nullptr && len == 2) ? loadLe16(value) : 0;
    }
    m_identity = true;
    for (uint32_t b = 0; b < 256; ++b) {
        if (b == 0x80) m_asciiIdentity = m_identity;  // 00-7F seen
        m_identity = m_identity && m_units[b] == b;
        m_tagged[b] = m_units[b] | ((m_units[b] == 0 && b != 0) ? 0x10000u : 0u);
    }
    m_runStart = 0x80;
    m_runLength = 0;
    m_runDelta = 0;
    for (uint32_t b = 0x80; b < 256;) {
        if (m_units[b] == 0) {
            ++b;
            continue;
        }
        // Wraps modulo 0x10000, so units below their byte work too; C0 giving U+0410 has delta
        // 0x0350.
        const uint16_t delta = static_cast<uint16_t>(m_units[b] - b);
        uint32_t end = b + 1;
        while (end < 256 && m_units[end] != 0 && static_cast<uint16_t>(m_units[end] - end) == delta) ++end;
        // Strictly longer, so the first of equally long runs wins.
        if (end - b > m_runLength) {
            m_runStart = static_cast<uint8_t>(b);
            m_runLength = end - b;
            m_runDelta = delta;
        }
        b = end;
    }
    m_upperGroups = 0;
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t b = 0x80 + i;
        // Unsigned subtraction: a byte before the run wraps to a huge value and fails the test, as
        // does any byte when the length is 0.
        const uint16_t u = b - m_runStart < m_runLength ? 0 : m_units[b];
        m_upperBytes[i] = static_cast<uint8_t>(u);
        m_upperBytes[128 + i] = static_cast<uint8_t>(u >> 8);
        if (u != 0) m_upperGroups = static_cast<uint8_t>(m_upperGroups | (1u << (i >> 4)));
    }
}

}  // namespace quidlex
