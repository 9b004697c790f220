// Feeds table texts to the unpacker in both directions and checks that the direct-index
// views built from the result answer exactly like the hash lookups. The first input byte
// chooses the form: the raw text, "x" + base64 of the rest (table data), "c" + base64 of the
// rest (header and stream), or a valid header and bzip2 stream of the rest.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"

using namespace quidlex;

namespace {

// Turns one fuzz input into a table text, unpacks it into a decode hash and an encode hash, and
// aborts when a view built from either hash disagrees with a lookup in it. The views are filled
// from the hashes, so bucket counts come first, then unpacking, then building, then the checks.
// The check functions walk the whole 16-bit key space, so a stray view entry is caught as well as
// a missing one.
std::vector<char> base64(const uint8_t* d, size_t n) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<char> out;
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        uint32_t v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        // Highest six bits first; the loop leaves zero, one or two bytes, which the branches below
        // pad to four characters. A single 0xFF becomes "/w==".
        for (int s = 18; s >= 0; s -= 6) out.push_back(abc[(v >> s) & 63]);
    }
    if (n - i == 1) {
        out.push_back(abc[d[i] >> 2]);
        out.push_back(abc[(d[i] & 3) << 4]);
        out.push_back('=');
        out.push_back('=');
    } else if (n - i == 2) {
        out.push_back(abc[d[i] >> 2]);
        out.push_back(abc[((d[i] & 3) << 4) | (d[i + 1] >> 4)]);
        out.push_back(abc[(d[i + 1] & 15) << 2]);
        out.push_back('=');
    }
    return out;
}

void checkDecodeView(const DbcsDecodeTable& t) {
    if (!t.hasView() || t.hash().entryCount() == 0) return;
    for (uint32_t code = 0; code < 0x10000; ++code) {
        // Two-byte decode keys put the lead byte first: code 0x8140 is looked up as {0x81, 0x40}
        // and compared with rows()[0x81][0x40]. A key the hash lacks must read 0 in the view.
        uint8_t key[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        uint32_t len = 0;
        const uint8_t* v = t.hash().lookup(key, 2, len);
        uint16_t expect = v == nullptr ? 0 : static_cast<uint16_t>(v[0] | (v[1] << 8));
        if (t.rows()[key[0]][key[1]] != expect) std::abort();
    }
    for (uint32_t b = 1; b < 256; ++b) {
        uint8_t key = static_cast<uint8_t>(b);
        uint32_t len = 0;
        const uint8_t* v = t.hash().lookup(&key, 1, len);
        uint16_t expect = v == nullptr ? 0 : static_cast<uint16_t>(v[0] | (v[1] << 8));
        // With the ASCII flag set, bytes 1 to 0x7F stand for themselves, whatever the hash holds
        // for them.
        if (t.hash().asciiFlag() && b < 0x80) expect = static_cast<uint16_t>(b);
        if (t.singles()[b] != expect) std::abort();
    }
}

void checkEncodeView(const EncodeTable& t) {
    if (!t.hasView() || t.hash().entryCount() == 0) return;
    for (uint32_t u = 0; u < 0x10000; ++u) {
        // Encode keys are the unit low byte first, the reverse of the decode keys: 0x20AC is
        // looked up as {0xAC, 0x20}.
        uint8_t key[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        uint32_t len = 0;
        const uint8_t* v = t.hash().lookup(key, 2, len);
        uint16_t expect = 0;
        if (t.hash().asciiFlag() && u >= 1 && u < 0x80) expect = static_cast<uint16_t>(u);
        else if (v != nullptr) expect = len == 1 ? v[0] : static_cast<uint16_t>((v[0] << 8) | v[1]);
        if (t.code(static_cast<uint16_t>(u)) != expect) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* rest = data + 1;
    size_t n = size - 1;
    std::vector<char> text;
    switch (data[0] % 4) {
        case 0:
            text.assign(rest, rest + n);
            break;
        case 1:
        case 2: {
            text.push_back(data[0] % 4 == 1 ? 'x' : 'c');
            std::vector<char> b = base64(rest, n);
            text.insert(text.end(), b.begin(), b.end());
            break;
        }
        default: {
            // Eight header bytes, then room for the worst case: bzip2 asks for the input size plus
            // 1% plus 600 bytes. bzLen enters as that capacity and comes back as the length
            // written.
            std::vector<uint8_t> payload(8 + n + n / 100 + 700);
            unsigned int bzLen = static_cast<unsigned int>(payload.size() - 8);
            if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(payload.data() + 8), &bzLen,
                                         const_cast<char*>(reinterpret_cast<const char*>(rest)),
                                         static_cast<unsigned int>(n), 1, 0, 0) != BZ_OK) {
                return 0;
            }
            const uint32_t magic = 0xB394A7E1u;
            // Both header fields are little-endian: a length of 300 is stored as 2C 01 00 00.
            for (int s = 0; s < 4; ++s) {
                payload[s] = static_cast<uint8_t>(magic >> (8 * s));
                payload[4 + s] = static_cast<uint8_t>(n >> (8 * s));
            }
            text.push_back('c');
            std::vector<char> b = base64(payload.data(), 8 + bzLen);
            text.insert(text.end(), b.begin(), b.end());
            break;
        }
    }
    LogNull log;
    uint32_t len = static_cast<uint32_t>(text.size());
    DbcsDecodeTable dec;
    EncodeTable enc;
    if (!dec.hash().setBucketCount(4919) || !enc.hash().setBucketCount(269)) return 0;
    // The results are not looked at, so whatever a rejected text leaves in the hashes goes through
    // the same checks.
    CodePageTables::unpackTable(text.data(), len, dec.hash(), false, log);
    CodePageTables::unpackTable(text.data(), len, enc.hash(), true, log);
    dec.buildView();
    // Bit 4 is independent of the two low bits that choose the form, so each form meets both
    // settings. The plain lookup comparison applies only when the bit is clear.
    enc.buildView((data[0] & 0x10) != 0);
    checkDecodeView(dec);
    if ((data[0] & 0x10) == 0) checkEncodeView(enc);
    UnicodeLookup lookup;
    lookup.fillFromDecodeHash(dec.hash());
    if (lookup.unit(0) != 0) std::abort();
    return 0;
}
