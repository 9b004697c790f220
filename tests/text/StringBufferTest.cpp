/*
 * Tests StringBuffer from its storage upwards: growth and shrinking, building and handing over
 * contents, editing, queries, conversions and failures. Contents of up to 81 bytes live inside the
 * object and longer ones in a heap block, so many cases sit right at that limit. Most groups are
 * tables whose rows pair an operation with an input and the expected result. The failure tests
 * install an allocation hook, run the operation and compare the buffer's state before and after;
 * the hook is process-wide and has to be removed again before normal work goes on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

// Built from pointer and size, so inner NULs take part in the comparison.
std::string contents(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Goes byte by byte because appendBytes would drop trailing NULs, and the text constructor takes a
// C string that ends at the first one.
StringBuffer make(const std::string& bytes) {
    StringBuffer sb;
    for (char c : bytes) EXPECT_TRUE(sb.appendChar(static_cast<uint8_t>(c)));
    return sb;
}

// Allocation hook state: fail every allocation, and remember how many were asked for.
int g_allocCalls = 0;
// Returning true makes the allocation fail. The count lets a test show that an operation gave up
// before it even asked for memory.
bool failAll(uint32_t) {
    ++g_allocCalls;
    return true;
}

// Fails the library's allocations for the length of a scope; std::string is not affected, so
// comparisons still work under it. Guards must not be nested: the destructor clears the hook and
// does not bring back an earlier one, so the end of an inner guard would switch off the outer one
// too.
struct FailAllocations {
    FailAllocations() {
        g_allocCalls = 0;
        setAllocFailHook(failAll);
    }
    ~FailAllocations() { setAllocFailHook(nullptr); }
};

// The observable state of a buffer, to show that a failed operation changed nothing.
struct State {
    std::string bytes;
    // Compared as an address, not as text, so a buffer that moved to another block with the same
    // bytes counts as changed. For inline contents the address lies inside the object, so states
    // can be compared only for one and the same buffer.
    const char* storage;
    uint32_t capacity;
    uint32_t growBy;
    bool operator==(const State&) const = default;
};
State stateOf(const StringBuffer& sb) {
    return {contents(sb), sb.getString(), sb.getCapacity(), sb.getGrowBy()};
}

}  // namespace

// ---------------------------------------------------------------- growth

TEST(StringBufferGrowth, InlineLimitAndFirstBlock) {
    StringBuffer sb;
    // 81 bytes and their terminator still fit inside the object; a capacity of 0 is how an inline
    // buffer reports itself.
    ASSERT_TRUE(sb.appendCharN('a', 81));
    EXPECT_TRUE(sb.isInline());
    EXPECT_EQ(sb.getCapacity(), 0u);
    ASSERT_TRUE(sb.appendChar('b'));
    EXPECT_FALSE(sb.isInline());
    // A new block holds the old length, the added bytes, the current increment and the terminator.
    EXPECT_EQ(sb.getCapacity(), 81u + 1 + 202 + 1);  // 285
    EXPECT_EQ(sb.getGrowBy(), 202u);
    EXPECT_EQ(contents(sb), std::string(81, 'a') + "b");
}

TEST(StringBufferGrowth, CapacityAndIncrementSequence) {
    // Each row appends `add` bytes; the buffer must then hold `capacity` bytes and use
    // `growBy` for its next reallocation.
    struct Step {
        uint32_t add, length, capacity, growBy;
    };
    // Traced: 50 + 100 + 202 + 1 = 353, then 150 + 250 + 202 + 1 = 603, then 400 + 300 + 301 + 1 =
    // 1002. From the second block on, the next increment is half the new capacity, rounded down:
    // 603 gives 301, 1002 gives 501 and 1504 gives 752. A row that fits the existing block changes
    // neither number.
    const Step steps[] = {
        {50, 50, 0, 202},       // inline
        {100, 150, 353, 202},   // the first move keeps the increment
        {250, 400, 603, 301},
        {300, 700, 1002, 501},
        {301, 1001, 1002, 501},  // fills the block exactly: length + 1 == capacity
        {1, 1002, 1002 + 1 + 501, 752},
    };
    StringBuffer sb;
    for (const Step& s : steps) {
        // One call per row, so a row causes at most one reallocation and its two expected numbers
        // belong to that step.
        ASSERT_TRUE(sb.appendCharN('x', s.add));
        EXPECT_EQ(sb.getSize(), s.length);
        EXPECT_EQ(sb.getCapacity(), s.capacity) << "after length " << s.length;
        EXPECT_EQ(sb.getGrowBy(), s.growBy) << "after length " << s.length;
    }
}

TEST(StringBufferGrowth, IncrementStopsAt500000) {
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('x', 100));  // heap, 100 + 202 + 1 = 303
    // Half of the new capacity of 2000303 would be 1000151, so this is where the limit of 500000
    // takes over.
    ASSERT_TRUE(sb.reserveExtra(2000000));
    EXPECT_EQ(sb.getCapacity(), 100u + 2000000 + 202 + 1);
    EXPECT_EQ(sb.getGrowBy(), 500000u);
    // The block has room for 2000202 more bytes, so this request forces another reallocation, the
    // first to use the capped increment.
    ASSERT_TRUE(sb.reserveExtra(3000000));
    EXPECT_EQ(sb.getCapacity(), 100u + 3000000 + 500000 + 1);
    EXPECT_EQ(sb.getGrowBy(), 500000u);
    // Reserving makes room but adds no contents.
    EXPECT_EQ(sb.getSize(), 100u);
}

TEST(StringBufferGrowth, ReserveExtraWithinRoomDoesNothing) {
    StringBuffer sb;
    EXPECT_TRUE(sb.reserveExtra(81));
    EXPECT_TRUE(sb.isInline());
    // One byte past the inline limit. The buffer is still empty, so the block is 0 + 82 + 202 + 1
    // = 285 bytes.
    ASSERT_TRUE(sb.reserveExtra(82));
    EXPECT_EQ(sb.getCapacity(), 82u + 202 + 1);
    const char* block = sb.getString();
    // 284 bytes and the terminator fill the 285-byte block exactly, so the request has to be met
    // without a new block.
    EXPECT_TRUE(sb.reserveExtra(284));
    EXPECT_EQ(sb.getString(), block);
}

TEST(StringBufferGrowth, ClearKeepsBlockAndResetsIncrement) {
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('x', 500));
    // The first block has 500 + 202 + 1 = 703 bytes, too few for 1000, so a second of 500 + 500 +
    // 202 + 1 = 1203 follows.
    ASSERT_TRUE(sb.appendCharN('x', 500));  // a second block: the increment has grown
    uint32_t capacity = sb.getCapacity();
    ASSERT_NE(sb.getGrowBy(), 202u);
    // Keeps the block for reuse but forgets the grown increment, so later growth starts again from
    // 202.
    sb.clear();
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_EQ(sb.getCapacity(), capacity);
    EXPECT_EQ(sb.getGrowBy(), 202u);
    // Unlike clear, this gives the block back and returns to the inline storage.
    sb.clearAndFree();
    EXPECT_TRUE(sb.isInline());
    EXPECT_EQ(sb.getCapacity(), 0u);

    // setString and setSb reset the increment too.
    ASSERT_TRUE(sb.appendCharN('x', 500));
    // Grown twice again, so that the increment is off 202 and a reset by the next call can be
    // seen.
    ASSERT_TRUE(sb.appendCharN('x', 500));
    ASSERT_TRUE(sb.setString("abc"));
    EXPECT_EQ(sb.getGrowBy(), 202u);
    ASSERT_TRUE(sb.appendCharN('x', 500));
    ASSERT_TRUE(sb.appendCharN('x', 500));
    StringBuffer other("de");
    ASSERT_TRUE(sb.setSb(other));
    EXPECT_EQ(sb.getGrowBy(), 202u);
    EXPECT_EQ(contents(sb), "de");
}

TEST(StringBufferGrowth, ShrinkToFit) {
    struct Case {
        // The three outcomes: contents that fit inline go back into the object; longer ones with
        // more than 256 spare bytes get a block of exactly length + 1; otherwise nothing moves. In
        // the second row the reserve gives 82 + 300 + 202 + 1 = 585, and the result is 82 + 1 =
        // 83.
        uint32_t length, reserve;  // content length, then reserveExtra on top
        bool inlineAfter;
        uint32_t capacityAfter;
    };
    const Case cases[] = {
        {81, 200, true, 0},     // short heap contents come back inline
        {82, 300, false, 83},   // 82 + 256 < 585
        {1000, 500, false, 1001},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        ASSERT_TRUE(sb.reserveExtra(82));  // on the heap from the start
        ASSERT_TRUE(sb.appendCharN('q', c.length));
        ASSERT_TRUE(sb.reserveExtra(c.reserve));
        sb.shrinkToFit();
        EXPECT_EQ(sb.isInline(), c.inlineAfter) << c.length;
        EXPECT_EQ(sb.getCapacity(), c.capacityAfter) << c.length;
        EXPECT_EQ(contents(sb), std::string(c.length, 'q'));
    }
    // Not more than 256 spare bytes: the block stays.
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('q', 300));  // 300 + 202 + 1 = 503; 300 + 256 >= 503
    sb.shrinkToFit();
    EXPECT_EQ(sb.getCapacity(), 503u);
}

TEST(StringBufferGrowth, CreateFromStringHoldsExactlyTheText) {
    std::string longText(100, 'z');
    StringBuffer* sb = StringBuffer::createFromString(longText.c_str());
    ASSERT_NE(sb, nullptr);
    // Exactly 100 + 1: no increment is added for the first text, though the buffer still starts
    // with 202 for later growth.
    EXPECT_EQ(sb->getCapacity(), 101u);
    EXPECT_EQ(sb->getGrowBy(), 202u);
    EXPECT_EQ(contents(*sb), longText);
    delete sb;

    sb = StringBuffer::createFromString("short");
    ASSERT_NE(sb, nullptr);
    EXPECT_TRUE(sb->isInline());
    delete sb;

    // A null text gives an empty buffer, not a null result. As in the cases above, the caller owns
    // it and deletes it.
    sb = StringBuffer::createFromString(nullptr);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->getSize(), 0u);
    delete sb;
}

// ---------------------------------------------------------------- building

TEST(StringBufferBuild, AppendBytesDropsTrailingNuls) {
    StringBuffer sb;
    // Two of the four bytes are trailing NULs and are dropped, while a NUL given to appendChar is
    // kept.
    ASSERT_TRUE(sb.appendBytes("ab\0\0", 4));
    EXPECT_EQ(sb.getSize(), 2u);
    ASSERT_TRUE(sb.appendChar(0));
    EXPECT_EQ(sb.getSize(), 3u);
    ASSERT_TRUE(sb.appendBytes("\0c", 2));  // an inner NUL stays
    EXPECT_EQ(contents(sb), std::string("ab\0\0c", 5));
    // Null sources and zero counts succeed and add nothing, so the size is still 5 below.
    EXPECT_TRUE(sb.appendBytes(nullptr, 5));
    EXPECT_TRUE(sb.append(nullptr));
    EXPECT_TRUE(sb.appendCharN('x', 0));
    EXPECT_EQ(sb.getSize(), 5u);
    EXPECT_EQ(sb.charAt(4), 'c');
    // Past the end charAt gives 0, the same value as a stored NUL at index 2 or 3, so only the
    // size tells the two apart.
    EXPECT_EQ(sb.charAt(5), 0);
    EXPECT_EQ(sb.lastChar(), 'c');
}

TEST(StringBufferBuild, AppendRoomWritesInPlace) {
    StringBuffer sb("ab");
    // The returned pointer is where the next byte goes, right behind "ab". The size stays 2 until
    // commitAppend says how many bytes were really written, which may be fewer than were asked
    // for.
    char* room = sb.appendRoom(200);  // moves to the heap
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(contents(sb), "ab");  // nothing added until committed
    // Copies c, NUL, d and e; the literal's own terminator is not copied, so the commit has to
    // supply one.
    std::memcpy(room, "c\0de", 4);
    sb.commitAppend(4);  // NUL bytes are kept, the end is terminated
    EXPECT_EQ(contents(sb), std::string("abc\0de", 6));
    EXPECT_EQ(sb.getString()[6], '\0');
    sb.commitAppend(0);
    EXPECT_EQ(sb.getSize(), 6u);
    // A size past 4 GiB is refused without change.
    EXPECT_EQ(sb.appendRoom(UINT32_MAX - 3), nullptr);
    EXPECT_EQ(contents(sb), std::string("abc\0de", 6));
}

TEST(StringBufferBuild, SourcesInsideTheBufferItself) {
    // Each of these reads from the buffer's own storage while it grows or moves.
    StringBuffer sb("0123456789");
    // Source and destination overlap by all but three bytes, so the text has to be moved in an
    // overlap-proof way.
    ASSERT_TRUE(sb.setString(sb.getString() + 3));
    EXPECT_EQ(contents(sb), "3456789");

    std::string big(80, 'k');
    StringBuffer grow(big.c_str());
    // 80 + 80 bytes no longer fit inline. The source lies in the storage that is being left, so it
    // has to be read before that is reused.
    ASSERT_TRUE(grow.append(grow.getString()));  // moves to the heap mid-append
    EXPECT_EQ(contents(grow), big + big);
    ASSERT_TRUE(grow.appendSb(grow));
    EXPECT_EQ(contents(grow), big + big + big + big);

    StringBuffer rep("ab");
    // The replacement is the buffer's own text, "ab", as it stood before the call; reading it
    // while the contents shift would give something else.
    ASSERT_TRUE(rep.replaceFirst("a", rep.getString()));
    EXPECT_EQ(contents(rep), "abb");
    // Here the replacement is "abb" and both b's of "abb" are replaced by it: a, abb, abb.
    EXPECT_EQ(rep.replaceAll("b", rep.getString()), 2u);
    EXPECT_EQ(contents(rep), "aabbabb");
}

TEST(StringBufferBuild, TakeAndRelease) {
    StringBuffer heap;
    ASSERT_TRUE(heap.appendCharN('h', 500));
    const char* block = heap.getString();
    uint32_t growBy = heap.getGrowBy();
    StringBuffer target("old");
    // A heap block changes hands by pointer, along with its increment. The source returns to an
    // empty inline buffer, so the block has one owner.
    target.takeSb(heap);
    EXPECT_EQ(target.getString(), block);
    EXPECT_EQ(target.getGrowBy(), growBy);
    EXPECT_EQ(heap.getSize(), 0u);
    EXPECT_TRUE(heap.isInline());
    EXPECT_EQ(heap.getGrowBy(), 202u);

    StringBuffer small("tiny");
    // Inline contents lie inside the source object and cannot be handed over by pointer, so they
    // are copied, and the target leaves its heap block for its own inline storage.
    target.takeSb(small);
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(contents(target), "tiny");

    uint32_t length = 99;
    // The caller owns the result in both cases and frees it with freeBytes. Inline contents need
    // an allocation here, so this call can fail where the release of a heap block has nothing to
    // copy.
    char* released = target.releaseBuffer(&length);  // inline: a fresh copy
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(released, "tiny");
    freeBytes(released);
    EXPECT_EQ(target.getSize(), 0u);

    ASSERT_TRUE(target.appendCharN('r', 300));
    block = target.getString();
    released = target.releaseBuffer(&length);  // heap: the block itself
    EXPECT_EQ(released, block);
    EXPECT_EQ(length, 300u);
    // The buffer is back on its inline storage, so its destructor no longer touches the released
    // block.
    EXPECT_TRUE(target.isInline());
    freeBytes(released);

    StringBuffer moved(std::move(small));  // small is empty now; moves work on anything
    EXPECT_EQ(moved.getSize(), 0u);
}

TEST(StringBufferBuild, TakeData) {
    // An owned block holding text and its NUL is adopted without copying.
    DataBuffer owned;
    // Six bytes: the text and its NUL. The closing NUL becomes the buffer's terminator and does
    // not count towards the size of 5.
    ASSERT_TRUE(owned.append("hello", 6));
    const uint8_t* block = owned.getData();
    uint32_t capacity = owned.getCapacity();
    StringBuffer sb("previous");
    ASSERT_TRUE(sb.takeData(owned));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(sb.getString()), block);
    EXPECT_EQ(sb.getCapacity(), capacity);
    EXPECT_EQ(contents(sb), "hello");
    // The source lets go of the block; were both to keep it, it would be freed twice.
    EXPECT_EQ(owned.getData(), nullptr);
    EXPECT_EQ(owned.getSize(), 0u);

    // Fewer than 2 bytes: the buffer is emptied, the DataBuffer keeps its byte.
    DataBuffer one;
    ASSERT_TRUE(one.append("x", 1));
    ASSERT_TRUE(sb.takeData(one));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(one.getSize(), 1u);

    // Borrowed memory is never adopted (it is not ours to free): it is copied.
    const char lent[] = "lent";
    DataBuffer borrowed;
    // sizeof counts the closing NUL, so the borrowed data is 5 bytes long and the copied text 4.
    borrowed.borrowData(lent, sizeof lent);
    ASSERT_TRUE(sb.takeData(borrowed));
    EXPECT_EQ(contents(sb), "lent");
    // A different address proves the copy: this array is on the stack and could not be freed by
    // the buffer.
    EXPECT_NE(sb.getString(), lent);
    EXPECT_EQ(borrowed.getSize(), 0u);

    // Bytes without the closing NUL keep all their bytes.
    DataBuffer unterminated;
    ASSERT_TRUE(unterminated.append("ab", 2));
    ASSERT_TRUE(sb.takeData(unterminated));
    EXPECT_EQ(contents(sb), "ab");
}

// ---------------------------------------------------------------- editing operations

TEST(StringBufferEdit, TrimCollapseAndLineEnds) {
    struct Case {
        const char* name;
        std::function<uint32_t(StringBuffer&)> op;
        std::string input, output;
        // The number of bytes removed, or for toCrlf removed and inserted together.
        uint32_t result;
    };
    auto trimWs = [](StringBuffer& sb) { return sb.trimWhitespace(); };
    auto trimSt = [](StringBuffer& sb) { return sb.trimSpaceTab(); };
    auto collapse = [](StringBuffer& sb) { return sb.collapseWhitespace(); };
    auto crlf = [](StringBuffer& sb) { return sb.toCrlf(); };
    auto lf = [](StringBuffer& sb) { return sb.toLf(); };
    auto removeX = [](StringBuffer& sb) { return sb.removeChar('x'); };
    // toCrlf first drops every CR and then puts one before every LF. "a\rb\nc\r\n" loses two and
    // gains two, which makes 4; a lone CR simply disappears. toLf removes a CR only in front of an
    // LF, so the last one in its row stays. collapse turns the five blanks between a and b into
    // one space, and works on behind an inner NUL.
    const Case cases[] = {
        {"trimWhitespace all", trimWs, " \t\r\n", "", 4},
        {"trimWhitespace ends", trimWs, "\n a b \r", "a b", 4},
        {"trimSpaceTab keeps CR LF", trimSt, "\r\n x \r\n", "\r\n x \r\n", 0},
        {"trimSpaceTab ends", trimSt, "\t x y  ", "x y", 4},
        {"collapse", collapse, " a \t\r\n b ", " a b ", 4},
        {"collapse sees inner NUL", collapse, std::string("a\0  b", 5), std::string("a\0 b", 4), 1},
        {"toCrlf", crlf, "a\rb\nc\r\n", "ab\r\nc\r\n", 4},
        {"toCrlf only CRs", crlf, "a\rb\r", "ab", 2},
        {"toCrlf nothing", crlf, "abc", "abc", 0},
        {"toLf", lf, "a\r\nb\r", "a\nb\r", 1},
        {"removeChar", removeX, std::string("xax\0x", 5), std::string("a\0", 2), 3},
    };
    for (const Case& c : cases) {
        StringBuffer sb = make(c.input);
        EXPECT_EQ(c.op(sb), c.result) << c.name;
        EXPECT_EQ(contents(sb), c.output) << c.name;
        // Several of these operations shorten the text in place, so the terminator has to move to
        // the new end.
        EXPECT_EQ(sb.getString()[sb.getSize()], '\0') << c.name;
    }
    // toCrlf on long text crosses the inline limit.
    StringBuffer sb;
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(sb.append("l\n"));
    // 200 bytes become 300, so the text has to grow while it is being rewritten.
    EXPECT_EQ(sb.toCrlf(), 100u);
    EXPECT_EQ(sb.getSize(), 300u);
    EXPECT_TRUE(sb.endsWith("l\r\n"));
}

TEST(StringBufferEdit, TruncateShortenAndCase) {
    // The literal is split because a hex escape takes every hex digit that follows, and c and d
    // are hex digits.
    StringBuffer sb("ab\xE9" "cd");
    EXPECT_FALSE(sb.truncateAtChar('z'));
    // The cut falls at the byte itself, which goes as well. A byte above 7F has to be compared
    // unsigned to be found.
    EXPECT_TRUE(sb.truncateAtChar(0xE9));
    EXPECT_EQ(contents(sb), "ab");
    sb.shorten(1);
    EXPECT_EQ(contents(sb), "a");
    // Asking for more than there is empties the buffer; the size does not wrap below zero.
    sb.shorten(10);
    EXPECT_EQ(sb.getSize(), 0u);

    // Besides A to Z, the bytes C0 to DF move up by 20 hex whether they are letters or not: the
    // multiplication sign D7 becomes F7 and DF becomes FF. BF, just below that range, and E0, just
    // above it, are left alone.
    StringBuffer lower("AZaz@[\xC0\xD7\xDF\xBF\xE0\xFF");
    lower.toLowerCase();
    EXPECT_EQ(contents(lower), "azaz@[\xE0\xF7\xFF\xBF\xE0\xFF");
}

TEST(StringBufferEdit, Replace) {
    struct Case {
        const char* name;
        // Returns the number of replacements; the bool results of replaceFirst and replaceLast are
        // cast to 1 or 0 so that one table serves them all.
        std::function<uint32_t(StringBuffer&)> op;
        std::string input, output;
        uint32_t result;
    };
    // Null replacements differ: replaceAll removes the matches, while replaceFirst reports the
    // find but leaves the text alone. Matches are taken from the left without overlap, in
    // replaceLast too: in "aaa" the first "aa" uses up two bytes and the remaining one cannot
    // match, so the result is "ba". Inserted text is not searched again. The code page variant
    // writes UTF-8: 0x80 becomes the euro sign, the unassigned 0x81 becomes U+0081, and codes
    // above 0xFF replace nothing.
    const Case cases[] = {
        {"all aa->a", [](StringBuffer& s) { return s.replaceAll("aa", "a"); }, "aaaa", "aa", 2},
        {"all null removes", [](StringBuffer& s) { return s.replaceAll("b", nullptr); }, "abcb", "ac", 2},
        {"all absent", [](StringBuffer& s) { return s.replaceAll("z", "y"); }, "abc", "abc", 0},
        {"all empty find", [](StringBuffer& s) { return s.replaceAll("", "y"); }, "abc", "abc", 0},
        {"all not re-searched", [](StringBuffer& s) { return s.replaceAll("a", "aa"); }, "aba", "aabaa", 2},
        {"all grows to heap", [](StringBuffer& s) { return s.replaceAll("x", "0123456789"); },
         std::string(10, 'x'), [] {
             std::string r;
             for (int i = 0; i < 10; ++i) r += "0123456789";
             return r;
         }(), 10},
        {"first", [](StringBuffer& s) { return uint32_t(s.replaceFirst("b", "XY")); }, "abcb", "aXYcb", 1},
        {"first remove", [](StringBuffer& s) { return uint32_t(s.replaceFirst("b", "")); }, "abcb", "acb", 1},
        {"first null", [](StringBuffer& s) { return uint32_t(s.replaceFirst("b", nullptr)); }, "abc", "abc", 1},
        {"first absent", [](StringBuffer& s) { return uint32_t(s.replaceFirst("q", "r")); }, "abc", "abc", 0},
        {"first null find", [](StringBuffer& s) { return uint32_t(s.replaceFirst(nullptr, "r")); }, "abc", "abc", 0},
        {"last", [](StringBuffer& s) { return uint32_t(s.replaceLast("ab", "Z")); }, "abxabyab!", "abxabyZ!", 1},
        {"last non-overlapping", [](StringBuffer& s) { return uint32_t(s.replaceLast("aa", "b")); }, "aaa", "ba", 1},
        {"char", [](StringBuffer& s) { return s.replaceChar(0xE9, 'e'); }, "\xE9t\xE9", "ete", 2},
        {"with char", [](StringBuffer& s) { return s.replaceAllWithChar("ab", '-'); }, "abcabab", "-c--", 3},
        {"with char 1 byte", [](StringBuffer& s) { return s.replaceAllWithChar("a", '-'); }, "aba", "-b-", 2},
        {"cp1252 euro", [](StringBuffer& s) { return s.replaceAllWithCp1252Char("E", 0x80); }, "1E", "1\xE2\x82\xAC", 1},
        {"cp1252 undefined", [](StringBuffer& s) { return s.replaceAllWithCp1252Char("E", 0x81); }, "E", "\xC2\x81", 1},
        {"cp1252 latin1", [](StringBuffer& s) { return s.replaceAllWithCp1252Char("E", 0xE9); }, "E", "\xC3\xA9", 1},
        {"cp1252 ascii", [](StringBuffer& s) { return s.replaceAllWithCp1252Char("EE", 'x'); }, "EEE", "xE", 1},
        {"cp1252 too big", [](StringBuffer& s) { return s.replaceAllWithCp1252Char("E", 0x100); }, "E", "E", 0},
    };
    for (const Case& c : cases) {
        StringBuffer sb = make(c.input);
        EXPECT_EQ(c.op(sb), c.result) << c.name;
        EXPECT_EQ(contents(sb), c.output) << c.name;
    }
}

TEST(StringBufferEdit, ReplaceCharUtf8) {
    // The contents are UTF-8; the two characters are Windows-1252 codes.
    int before = platform::ansiCodePage();
    // The code page is a process-wide setting and decides which character 0xE9 stands for, so it
    // is fixed for this test and put back at the end.
    platform::setAnsiCodePage(1252);
    struct Case {
        std::string input;
        uint8_t from, to;
        std::string output;
    };
    // Replacement goes by character, not by byte: "caf\xC3\xA9" loses two bytes and gains one, and
    // 'a' to 0xE9 does the reverse. The result may therefore be longer or shorter than the input.
    const Case cases[] = {
        {"banana", 'a', 'o', "bonono"},
        {"caf\xC3\xA9", 0xE9, 'e', "cafe"},
        {"abc", 'a', 0xE9, "\xC3\xA9" "bc"},
        {"c\xC3\xA9-c", 'c', 'k', "k\xC3\xA9-k"},
        {"\xEF\xBB\xBFx\xC3\xA9", 'x', 'y', "y\xC3\xA9"},  // the byte-order mark goes
        {"x\xE2\x82\xAC", 0x80, 'E', "xE"},                  // 0x80 is the euro sign
        {"abc", 0xE9, 'e', "abc"},
        {"abc", 'z', 'y', "abc"},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.input.c_str());
        sb.replaceCharUtf8(c.from, c.to);
        EXPECT_EQ(contents(sb), c.output) << c.input;
    }
    platform::setAnsiCodePage(before);
}

// ---------------------------------------------------------------- tests

TEST(StringBufferQuery, Predicates) {
    struct Case {
        const char* name;
        std::function<bool(const StringBuffer&)> op;
        std::string input;
        bool expected;
    };
    // Empty and null arguments follow separate rules: contains("") is true but containsNoCase("")
    // is false, and null equals an empty buffer alone. Case folding covers ASCII letters only; "@"
    // and "`" differ by 20 hex just as letters do, yet must not match. equalsNoCaseN compares the
    // whole contents, so 4 bytes of "utf-8" do not match "UTF-8". containsChar stops at the first
    // NUL, while is7bit looks past it. For is7bit, 0 means all of the contents and another number
    // just that many leading bytes.
    const Case cases[] = {
        {"contains empty", [](const StringBuffer& s) { return s.contains(""); }, "abc", true},
        {"contains null", [](const StringBuffer& s) { return s.contains(nullptr); }, "abc", false},
        {"contains case", [](const StringBuffer& s) { return s.contains("B"); }, "abc", false},
        {"containsNoCase empty", [](const StringBuffer& s) { return s.containsNoCase(""); }, "abc", false},
        {"containsNoCase", [](const StringBuffer& s) { return s.containsNoCase("bC"); }, "aBc", true},
        {"containsNoCase only ASCII", [](const StringBuffer& s) { return s.containsNoCase("\xE9"); }, "\xC9", false},
        {"containsNoCase @ vs `", [](const StringBuffer& s) { return s.containsNoCase("@"); }, "`", false},
        {"containsChar", [](const StringBuffer& s) { return s.containsChar(0xE9); }, "a\xE9", true},
        {"containsChar after NUL", [](const StringBuffer& s) { return s.containsChar('b'); }, std::string("a\0b", 3), false},
        {"beginsWith empty", [](const StringBuffer& s) { return s.beginsWith(""); }, "abc", true},
        {"beginsWith null", [](const StringBuffer& s) { return s.beginsWith(nullptr); }, "abc", false},
        {"beginsWith longer", [](const StringBuffer& s) { return s.beginsWith("abcd"); }, "abc", false},
        {"beginsWithNoCase", [](const StringBuffer& s) { return s.beginsWithNoCase("AB"); }, "abc", true},
        {"endsWith", [](const StringBuffer& s) { return s.endsWith("bc"); }, "abc", true},
        {"endsWith longer", [](const StringBuffer& s) { return s.endsWith("zabc"); }, "abc", false},
        {"endsWith empty", [](const StringBuffer& s) { return s.endsWith(""); }, "", true},
        {"equals null on empty", [](const StringBuffer& s) { return s.equals(nullptr); }, "", true},
        {"equals null", [](const StringBuffer& s) { return s.equals(nullptr); }, "a", false},
        {"equals", [](const StringBuffer& s) { return s.equals("abc"); }, "abc", true},
        {"equalsNoCase", [](const StringBuffer& s) { return s.equalsNoCase("ABC"); }, "abc", true},
        {"equalsNoCase prefix", [](const StringBuffer& s) { return s.equalsNoCase("AB"); }, "abc", false},
        {"equalsNoCaseN empty", [](const StringBuffer& s) { return s.equalsNoCaseN("", 0); }, "", false},
        {"equalsNoCaseN null", [](const StringBuffer& s) { return s.equalsNoCaseN(nullptr, 0); }, "", true},
        {"equalsNoCaseN name", [](const StringBuffer& s) { return s.equalsNoCaseN("utf-8", 5); }, "UTF-8", true},
        {"equalsNoCaseN length", [](const StringBuffer& s) { return s.equalsNoCaseN("utf-8", 4); }, "UTF-8", false},
        {"is7bit empty", [](const StringBuffer& s) { return s.is7bit(0); }, "", true},
        {"is7bit high", [](const StringBuffer& s) { return s.is7bit(0); }, "ab\x80", false},
        {"is7bit prefix", [](const StringBuffer& s) { return s.is7bit(2); }, "ab\x80", true},
        {"is7bit past NUL", [](const StringBuffer& s) { return s.is7bit(0); }, std::string("a\0\xFF", 3), false},
    };
    for (const Case& c : cases) {
        // Two of the inputs carry an inner NUL, which the text constructor would cut off.
        StringBuffer sb = make(c.input);
        EXPECT_EQ(c.op(sb), c.expected) << c.name;
    }
}

TEST(StringBufferQuery, MatchesWildcard) {
    struct Case {
        const char* text;
        const char* pattern;
        bool caseSensitive, expected;
    };
    // The pattern has to cover the whole text, and a star may stand for nothing. In "abcbcd"
    // against "a*bcd" the "bc" at index 1 is a false start, as the next byte is b and not d; the
    // star has to take "bc" as well so that "bcd" matches at index 3. "ab" fails "a*b*b" because a
    // single b cannot serve twice. A null pattern matches just the empty text.
    const Case cases[] = {
        {"abc", "a*c", true, true},   {"abc", "*", true, true},      {"abc", "a**", true, true},
        {"abc", "*c", true, true},    {"abc", "a*d", true, false},   {"abc", "*b", true, false},
        {"abc", "abc", true, true},   {"abc", "ab", true, false},    {"abc", "ABC", true, false},
        {"abc", "A*C", false, true},  {"abc", "", true, false},      {"abc", nullptr, true, false},
        {"", "", true, true},         {"", "**", true, true},        {"", "a*", true, false},
        {"", nullptr, true, true},    {"abcbcd", "a*bcd", true, true}, {"abab", "*ab*ab", true, true},
        {"aXbXc", "a*X*c", true, true}, {"ab", "a*b*b", true, false}, {"abc", "*B*", false, true},
        {"abc", "abc*", true, true},  {"abc", "abcd*", true, false},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.text);
        EXPECT_EQ(sb.matchesWildcard(c.pattern, c.caseSensitive), c.expected)
            << '"' << c.text << "\" ~ " << (c.pattern ? c.pattern : "(null)");
    }
}

// ---------------------------------------------------------------- conversions

TEST(StringBufferConvert, DecodeHex) {
    struct Case {
        std::string hex;
        std::vector<uint8_t> bytes;
    };
    // Digits are paired from the end, so with an odd count the first stands alone: "abc" is 0A BC.
    // Other characters are not refused but computed modulo 256: a space counts as 32 - 48 = -16,
    // so "0 " gives F0.
    const Case cases[] = {
        {"abc", {0x0A, 0xBC}},
        {"4A4b", {0x4A, 0x4B}},
        {"", {}},
        {"g0", {0x00}},     // 'G' - 55 = 16: 16 * 16 wraps to 0
        {"0 ", {0xF0}},     // ' ' - '0' = -16
        {"ff00", {0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        ASSERT_TRUE(out.append("\x01", 1));  // decoded bytes are appended
        ASSERT_TRUE(make(c.hex).decodeHexTo(out));
        // Skips the byte put in beforehand, so what remains is the decoder's output alone.
        std::vector<uint8_t> got(out.getData() + 1, out.getData() + out.getSize());
        EXPECT_EQ(got, c.bytes) << c.hex;
    }
    // Long input is handed on in chunks; all of it arrives, in order.
    StringBuffer hex;
    // 3000 digits for 1500 bytes. The values repeat after 256, so the size check and the byte
    // check are both needed to notice a lost chunk.
    for (int i = 0; i < 1500; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", i & 0xFF);
        EXPECT_TRUE(hex.append(pair));
    }
    DataBuffer out;
    ASSERT_TRUE(hex.decodeHexTo(out));
    ASSERT_EQ(out.getSize(), 1500u);
    for (uint32_t i = 0; i < 1500; ++i) ASSERT_EQ(out.getData()[i], i & 0xFF) << i;
}

TEST(StringBufferConvert, Decimal) {
    // The longest row, the smallest 64-bit number, takes 20 characters and a terminator.
    char buf[24];
    struct Case {
        std::function<uint32_t(char*)> op;
        const char* expected;
    };
    // INT32_MIN and INT64_MIN are the rows to watch: their magnitude does not fit the signed type,
    // so negating the value first would overflow.
    const Case cases[] = {
        {[](char* b) { return StringBuffer::intToDecimal(0, b); }, "0"},
        {[](char* b) { return StringBuffer::intToDecimal(-45, b); }, "-45"},
        {[](char* b) { return StringBuffer::intToDecimal(INT32_MIN, b); }, "-2147483648"},
        {[](char* b) { return StringBuffer::intToDecimal(INT32_MAX, b); }, "2147483647"},
        {[](char* b) { return StringBuffer::uintToDecimal(UINT32_MAX, b); }, "4294967295"},
        {[](char* b) { return StringBuffer::int64ToDecimal(INT64_MIN, b); }, "-9223372036854775808"},
        {[](char* b) { return StringBuffer::int64ToDecimal(1234567890123LL, b); }, "1234567890123"},
    };
    for (const Case& c : cases) {
        // Filled with a visible byte, so a missing terminator shows up as trailing # characters in
        // the comparison.
        std::memset(buf, '#', sizeof buf);
        // The returned length does not count the terminator.
        EXPECT_EQ(c.op(buf), std::strlen(c.expected));
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(StringBufferConvert, SystemText) {
    // Starts with two spaces to show that the trim after the append covers what was there before,
    // not just the new text.
    StringBuffer sb("  ");
    ASSERT_TRUE(sb.appendOsErrorText(2));  // ENOENT
    EXPECT_GT(sb.getSize(), 0u);
    EXPECT_NE(sb.charAt(0), ' ');          // the whole contents are trimmed
    EXPECT_NE(sb.lastChar(), '\n');

    StringBuffer user;
    ASSERT_TRUE(user.appendUserName());
    StringBuffer again;
    ASSERT_TRUE(again.appendUserName());
    // The name depends on the machine, so two calls are compared with each other instead of with a
    // fixed text.
    EXPECT_TRUE(user.equals(again.getString()));

    // Unlike the two appending calls above, this one replaces the contents.
    StringBuffer host("to be replaced");
    ASSERT_TRUE(host.setComputerName());
    EXPECT_GT(host.getSize(), 0u);
    EXPECT_FALSE(host.contains("replaced"));
}

// ---------------------------------------------------------------- failures

TEST(StringBufferFailure, GrowthFailsWithoutChange) {
    // Every growing operation, started on a full inline buffer and on a full heap block,
    // must report failure and leave the buffer as it was.
    struct Op {
        const char* name;
        std::function<bool(StringBuffer&)> run;
    };
    // 400 bytes are more than either starting buffer has left, so appending them forces a growth.
    const std::string longer(400, 'L');
    DataBuffer data;
    ASSERT_TRUE(data.append(longer.data(), 400));
    StringBuffer source(longer.c_str());
    // 800 bytes: setString and setSb drop the old contents, so their source has to be larger than
    // the whole 285-byte block to need a new one.
    StringBuffer bigSource((longer + longer).c_str());
    // Sources are built up front, outside the guard. Replacements report a count, and 0 stands for
    // failure here because the contents do hold an 'x' and a line feed to work on. The character
    // appended after the user name makes that row need memory even if the name itself adds
    // nothing.
    const Op ops[] = {
        {"append", [&](StringBuffer& s) { return s.append(longer.c_str()); }},
        {"append self", [&](StringBuffer& s) { return s.append(s.getString()); }},
        {"appendBytes", [&](StringBuffer& s) { return s.appendBytes(longer.data(), 400); }},
        {"appendChar", [&](StringBuffer& s) { return s.appendChar('c'); }},
        {"appendCharN", [&](StringBuffer& s) { return s.appendCharN('c', 5); }},
        {"appendSb", [&](StringBuffer& s) { return s.appendSb(source); }},
        {"appendData", [&](StringBuffer& s) { return s.appendData(data); }},
        {"reserveExtra", [&](StringBuffer& s) { return s.reserveExtra(1); }},
        {"appendRoom", [&](StringBuffer& s) { return s.appendRoom(1) != nullptr; }},
        {"setString", [&](StringBuffer& s) { return s.setString((longer + longer).c_str()); }},
        {"setSb", [&](StringBuffer& s) { return s.setSb(bigSource); }},
        {"replaceFirst", [&](StringBuffer& s) { return s.replaceFirst("x", "xy"); }},
        {"replaceLast", [&](StringBuffer& s) { return s.replaceLast("x", "xy"); }},
        {"replaceAll", [&](StringBuffer& s) { return s.replaceAll("x", "yy") != 0; }},
        {"replaceAllWithCp1252Char", [&](StringBuffer& s) { return s.replaceAllWithCp1252Char("x", 0xE9) != 0; }},
        {"toCrlf", [&](StringBuffer& s) { return s.toCrlf() != 0; }},
        {"appendOsErrorText", [&](StringBuffer& s) { return s.appendOsErrorText(2); }},
        {"appendUserName", [&](StringBuffer& s) { return s.appendUserName() && s.appendChar('!'); }},
    };
    // 81 bytes fill the inline storage, and 284 with the terminator fill the 285-byte block, so a
    // single added byte is enough to need an allocation.
    for (uint32_t length : {81u, 284u}) {  // inline full; heap block of 285 full
        for (const Op& op : ops) {
            StringBuffer sb;
            if (length > 81) {
                ASSERT_TRUE(sb.reserveExtra(82));  // a 285-byte block
            }
            // Ends in a line feed so that toCrlf has one place to insert at; the rest is 'x' for
            // the replacements to find.
            ASSERT_TRUE(sb.appendCharN('x', length - 1));
            ASSERT_TRUE(sb.appendChar('\n'));
            ASSERT_EQ(sb.getCapacity(), length == 81 ? 0u : 285u);
            // Taken once the buffer is full, so any change of address, capacity or increment is
            // the operation's doing.
            State before = stateOf(sb);
            bool ok;
            {
                FailAllocations fail;
                ok = op.run(sb);
            }
            EXPECT_FALSE(ok) << op.name << " at " << length;
            EXPECT_TRUE(stateOf(sb) == before) << op.name << " at " << length;
        }
    }
}

TEST(StringBufferFailure, OtherAllocationPaths) {
    {
        FailAllocations fail;
        // A failed creation gives null and leaves nothing for the caller to free.
        EXPECT_EQ(StringBuffer::createFromString(std::string(100, 'c').c_str()), nullptr);
    }
    StringBuffer small("abc");
    uint32_t length = 7;
    {
        FailAllocations fail;
        // Three bytes are inline, so releasing them needs a heap copy. When that fails the buffer
        // keeps its text and stays usable.
        EXPECT_EQ(small.releaseBuffer(&length), nullptr);
    }
    EXPECT_EQ(contents(small), "abc");

    StringBuffer roomy;
    ASSERT_TRUE(roomy.appendCharN('r', 1000));
    ASSERT_TRUE(roomy.reserveExtra(2000));
    State before = stateOf(roomy);
    {
        FailAllocations fail;
        // Shrinking needs a smaller block to copy into. If none can be had, the larger one is
        // kept, and as the call returns nothing, the unchanged state is the only sign.
        roomy.shrinkToFit();
    }
    EXPECT_TRUE(stateOf(roomy) == before);

    // Decoding into a DataBuffer that cannot grow leaves the DataBuffer's bytes as they were.
    DataBuffer out;
    ASSERT_TRUE(out.append("keep", 4));
    StringBuffer hex;
    // 50000 digits decode to 25000 bytes.
    ASSERT_TRUE(hex.appendCharN('a', 50000));  // more than the DataBuffer's free room
    {
        FailAllocations fail;
        EXPECT_FALSE(hex.decodeHexTo(out));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), "keep");
}

// Replacing a non-ASCII character goes through XString and allocates several times; when any
// one of those allocations fails, the contents are either replaced or kept, never lost.
int g_failAt = 0;
// Counts from 1 and fails the one call whose number is g_failAt, so g_allocCalls has to be zeroed
// before each run. A g_failAt of -1 matches no call and turns the hook into a plain counter.
bool failNth(uint32_t) { return ++g_allocCalls == g_failAt; }

TEST(StringBufferFailure, ReplaceCharUtf8KeepsTheContents) {
    int before = platform::ansiCodePage();
    platform::setAnsiCodePage(1252);
    // The second accented letter shares its first byte, C3, with the one being replaced, so it
    // survives only if whole characters are compared.
    const std::string input = "caf\xC3\xA9 cr\xC3\xA8me";
    StringBuffer probe(input.c_str());
    // An undisturbed run supplies the expected text, which the check below requires to differ from
    // the input; otherwise the loop could not tell the two outcomes apart.
    probe.replaceCharUtf8(0xE9, 'e');
    const std::string replaced = contents(probe);
    ASSERT_NE(replaced, input);
    int total = 0;
    {
        g_allocCalls = 0;
        g_failAt = -1;
        setAllocFailHook(failNth);
        // The 12-byte input fits inline, so building the buffer under the hook adds nothing to the
        // count, and the loop below can build its own before installing the hook.
        StringBuffer sb(input.c_str());
        sb.replaceCharUtf8(0xE9, 'e');
        setAllocFailHook(nullptr);
        total = g_allocCalls;
    }
    ASSERT_GT(total, 0);
    // Each pass starts from a fresh buffer and fails a different allocation. The hook is removed
    // before the contents are judged.
    for (int k = 1; k <= total; ++k) {
        StringBuffer sb(input.c_str());
        g_allocCalls = 0;
        g_failAt = k;
        setAllocFailHook(failNth);
        sb.replaceCharUtf8(0xE9, 'e');
        setAllocFailHook(nullptr);
        std::string got = contents(sb);
        // The call returns nothing, so both complete outcomes are accepted; an empty or
        // half-replaced text is not.
        EXPECT_TRUE(got == replaced || got == input) << "allocation " << k << " failed: \"" << got << '"';
    }
    platform::setAnsiCodePage(before);
}

TEST(StringBufferFailure, SizesNeverPass4GiB) {
    // The size checks come before any allocation: none is even attempted.
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('x', 300));
    State before = stateOf(sb);
    FailAllocations fail;
    EXPECT_FALSE(sb.reserveExtra(UINT32_MAX));
    // 300 + this + 202 is exactly UINT32_MAX, so it is the terminator alone that takes the sum
    // past 32 bits and would wrap it to 0.
    EXPECT_FALSE(sb.reserveExtra(UINT32_MAX - 300 - 202));  // + 1 for the terminator passes
    EXPECT_FALSE(sb.appendCharN('y', UINT32_MAX - 10));
    StringBuffer fresh;
    // With an empty buffer the count itself still fits in 32 bits; it is the increment and the
    // terminator that do not.
    EXPECT_FALSE(fresh.appendCharN('y', UINT32_MAX));
    // The guard zeroed this count when it was set up, after the 300 bytes were appended, so it
    // covers the four refused calls alone.
    EXPECT_EQ(g_allocCalls, 0);
    EXPECT_TRUE(stateOf(sb) == before);
}

TEST(StringBufferDeathTest, WrongMarkerStopsTheProcess) {
    // Raw storage outlives the object placed in it, so the memory holding the cleared marker still
    // exists when the next method checks it.
    alignas(StringBuffer) unsigned char storage[sizeof(StringBuffer)];
    // The statement runs in a child process, so the test program itself goes on. The empty pattern
    // accepts any output, which leaves the abnormal end as the thing being tested.
    EXPECT_DEATH(
        {
            auto* sb = new (storage) StringBuffer("abc");
            sb->~StringBuffer();  // the destructor clears the marker
            EXPECT_TRUE(sb->append("more"));
        },
        "");
}
