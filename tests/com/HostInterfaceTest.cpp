// The C++ host interface: a host that uses only include/qxstring/qxstring.hpp.
#include <gtest/gtest.h>

#include "qxstring/qxstring.hpp"

TEST(HostInterface, CallsMembersByName) {
    qx::Status st = QX_E_FAIL;
    qx::Object s = qx::Object::create("Quidlex.String.1", &st);
    ASSERT_EQ(st, QX_OK);
    ASSERT_EQ(s.put("Str", qx::Value(u"cd")), QX_OK);
    s.call("Prepend", {qx::Value::utf8("ab")}, &st);
    EXPECT_EQ(st, QX_OK);
    EXPECT_EQ(s.call("Length").toInt32(), 4);
    EXPECT_EQ(s.get("Str").toUtf16(), u"abcd");
    EXPECT_EQ(s.dispId("NumChars"), 60);

    qx::Object f = qx::Object::create("QxString.StrFun");
    EXPECT_EQ(f.call("Append", {qx::Value(u"ab"), qx::Value(u"cd")}).toUtf8(), "abcd");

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
    f.call("Left", {qx::Value(u"abcd"), qx::Value(static_cast<int64_t>(1) << 40)}, &st, &argErr);
    EXPECT_EQ(st, QX_E_OVERFLOW);
    EXPECT_EQ(argErr, 1u);
    f.call("Left", {qx::Value(u"abcd"), qx::Value(UINT32_MAX)}, &st, &argErr);
    EXPECT_EQ(st, QX_E_OVERFLOW);

    // Copies share the object; the object goes with the last one.
    qx::Object copy = s;
    qx::Value holder = qx::Value::object(copy);
    EXPECT_EQ(holder.toObject().call("Length").toInt32(), 4);

    qx::Object missing = qx::Object::create("Missing.Class", &st);
    EXPECT_EQ(st, QX_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(missing);
}
