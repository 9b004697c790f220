// Converts random bytes from and to a random supported code page, and checks the invariants
// that hold for every table: decoding gives whole UTF-16 units, never more than one per input
// byte, and every unit that encodes decodes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    uint32_t count = 0;
    const int* pages = CodePageTables::supportedCodePages(count);
    int cp = pages[data[0] % count];
    bool verbose = (data[1] & 1) != 0;
    const uint8_t* in = data + 2;
    uint32_t n = static_cast<uint32_t>(size - 2);
    LogNull log;
    log.setVerboseLogging(verbose);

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
