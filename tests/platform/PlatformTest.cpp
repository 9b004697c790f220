/*
 * Checks the platform settings and names that are kept for the process, system error texts, and
 * object serial numbers.
 */
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "text/QuidlexObject.h"

using namespace quidlex;

TEST(Platform, AnsiCodePageDefaultsAndSetter) {
    int before = platform::ansiCodePage();
    platform::setAnsiCodePage(932);
    EXPECT_EQ(platform::ansiCodePage(), 932);
    // The setting outlives this test, so the old value is put back.
    platform::setAnsiCodePage(before);
    EXPECT_EQ(platform::ansiCodePage(), before);
}

TEST(Platform, NamesAreCachedAndComputerNameIsNeverEmpty) {
    EXPECT_FALSE(platform::computerName().empty());
    // Equal addresses show that both calls return the same stored string.
    EXPECT_EQ(&platform::computerName(), &platform::computerName());
    EXPECT_EQ(&platform::userName(), &platform::userName());
}

TEST(Platform, SystemErrorTextIsNeverEmpty) {
    EXPECT_FALSE(platform::systemErrorText(2).empty());
    EXPECT_FALSE(platform::systemErrorText(987654).empty());
}

TEST(QuidlexObject, SerialNumbersIncrease) {
    QuidlexObject a, b;
    EXPECT_GE(a.serialNumber(), 100u);
    // Holds only while nothing else creates an object between a and b.
    EXPECT_EQ(b.serialNumber(), a.serialNumber() + 1);
}
