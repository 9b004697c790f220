/*
 * Pins down how DataBuffer grows, fails, borrows and hands over its block, and what its appends
 * and in-place edits leave behind. Most tests run a table of small operations against a fresh
 * buffer and compare size, capacity, contents or block address. Growth is observed through a
 * global allocation hook that records each requested size and can refuse it, so the sizing policy
 * and the failure paths run without large allocations. Buffers that must be filled first are
 * filled before the hook goes in, because their own requests would otherwise be recorded and
 * perhaps refused.
 */
#include "text/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "text/Alloc.h"
#include "text/StringBuffer.h"

namespace quidlex {
namespace {

// Allocation hook state: every requested size is recorded. Request i fails as pattern[i]
// says; requests past the pattern fail when failRest is set.
std::vector<uint32_t> g_requests;
// True refuses the request at that index and false grants it.
std::vector<bool> g_pattern;
bool g_failRest = true;

// The index is taken before the push, so the first request reads entry 0. Returning true makes the
// allocation fail.
bool recordingHook(uint32_t size) {
    size_t index = g_requests.size();
    g_requests.push_back(size);
    return index < g_pattern.size() ? g_pattern[index] : g_failRest;
}

// Installs the hook for one scope. The recorded state is global because the hook is a plain
// function, so only one AllocHook may be alive at a time, and building the next one wipes what
// requests() refers to. With no arguments it refuses everything.
class AllocHook {
public:
    explicit AllocHook(std::vector<bool> pattern = {}, bool failRest = true) {
        g_requests.clear();
        g_pattern = std::move(pattern);
        g_failRest = failRest;
        // Installed last, so the first request already meets the cleared record and the new
        // pattern.
        setAllocFailHook(recordingHook);
    }
    // Without this, later allocations in the same process would still be recorded and refused.
    ~AllocHook() { setAllocFailHook(nullptr); }
    const std::vector<uint32_t>& requests() const { return g_requests; }
};

std::string contents(const DataBuffer& db) { return support::textOf(db); }

// A buffer holding exactly the given bytes in an owned block with no spare room.
void fillExact(DataBuffer& db, const std::string& bytes) {
    // The block must come from allocBytes because takeData makes the buffer its owner. Capacity
    // then equals size, so the next added byte has to allocate. The text must not be empty, since
    // allocBytes(0) returns null.
    uint8_t* block = allocBytes(static_cast<uint32_t>(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    db.takeData(block, static_cast<uint32_t>(bytes.size()));
}

TEST(DataBufferTest, FirstGrowthOfEachAppendKind) {
    struct Case {
        const char* name;
        std::function<bool(DataBuffer&)> op;
        uint32_t size;
        uint32_t capacity;
    };
    // From empty, append reserves 20000 bytes or the count if that is larger, so 19999 gives 20000
    // and 30000 gives 30000. appendByte reserves 10000, appendByteN its count plus 10000 (5 gives
    // 10005), and ensureCapacity exactly what is asked. A null wide string still writes its
    // terminator of 2 or 4 bytes.
    const Case cases[] = {
        {"append 1 byte", [](DataBuffer& d) { return d.append("x", 1); }, 1, 20000},
        {"appendByteN 0", [](DataBuffer& d) { return d.appendByteN(1, 0); }, 0, 0},
        {"append 19999", [](DataBuffer& d) { return d.append(std::string(19999, 'a').data(), 19999); }, 19999, 20000},
        {"append 20000", [](DataBuffer& d) { return d.append(std::string(20000, 'a').data(), 20000); }, 20000, 20000},
        {"append 30000", [](DataBuffer& d) { return d.append(std::string(30000, 'a').data(), 30000); }, 30000, 30000},
        {"appendByte", [](DataBuffer& d) { return d.appendByte(0); }, 1, 10000},
        {"appendByteN 5", [](DataBuffer& d) { return d.appendByteN(7, 5); }, 5, 10005},
        {"appendUtf8Char", [](DataBuffer& d) { return d.appendUtf8Char(0x20AC) == 3; }, 3, 20000},
        {"appendUtf16Z null", [](DataBuffer& d) { return d.appendUtf16Z(nullptr); }, 2, 20000},
        {"appendUtf32Z null", [](DataBuffer& d) { return d.appendUtf32Z(nullptr); }, 4, 20000},
        {"ensureCapacity 77", [](DataBuffer& d) { return d.ensureCapacity(77); }, 0, 77},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        ASSERT_TRUE(c.op(db)) << c.name;
        EXPECT_EQ(db.getSize(), c.size) << c.name;
        EXPECT_EQ(db.getCapacity(), c.capacity) << c.name;
    }
}

TEST(DataBufferTest, GrowthStepsOnFullBuffers) {
    // A full owned buffer of 60000 bytes grows by 50000; a full one of 10000 bytes filled by
    // appendByte grows by another 10000 on the next byte.
    DataBuffer exact;
    fillExact(exact, std::string(60000, 'c'));
    ASSERT_TRUE(exact.append("0123456789", 10));
    EXPECT_EQ(exact.getCapacity(), 110000u);
    EXPECT_EQ(exact.getSize(), 60010u);
    // Reading from 59998 covers the seam: the last two old bytes followed by the ten new ones.
    EXPECT_EQ(contents(exact).substr(59998), "cc0123456789");

    DataBuffer bytes;
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(bytes.appendByte(static_cast<uint8_t>(i)));
    // The 10000th byte fills the block exactly and must not trigger growth; only the byte after it
    // does.
    EXPECT_EQ(bytes.getCapacity(), 10000u);
    ASSERT_TRUE(bytes.appendByte(1));
    EXPECT_EQ(bytes.getCapacity(), 20000u);

    DataBuffer utf8;
    fillExact(utf8, "ab");
    EXPECT_EQ(utf8.appendUtf8Char(0x41), 1u);
    // The step is added to the current size, so 2 + 20000 gives 20002.
    EXPECT_EQ(utf8.getCapacity(), 20002u);
}

TEST(DataBufferTest, AppendPolicyTable) {
    // Every request is refused and recorded, so the sizes the policy asks for (first the
    // stepped size, then size + n + 400) can be checked without allocating them. The large
    // "contents" are a borrowed pointer with a stated size: a refused growth never reads them.
    struct Row {
        uint32_t size;
        uint32_t n;
        uint32_t first;
    };
    // The first request is the size plus the larger of n and a step that rises with the size. At
    // 49999 the step is 20000, giving 69999; at 50000 it is 50000, giving 100000. With 8000000
    // held and 9000000 added, n exceeds the step and the request is 17000000. At 20000000 the step
    // is still 12000000. Rows sit on both sides of the thresholds, so a changed comparison shows
    // up.
    const Row rows[] = {
        {0, 1, 20000},
        {100, 19999, 20100},
        {100, 20000, 20100},
        {49999, 10, 69999},
        {50000, 10, 100000},
        {60000, 10, 110000},
        {50000, 50000, 100000},
        {99999, 50000, 149999},
        {100000, 10, 200000},
        {100000, 99999, 200000},
        {100000, 100000, 200000},
        {1000000, 10, 2000000},
        {1000000, 999999, 2000000},
        {1500000, 1500000, 3000000},
        {2000000, 10, 4000000},
        {3000000, 10, 6000000},
        {3500000, 3000000, 6500000},
        {4000000, 3999999, 8000000},
        {8000000, 10, 16000000},
        {8000000, 9000000, 17000000},
        {12000000, 10, 24000000},
        {12000000, 11999999, 24000000},
        {12000000, 12000000, 24000000},
        {20000000, 5, 32000000},
    };
    static const uint8_t lender[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Row& r : rows) {
        DataBuffer db;
        db.borrowData(lender, r.size);
        // Unlike the borrowed contents, the piece is real memory of n bytes, so the pointer and
        // count given to append agree.
        std::vector<uint8_t> piece(r.n, 'x');
        {
            AllocHook hook;
            EXPECT_FALSE(db.append(piece.data(), r.n));
            // This has to stop the test on failure, because the next two lines index both entries.
            ASSERT_EQ(hook.requests().size(), 2u) << r.size << "+" << r.n;
            EXPECT_EQ(hook.requests()[0], r.first) << r.size << "+" << r.n;
            EXPECT_EQ(hook.requests()[1], r.size + r.n + 400) << r.size << "+" << r.n;
        }
        EXPECT_EQ(db.getData(), lender);
        EXPECT_EQ(db.getSize(), r.size);
        // A refused growth must leave the loan in place, not just the pointer and size.
        EXPECT_TRUE(db.isBorrowed());
        db.detach();
    }
}

TEST(DataBufferTest, SecondAttemptTakesSizePlusCountPlus400) {
    DataBuffer db;
    fillExact(db, "hello");
    // The stepped request is 5 + 20000 = 20005 and the fallback is 5 + 6 + 400 = 411. The
    // fallback's size becomes the capacity.
    AllocHook hook({true}, false);  // refuse the stepped request, grant the fallback
    ASSERT_TRUE(db.append(" world", 6));
    EXPECT_EQ(hook.requests(), (std::vector<uint32_t>{20005, 411}));
    EXPECT_EQ(db.getCapacity(), 411u);
    EXPECT_EQ(contents(db), "hello world");
}

TEST(DataBufferTest, FailedGrowthLeavesBufferUnchanged) {
    StringBuffer sb;
    ASSERT_TRUE(sb.append("tail"));
    DataBuffer other;
    fillExact(other, "xyz");
    const uint16_t wide[] = {'h', 'i', 0};
    const uint32_t wide32[] = {'h', 0};
    struct Case {
        const char* name;
        std::function<bool(DataBuffer&)> op;
    };
    // appendUtf8Char returns the number of bytes written, with 0 for failure, so it is compared
    // with 0 to fit the common bool signature.
    const Case cases[] = {
        {"append", [](DataBuffer& d) { return d.append("d", 1); }},
        {"appendSb", [&](DataBuffer& d) { return d.appendSb(sb); }},
        {"appendDb", [&](DataBuffer& d) { return d.appendDb(other); }},
        {"appendDb self", [](DataBuffer& d) { return d.appendDb(d); }},
        {"appendByte", [](DataBuffer& d) { return d.appendByte(0); }},
        {"appendByteN", [](DataBuffer& d) { return d.appendByteN(0, 3); }},
        {"appendUtf8Char", [](DataBuffer& d) { return d.appendUtf8Char(0x41) != 0; }},
        {"appendUtf16Z", [&](DataBuffer& d) { return d.appendUtf16Z(wide); }},
        {"appendUtf32Z", [&](DataBuffer& d) { return d.appendUtf32Z(wide32); }},
        {"ensureCapacity", [](DataBuffer& d) { return d.ensureCapacity(4); }},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        // With no spare room, even one more byte needs an allocation, so each operation reaches
        // the hook.
        fillExact(db, "abc");
        const uint8_t* before = db.getData();
        {
            AllocHook hook;
            EXPECT_FALSE(c.op(db)) << c.name;
            // A recorded request proves that the operation failed for lack of memory and not
            // because it rejected its input earlier.
            EXPECT_FALSE(hook.requests().empty()) << c.name;
        }
        // The same address shows that the old block was kept, not merely that equal bytes were put
        // somewhere else.
        EXPECT_EQ(db.getData(), before) << c.name;
        EXPECT_EQ(contents(db), "abc") << c.name;
        EXPECT_EQ(db.getCapacity(), 3u) << c.name;
    }
}

TEST(DataBufferTest, ResultsPast4GiBFailWithoutWrapping) {
    // The stated sizes are never read: each operation must refuse before touching memory.
    static const uint8_t lender[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        uint32_t size;
        std::function<bool(DataBuffer&)> op;
    };
    // Several sizes miss the limit by a single byte, such as UINT32_MAX - 3 plus the 4-byte
    // terminator. In 32-bit arithmetic, UINT32_MAX - 5 plus 10 would wrap to 4 and look like a
    // tiny request.
    const Case cases[] = {
        {"append", UINT32_MAX - 5, [](DataBuffer& d) { return d.append("0123456789", 10); }},
        {"appendByte", UINT32_MAX, [](DataBuffer& d) { return d.appendByte(1); }},
        {"appendByteN", UINT32_MAX - 5, [](DataBuffer& d) { return d.appendByteN(1, 6); }},
        {"appendUtf8Char", UINT32_MAX - 1, [](DataBuffer& d) { return d.appendUtf8Char(0x20AC) != 0; }},
        {"appendUtf16Z", UINT32_MAX - 1, [](DataBuffer& d) { return d.appendUtf16Z(nullptr); }},
        {"appendUtf32Z", UINT32_MAX - 3, [](DataBuffer& d) { return d.appendUtf32Z(nullptr); }},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        db.borrowData(lender, c.size);
        {
            AllocHook hook;
            EXPECT_FALSE(c.op(db)) << c.name;
            // The refusal must come from the size check itself, before any allocation is tried.
            EXPECT_TRUE(hook.requests().empty()) << c.name;
        }
        EXPECT_EQ(db.getSize(), c.size) << c.name;
        db.detach();
    }

    // A result that still fits may not reserve its usual room: the request stops at 4 GiB - 1.
    DataBuffer db;
    db.borrowData(lender, UINT32_MAX - 100);
    AllocHook hook;
    EXPECT_FALSE(db.append("0123456789", 10));
    // The result, UINT32_MAX - 90, still fits. Both the stepped size and the fallback with its
    // extra 400 would pass the limit, so each is cut to UINT32_MAX.
    EXPECT_EQ(hook.requests(), (std::vector<uint32_t>{UINT32_MAX, UINT32_MAX}));
    db.detach();
}

TEST(DataBufferTest, BorrowedBlockIsCopiedBeforeAnyWrite) {
    // The bytes are 41 42 AB CD 43 44, which read as little-endian units are 4241, CDAB and 4443;
    // the unit cases below rely on this. The literal is split so that the escape for CD does not
    // take in the letters C and D.
    const std::string original = "AB\xAB\xCD" "CD";
    struct Case {
        const char* name;
        std::function<bool(DataBuffer&)> op;
        std::string expected;
    };
    const Case cases[] = {
        {"append", [](DataBuffer& d) { return d.append("!", 1); }, original + "!"},
        {"shorten then append", [](DataBuffer& d) { d.shorten(2); return d.append("!", 1); }, original.substr(0, 4) + "!"},
        {"appendByte", [](DataBuffer& d) { return d.appendByte('!'); }, original + "!"},
        {"appendByteN", [](DataBuffer& d) { return d.appendByteN('!', 2); }, original + "!!"},
        {"appendUtf8Char", [](DataBuffer& d) { return d.appendUtf8Char('!') == 1; }, original + "!"},
        {"ensureCapacity", [](DataBuffer& d) { return d.ensureCapacity(3); }, original},
        {"replaceByte", [](DataBuffer& d) { return d.replaceByte(0xAB, 'x'); }, "ABx\xCD" "CD"},
        {"replaceUtf16Unit", [](DataBuffer& d) { return d.replaceUtf16Unit(0x4443, 0x5A5A); }, "AB\xAB\xCDZZ"},
        {"removeUtf16Unit", [](DataBuffer& d) { return d.removeUtf16Unit(0x4241); }, "\xAB\xCD" "CD"},
        {"swapByteOrder16", [](DataBuffer& d) { return d.swapByteOrder16(); }, "BA\xCD\xAB" "DC"},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy, so a write through the borrowed pointer is caught by the
        // comparison with original at the end of the loop.
        std::string lender = original;
        DataBuffer db;
        db.borrowData(lender.data(), static_cast<uint32_t>(lender.size()));
        ASSERT_TRUE(c.op(db)) << c.name;
        EXPECT_EQ(contents(db), c.expected) << c.name;
        EXPECT_FALSE(db.isBorrowed()) << c.name;
        // The buffer must now work on a block of its own, since the lender keeps the old one.
        EXPECT_NE(db.getData(), reinterpret_cast<uint8_t*>(lender.data())) << c.name;
        EXPECT_EQ(lender, original) << c.name;
    }

    // Without a write the lender's block is used as it is; clear forgets it.
    std::string lender = original;
    DataBuffer db;
    db.borrowData(lender.data(), 6);
    // The byte q does not occur, so the call succeeds without making a copy. Only a real change
    // ends the loan.
    EXPECT_TRUE(db.replaceByte('q', 'r'));
    EXPECT_TRUE(db.isBorrowed());
    DataBuffer taker;
    // The borrowed state moves along with the pointer; otherwise the new holder could take the
    // lender's memory for its own.
    taker.takeDb(db);
    EXPECT_TRUE(taker.isBorrowed());
    EXPECT_EQ(db.getData(), nullptr);
    // On a borrowed block, clear gives up the pointer and the capacity as well, while an owned
    // block is kept for reuse.
    taker.clear();
    EXPECT_EQ(taker.getData(), nullptr);
    EXPECT_EQ(taker.getCapacity(), 0u);
    EXPECT_FALSE(taker.isBorrowed());
}

TEST(DataBufferTest, AppendUtf8CharEncodings) {
    struct Case {
        uint16_t code;
        std::string bytes;
    };
    // The cases sit on the length limits: 7F and 80, 7FF and 800. For 20AC the three bytes are E0
    // + 2, 80 + 2 and 80 + 2C. A lone surrogate is encoded like any other unit. The zero case is
    // built by count, because a plain literal would end at its first zero byte.
    const Case cases[] = {
        {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},     {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        EXPECT_EQ(db.appendUtf8Char(c.code), c.bytes.size()) << c.code;
        EXPECT_EQ(contents(db), c.bytes) << c.code;
    }
}

TEST(DataBufferTest, AppendsOfEveryKind) {
    DataBuffer db;
    // A null source counts as nothing to add, even with a count of 5, and the call succeeds.
    // Neither this call nor the empty one below may allocate a block.
    EXPECT_TRUE(db.append(nullptr, 5));
    EXPECT_TRUE(db.append("abc", 0));
    EXPECT_EQ(db.getData(), nullptr);

    const uint16_t wide[] = {0x41, 0x20AC, 0};
    const uint32_t wide32[] = {0x1F600, 0};
    StringBuffer sb;
    ASSERT_TRUE(sb.append("sb"));
    StringBuffer emptySb;
    DataBuffer emptyDb;
    ASSERT_TRUE(db.append("ab", 2));
    ASSERT_TRUE(db.appendByte(0));
    ASSERT_TRUE(db.appendSb(sb));
    ASSERT_TRUE(db.appendSb(emptySb));
    ASSERT_TRUE(db.appendDb(emptyDb));
    ASSERT_TRUE(db.appendUtf16Z(wide));
    ASSERT_TRUE(db.appendUtf32Z(wide32));
    // The buffer holds 5 + 6 + 8 = 19 bytes and must end at 38, so the length to copy has to be
    // fixed before the size changes.
    ASSERT_TRUE(db.appendDb(db));  // the buffer appended to itself
    std::string once = std::string("ab\0sb", 5);
    // Wide strings are added in host byte order and with their terminator, while the text of a
    // StringBuffer goes in without one.
    for (uint16_t u : {0x41, 0x20AC, 0}) once.append(reinterpret_cast<const char*>(&u), 2);
    for (uint32_t u : {0x1F600u, 0u}) once.append(reinterpret_cast<const char*>(&u), 4);
    EXPECT_EQ(contents(db), once + once);
}

TEST(DataBufferTest, InPlaceTransformations) {
    // Builds the units in host byte order, with an optional single byte at the end that forms no
    // whole unit.
    auto u16 = [](std::initializer_list<uint16_t> units, bool oddTail = false) {
        std::string s;
        for (uint16_t u : units) s.append(reinterpret_cast<const char*>(&u), 2);
        if (oddTail) s.push_back('\x7E');
        return s;
    };
    struct Case {
        const char* name;
        std::string input;
        std::function<bool(DataBuffer&)> op;
        std::string expected;
    };
    // Removing a unit rewrites the buffer as whole units, so an odd last byte is dropped even when
    // the unit is absent: 1, 2, 1 and a tail, 7 bytes, become the 2 bytes of unit 2. Replacing and
    // swapping work in place and keep the tail. Unit 0 is ignored as the target of a removal and
    // on either side of a replacement, and a buffer shorter than one unit is left alone.
    const Case cases[] = {
        {"replaceByte high", "\x80\xFF\x80" "a", [](DataBuffer& d) { return d.replaceByte(0x80, 0xFE); }, "\xFE\xFF\xFE" "a"},
        {"replaceByte to zero", "a-b", [](DataBuffer& d) { return d.replaceByte('-', 0); }, std::string("a\0b", 3)},
        {"remove unit, odd tail", u16({1, 2, 1}, true), [](DataBuffer& d) { return d.removeUtf16Unit(1); }, u16({2})},
        {"remove absent unit drops odd tail", u16({3, 4}, true), [](DataBuffer& d) { return d.removeUtf16Unit(9); }, u16({3, 4})},
        {"remove unit 0 does nothing", u16({0, 5}, true), [](DataBuffer& d) { return d.removeUtf16Unit(0); }, u16({0, 5}, true)},
        {"remove from 1 byte", "z", [](DataBuffer& d) { return d.removeUtf16Unit('z'); }, "z"},
        {"remove every unit", u16({7, 7}), [](DataBuffer& d) { return d.removeUtf16Unit(7); }, ""},
        {"replace unit", u16({1, 2, 1}, true), [](DataBuffer& d) { return d.replaceUtf16Unit(1, 9); }, u16({9, 2, 9}, true)},
        {"replace unit to 0 does nothing", u16({1, 2}), [](DataBuffer& d) { return d.replaceUtf16Unit(1, 0); }, u16({1, 2})},
        {"replace unit from 0 does nothing", u16({0, 2}), [](DataBuffer& d) { return d.replaceUtf16Unit(0, 3); }, u16({0, 2})},
        {"swap, odd tail stays", "abcde", [](DataBuffer& d) { return d.swapByteOrder16(); }, "badce"},
        {"swap 1 byte", "a", [](DataBuffer& d) { return d.swapByteOrder16(); }, "a"},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        ASSERT_TRUE(db.append(c.input.data(), static_cast<uint32_t>(c.input.size())));
        ASSERT_TRUE(c.op(db)) << c.name;
        EXPECT_EQ(contents(db), c.expected) << c.name;
    }
    DataBuffer empty;
    EXPECT_TRUE(empty.replaceByte(1, 2));
    EXPECT_TRUE(empty.swapByteOrder16());
    // Edits on an empty buffer succeed without allocating.
    EXPECT_EQ(empty.getData(), nullptr);
}

TEST(DataBufferTest, SizesAndBlockOwnership) {
    DataBuffer db;
    EXPECT_EQ(db.getDataAt(0), nullptr);
    ASSERT_TRUE(db.append("hello", 5));
    EXPECT_EQ(*db.getDataAt(4), 'o');
    // Index 5 is inside the capacity but past the size, and the size is what decides.
    EXPECT_EQ(db.getDataAt(5), nullptr);
    EXPECT_EQ(db.getDataAt(-1), nullptr);

    db.shorten(2);
    EXPECT_EQ(contents(db), "hel");
    // Shortening by more than the size stops at 0 and does not wrap.
    db.shorten(100);
    EXPECT_EQ(db.getSize(), 0u);
    // Shortening changes only the size, so the old bytes are still in the block and come back when
    // the size is raised.
    db.setSize(3);
    EXPECT_EQ(contents(db), "hel");
    // setSize does not allocate; a size beyond the capacity is cut to the capacity, here 20000.
    db.setSize(30000);
    EXPECT_EQ(db.getSize(), 20000u);

    EXPECT_TRUE(db.ensureCapacity(0));
    EXPECT_TRUE(db.ensureCapacity(100));
    EXPECT_EQ(db.getCapacity(), 20000u);  // never shrinks

    const uint8_t* block = db.getData();
    db.clear();
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(db.getData(), block);  // an owned block stays
    EXPECT_EQ(db.getCapacity(), 20000u);

    DataBuffer other;
    ASSERT_TRUE(other.append("xy", 2));
    db.takeDb(other);
    EXPECT_EQ(contents(db), "xy");
    EXPECT_EQ(other.getData(), nullptr);
    EXPECT_EQ(other.getSize(), 0u);
    EXPECT_EQ(other.getCapacity(), 0u);
    // Taking from itself must change nothing; emptying the source as usual would lose the
    // contents.
    db.takeDb(db);
    EXPECT_EQ(contents(db), "xy");

    uint8_t* taken = allocBytes(3);
    std::memcpy(taken, "abc", 3);
    db.takeData(taken, 3);
    EXPECT_EQ(db.getData(), taken);
    EXPECT_EQ(db.getCapacity(), 3u);
    EXPECT_FALSE(db.isBorrowed());

    uint8_t* raw = db.getData();
    // Detaching gives up the block without freeing it, so from here the test has to release it
    // through raw.
    db.detach();  // another owner now holds the block
    EXPECT_EQ(db.getData(), nullptr);
    freeBytes(raw);

    ASSERT_TRUE(db.append("q", 1));
    // Unlike clear, this gives up an owned block too, and the capacity drops to 0.
    db.clearAndFree();
    EXPECT_EQ(db.getData(), nullptr);
    EXPECT_EQ(db.getCapacity(), 0u);
}

TEST(DataBufferTest, EncodeHexTo) {
    StringBuffer sb;
    DataBuffer empty;
    ASSERT_TRUE(empty.encodeHexTo(sb));
    // An empty buffer adds no digits, and a StringBuffer without text still yields an empty
    // string, not null.
    EXPECT_STREQ(sb.getString(), "");

    DataBuffer db;
    // The count is stated because the first byte is zero. It must come out as 00 and not end the
    // text.
    ASSERT_TRUE(db.append("\x00\xAB", 2));
    ASSERT_TRUE(sb.append(">"));
    ASSERT_TRUE(db.encodeHexTo(sb));
    EXPECT_STREQ(sb.getString(), ">00AB");

    // Long inputs pass through several chunks; each byte comes out as two digits in order.
    DataBuffer big;
    std::string expected;
    static const char kDigits[] = "0123456789ABCDEF";
    // Since 7 is odd, i * 7 modulo 256 goes through all 256 byte values in each run of 256 steps.
    // At i = 37 the product is 259, the stored byte is 03 and the digits are 0 and 3.
    for (int i = 0; i < 1001; ++i) {
        ASSERT_TRUE(big.appendByte(static_cast<uint8_t>(i * 7)));
        expected += kDigits[(i * 7 & 0xFF) >> 4];
        expected += kDigits[i * 7 & 0x0F];
    }
    StringBuffer hex;
    ASSERT_TRUE(hex.append("x"));
    ASSERT_TRUE(big.encodeHexTo(hex));
    EXPECT_EQ(std::string(hex.getString()), "x" + expected);

    // When the text cannot be stored, nothing of it is left behind.
    StringBuffer failing;
    ASSERT_TRUE(failing.append("x"));
    {
        AllocHook hook({false});  // the first chunk's room is granted, later growth refused
        EXPECT_FALSE(big.encodeHexTo(failing));
    }
    // The digits already written before the refused growth must be taken back, leaving only the
    // text that was there before the call.
    EXPECT_STREQ(failing.getString(), "x");
}

TEST(DataBufferTest, WrongMarkerStopsTheProcess) {
    alignas(DataBuffer) unsigned char storage[sizeof(DataBuffer)];
    // Placement new allows the destructor to be called by hand below; an ordinary local would be
    // destroyed a second time at the end of the scope.
    DataBuffer* db = new (storage) DataBuffer();
    ASSERT_TRUE(db->append("a", 1));
    db->~DataBuffer();
    // The statement runs in a child process, so the expected stop does not end the test program.
    EXPECT_DEATH((void)db->append("b", 1), "");
}

}  // namespace
}  // namespace quidlex
