// When memory for a code page's direct-index view runs out, the table is still published and
// the converters look each code up in its hash instead; that path must give the same results.
// This program loads its tables with the views' allocations failing, before anything else.
#include <gtest/gtest.h>

#include <set>

#include "charset/CodePageCases.h"
#include "charset/CodePageTables.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "log/LogBase.h"
#include "text/Alloc.h"

namespace quidlex {
namespace {

// Views are blocks of whole 256-unit rows (512 bytes each); the other allocations of a table
// build are not such multiples.
bool failViewBlocks(uint32_t size) { return size >= 512 && size % 512 == 0; }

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

    cases::expectDecodeCases();
    cases::expectEncodeCases();
}

}  // namespace
}  // namespace quidlex
