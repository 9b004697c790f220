// Converts random bytes from and to a random supported code page, and checks the invariants
// that hold for every table: decoding gives whole UTF-16 units, never more than one per input
// byte, and every unit that encodes decodes back. Where the table has a direct-index view the
// block paths must match the unit-at-a-time reference exactly; a selector bit turns the input
// mostly ASCII (with the high bytes and their trail bytes kept) so that the ASCII runs and the
// lookups of a few high bytes per block are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/ReferenceCodePage.h"
#include "text/DataBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    uint32_t count = 0;
    const int* pages = CodePageTables::supportedCodePages(count);
    int cp = pages[data[0] % count];
    bool verbose = (data[1] & 1) != 0;
    std::vector<uint8_t> text(data + 2, data + size);
    if ((data[1] & 2) != 0) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] >= 0xC0) ++i;  // a high byte stays, and so does the byte after it
            else text[i] &= 0x7F;
        }
    }
    const uint8_t* in = text.data();
    uint32_t n = static_cast<uint32_t>(text.size());
    LogNull log;
    log.setVerboseLogging(verbose);

    if (support::hasReference(cp)) {
        DataBuffer fast;
        LossTally lost;
        CodePageConverter::toUnicode(cp, in, n, fast, log, lost);
        const support::ReferenceResult ref = support::referenceDecode(cp, in, n);
        if (support::bytesOf(fast) != ref.out || lost.count != ref.lost.count || lost.first != ref.lost.first)
            std::abort();
        // As UTF-16LE; in the mostly-ASCII form the high byte of a unit is cleared unless it
        // is from C0 up, so that most units are ASCII.
        std::vector<uint8_t> units(in, in + (n & ~1u));
        if ((data[1] & 2) != 0) {
            for (size_t i = 1; i < units.size(); i += 2) {
                if (units[i] < 0xC0) units[i] = 0;
            }
        }
        DataBuffer encoded;
        LossTally unencodable;
        CodePageConverter::fromUnicode(cp, units.data(), static_cast<uint32_t>(units.size()), encoded, log, unencodable);
        const support::ReferenceResult refBytes = support::referenceEncode(cp, units.data(), units.size() / 2);
        if (support::bytesOf(encoded) != refBytes.out || unencodable.count != refBytes.lost.count ||
            unencodable.first != refBytes.lost.first)
            std::abort();
    }

    DataBuffer units;
    CodePageConverter::toUnicode(cp, in, n, units, log);
    if (units.getSize() % 2 != 0 || units.getSize() > 2ull * n) std::abort();

    // At most two bytes a unit; GB18030 writes four for the BMP units outside its two-byte part,
    // ISCII a script switch before a letter of another script.
    DataBuffer bytes;
    CodePageConverter::fromUnicode(cp, in, n, bytes, log);
    const CodePageKind kind = CodePageTables::info(cp)->kind;
    const bool wide = kind == CodePageKind::Gb18030 || kind == CodePageKind::Iscii;
    if (bytes.getSize() > (wide ? 2ull * n : n)) std::abort();

    // Each unit of the random UTF-16 that encodes on its own decodes back to itself (Arabic
    // digits fold to ASCII digits, and single-byte pages may encode a unit as two bytes that
    // they then decode separately).
    bool fold = CodePageTables::foldsDigits(cp);
    for (uint32_t i = 0; i + 1 < n && i < 64; i += 2) {
        uint16_t u = static_cast<uint16_t>(in[i] | (in[i + 1] << 8));
        DataBuffer one, back;
        if (!CodePageConverter::fromUnicode(cp, in + i, 2, one, log)) continue;
        if (!CodePageTables::isDoubleByte(cp) && one.getSize() == 2) continue;
        if (!CodePageConverter::toUnicode(cp, one.getData(), one.getSize(), back, log)) std::abort();
        uint16_t expect = u;
        if (fold && ((u >= 0x660 && u <= 0x669) || (u >= 0x6F0 && u <= 0x6F9))) expect = 0x30 + (u & 0xF);
        if (back.getSize() != 2 || (back.getData()[0] | (back.getData()[1] << 8)) != expect) std::abort();
    }
    return 0;
}
