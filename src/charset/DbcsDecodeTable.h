// The decode table of a double-byte code page: the loaded HashConvert, plus a direct-index
// view built from it once (a 256-entry row of units per lead byte and a 256-entry array for
// single bytes) that gives the same answers as the first-inserted-wins lookups of the hash.
#pragma once

#include <cstdint>

#include "charset/DirectIndexRows.h"
#include "charset/HashConvert.h"

namespace quidlex {

class DbcsDecodeTable {
public:
    DbcsDecodeTable();
    virtual ~DbcsDecodeTable();
    DbcsDecodeTable(const DbcsDecodeTable&) = delete;
    DbcsDecodeTable& operator=(const DbcsDecodeTable&) = delete;

    HashConvert& hash() { return m_hash; }
    const HashConvert& hash() const { return m_hash; }

    // Builds the view from the loaded hash. The view exists only when every key has 1 or 2
    // bytes and every value is a 2-byte unit other than 0 (the form the stored tables give);
    // otherwise, or when memory runs out, hasView() stays false and callers use the hash.
    void buildView();
    bool hasView() const { return m_hasView; }

    // With a view: row(lead)[trail] is the unit of the 2-byte key (lead, trail), 0 when absent;
    // rows of lead bytes without 2-byte keys are all 0 (never null).
    const uint16_t* const* rows() const { return m_rows.rows(); }
    // With a view: the unit of the 1-byte key, with the ASCII flag's identity for 01-7F
    // already applied; 0 when absent.
    const uint16_t* singles() const { return m_singles; }
    // With a view: 1 for the bytes that begin at least one 2-byte key, else 0.
    const uint8_t* leadFlags() const { return m_isLead; }
    // With a view: true when no byte 00-7F begins a 2-byte key and each decodes to the unit of
    // the same value, which lets the decoder widen runs of them without looking them up.
    bool isAsciiIdentity() const { return m_asciiIdentity; }

    // Builds, from the view, the flat table that the block decoder reads: entry b | t << 8 is
    // the unit of the pair b, t when b is a lead byte, else the unit of the single byte b
    // whatever t is; 0 where there is none. It needs a view in which 00 begins no pair, and
    // lead bytes that a few byte ranges cover (bytes between the leads of a range may be in it
    // when they have no single-byte unit: a code begun there misses either way). Without a
    // view, with other leads, or when memory runs out, flatUnits() stays null and the decoder
    // steps through the view. Two zero entries follow the 65536, so that a four-byte read at any
    // entry (the vector gathers) stays inside the block.
    void buildFlat();
    static constexpr uint32_t kFlatEntries = 65536 + 2;
    const uint16_t* flatUnits() const { return m_flat; }
    // With flat units: the ranges of lead bytes, [leadLow(k), leadHigh(k)] for k below leadRanges().
    static constexpr uint32_t kMaxLeadRanges = 4;
    uint32_t leadRanges() const { return m_leadRanges; }
    uint8_t leadLow(uint32_t k) const { return m_leadLow[k]; }
    uint8_t leadHigh(uint32_t k) const { return m_leadHigh[k]; }

    uint64_t memoryBytes() const;

private:
    HashConvert m_hash;
    DirectIndexRows m_rows;
    uint16_t m_singles[256];
    uint8_t m_isLead[256];
    uint16_t* m_flat;
    uint8_t m_leadLow[kMaxLeadRanges];
    uint8_t m_leadHigh[kMaxLeadRanges];
    uint32_t m_leadRanges;
    bool m_hasView;
    bool m_asciiIdentity;
};

}  // namespace quidlex
