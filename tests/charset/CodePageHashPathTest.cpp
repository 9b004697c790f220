// When memory for a code page's direct-index view runs out, the table is still published and
// the converters look each code up in its hash instead; that path must give the same results.
// This program loads its tables with the views' allocations failing, before anything else.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "charset/CodePageCases.h"
#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

// Views are blocks of whole 256-unit rows (512 bytes each); the other allocations of a table
// build are not such multiples.
bool failViewBlocks(uint32_t size) { return size >= 512 && size % 512 == 0; }

std::vector<uint8_t> le(const std::vector<uint16_t>& units) {
    std::vector<uint8_t> out;
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

std::vector<uint8_t> contents(const DataBuffer& db) {
    return db.getSize() == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(db.getData(), db.getData() + db.getSize());
}

TEST(CodePageHashPath, GivesTheResultsOfTheViews) {
    LogNull log;
    std::set<int> decodePages, encodePages;
    for (const auto& c : cases::decodeCases()) decodePages.insert(c.cp);
    for (const auto& c : cases::encodeCases()) encodePages.insert(c.cp);
    setAllocFailHook(failViewBlocks);
    for (int cp : decodePages) CodePageTables::loadDecodeTable(cp, log);
    for (int cp : encodePages) CodePageTables::loadEncodeTable(cp, log);
    setAllocFailHook(nullptr);

    for (int cp : decodePages) {
        if (!CodePageTables::isDoubleByte(cp)) continue;  // single bytes decode through a plain array
        const DbcsDecodeTable* t = CodePageTables::doubleByteDecodeTable(cp);
        ASSERT_NE(t, nullptr) << cp;
        EXPECT_FALSE(t->hasView()) << cp;
    }
    for (int cp : encodePages) {
        const EncodeTable* t = CodePageTables::encodeTable(cp);
        ASSERT_NE(t, nullptr) << cp;
        EXPECT_FALSE(t->hasView()) << cp;
    }

    for (const auto& c : cases::decodeCases()) {
        DataBuffer out;
        bool ok = CodePageConverter::toUnicode(c.cp, c.in.data(), static_cast<uint32_t>(c.in.size()), out, log);
        EXPECT_EQ(ok, c.ok) << c.cp;
        EXPECT_EQ(contents(out), le(c.expect)) << c.cp;
    }
    for (const auto& c : cases::encodeCases()) {
        std::vector<uint8_t> in = le(c.in);
        DataBuffer out;
        bool ok = CodePageConverter::fromUnicode(c.cp, in.data(), static_cast<uint32_t>(in.size()), out, log);
        EXPECT_EQ(ok, c.ok) << c.cp;
        EXPECT_EQ(contents(out), c.expect) << c.cp;
    }
}

}  // namespace
}  // namespace quidlex
