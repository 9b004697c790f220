/*
 * Checks the string object from the caller's side: text goes in as UTF-16, as a variant or as raw
 * document bytes, and is read back through str and intOf. The main rule is that each UTF-16 unit
 * survives, zeros and lone surrogates included. Other tests cover the sizes in several encodings,
 * how the encoding of an XML document is chosen, and the refusal of file members inside a web
 * browser. Tests whose result depends on the ANSI code page use the Under1252 fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/CQxString.h"
#include "com/TextMembers.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "Under1252.h"

using namespace quidlex;
using namespace std::string_literals;

namespace {

BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }

std::u16string str(CQxString& o) {
    BStr r;
    EXPECT_EQ(o.get_Str(&r), status::ok);
    // An empty text has to come back as an empty string, never as a null one.
    EXPECT_FALSE(r.isNull());
    return std::u16string(r.view());
}

int32_t intOf(CQxString& o, QxStatus (CQxString::*getter)(int32_t*)) {
    // An unlikely start value, so a getter that reports success without writing its result is
    // noticed.
    int32_t v = -12345;
    EXPECT_EQ((o.*getter)(&v), status::ok);
    return v;
}

// Takes the length from the string, so zero bytes inside are kept. Callers with zeros in a literal
// need the s suffix, since a plain literal would end at the first one.
Variant bytesVariant(const std::string& bytes) {
    return Variant::fromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

TEST(CQxString, NewObjectIsEmpty) {
    CQxString o;
    EXPECT_EQ(str(o), u"");
    EXPECT_EQ(intOf(o, &CQxString::Length), 0);
    EXPECT_EQ(intOf(o, &CQxString::get_numChars), 0);
    EXPECT_EQ(intOf(o, &CQxString::get_SizeUtf8), 0);
    EXPECT_EQ(intOf(o, &CQxString::get_SizeAnsi), 0);
    BStr v;
    EXPECT_EQ(o.get_Version(&v), status::ok);
    EXPECT_EQ(std::u16string(v.view()), u"1.1.0");
}

TEST(CQxString, StrKeepsEveryUnit) {
    const std::u16string cases[] = {
        u"plain",
        u"\xFEFF" u"after a mark",
        std::u16string(u"a\0b", 3),
        std::u16string(u"\0\0", 2),
        u"\xDC00 lone low, lone high \xD800",
        u"\xD83D\xDE00",
    };
    for (const std::u16string& s : cases) {
        CQxString o;
        ASSERT_EQ(o.put_Str(b(s)), status::ok);
        EXPECT_EQ(str(o), s);
        // Length counts UTF-16 units, so the surrogate pair in the last case counts 2.
        EXPECT_EQ(intOf(o, &CQxString::Length), static_cast<int32_t>(s.size()));
        // Appending keeps the units as well, but for a first unit that is a byte-order mark
        // or zero, which the wide appender treats as a mark or an end (see CoreMembers).
        if (s[0] != 0xFEFF && s[0] != 0) {
            ASSERT_EQ(o.Append(b(s)), status::ok);
            EXPECT_EQ(str(o), s + s);
        }
    }
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"x")), status::ok);
    // Putting a null string clears the old text; it is not an error and does not leave the text
    // alone.
    ASSERT_EQ(o.put_Str(BStr()), status::ok);
    EXPECT_EQ(str(o), u"");
}

TEST(CQxString, CoreMembers) {
    CQxString o;
    ASSERT_EQ(o.Append(b(u"abc")), status::ok);
    EXPECT_EQ(intOf(o, &CQxString::Length), 3);
    EXPECT_EQ(str(o), u"abc");
    // Null and empty pieces are accepted and change nothing.
    ASSERT_EQ(o.Append(BStr()), status::ok);
    ASSERT_EQ(o.Append(b(u"")), status::ok);
    EXPECT_EQ(str(o), u"abc");
    ASSERT_EQ(o.Clear(), status::ok);
    EXPECT_EQ(intOf(o, &CQxString::Length), 0);

    ASSERT_EQ(o.put_Str(b(u"cd")), status::ok);
    ASSERT_EQ(o.Prepend(b(u"ab")), status::ok);
    EXPECT_EQ(str(o), u"abcd");
    ASSERT_EQ(o.Prepend(BStr()), status::ok);
    EXPECT_EQ(str(o), u"abcd");
    // The appended piece is text, not bytes being decoded: a leading U+FEFF and a leading zero
    // unit stay part of it.
    ASSERT_EQ(o.Append(b(u"\xFEFF" u"e")), status::ok);
    EXPECT_EQ(str(o), u"abcd\xFEFF" u"e");
    ASSERT_EQ(o.Append(b(std::u16string(u"\0f", 2))), status::ok);
    // The length 8 is given because the text holds a zero unit: four letters, the mark, e, the
    // zero and f.
    EXPECT_EQ(str(o), std::u16string(u"abcd\xFEFF" u"e\0f", 8));

    ASSERT_EQ(o.put_Str(b(u"h\xE9llo \xD83D\xDE00")), status::ok);
    EXPECT_EQ(intOf(o, &CQxString::Length), 8);  // the emoji counts 2
    // In UTF-8 the four plain letters and the space take one byte each, U+00E9 takes 2 and the
    // emoji 4, which makes 11.
    EXPECT_EQ(intOf(o, &CQxString::get_SizeUtf8), 11);
}

TEST_F(Under1252, AnsiSizes) {
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"h\xE9llo")), status::ok);
    EXPECT_EQ(intOf(o, &CQxString::Length), 5);
    EXPECT_EQ(intOf(o, &CQxString::get_SizeUtf8), 6);
    EXPECT_EQ(intOf(o, &CQxString::get_SizeAnsi), 5);
    EXPECT_EQ(intOf(o, &CQxString::get_numChars), 5);
    // A character the code page lacks is dropped from the ANSI form only.
    ASSERT_EQ(o.put_Str(b(u"a\x0416" u"b")), status::ok);
    EXPECT_EQ(intOf(o, &CQxString::get_SizeAnsi), 2);
    EXPECT_EQ(intOf(o, &CQxString::Length), 3);
}

TEST(CQxString, NullResultSlotsAreRefused) {
    CQxString o;
    EXPECT_EQ(o.get_Str(nullptr), status::pointer);
    EXPECT_EQ(o.Length(nullptr), status::pointer);
    EXPECT_EQ(o.Mid(0, 1, nullptr), status::pointer);
    EXPECT_EQ(o.Contains(b(u"a"), nullptr), status::pointer);
    EXPECT_EQ(o.EmitMultibyte(b(u"utf-8"), nullptr), status::pointer);
}

namespace {

// One object plays both the site and its service provider, with one count for the two roles. The
// browser it hands out counts separately, so a reference left behind on either of them can be told
// apart.
class BrowserSite : public HostSite, public HostServiceProvider {
public:
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override { return --refs; }
    HostInterface* queryInterface(const Guid& iid) override {
        if (!(iid == iidServiceProvider)) return nullptr;
        addRef();
        // The cast picks the provider side of the object as the answer, and the reference added
        // above belongs to the caller.
        return static_cast<HostServiceProvider*>(this);
    }
    HostInterface* queryService(const Guid& service, const Guid&) override {
        if (!(service == sidWebBrowserApp)) return nullptr;
        browser.addRef();
        return &browser;
    }
    struct Browser : HostInterface {
        uint32_t addRef() override { return ++refs; }
        uint32_t release() override { return --refs; }
        uint32_t refs = 1;
    } browser;
    uint32_t refs = 1;
};

}  // namespace

TEST(CQxString, FileMembersRefuseInsideAWebBrowser) {
    // The site is declared outside the block, so it outlives the string object that refers to it,
    // and its counts are read after that object is gone.
    BrowserSite site;
    {
        CQxString o;
        ASSERT_EQ(o.put_Str(b(u"keep")), status::ok);
        o.setSite(&site);
        // A refused call must leave the caller's result alone, so 77 has to be there after all
        // three file calls.
        int32_t success = 77;
        EXPECT_EQ(o.SaveToFile(b(u"/tmp/x"), b(u"utf-8"), &success), status::fail);
        EXPECT_EQ(o.LoadFile(b(u"/tmp/x"), b(u"utf-8"), &success), status::fail);
        EXPECT_EQ(o.AppendToFile(b(u"/tmp/x"), b(u"utf-8"), &success), status::fail);
        EXPECT_EQ(o.LoadXmlDoc(Variant::fromString(u"<a/>")), status::fail);
        EXPECT_EQ(success, 77);
        EXPECT_EQ(str(o), u"keep");
        // Other members go on working.
        EXPECT_EQ(o.Append(b(u"!")), status::ok);
        EXPECT_EQ(str(o), u"keep!");
        // The refusal depends on the current site and not on a state kept from before: without the
        // site the same load succeeds.
        o.setSite(nullptr);
        EXPECT_EQ(o.LoadXmlDoc(Variant::fromString(u"<a/>")), status::ok);
        EXPECT_EQ(str(o), u"<a/>");
    }
    EXPECT_EQ(site.refs, 1u);
    EXPECT_EQ(site.browser.refs, 1u);
}

// The search looks for the word in any letter case, then for the first '=' after it, wherever that
// is. The value may lack its opening quote but needs a closing one, so an unquoted utf-8 finds no
// end and counts as no declaration.
TEST(XmlEncoding, DeclarationSearch) {
    struct Case {
        const char* doc;
        const char* expected;  // null: no declaration
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "windows-1252"},
        {"<?xml version='1.0' ENCODING = 'ISO-8859-1'?>", "ISO-8859-1"},
        {"<?xml encoding=\r\n\t\"utf-8\"?>", "utf-8"},
        {"<a>the encoding is in the text</a> x=\"shift_jis\"", "shift_jis"},  // first '=' after the word
        {"<?xml version=\"1.0\"?>", nullptr},
        {"<?xml encoding?>", nullptr},               // no '='
        {"<?xml encoding=\"\"?>", nullptr},          // empty value
        {"<?xml encoding=\"utf-8", nullptr},         // value without its closing quote
        {"<?xml encoding=utf-8 ?>", nullptr},        // unquoted: runs to the end
        {"<?xml encoding=utf-8\"?>", "utf-8"},       // the quotes are optional at the start
        {"", nullptr},
        {"encodin", nullptr},
    };
    for (const Case& c : cases) {
        StringBuffer name;
        const bool found = textmembers::findXmlEncoding(c.doc, name);
        EXPECT_EQ(found, c.expected != nullptr) << c.doc;
        // After a failed search the name has to be empty, so no part of an unfinished value is
        // left in it.
        EXPECT_STREQ(name.getString(), c.expected ? c.expected : "") << c.doc;
    }
    StringBuffer none;
    // A null document is allowed and simply has no declaration.
    EXPECT_FALSE(textmembers::findXmlEncoding(nullptr, none));
}

// A byte-order mark decides the encoding and is dropped from the text. The UTF-32LE mark FF FE 00
// 00 begins with the UTF-16LE mark FF FE, so the longer one has to be recognised first. In that
// row the bytes 00 F6 01 00 are U+1F600, which is stored as the pair D83D DE00.
TEST(CQxString, LoadXmlDocByMarkOrString) {
    struct Case {
        const char* name;
        Variant doc;
        std::u16string expected;
    } cases[] = {
        {"string", Variant::fromString(u"<a>\xE9\xD83D\xDE00</a>"), u"<a>\xE9\xD83D\xDE00</a>"},
        {"string with a mark", Variant::fromString(u"\xFEFF<a/>"), u"<a/>"},
        {"UTF-16LE bytes with a mark", bytesVariant("\xFF\xFE<\0\xE9\0/\0>\0"s), u"<\xE9/>"},
        {"UTF-16BE bytes with a mark", bytesVariant("\xFE\xFF\0<\0\xE9\0>"s), u"<\xE9>"},
        {"UTF-32LE bytes with a mark", bytesVariant("\xFF\xFE\0\0<\0\0\0\x00\xF6\x01\0"s),
         u"<\xD83D\xDE00"},
        {"UTF-32BE bytes with a mark", bytesVariant("\0\0\xFE\xFF\0\0\0x"s), u"x"},
        {"UTF-8 bytes with a mark", bytesVariant("\xEF\xBB\xBF<a>\xC3\xA9</a>"), u"<a>\xE9</a>"},
        {"declared UTF-8", bytesVariant("<?xml encoding=\"utf-8\"?><a>\xC3\xA9</a>"),
         u"<?xml encoding=\"utf-8\"?><a>\xE9</a>"},
        {"text ends at the first zero byte", bytesVariant("<?xml encoding='utf-8'?>ab\0cd"s),
         u"<?xml encoding='utf-8'?>ab"},
        {"unknown charset gives the empty text", bytesVariant("<?xml encoding=\"no-such-set\"?><a/>"), u""},
        {"empty array", bytesVariant(""), u""},
    };
    for (const Case& c : cases) {
        CQxString o;
        // Old text shows whether a load really replaces it. An unknown charset and an empty array
        // both report success and leave the text empty.
        ASSERT_EQ(o.put_Str(b(u"previous text")), status::ok);
        EXPECT_EQ(o.LoadXmlDoc(c.doc), status::ok);
        EXPECT_EQ(str(o), c.expected) << c.name;
    }
}

// Without a mark, a complete declaration names the code page; otherwise the bytes are read as
// ANSI. In the unclosed row C3 A9 becomes two characters, U+00C3 and U+00A9, which shows that the
// unfinished utf-8 was not used.
TEST_F(Under1252, LoadXmlDocByDeclarationOrAnsi) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"declared windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9</a>",
         u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9</a>"},
        {"no declaration: ANSI", "<a>\xE9\x80</a>", u"<a>\xE9\x20AC</a>"},
        {"unclosed value: ANSI", "<?xml encoding=\"utf-8 ?>\xC3\xA9", u"<?xml encoding=\"utf-8 ?>\xC3\xA9"},
        {"declared ansi", "<?xml encoding='ANSI'?>\xE9", u"<?xml encoding='ANSI'?>\xE9"},
    };
    for (const Case& c : cases) {
        CQxString o;
        EXPECT_EQ(o.LoadXmlDoc(bytesVariant(c.bytes)), status::ok);
        EXPECT_EQ(str(o), c.expected) << c.name;
    }
}
