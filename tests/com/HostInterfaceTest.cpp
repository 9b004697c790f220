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

    // Copies share the object; the object goes with the last one.
    qx::Object copy = s;
    qx::Value holder = qx::Value::object(copy);
    EXPECT_EQ(holder.toObject().call("Length").toInt32(), 4);

    qx::Object missing = qx::Object::create("Missing.Class", &st);
    EXPECT_EQ(st, QX_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(missing);
}
