/*
 * Checks a date record that is filled through setters, written out as seven numbers and read back
 * from such text. Setters and DeSerialize store values as they come; the limits are applied by
 * Serialize, which also changes the object. The tests therefore read the fields through props
 * before and after serializing, and the order of those steps is part of what they check.
 */
#include "com/CDtObj.h"

#include <gtest/gtest.h>

#include <string>

#include "text/Alloc.h"

using namespace quidlex;

namespace {

std::string serialize(CDtObj& d) {
    BStr s;
    EXPECT_EQ(d.Serialize(&s), status::ok);
    return s.toUtf8();
}

// The order is that of the serialized text, so a row of values can be compared with its text by
// eye.
struct Props {
    int32_t year, month, day, hour, minute, second, utc;
};

// Reads through the getters, which do not clamp, so it can be used before Serialize without
// disturbing the record.
Props props(CDtObj& d) {
    Props p{};
    d.get_Year(&p.year);
    d.get_Month(&p.month);
    d.get_Day(&p.day);
    d.get_Hour(&p.hour);
    d.get_Minute(&p.minute);
    d.get_Second(&p.second);
    d.get_Utc(&p.utc);
    return p;
}

void expectProps(CDtObj& d, Props e, const char* what) {
    Props p = props(d);
    EXPECT_EQ(p.year, e.year) << what;
    EXPECT_EQ(p.month, e.month) << what;
    EXPECT_EQ(p.day, e.day) << what;
    EXPECT_EQ(p.hour, e.hour) << what;
    EXPECT_EQ(p.minute, e.minute) << what;
    EXPECT_EQ(p.second, e.second) << what;
    EXPECT_EQ(p.utc, e.utc) << what;
}

}  // namespace

TEST(CDtObj, DefaultsAndStructTmFields) {
    CDtObj d;
    EXPECT_EQ(serialize(d), "1900 1 1 0 0 0 0");
    // These two setters count as struct tm does, years from 1900 and months from 0, so 123 and 9
    // read back as 2023 and 10.
    d.put_StructTmYear(123);
    d.put_StructTmMonth(9);
    int32_t y = 0, m = 0, ty = 0, tm = 0;
    d.get_Year(&y);
    d.get_Month(&m);
    d.get_StructTmYear(&ty);
    d.get_StructTmMonth(&tm);
    EXPECT_EQ(y, 2023);
    EXPECT_EQ(m, 10);
    EXPECT_EQ(ty, 123);
    EXPECT_EQ(tm, 9);
    d.put_Utc(-7);  // any nonzero value is true
    int32_t u = 0;
    d.get_Utc(&u);
    EXPECT_EQ(u, 1);
    // The offsets wrap like the fields, never overflow.
    d.put_StructTmYear(INT32_MAX);
    d.get_Year(&y);
    EXPECT_EQ(y, INT32_MIN + 1899);
    EXPECT_EQ(d.get_Year(nullptr), status::pointer);
    EXPECT_EQ(d.Serialize(nullptr), status::pointer);
}

// The limits are 1 to 9999 for the year, 1 to 12 for the month, 1 to 31 for the day, 0 to 23 for
// the hour and 0 to 59 for minute and second.
TEST(CDtObj, SerializeClampsInPlace) {
    struct Case {
        Props set;
        const char* text;
        Props after;
    } cases[] = {
        {{2023, 13, 15, -5, 0, 0, 0}, "2023 12 15 0 0 0 0", {2023, 12, 15, 0, 0, 0, 0}},
        {{2023, 2, 31, 12, 0, 0, 1}, "2023 2 31 12 0 0 1", {2023, 2, 31, 12, 0, 0, 1}},  // day not checked
        {{0, 0, 0, 24, 60, 60, 0}, "1 1 1 23 59 59 0", {1, 1, 1, 23, 59, 59, 0}},
        {{INT32_MAX, INT32_MIN, 32, 0, -1, -1, 0}, "9999 1 31 0 0 0 0", {9999, 1, 31, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CDtObj d;
        d.put_Year(c.set.year);
        d.put_Month(c.set.month);
        d.put_Day(c.set.day);
        d.put_Hour(c.set.hour);
        d.put_Minute(c.set.minute);
        d.put_Second(c.set.second);
        d.put_Utc(c.set.utc);
        // Has to come before serialize, which replaces the stored values with the clamped ones.
        expectProps(d, c.set, "stored as given");
        EXPECT_EQ(serialize(d), c.text);
        expectProps(d, c.after, c.text);
    }
}

// Numbers that are present replace the fields from the left, and fields without a number keep
// their value. Utc is the exception: without a readable seventh number it becomes 0.
TEST(CDtObj, DeSerialize) {
    struct Case {
        const char* text;
        Props after;  // starting from 2000 6 6 6 6 6 with Utc 1
    } cases[] = {
        {"2024 2 29 23 59 58 1", {2024, 2, 29, 23, 59, 58, 1}},
        {"2024 2", {2024, 2, 6, 6, 6, 6, 0}},
        {"x", {2000, 6, 6, 6, 6, 6, 0}},
        {"", {2000, 6, 6, 6, 6, 6, 0}},
        {"  2024\t3\n4 5 6 7 9 trailing", {2024, 3, 4, 5, 6, 7, 1}},
        {"2024 99 -3 0 0 0 0", {2024, 99, -3, 0, 0, 0, 0}},  // no clamping until Serialize
        {"99999999999 1", {INT32_MAX, 1, 6, 6, 6, 6, 0}},     // saturates
        {"2024 2 29 23 59 58 x", {2024, 2, 29, 23, 59, 58, 0}},
    };
    for (const Case& c : cases) {
        CDtObj d;
        for (auto put : {&CDtObj::put_Year, &CDtObj::put_Month, &CDtObj::put_Day, &CDtObj::put_Hour,
                         &CDtObj::put_Minute, &CDtObj::put_Second})
            (d.*put)(6);
        d.put_Year(2000);
        // Starts as true, so the rows that expect 0 show that Utc was really reset.
        d.put_Utc(1);
        EXPECT_EQ(d.DeSerialize(BStr::fromUtf8(c.text)), status::ok);
        expectProps(d, c.after, c.text);
    }
}

TEST(CDtObj, SerializeUnderAllocationFailureChangesNothing) {
    CDtObj d;
    // Out of range on purpose: a clamp that reached the object before the failure would show as
    // 12.
    d.put_Month(13);
    BStr s;
    setAllocFailHook([](uint32_t) { return true; });
    const QxStatus st = d.Serialize(&s);
    // The hook is removed before any check, so the calls below can allocate normally.
    setAllocFailHook(nullptr);
    if (st == status::outOfMemory) {
        int32_t m = 0;
        d.get_Month(&m);
        EXPECT_EQ(m, 13);
        EXPECT_TRUE(s.isNull());
    } else {
        // Short texts may need no heap block at all.
        EXPECT_EQ(st, status::ok);
        EXPECT_EQ(s.toUtf8(), "1900 12 1 0 0 0 0");
    }
}
