#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/EncodeTable.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

// Many threads convert the same code pages for the first time at once: each slot ends with
// one published table, every thread sees that one, and all results agree.
TEST(CodePageTablesThread, FirstUseRaceEndsWithOnePublishedTable) {
    struct Page {
        int cp;
        std::vector<uint8_t> bytes;   // decodes to units
        std::vector<uint8_t> units;   // the UTF-16LE of bytes
    };
    const std::vector<Page> pages = {
        {1252, {0x48, 0x69, 0x80}, {0x48, 0x00, 0x69, 0x00, 0xAC, 0x20}},
        {932, {0x82, 0xA0, 0x41}, {0x42, 0x30, 0x41, 0x00}},
        // Mac Japanese builds its decode table from its encode table, itself built from the
        // 932 text: two slots raced in one call.
        {10001, {0x82, 0xA0, 0xFD}, {0x42, 0x30, 0xA9, 0x00}},
        {1256, {0xC7, 0x31}, {0x27, 0x06, 0x31, 0x00}},
    };
    ASSERT_EQ(CodePageTables::encodeTable(1252), nullptr);
    ASSERT_EQ(CodePageTables::singleByteDecodeTable(1252), nullptr);

    const int threads = 16;
    std::atomic<int> waiting{threads};
    std::atomic<int> failures{0};
    std::vector<std::vector<const void*>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            LogNull log;
            for (size_t k = 0; k < pages.size(); ++k) {
                // Half the threads start with the other direction.
                const Page& p = pages[(k + t) % pages.size()];
                DataBuffer dec, enc;
                bool ok1 = CodePageConverter::toUnicode(p.cp, p.bytes.data(), static_cast<uint32_t>(p.bytes.size()),
                                                        dec, log);
                bool ok2 = CodePageConverter::fromUnicode(p.cp, p.units.data(), static_cast<uint32_t>(p.units.size()),
                                                          enc, log);
                bool same = dec.getSize() == p.units.size() && enc.getSize() == p.bytes.size() &&
                            std::equal(p.units.begin(), p.units.end(), dec.getData()) &&
                            std::equal(p.bytes.begin(), p.bytes.end(), enc.getData());
                if (!ok1 || !ok2 || !same) failures.fetch_add(1);
            }
            for (const Page& p : pages) {
                seen[t].push_back(CodePageTables::encodeTable(p.cp));
                seen[t].push_back(CodePageTables::isDoubleByte(p.cp)
                                      ? static_cast<const void*>(CodePageTables::doubleByteDecodeTable(p.cp))
                                      : static_cast<const void*>(CodePageTables::singleByteDecodeTable(p.cp)));
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        for (const void* table : seen[t]) EXPECT_NE(table, nullptr);
    }
}

}  // namespace
}  // namespace quidlex
