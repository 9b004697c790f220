#include "text/BaseUtil.h"

#include <cstring>

#include "platform/Platform.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

namespace quidlex {

namespace {

// The lower-case table: 100 buckets (a unit's bucket is the unit modulo 100), each a list of
// (from, to) pairs ended by a zero unit, searched in order.
constexpr int kBuckets = 100;
constexpr int kMaxPairs = 49;
const uint16_t kLowerCaseTable[kBuckets][2 * kMaxPairs + 1] = {
#include "text/generated/LowerCaseTable.inc"
};

// The Unicode characters of Windows-1252 codes 0x80-0x9F; the five undefined codes stand
// for the C1 controls of the same value.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

uint16_t cp1252ToUnicode(uint8_t code) {
    return (code >= 0x80 && code < 0xA0) ? kCp1252High[code - 0x80] : code;
}

uint16_t toLowerUtf16Unit(uint16_t u) {
    if (u == 0) return 0;
    if (u < 0x80) return asciiLower(u);
    if (u >= 0xC0 && u <= 0xDF && u != 0xD7) return static_cast<uint16_t>(u + 0x20);
    const uint16_t* entry = kLowerCaseTable[u % kBuckets];
    for (; *entry != 0; entry += 2) {
        if (entry[0] == u) return entry[1];
    }
    return u;
}

uint32_t lowerCaseTablePairCount() {
    uint32_t count = 0;
    for (const auto& bucket : kLowerCaseTable) {
        for (const uint16_t* entry = bucket; *entry != 0; entry += 2) ++count;
    }
    return count;
}

int32_t utf8DecodeOne(const uint8_t* bytes, int32_t available, uint16_t& out) {
    out = 0;
    if (bytes == nullptr) return -1;
    if (available < 0) {
        // The terminator itself is readable: a NUL lead decodes as the one-byte unit 0.
        if (bytes[0] == 0) return 1;
        available = 0;
        while (available < 6 && bytes[available] != 0) ++available;
    }
    if (available == 0) return -2;  // nothing may be read
    if (bytes[0] >= 0xF0) return -1;  // four-byte sequences have no single UTF-16 unit
    uint32_t cp = 0;
    const int n = utf8::decode(bytes, static_cast<size_t>(available), cp);
    if (n == utf8::kCutShort) return -2;
    if (n == utf8::kIllFormed) return -1;
    out = static_cast<uint16_t>(cp);
    return n;
}

uint32_t readUint32(bool littleEndian, const uint8_t* bytes) {
    if (bytes == nullptr) return 0;
    return littleEndian ? loadLe32(bytes) : loadBe32(bytes);
}

const char* findChar(const char* text, char c) {
    if (text == nullptr || c == 0) return nullptr;
    return std::strchr(text, c);
}

char* findChar(char* text, char c) {
    return const_cast<char*>(findChar(static_cast<const char*>(text), c));
}

const char* findEitherChar(const char* text, char c1, char c2) {
    const char* p = findChar(text, c1);
    return p != nullptr ? p : findChar(text, c2);
}

char* findEitherChar(char* text, char c1, char c2) {
    return const_cast<char*>(findEitherChar(static_cast<const char*>(text), c1, c2));
}

int ansiCodePage() { return platform::ansiCodePage(); }

void sleepMs(uint32_t ms) { platform::sleepMilliseconds(ms); }

}  // namespace quidlex
