/*
 * Splits text into runs that each belong to one script and hands every run to the table converter
 * of that script's code page. Decoding cuts the runs at the switch pairs in the input and drops
 * those pairs; encoding cuts them where the current table lacks a unit that another script's table
 * has, and writes a pair there. Losses are reported by each run relative to its own start and are
 * shifted to offsets in the whole input. On failure the output is cut back to its size on entry.
 */
#include "charset/IsciiConverter.h"

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodeTable.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

constexpr uint8_t kAtr = 0xEF;
constexpr uint8_t kFirstScript = 0x42;  // Devanagari, 57002
constexpr uint8_t kLastScript = 0x4B;   // Punjabi (Gurmukhi), 57011
constexpr int kFirstIsciiPage = 57002;

bool isScriptSwitch(const uint8_t* p, uint32_t i, uint32_t n) {
    // An ATR as the last byte, or before a byte outside the range, is no switch; it stays in the
    // run and goes to the table.
    return p[i] == kAtr && i + 1 < n && p[i + 1] >= kFirstScript && p[i + 1] <= kLastScript;
}

// The ISCII page of a unit's Indic block, 0 outside them.
int pageOfBlock(uint16_t u) {
    if (u < 0x0900 || u >= 0x0D80) return 0;
    static const int pages[9] = {57002, 57003, 57011, 57010, 57007, 57004, 57005, 57008, 57009};
    // Each block spans 0x80 units, so the shift gives its index: U+0B85 is 0x285 past the start,
    // index 5, page 57004.
    return pages[(u - 0x0900) >> 7];
}

// A run converted by one script's tables, its losses moved to where the run starts.
bool runToUnicode(int cp, const uint8_t* p, uint32_t start, uint32_t end, DataBuffer& out, LogBase& log,
                  LossTally& lost) {
    if (end == start) return true;
    LossTally part;
    const bool ok = CodePageConverter::tableToUnicode(cp, p + start, end - start, out, log, part);
    // A first loss at offset 3 of a run starting at byte 10 is noted at 13.
    if (part.count != 0) lost.note(start + static_cast<uint64_t>(part.first), part.count);
    return ok;
}

bool runFromUnicode(int cp, const uint8_t* p, uint32_t start, uint32_t end, DataBuffer& out, LogBase& log,
                    LossTally& lost) {
    if (end == start) return true;
    LossTally part;
    // start and end count units here, while the converter and the loss offsets work in bytes,
    // hence the doubling.
    const bool ok = CodePageConverter::tableFromUnicode(cp, p + 2 * static_cast<uint64_t>(start), 2 * (end - start),
                                                         out, log, part);
    if (part.count != 0) lost.note(2 * static_cast<uint64_t>(start) + static_cast<uint64_t>(part.first), part.count);
    return ok;
}

}  // namespace

bool IsciiConverter::decode(int codePage, const uint8_t* p, uint32_t n, DataBuffer& out, LogBase& log,
                            LossTally& lost) {
    if (p == nullptr || n == 0) return true;
    const uint32_t startSize = out.getSize();
    int script = codePage;
    uint32_t runStart = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!isScriptSwitch(p, i, n)) continue;
        if (!runToUnicode(script, p, runStart, i, out, log, lost)) {
            out.shorten(out.getSize() - startSize);
            return false;
        }
        // For EF 45 at bytes 4 and 5 the script becomes 57002 + 3 = 57005 and the next run starts
        // at 6, past both bytes.
        script = kFirstIsciiPage + (p[i + 1] - kFirstScript);
        ++i;
        runStart = i + 1;
    }
    if (!runToUnicode(script, p, runStart, n, out, log, lost)) {
        out.shorten(out.getSize() - startSize);
        return false;
    }
    return true;
}

bool IsciiConverter::encode(int codePage, const uint8_t* p, uint32_t length, DataBuffer& out, LogBase& log,
                            LossTally& lost) {
    if (p == nullptr || length == 0) return true;
    const uint32_t startSize = out.getSize();
    const uint32_t units = length / 2;
    int script = codePage;
    const EncodeTable* current = CodePageTables::acquireEncode(script, log);
    if (current == nullptr) return false;
    // Tests whether a table maps the unit, through its direct view when it has one, otherwise
    // through the hash, whose keys are the unit's two bytes, low byte first.
    auto has = [](const EncodeTable* table, uint16_t u) {
        if (table->hasView()) return table->code(u) != 0;
        const uint8_t key[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        uint32_t len = 0;
        return table->hash().lookup(key, 2, len) != nullptr;
    };
    auto fail = [&] {
        out.shorten(out.getSize() - startSize);
        return false;
    };
    uint32_t runStart = 0;
    for (uint32_t i = 0; i < units; ++i) {
        const uint16_t u = loadLe16(p + 2 * static_cast<uint64_t>(i));
        // ASCII never causes a switch, so spaces and digits stay in the script of the text around
        // them.
        if (u < 0x80 || has(current, u)) continue;
        const int other = pageOfBlock(u);
        if (other == 0 || other == script) continue;  // left to the table, which counts it
        const EncodeTable* table = CodePageTables::acquireEncode(other, log);
        if (table == nullptr) return fail();
        // No switch is made for a unit the other table lacks too; it remains in the current run.
        if (!has(table, u)) continue;
        // The pending run must be written before the ATR pair, since its bytes belong to the old
        // script.
        if (!runFromUnicode(script, p, runStart, i, out, log, lost)) return fail();
        const uint8_t atr[2] = {kAtr, static_cast<uint8_t>(kFirstScript + (other - kFirstIsciiPage))};
        if (!out.append(atr, 2)) return fail();
        script = other;
        current = table;
        // The unit that caused the switch opens the new run, so the new table converts it.
        runStart = i;
    }
    if (!runFromUnicode(script, p, runStart, units, out, log, lost)) return fail();
    return true;
}

}  // namespace quidlex
