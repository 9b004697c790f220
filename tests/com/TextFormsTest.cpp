// One text whatever form is cached: the String object's members on texts holding U+0000,
// U+FEFF, U+FFFE and lone surrogates give the same results whether the object holds only the
// form its last operation left or every form (its UTF-8 and ANSI sizes read first).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/CQxString.h"
#include "com/SafeArray.h"
#include "Under1252.h"

using namespace quidlex;

namespace {

BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }

std::u16string str(CQxString& o) {
    BStr r;
    EXPECT_EQ(o.get_Str(&r), status::ok);
    return std::u16string(r.view());
}

int32_t intOf(CQxString& o, QxStatus (CQxString::*getter)(int32_t*)) {
    int32_t v = -12345;
    EXPECT_EQ((o.*getter)(&v), status::ok);
    return v;
}

void cacheEveryForm(CQxString& o) {
    intOf(o, &CQxString::get_SizeUtf8);
    intOf(o, &CQxString::get_SizeAnsi);
}

std::u16string u16(const char16_t* s, size_t n) { return std::u16string(s, n); }

// The bytes EmitMultibyte gives for the charset.
std::string emit(CQxString& o, const char16_t* charset) {
    Variant v;
    EXPECT_EQ(o.EmitMultibyte(b(charset), &v), status::ok);
    std::string out;
    if (v.vt == (vtype::array | vtype::ui1) && v.arrayVal) {
        const uint8_t* p = static_cast<const uint8_t*>(v.arrayVal->data());
        out.assign(reinterpret_cast<const char*>(p), v.arrayVal->elementCount());
    }
    return out;
}

}  // namespace

class TextForms : public Under1252 {};

TEST_F(TextForms, SameResultWhicheverFormIsCached) {
    struct Case {
        const char* name;
        std::u16string text;
        std::function<void(CQxString&)> op;
        std::u16string after;  // the text afterwards
        int32_t length, sizeUtf8;
    };
    const Case cases[] = {
        // Prepend of a piece starting with U+0000 erased the text after put Str, and dropped
        // only the U+0000 once the UTF-8 form had been read.
        {"prepend zero", u"abc", [](CQxString& o) { o.Prepend(b(u16(u"\0x", 2))); }, u16(u"\0xabc", 5), 5, 0},
        {"append zero", u"abc", [](CQxString& o) { o.Append(b(u16(u"\0x", 2))); }, u16(u"abc\0x", 5), 5, 3},
        {"prepend to a zero", u16(u"\0a", 2), [](CQxString& o) { o.Prepend(b(u"x")); }, u16(u"x\0a", 3), 3, 1},
        // A leading U+FEFF is part of the text in every form: Length was 3 and SizeUtf8 2.
        {"leading FEFF", u"\uFEFFab", [](CQxString&) {}, u"\uFEFFab", 3, 5},
        {"append FEFF", u"a", [](CQxString& o) { o.Append(b(u"\uFEFFb")); }, u"a\uFEFFb", 3, 5},
        {"prepend FEFF", u"a", [](CQxString& o) { o.Prepend(b(u"\uFEFF")); }, u"\uFEFFa", 2, 4},
        {"leading FFFE", u"\uFFFEab", [](CQxString&) {}, u"\uFFFEab", 3, 5},
        // The ANSI form of a text starting with U+FEFF lost it and then stood for the text.
        {"remove ANSI char", u"\uFEFF\u20AC", [](CQxString& o) { o.RemoveAnsiChar('z'); }, u"\uFEFF\u20AC", 2, 6},
        // The 8-bit forms hold the text up to its first U+0000.
        {"zero inside", u16(u"a\0b", 3), [](CQxString&) {}, u16(u"a\0b", 3), 3, 1},
        {"trim sees up to the zero", u16(u"a\0b ", 4), [](CQxString& o) { o.Trim(); }, u16(u"a\0b ", 4), 4, 1},
        {"lone surrogates", u"\xD800x\xDC00", [](CQxString& o) { o.Append(b(u"\xDBFF")); }, u"\xD800x\xDC00\xDBFF", 4, 10},
        {"chop before FEFF", u"ab\uFEFFcd", [](CQxString& o) { o.ChopBefore(b(u"c")); }, u"cd", 2, 2},
        {"chop before keeps FEFF", u"ab\uFEFFcd", [](CQxString& o) { o.ChopBefore(b(u"\uFEFF\uFEFFc")); },
         u"\uFEFFcd", 3, 5},
    };
    for (const Case& c : cases) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cached ? " (forms cached)" : ""));
            CQxString o;
            ASSERT_EQ(o.put_Str(b(c.text)), status::ok);
            if (cached) cacheEveryForm(o);
            c.op(o);
            if (cached) cacheEveryForm(o);
            EXPECT_EQ(intOf(o, &CQxString::get_SizeUtf8), c.sizeUtf8);
            EXPECT_EQ(intOf(o, &CQxString::Length), c.length);
            EXPECT_EQ(str(o), c.after);
        }
    }
}

// Bytes out and back in: a text starting with U+FEFF or U+FFFE comes back whole, through the
// charsets whose decoders take such a start for a byte-order mark (a leading U+FFFE was read as
// a byte-swapped mark on the UTF-16 round trip).
TEST_F(TextForms, RoundTripThroughBytesKeepsTheFirstCharacter) {
    const char16_t* charsets[] = {u"utf-16", u"utf-16be", u"utf-8", u"utf-32", u"windows-1252"};
    const std::u16string texts[] = {u"\uFFFEab", u"\uFEFFab", u"\uFEFF\uFEFFa", u"ab"};
    for (const char16_t* cs : charsets) {
        for (const std::u16string& t : texts) {
            SCOPED_TRACE(std::string(cs, cs + std::char_traits<char16_t>::length(cs)) + " " +
                         std::to_string(t[0]));
            CQxString out, in;
            ASSERT_EQ(out.put_Str(b(t)), status::ok);
            const std::string bytes = emit(out, cs);
            const Variant v = Variant::fromBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<uint32_t>(bytes.size()));
            ASSERT_EQ(in.AppendMultibyte(v, b(cs)), status::ok);
            // 1252 has no U+FEFF or U+FFFE: only the plain text goes there and back.
            if (std::u16string(cs) != u"windows-1252" || t == u"ab") {
                EXPECT_EQ(str(in), t);
            }
        }
    }
    // Only a text that starts with a mark-like character gets a mark: others stay without.
    CQxString plain;
    plain.put_Str(b(u"ab"));
    EXPECT_EQ(emit(plain, u"utf-16"), std::string("a\0b\0", 4));
}

// Bytes that are not UTF-8 never reach the UTF-8 form: LoadXmlDoc and AppendMultibyte drop
// them, so that the UTF-8 size and the text agree.
TEST_F(TextForms, IllFormedUtf8IsDroppedOnTheWayIn) {
    const std::string doc = "<?xml encoding='utf-8'?>a\xFE" "b";
    CQxString x;
    ASSERT_EQ(x.LoadXmlDoc(Variant::fromBytes(reinterpret_cast<const uint8_t*>(doc.data()),
                                              static_cast<uint32_t>(doc.size()))),
              status::ok);
    EXPECT_EQ(str(x), u"<?xml encoding='utf-8'?>ab");
    EXPECT_EQ(intOf(x, &CQxString::get_SizeUtf8), static_cast<int32_t>(doc.size()) - 1);
    CQxString m;
    const std::string piece = "\xEF\xBB\xBF" "c\xC3\xA9\xFF" "d";
    ASSERT_EQ(m.AppendMultibyte(Variant::fromBytes(reinterpret_cast<const uint8_t*>(piece.data()),
                                                   static_cast<uint32_t>(piece.size())),
                                b(u"utf-8")),
              status::ok);
    EXPECT_EQ(str(m), u"c\xE9" u"d");
    EXPECT_EQ(intOf(m, &CQxString::get_SizeUtf8), 4);
}
