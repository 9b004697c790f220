/*
 * Checks how StringBuffer turns a word into its plural and back by suffix rules. Two tables pin
 * the exact results, including some that are not real English, so they describe the rules and not
 * the language. A last test makes allocation fail and checks what the buffers hold afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/Alloc.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

// The operation must report true even for a word it leaves alone, such as "bus". Building the
// result from getSize() also exposes a wrong stored length.
std::string applied(bool (StringBuffer::*op)(), const std::string& word) {
    StringBuffer sb(word.c_str());
    EXPECT_TRUE((sb.*op)());
    return std::string(sb.getString(), sb.getSize());
}

struct Case {
    const char* in;
    const char* out;
};

}  // namespace

TEST(WordForms, Pluralize) {
    const Case cases[] = {
        {"box", "boxes"},       {"quiz", "quizes"},     {"church", "churches"}, {"dish", "dishes"},
        {"bath", "baths"},      {"city", "cities"},     {"day", "days"},        {"wolf", "wolves"},
        {"knife", "knives"},    {"cat", "cats"},        {"bus", "bus"},         {"y", "ys"},
        {"BOX", "BOXs"},        {"", ""},               {"hero", "heros"},      {"roof", "rooves"},
        {"h", "hs"},            {"f", "ves"},           {"e", "es"},            {"black cat", "black cats"},
    };
    for (const Case& c : cases) EXPECT_EQ(applied(&StringBuffer::pluralize, c.in), c.out) << c.in;
}

// This is no exact inverse of pluralize(): "knife" becomes "knives", which comes back as "knive",
// while "wolves" does give "wolf".
TEST(WordForms, Unpluralize) {
    const Case cases[] = {
        {"cats", "cat"},       {"cities", "city"},     {"wolves", "wolf"},    {"knives", "knive"},
        {"moves", "move"},     {"churches", "church"}, {"boxes", "box"},      {"sizes", "size"},
        {"buzzes", "buzz"},    {"heroes", "heroes"},   {"boss", "boss"},      {"glass", "glass"},
        {"bus", "bus"},        {"this", "this"},       {"1990s", "1990s"},    {"days", "day"},
        {"always", "always"},  {"ALWAYS", "ALWAYS"},   {"s", ""},             {"CATS", "CATS"},
        {"", ""},              {"cat", "cat"},         {"ves", "ve"},         {"ies", "ie"},
        {"eves", "ef"},        {"alwAys", "alwAy"},   {"hallways", "hallway"}, {"two cats", "two cat"},
    };
    for (const Case& c : cases) EXPECT_EQ(applied(&StringBuffer::unpluralize, c.in), c.out) << c.in;
}

namespace {
bool failAll(uint32_t) { return true; }
}  // namespace

TEST(WordForms, AFailedAllocationLeavesTheWordAsItWas) {
    // 81 bytes fill the inline area, so the plural needs a block; the singular never grows.
    const std::string word(80, 'x');
    // The final y would become "ies", 83 bytes in all.
    StringBuffer plural((word + "y").c_str());
    StringBuffer singular((word + "ies").c_str());
    // Installed only after both buffers hold their words, and cleared before the checks.
    setAllocFailHook(failAll);
    const bool grew = plural.pluralize();
    const bool shrank = singular.unpluralize();
    setAllocFailHook(nullptr);
    EXPECT_FALSE(grew);
    EXPECT_EQ(std::string(plural.getString()), word + "y");
    EXPECT_TRUE(shrank);
    EXPECT_EQ(std::string(singular.getString()), word + "y");
}
