/*
 * Checks the stateless string functions of CStrFun and runs its multibyte members side by side
 * with those of CQxString, which holds its own text, so that the two must agree. The tests are
 * driven by tables: a multibyte row holds the starting text, the bytes, the charset and both
 * expected outcomes, and runMultibyte passes it through both objects. The multibyte tests first
 * probe the conversion tables with charsetsWork and skip themselves when the probe fails, so a
 * skipped run tells nothing about those members.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "com/Bridge.h"
#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

using Bytes = std::vector<uint8_t>;

BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }
std::u16string s(const BStr& v) { return std::u16string(v.view()); }

Variant bytesVariant(const Bytes& bytes) {
    return Variant::fromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The checks here are non-fatal, so a variant of the wrong type is reported and the caller's
// comparison still runs. A null data pointer becomes an empty vector, which lets rows that expect
// no bytes compare with {}.
Bytes arrayBytes(const Variant& v) {
    EXPECT_EQ(v.vt, vtype::byteArray);
    DataBuffer db;
    EXPECT_TRUE(variantToBytes(db, v));
    const uint8_t* p = db.getData();
    return p ? Bytes(p, p + db.getSize()) : Bytes();
}

// The single byte 0xE9 is é in windows-1252 and takes two bytes, C3 A9, in UTF-8 (code page
// 65001). A size of 2 therefore shows that the byte was really mapped and not just copied.
bool charsetsWork() {
    EncodingConvert conv;
    DataBuffer out;
    LogNull log;
    const uint8_t e = 0xE9;
    return conv.convertFromCharset("windows-1252", 65001, &e, 1, out, log) && out.getSize() == 2;
}

}  // namespace

TEST(CStrFun, AppendAndPrepend) {
    CStrFun f;
    // A null BStr and an empty one are different values, so both have rows; each must count as
    // empty text.
    struct Case {
        BStr in, arg;
        std::u16string append, prepend;
    } cases[] = {
        {b(u"ab"), b(u"cd"), u"abcd", u"cdab"},
        {b(u""), b(u"cd"), u"cd", u"cd"},
        {BStr(), b(u"cd"), u"cd", u"cd"},
        {b(u"ab"), BStr(), u"ab", u"ab"},
        {BStr(), BStr(), u"", u""},
    };
    for (const Case& c : cases) {
        BStr out;
        ASSERT_EQ(f.Append(c.in, c.arg, &out), status::ok);
        EXPECT_FALSE(out.isNull());
        EXPECT_EQ(s(out), c.append);
        // out still holds the Append result here, so Prepend must replace it: "ab" with "cd" has
        // to give "cdab", whatever was there before.
        ASSERT_EQ(f.Prepend(c.in, c.arg, &out), status::ok);
        EXPECT_FALSE(out.isNull());
        EXPECT_EQ(s(out), c.prepend);
    }
}

TEST(CStrFun, StringResultsAreNeverNullAndKeepNoState) {
    CStrFun f;
    using StrMember = QxStatus (*)(CStrFun&, const BStr&, BStr*);
    // Lambdas without captures convert to plain function pointers, which gives members with
    // different parameter lists one common signature. The extra arguments are chosen so that empty
    // input can only lead to empty output.
    const StrMember members[] = {
        [](CStrFun& o, const BStr& in, BStr* r) { return o.Trim(in, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.Trim2(in, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.TrimInside(in, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.ReplaceAll(in, b(u"a"), b(u"b"), r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.ReplaceFirst(in, b(u"a"), b(u"b"), r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.ChopAfter(in, b(u"a"), r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.ChopBefore(in, b(u"a"), r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.Shorten(in, 1, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.Left(in, 3, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.Right(in, 3, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.Mid(in, 0, 3, r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.RemoveAnsiChar(in, 'a', r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.ReplaceAnsiChar(in, 'a', 'b', r); },
        [](CStrFun& o, const BStr& in, BStr* r) { return o.AppendMultibyte(in, Variant(), b(u"utf-8"), r); },
    };
    for (size_t i = 0; i < std::size(members); ++i) {
        for (const BStr& in : {BStr(), b(u"")}) {
            // Starting from "stale" exposes a member that returns ok without writing its result.
            BStr out = b(u"stale");
            ASSERT_EQ(members[i](f, in, &out), status::ok) << i;
            EXPECT_FALSE(out.isNull()) << i;
            EXPECT_EQ(out.length(), 0u) << i;
        }
        EXPECT_EQ(members[i](f, b(u"x"), nullptr), status::pointer) << i;
    }
    // Trim of one text does not depend on an earlier call.
    BStr first, second;
    ASSERT_EQ(f.Trim(b(u"  one  "), &first), status::ok);
    ASSERT_EQ(f.Trim(b(u" two"), &second), status::ok);
    EXPECT_EQ(s(first), u"one");
    EXPECT_EQ(s(second), u"two");
}

namespace {

// AppendMultibyte and EmitMultibyte through both objects.
struct MultibyteCase {
    const char* name;
    std::u16string text;
    Bytes bytes;
    std::u16string charset;
    std::u16string appended;  // text after AppendMultibyte(bytes, charset)
    // Expected from the starting text, not from the appended one.
    Bytes emitted;            // EmitMultibyte(charset) of text
};

// A failed ASSERT leaves only this function, so the caller's loop goes on with the next row; the
// trace adds the row's name to each failure.
void runMultibyte(const MultibyteCase& c) {
    SCOPED_TRACE(c.name);
    CQxString o;
    ASSERT_EQ(o.put_Str(b(c.text)), status::ok);
    ASSERT_EQ(o.AppendMultibyte(bytesVariant(c.bytes), b(c.charset)), status::ok);
    BStr objText;
    ASSERT_EQ(o.get_Str(&objText), status::ok);
    EXPECT_EQ(s(objText), c.appended);

    CStrFun f;
    BStr funText;
    ASSERT_EQ(f.AppendMultibyte(b(c.text), bytesVariant(c.bytes), b(c.charset), &funText), status::ok);
    EXPECT_EQ(s(funText), s(objText));

    // A fresh object is needed because o already had the bytes appended, while the emitted bytes
    // are expected from the starting text alone.
    CQxString e;
    ASSERT_EQ(e.put_Str(b(c.text)), status::ok);
    Variant objBytes, funBytes;
    ASSERT_EQ(e.EmitMultibyte(b(c.charset), &objBytes), status::ok);
    EXPECT_EQ(arrayBytes(objBytes), c.emitted);
    ASSERT_EQ(f.EmitMultibyte(b(c.text), b(c.charset), &funBytes), status::ok);
    EXPECT_EQ(arrayBytes(funBytes), arrayBytes(objBytes));
}

}  // namespace

TEST(Multibyte, UnicodeCharsetsAndUnknownNames) {
    if (!charsetsWork()) GTEST_SKIP() << "waits for the charset names and the 1252 table";
    // The charset name is matched despite blanks and capitals, and the mark EF BB BF is dropped.
    // In UTF-16 the low byte comes first, so D83D DE00 is emitted as 3D D8 00 DE. An unknown
    // charset is no error: the text stays and an empty array comes out.
    const MultibyteCase cases[] = {
        {"utf-8", u"a", {0xC3, 0xA9}, u"utf-8", u"a\xE9", {0x61}},
        {"utf-8 with a mark", u"", {0xEF, 0xBB, 0xBF, 0x41}, u" UTF-8 ", u"A", {}},
        {"stops at a NUL", u"x", {0x41, 0x00, 0x42}, u"utf-8", u"xA", {0x78}},
        {"utf-16 emitted without a mark", u"A\xD83D\xDE00", {0x42, 0x00}, u"utf-16",
         u"A\xD83D\xDE00" u"B", {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
        {"unknown charset", u"keep", {0x41}, u"no-such-charset", u"keep", {}},
        {"empty charset name is the ANSI code page", u"k", {0x41}, u"", u"kA", {0x6B}},
    };
    for (const MultibyteCase& c : cases) runMultibyte(c);
}

TEST(Multibyte, CodePages) {
    if (!charsetsWork()) GTEST_SKIP() << "waits for the charset names and the 1252 table";
    // 0x80 is the euro sign U+20AC in windows-1252. 0x81 has no character there and U+0416 has no
    // byte, so each vanishes without a substitute. In shift_jis the two bytes 82 A0 make one
    // character.
    const MultibyteCase cases[] = {
        {"windows-1252", u"caf", {0xE9, 0x80}, u"windows-1252", u"caf\xE9\x20AC", {0x63, 0x61, 0x66}},
        {"unmappable dropped", u"\xE9\x0416", {0x81, 0x41}, u"windows-1252", u"\xE9\x0416" u"A", {0xE9}},
        {"shift_jis", u"\x3042", {0x82, 0xA0}, u"shift_jis", u"\x3042\x3042", {0x82, 0xA0}},
    };
    for (const MultibyteCase& c : cases) runMultibyte(c);
}

TEST(Multibyte, ByteArgumentFollowsTheVariantRules) {
    if (!charsetsWork()) GTEST_SKIP() << "waits for the charset names and the 1252 table";
    // A string argument gives its UTF-16LE units as bytes.
    CQxString o;
    // "hi" becomes the bytes 68 00 69 00, which read as UTF-16 give "hi" again.
    ASSERT_EQ(o.AppendMultibyte(Variant::fromString(u"hi"), b(u"utf-16")), status::ok);
    BStr r;
    ASSERT_EQ(o.get_Str(&r), status::ok);
    EXPECT_EQ(s(r), u"hi");
}
