// Unit-at-a-time code-page converters over the loaded tables, written for plainness: the
// reference that the block paths of CodePageConverter (ASCII runs, branch-free steps) must
// match byte for byte, losses included. Only the direct-index views are covered; code pages
// without one (and those with converters of their own) report false from hasReference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"

namespace quidlex::support {

struct ReferenceResult {
    std::vector<uint8_t> out;
    LossTally lost;
};

inline bool hasReference(int codePage) {
    LogNull log;
    const CodePageInfo* info = CodePageTables::info(codePage);
    // Only the code pages converted through their tables alone (not GB18030 or ISCII, which
    // have converters of their own).
    if (info == nullptr || (info->kind != CodePageKind::Single && info->kind != CodePageKind::Double &&
                            info->kind != CodePageKind::Paired))
        return false;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* dbcs = nullptr;
    if (!CodePageTables::acquireDecode(codePage, log, single, dbcs)) return false;
    const EncodeTable* enc = CodePageTables::acquireEncode(codePage, log);
    return enc != nullptr && enc->hasView() && (single != nullptr || (dbcs != nullptr && dbcs->hasView()));
}

// Bytes to UTF-16LE: a 2-byte key where the row has one, else the single byte; 00 is kept,
// other unmapped bytes are dropped and counted.
inline ReferenceResult referenceDecode(int codePage, const uint8_t* p, size_t n) {
    LogNull log;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* dbcs = nullptr;
    CodePageTables::acquireDecode(codePage, log, single, dbcs);
    ReferenceResult r;
    auto put = [&](uint16_t u) {
        r.out.push_back(static_cast<uint8_t>(u));
        r.out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (dbcs != nullptr && dbcs->leadFlags()[b] && i + 1 < n) {
            const uint16_t pair = dbcs->rows()[b][p[i + 1]];
            if (pair != 0) {
                put(pair);
                ++i;
                continue;
            }
        }
        const uint16_t u = single != nullptr ? single->unit(b) : dbcs->singles()[b];
        if (u != 0 || b == 0) put(u);
        else r.lost.note(i);
    }
    return r;
}

// UTF-16LE units to bytes: one byte for codes below 0x100, else two (high first); U+0000 is
// written as 00, other units without a code are dropped and counted (offsets in bytes).
inline ReferenceResult referenceEncode(int codePage, const uint8_t* p, size_t units) {
    LogNull log;
    const EncodeTable* table = CodePageTables::acquireEncode(codePage, log);
    ReferenceResult r;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        const uint16_t c = table->code(u);
        if (c >= 0x100) {
            r.out.push_back(static_cast<uint8_t>(c >> 8));
            r.out.push_back(static_cast<uint8_t>(c));
        } else if (c != 0 || u == 0) {
            r.out.push_back(static_cast<uint8_t>(c));
        } else {
            r.lost.note(2 * static_cast<uint64_t>(i));
        }
    }
    return r;
}

}  // namespace quidlex::support
