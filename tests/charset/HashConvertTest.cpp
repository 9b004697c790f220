#include "charset/HashConvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/UnicodeLookup.h"
#include "text/Alloc.h"

namespace quidlex {
namespace {

const uint8_t* b(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

std::string find(const HashConvert& h, const std::string& key) {
    uint32_t len = 0;
    const uint8_t* v = h.lookup(b(key.data()), static_cast<uint32_t>(key.size()), len);
    return v == nullptr ? std::string("<none>") : std::string(reinterpret_cast<const char*>(v), len);
}

// One bucket puts every key in the same block; many buckets spread them. The rules must not
// depend on that.
class HashConvertBuckets : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HashConvertBuckets, FirstInsertedWinsAndRemoveTakesEveryCopy) {
    HashConvert h;
    ASSERT_TRUE(h.setBucketCount(GetParam()));
    ASSERT_TRUE(h.insert(b("\x82\xA0"), 2, b("\x42\x30"), 2));
    ASSERT_TRUE(h.insert(b("A"), 1, b("first"), 5));
    ASSERT_TRUE(h.insert(b("A"), 1, b("second"), 6));
    ASSERT_TRUE(h.insert(b("AB"), 2, b("ab"), 2));          // same first byte, longer key
    ASSERT_TRUE(h.insert(b("A\0\0"), 3, b("a00"), 3));      // packs like "A" but differs in length
    ASSERT_TRUE(h.insert(b("\x01\x02\x03\x04\x05"), 5, b("long"), 4));
    EXPECT_EQ(find(h, "A"), "first");
    EXPECT_EQ(find(h, "AB"), "ab");
    EXPECT_EQ(find(h, std::string("A\0\0", 3)), "a00");
    EXPECT_EQ(find(h, "\x82\xA0"), "\x42\x30");
    EXPECT_EQ(find(h, "\x01\x02\x03\x04\x05"), "long");
    EXPECT_EQ(find(h, "\x01\x02\x03\x04\x06"), "<none>");
    EXPECT_EQ(find(h, "B"), "<none>");
    EXPECT_EQ(h.entryCount(), 6u);

    h.remove(b("A"), 1);
    EXPECT_EQ(find(h, "A"), "<none>");
    EXPECT_EQ(find(h, "AB"), "ab");
    EXPECT_EQ(find(h, std::string("A\0\0", 3)), "a00");
    EXPECT_EQ(h.entryCount(), 4u);
    // Re-adding after removal: the new value is the only one.
    ASSERT_TRUE(h.insert(b("A"), 1, b("third"), 5));
    EXPECT_EQ(find(h, "A"), "third");
}

INSTANTIATE_TEST_SUITE_P(Counts, HashConvertBuckets, ::testing::Values(1u, 2u, 283u, 7669u));

TEST(HashConvert, SetBucketCountDropsEntriesAndRejectsBadLengths) {
    HashConvert h;
    uint32_t len = 7;
    EXPECT_EQ(h.lookup(b("A"), 1, len), nullptr);  // no buckets yet
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(h.insert(b("A"), 1, b("x"), 1));
    ASSERT_TRUE(h.setBucketCount(269));
    EXPECT_EQ(h.bucketCount(), 269u);
    EXPECT_TRUE(h.insert(b("A"), 1, b("x"), 1));
    EXPECT_FALSE(h.insert(b("A"), 0, b("x"), 1));
    std::string big(256, 'k');
    EXPECT_FALSE(h.insert(b(big.data()), 256, b("x"), 1));
    EXPECT_FALSE(h.insert(b("A"), 1, b(big.data()), 256));
    ASSERT_TRUE(h.setBucketCount(7));
    EXPECT_EQ(find(h, "A"), "<none>");
    EXPECT_EQ(h.entryCount(), 0u);
}

TEST(HashConvert, InsertInverseKeepsBucketAndEntryOrder) {
    // Two units that share a code: the inverse keeps the one met first when walking the
    // buckets in order (unit 0x0001 lies in bucket 1, unit 0x0003 in bucket 0 of 3 buckets).
    HashConvert enc;
    ASSERT_TRUE(enc.setBucketCount(3));
    ASSERT_TRUE(enc.insert(b("\x01\x00"), 2, b("\x81\x40"), 2));
    ASSERT_TRUE(enc.insert(b("\x03\x00"), 2, b("\x81\x40"), 2));
    ASSERT_TRUE(enc.insert(b("\x05\x00"), 2, b("\x41"), 1));
    HashConvert dec;
    ASSERT_TRUE(dec.setBucketCount(4919));
    ASSERT_TRUE(enc.insertInverse(dec));
    EXPECT_EQ(find(dec, "\x81\x40"), std::string("\x03\x00", 2));
    EXPECT_EQ(find(dec, "\x41"), std::string("\x05\x00", 2));
    EXPECT_EQ(dec.entryCount(), 3u);
}

bool failAll(uint32_t) { return true; }

TEST(HashConvert, AllocationFailureLeavesTableUnchanged) {
    HashConvert h;
    ASSERT_TRUE(h.setBucketCount(1));
    ASSERT_TRUE(h.insert(b("A"), 1, b("x"), 1));
    setAllocFailHook(failAll);
    // The first block has room for a few entries; keep inserting until growth is needed.
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) failed = !h.insert(b("B"), 1, b("yyyyyyyy"), 8);
    uint32_t count = h.entryCount();
    EXPECT_FALSE(h.setBucketCount(5));
    setAllocFailHook(nullptr);
    EXPECT_TRUE(failed);
    EXPECT_GT(count, 1u);
    EXPECT_EQ(find(h, "A"), "<none>");  // setBucketCount dropped the entries first
    EXPECT_EQ(h.bucketCount(), 0u);
}

TEST(UnicodeLookup, FillsFromDecodeHashWithAsciiFlag) {
    HashConvert h;
    ASSERT_TRUE(h.setBucketCount(283));
    ASSERT_TRUE(h.insert(b("\x80"), 1, b("\xAC\x20"), 2));  // 80 -> U+20AC
    ASSERT_TRUE(h.insert(b("\x80"), 1, b("\x41\x00"), 2));  // a later duplicate loses
    ASSERT_TRUE(h.insert(b("\x41"), 1, b("\x00\x04"), 2));  // hidden by the ASCII flag
    ASSERT_TRUE(h.insert(b("\x90"), 1, b("\x01"), 1));      // a value of the wrong length
    ASSERT_TRUE(h.insert(b("\x00"), 1, b("\x20\x00"), 2));  // entry 0 stays 0
    for (uint8_t flag : {0, 1}) {
        h.setAsciiFlag(flag);
        UnicodeLookup t;
        t.fillFromDecodeHash(h);
        EXPECT_EQ(t.unit(0x80), 0x20AC);
        EXPECT_EQ(t.unit(0x41), flag ? 0x0041 : 0x0400);
        EXPECT_EQ(t.unit(0x42), flag ? 0x0042 : 0);
        EXPECT_EQ(t.unit(0x90), 0);
        EXPECT_EQ(t.unit(0x00), 0);
        EXPECT_EQ(t.unit(0xFF), 0);
    }
}

}  // namespace
}  // namespace quidlex
