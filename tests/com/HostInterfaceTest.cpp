// The C++ host interface: a host that uses only include/qxstring/qxstring.hpp.
#include <gtest/gtest.h>

#include "qxstring/qxstring.hpp"

TEST(HostInterface, CallsMembersByName) {
    // Starting from QX_E_FAIL proves that create writes the slot on success too.
    qx::Status st = QX_E_FAIL;
    qx::Object s = qx::Object::create("Quidlex.String.1", &st);
    ASSERT_EQ(st, QX_OK);
    // Prepend works on the text put here, so "ab" before "cd" leaves "abcd", which Length counts
    // as 4 and Str reads back.
    ASSERT_EQ(s.put("Str", qx::Value(u"cd")), QX_OK);
    s.call("Prepend", {qx::Value::utf8("ab")}, &st);
    EXPECT_EQ(st, QX_OK);
    EXPECT_EQ(s.call("Length").toInt32(), 4);
    EXPECT_EQ(s.get("Str").toUtf16(), u"abcd");
    EXPECT_EQ(s.dispId("NumChars"), 60);

    qx::Object f = qx::Object::create("QxString.StrFun");
    EXPECT_EQ(f.call("Append", {qx::Value(u"ab"), qx::Value(u"cd")}).toUtf8(), "abcd");

    // The index counts from 0, so the text passed as second argument of Mid is reported as 1.
    // Starting at 9, a value neither argument could give, shows that the call wrote it.
    uint32_t argErr = 9;
    qx::Value none = s.call("Mid", {qx::Value(1), qx::Value(u"x")}, &st, &argErr);
    EXPECT_EQ(st, QX_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    EXPECT_TRUE(none.empty());
    s.call("Nope", {}, &st);
    EXPECT_EQ(st, QX_E_UNKNOWNNAME);

    // Integers of other types: in range as int32, out of range reported as an overflow.
    EXPECT_EQ(f.call("Left", {qx::Value(u"abcd"), qx::Value(2L)}).toUtf8(), "ab");
    EXPECT_EQ(f.call("Left", {qx::Value(u"abcd"), qx::Value(static_cast<size_t>(3))}).toUtf8(), "abc");
    EXPECT_EQ(f.call("Left", {qx::Value(u"abcd"), qx::Value(static_cast<uint8_t>(1))}).toUtf8(), "a");
    // 1 << 40 is 1099511627776, far above the int32 limit of 2147483647.
    f.call("Left", {qx::Value(u"abcd"), qx::Value(static_cast<int64_t>(1) << 40)}, &st, &argErr);
    EXPECT_EQ(st, QX_E_OVERFLOW);
    EXPECT_EQ(argErr, 1u);
    // 4294967295 cut to 32 bits would read as -1, so it has to be refused as an overflow and not
    // passed on as a negative count.
    f.call("Left", {qx::Value(u"abcd"), qx::Value(UINT32_MAX)}, &st, &argErr);
    EXPECT_EQ(st, QX_E_OVERFLOW);

    // Copies share the object; the object goes with the last one.
    qx::Object copy = s;
    // The length read through the holder is still 4, because the failed Mid and the unknown name
    // left the shared text alone.
    qx::Value holder = qx::Value::object(copy);
    EXPECT_EQ(holder.toObject().call("Length").toInt32(), 4);

    // With a status slot a failed create returns an object that tests false.
    qx::Object missing = qx::Object::create("Missing.Class", &st);
    EXPECT_EQ(st, QX_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(missing);
}

// Without a status slot a failure throws qx::Error naming the status, the member and the
// argument; with one nothing is thrown.
TEST(HostInterface, FailuresThrowUnlessAStatusSlotIsGiven) {
    qx::Object f = qx::Object::create("QxString.StrFun");
    // argIndex counts from 0 and is -1 where no single argument is to blame, as with a wrong
    // argument count or an unknown name.
    struct Case {
        const char* member;
        std::vector<qx::Value> args;
        qx::Status status;
        int32_t argIndex;
    };
    const Case cases[] = {
        {"Mid", {qx::Value("abc"), qx::Value("x"), qx::Value(1)}, QX_E_TYPEMISMATCH, 1},
        {"Left", {qx::Value("abcd"), qx::Value(int64_t(1) << 40)}, QX_E_OVERFLOW, 1},
        {"Left", {qx::Value("abcd")}, QX_E_BADPARAMCOUNT, -1},
        {"NoSuchMember", {}, QX_E_UNKNOWNNAME, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // A braced list has its length fixed in the source, so the switch turns the vector into a
        // list of the matching length. The default branch passes three arguments: a case with more
        // needs a branch of its own.
        auto call = [&](qx::Status* st) {
            switch (c.args.size()) {
                case 0: return f.call(c.member, {}, st);
                case 1: return f.call(c.member, {c.args[0]}, st);
                case 2: return f.call(c.member, {c.args[0], c.args[1]}, st);
                default: return f.call(c.member, {c.args[0], c.args[1], c.args[2]}, st);
            }
        };
        try {
            call(nullptr);
            // Reached only if the call returned. An exception of another type passes the handler
            // below and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const qx::Error& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.member(), c.member);
            EXPECT_EQ(e.argIndex(), c.argIndex);
            EXPECT_NE(std::string(e.what()).find(qx_status_name(c.status)), std::string::npos) << e.what();
        }
        // The same call with a slot has to overwrite this QX_OK with the status the exception
        // carried, and return an empty value.
        qx::Status st = QX_OK;
        EXPECT_TRUE(call(&st).empty());
        EXPECT_EQ(st, c.status);
    }
    // Creating an object and converting a value follow the same rule as a call: they throw without
    // a slot, and with one toInt32 gives 0 and sets the status.
    EXPECT_THROW(qx::Object::create("Missing.Class"), qx::Error);
    EXPECT_THROW(qx::Value("text").toInt32(), qx::Error);
    qx::Status st = QX_OK;
    EXPECT_EQ(qx::Value("text").toInt32(&st), 0);
    EXPECT_EQ(st, QX_E_TYPEMISMATCH);
}

// Values from the C++ types a host has at hand, and back.
TEST(HostInterface, ValuesFromAndToCppTypes) {
    qx::Object f = qx::Object::create("QxString.StrFun");
    const std::string utf8 = "h\xc3\xa9";
    // The last literal is split because b is a hex digit and would otherwise be read as part of
    // the \xa9 escape.
    EXPECT_EQ(f.call("Append", {"a\xc3\xa9", std::string_view("b")}).toUtf8(), "a\xc3\xa9" "b");
    EXPECT_EQ(f.call("Append", {utf8, std::u16string(u"\U0001F600")}).toUtf16(), u"h\u00e9\U0001F600");
    EXPECT_EQ(qx::Value(true).type(), QX_VT_BOOL);
    // An automation boolean has all bits set for true, hence -1 and not 1.
    EXPECT_EQ(qx::Value(true).toInt32(), -1);
    EXPECT_TRUE(qx::Value(true).toBool());
    EXPECT_FALSE(qx::Value(false).toBool());

    const std::vector<uint8_t> bytes = {0x41, 0xC3, 0xA9};
    EXPECT_EQ(qx::Value(bytes).toBytes(), bytes);
    // The bytes are "A" and U+00E9 in UTF-8. They travel undecoded, and the charset argument says
    // how to read them.
    EXPECT_EQ(f.call("AppendMultibyte", {"x", bytes, "utf-8"}).toUtf8(), "xA\xc3\xa9");
#if __cplusplus >= 202002L
    // std::span exists only from C++20 on.
    EXPECT_EQ(qx::Value(std::span<const uint8_t>(bytes)).toBytes(), bytes);
#endif

    // Points in time as automation dates: 2023-10-15 12:00 UTC is 45214.5; before the epoch
    // the day counts down and the time of day up (-1.25 is 1899-12-29 06:00).
    using namespace std::chrono;
    const auto noon = sys_days(year(2023) / 10 / 15) + hours(12);
    EXPECT_EQ(qx::Value(noon).type(), QX_VT_DATE);
    EXPECT_DOUBLE_EQ(qx::Value(noon).toDouble(), 45214.5);
    EXPECT_EQ(qx::Value::date(45214.5).toDate(), noon);
    const auto early = sys_days(year(1899) / 12 / 29) + hours(6);
    // Plain subtraction from 1899-12-30 would give -0.75 (18 hours back). The date form takes day
    // -1 and adds the 0.25 of that day without its sign.
    EXPECT_DOUBLE_EQ(qx::toAutomationDate(early), -1.25);
    EXPECT_EQ(qx::fromAutomationDate(-1.25), early);
    EXPECT_EQ(qx::fromAutomationDate(0.0), sys_days(year(1899) / 12 / 30));
}
