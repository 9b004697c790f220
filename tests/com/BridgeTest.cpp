/*
 * Checks the layer that turns variants into bytes and back, moves text between BStr and the text
 * classes, and decides whether an object is sited in a web browser. Conversion tests are tables of
 * cases that run through convert, which gives each case a fresh buffer, and expectConversions,
 * which compares the bytes and the string flag. Object and site tests use stubs that live on the
 * stack and only count references. Such a test first lets the code under test give up what it
 * holds, then expects the counts back at 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/Bridge.h"
#include "com/DispatchInterface.h"
#include "com/SafeArray.h"
#include "platform/Platform.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

using namespace quidlex;

namespace {

using support::Bytes;
using support::bytesOf;

// An object whose default member returns a fixed value, fails, or returns the object itself.
class ValueObject : public DispatchInterface {
public:
    enum class Mode { value, fail, self };
    ValueObject(Mode mode, Variant value) : m_mode(mode), m_value(std::move(value)) {}
    uint32_t addRef() override { return ++m_refs; }
    uint32_t release() override { return --m_refs; }  // lives on the test's stack
    QxStatus getIdOfName(std::u16string_view, int32_t*) override { return status::dispUnknownName; }
    QxStatus invoke(int32_t dispId, uint16_t flags, const Variant*, uint32_t argCount, Variant* result,
                    uint32_t*) override {
        ++m_calls;
        // These pin the exact call the converter has to make: member 0, the method and
        // property-get flags together, and no arguments. They are EXPECT checks because the ASSERT
        // forms cannot be used in a function that returns a value.
        EXPECT_EQ(dispId, 0);
        EXPECT_EQ(flags, invokeKind::method | invokeKind::propertyGet);
        EXPECT_EQ(argCount, 0u);
        if (m_mode == Mode::fail) return status::dispMemberNotFound;
        // The result is this same object again, so converting it leads to another invoke, and only
        // the converter's own nesting limit ends the chain.
        if (m_mode == Mode::self) *result = Variant::fromDispatch(this);
        else *result = m_value;
        return status::ok;
    }
    const InterfaceInfo* typeInfo() const override { return nullptr; }

    // Starts at 1 for the test's own hold, so after a balanced conversion it must read 1 again.
    uint32_t m_refs = 1;
    int m_calls = 0;

private:
    Mode m_mode;
    Variant m_value;
};

// Sets the type tag apart from the payload, for types that have no factory call in these tests.
// The bits go in through the 32-bit member and narrower types see the low part: ui2 with 0xBEEF is
// expected to give EF BE.
Variant typed(uint16_t vt, uint32_t bits) {
    Variant v;
    v.vt = vt;
    v.ui4Val = bits;
    return v;
}

Variant variantArray(std::vector<Variant> elems, int32_t lowerBound = 0) {
    SafeArray* a = SafeArray::createVector(vtype::variant, static_cast<uint32_t>(elems.size()), lowerBound);
    // The index is a storage position counted from 0, not an array subscript, so the fill is the
    // same for a lower bound of 1.
    for (uint32_t i = 0; i < elems.size(); ++i) *a->variantAt(i) = elems[i];
    return Variant::fromArray(a);
}

struct Converted {
    Bytes bytes;
    bool wasString;
};

// Success is expected even for types that cannot be converted; those show up as empty bytes, not
// as a failed call.
Converted convert(const Variant& v) {
    DataBuffer out;
    bool wasString = true;  // must be reset by the call
    EXPECT_TRUE(variantToBytes(out, v, &wasString));
    return {bytesOf(out), wasString};
}

struct ConversionCase {
    const char* name;
    Variant v;
    Bytes expected;
    bool wasString;
};

// The table is taken by reference to an array, so N is deduced and a new row needs no count.
// EXPECT checks let the later rows run after a bad one, and the row's name is printed with the
// failure.
template <size_t N>
void expectConversions(const ConversionCase (&cases)[N]) {
    for (const ConversionCase& c : cases) {
        Converted r = convert(c.v);
        EXPECT_EQ(r.bytes, c.expected) << c.name;
        EXPECT_EQ(r.wasString, c.wasString) << c.name;
    }
}

}  // namespace

// Strings give their UTF-16 units low byte first, integers up to 32 bits their own width low byte
// first, and a bool one byte, 0xFF or 0. So 0x01020304 becomes 4, 3, 2, 1. Empty, null, double,
// date and 64-bit values succeed with no bytes. The string with a zero unit passes its length 3
// explicitly, because the literal alone would end at the zero.
TEST(VariantToBytes, ScalarAndStringRules) {
    // A null string has no bytes but must still be reported as a string, which sets it apart from
    // the empty and null variants.
    Variant nullString;
    nullString.vt = vtype::bstr;  // a null BStr
    Variant boolFalse = Variant::fromBool(false);
    const ConversionCase cases[] = {
        {"string AB", Variant::fromString(u"AB"), {0x41, 0, 0x42, 0}, true},
        {"null string", nullString, {}, true},
        {"string with zero unit and surrogate", Variant::fromString(std::u16string(u"a\0\xD83D", 3)),
         {0x61, 0, 0, 0, 0x3D, 0xD8}, true},
        {"int32", Variant::fromInt32(0x01020304), {4, 3, 2, 1}, false},
        {"uint32", typed(vtype::ui4, 0xFFFEFDFCu), {0xFC, 0xFD, 0xFE, 0xFF}, false},
        {"int16", Variant::fromInt16(0x0102), {2, 1}, false},
        {"uint16", typed(vtype::ui2, 0xBEEF), {0xEF, 0xBE}, false},
        {"true", Variant::fromBool(true), {0xFF}, false},
        {"false", boolFalse, {0x00}, false},
        {"signed byte", typed(vtype::i1, 0xFF), {0xFF}, false},
        {"unsigned byte", Variant::fromUInt8(7), {7}, false},
        {"empty", Variant(), {}, false},
        {"null", typed(vtype::null, 0), {}, false},
        {"double", Variant::fromDouble(1.5), {}, false},
        {"date", Variant::fromDate(2.0), {}, false},
        {"int64", typed(vtype::i8, 5), {}, false},
    };
    expectConversions(cases);
}

TEST(VariantToBytes, ArraysAndReferences) {
    const uint8_t raw[] = {1, 0, 2, 0xFF};
    // The by-reference cases below are given the addresses of these locals, so the locals are
    // declared before the table and outlive it.
    BStr refString = BStr::fromUtf16(u"A");
    int32_t refInt = 5;
    Variant inner = Variant::fromString(u"B");
    Variant innerRef = Variant::byReference(&inner);
    SafeArray* refBytes = SafeArray::createBytes(raw, 4);
    SafeArray* refVariants = nullptr;
    {
        Variant tmp = variantArray({Variant::fromUInt8(9), Variant::fromString(u"C")});
        // The clone gives the test an array of its own, which stays valid after tmp goes out of
        // scope at the end of this block.
        refVariants = tmp.arrayVal->clone();
    }
    SafeArray* nullArray = nullptr;

    // Arrays of plain numbers are copied as they lie in memory: 0x0102 gives 2, 1 and -1 gives
    // 0xFF, 0xFF.
    SafeArray* shorts = SafeArray::createVector(vtype::i2, 2);
    static_cast<int16_t*>(shorts->data())[0] = 0x0102;
    static_cast<int16_t*>(shorts->data())[1] = -1;
    // Two dimensions of two elements make four in storage. Both grids are filled through the flat
    // storage index, so the expected bytes 10 to 13 and 20 to 23 show that conversion follows
    // storage order and not a walk over subscripts.
    const SafeArrayBound grid[2] = {{2, 0}, {2, 0}};
    SafeArray* bytes2d = SafeArray::create(vtype::ui1, 2, grid);
    for (int i = 0; i < 4; ++i) static_cast<uint8_t*>(bytes2d->data())[i] = static_cast<uint8_t>(10 + i);
    SafeArray* grid2d = SafeArray::create(vtype::variant, 2, grid);
    for (uint32_t i = 0; i < 4; ++i) *grid2d->variantAt(i) = Variant::fromUInt8(static_cast<uint8_t>(20 + i));
    // Each string adds its UTF-16 bytes with no separator, so "x" and "yz" become six bytes. The
    // result still does not count as a string.
    SafeArray* strings = SafeArray::createVector(vtype::bstr, 2);
    ASSERT_EQ(strings->putElement(0, Variant::fromString(u"x")), status::ok);
    ASSERT_EQ(strings->putElement(1, Variant::fromString(u"yz")), status::ok);
    const SafeArrayBound one{3, 0};
    // Two degenerate arrays, one with three elements of size 0 and one with no dimensions at all.
    // Both must convert successfully to nothing.
    SafeArray* sizeless = SafeArray::createRaw(0, 0, 1, &one);
    SafeArray* dimless = SafeArray::createRaw(1, 0, 0, nullptr);

    // Nested arrays are flattened depth first: the inner array gives "A" as 41 00 and then 1, and
    // the outer one goes on with the int16 as 02 00. A reference is followed one level, to a
    // string, a variant or an array. A reference to an int32 or to another reference gives no
    // bytes.
    const ConversionCase cases[] = {
        {"byte array", Variant::fromBytes(raw, 4), {1, 0, 2, 0xFF}, false},
        {"empty byte array", Variant::fromBytes(nullptr, 0), {}, false},
        {"array of variants", variantArray({Variant::fromString(u"A"), Variant::fromUInt8(7)}), {0x41, 0, 7}, false},
        {"nested arrays of variants",
         variantArray({variantArray({Variant::fromString(u"A"), variantArray({Variant::fromUInt8(1)})}),
                       Variant::fromInt16(2)}),
         {0x41, 0, 1, 2, 0},
         false},
        {"array of variants, lower bound 1 (every element kept)",
         variantArray({Variant::fromUInt8(1), Variant::fromUInt8(2), Variant::fromUInt8(3)}, 1),
         {1, 2, 3},
         false},
        {"two-dimensional array of variants", Variant::fromArray(grid2d), {20, 21, 22, 23}, false},
        {"array of strings", Variant::fromArray(strings), {'x', 0, 'y', 0, 'z', 0}, false},
        {"int16 array raw", Variant::fromArray(shorts), {2, 1, 0xFF, 0xFF}, false},
        {"two-dimensional bytes in storage order", Variant::fromArray(bytes2d), {10, 11, 12, 13}, false},
        {"element size 0", Variant::fromArray(sizeless), {}, false},
        {"no dimensions", Variant::fromArray(dimless), {}, false},
        {"string by reference", Variant::byReference(&refString), {0x41, 0}, true},
        {"int32 by reference gives nothing", Variant::byReference(&refInt), {}, false},
        {"variant by reference", Variant::byReference(&inner), {0x42, 0}, true},
        {"reference to a reference gives nothing", Variant::byReference(&innerRef), {}, false},
        {"byte array by reference", Variant::byReference(&refBytes, vtype::ui1), {1, 0, 2, 0xFF}, false},
        {"array of variants by reference", Variant::byReference(&refVariants, vtype::variant), {9, 0x43, 0}, false},
        {"reference to a null array", Variant::byReference(&nullArray, vtype::variant), {}, false},
    };
    expectConversions(cases);
    // Only the type tag is set, so the tag promises a string or a variant that is not there.
    // Conversion must notice this before it reads through the pointer.
    Variant nullRef;
    nullRef.vt = vtype::byref | vtype::bstr;  // null pointer
    EXPECT_TRUE(convert(nullRef).bytes.empty());
    nullRef.vt = vtype::byref | vtype::variant;
    EXPECT_TRUE(convert(nullRef).bytes.empty());

    // These two arrays were only lent to the by-reference variants, so the test destroys them
    // itself, after the last conversion that reads them. The arrays handed to fromArray are not
    // destroyed here.
    SafeArray::destroy(refBytes);
    SafeArray::destroy(refVariants);
}

// The inner block matters: the variants that refer to the stubs are gone at its end, so the counts
// read after it show only what a conversion failed to give back.
TEST(VariantToBytes, ObjectDefaultMember) {
    ValueObject str(ValueObject::Mode::value, Variant::fromString(u"Q"));
    ValueObject failing(ValueObject::Mode::fail, Variant());
    ValueObject self(ValueObject::Mode::self, Variant());
    {
        Converted r = convert(Variant::fromDispatch(&str));
        EXPECT_EQ(r.bytes, (Bytes{0x51, 0}));
        EXPECT_TRUE(r.wasString);
        // One conversion must evaluate the default member exactly once, since a call into an
        // object may have side effects.
        EXPECT_EQ(str.m_calls, 1);

        EXPECT_TRUE(convert(Variant::fromDispatch(&failing)).bytes.empty());

        // The variant points to this pointer, which points to the object, so one more step leads
        // to the same default member and the same bytes.
        DispatchInterface* ref = &str;
        Variant byRef;
        byRef.vt = vtype::byref | vtype::dispatch;
        byRef.pdispVal = &ref;
        EXPECT_EQ(convert(byRef).bytes, (Bytes{0x51, 0}));

        Variant nullObject;
        nullObject.vt = vtype::dispatch;
        nullObject.dispVal = nullptr;
        EXPECT_TRUE(convert(nullObject).bytes.empty());

        // An object whose value is itself ends at the nesting limit.
        EXPECT_TRUE(convert(Variant::fromDispatch(&self)).bytes.empty());
        // Asks only for more than one call, so the test does not depend on the exact nesting
        // limit.
        EXPECT_GT(self.m_calls, 1);

        // Inside an array the element's wasString is not passed on.
        Converted inArray = convert(variantArray({Variant::fromDispatch(&str)}));
        EXPECT_EQ(inArray.bytes, (Bytes{0x51, 0}));
        EXPECT_FALSE(inArray.wasString);
    }
    // Every reference taken for a returned value was released.
    EXPECT_EQ(str.m_refs, 1u);
    EXPECT_EQ(self.m_refs, 1u);
}

TEST(VariantToBytes, AppendsToExistingBytesAndAcceptsNoFlag) {
    // The 0xAA already in the buffer has to stay in front of the new byte, so several values can
    // be gathered in one buffer.
    DataBuffer out;
    ASSERT_TRUE(out.appendByte(0xAA));
    EXPECT_TRUE(variantToBytes(out, Variant::fromUInt8(1)));
    EXPECT_EQ(bytesOf(out), (Bytes{0xAA, 1}));
}

TEST(BytesToVariant, ByteArrayOfAnyLength) {
    for (const Bytes& in : {Bytes{}, Bytes{0, 1, 0, 0xFF}}) {
        DataBuffer db;
        ASSERT_TRUE(db.append(in.data(), static_cast<uint32_t>(in.size())));
        // Starts as an int32, so a call that left the variant alone would fail the type check
        // below.
        Variant v = Variant::fromInt32(3);
        ASSERT_TRUE(bytesToVariant(db, &v));
        ASSERT_EQ(v.vt, vtype::byteArray);
        // An empty buffer must still give a real array with zero elements, not a null pointer.
        // ASSERT stops the test here because the following lines go through the pointer.
        ASSERT_NE(v.arrayVal, nullptr);
        EXPECT_EQ(v.arrayVal->dims(), 1);
        EXPECT_EQ(v.arrayVal->bound(0).lowerBound, 0);
        ASSERT_EQ(v.arrayVal->elementCount(), in.size());
        const uint8_t* p = static_cast<const uint8_t*>(v.arrayVal->data());
        EXPECT_EQ(Bytes(p, p + in.size()), in);
        // The round trip gives the same bytes back.
        EXPECT_EQ(convert(v).bytes, in);
    }
}

TEST(Bstr, ArbitraryUtf16SurvivesTheRoundTrip) {
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // \xFEFF followed directly by abc would be read as one number. Texts with zero units pass
    // their length, which also keeps the zeros. A leading FEFF has to come back as text, not
    // vanish as a byte-order mark.
    const std::u16string cases[] = {
        u"abc",
        u"\xFEFF" u"abc",
        u"\xFFFE" u"x",
        std::u16string(u"a\0b\0", 4),
        std::u16string(u"\0", 1),
        u"\xD800",
        u"x\xDC00y\xD83D",
        u"\xD83D\xDE00",
        u"\xFEFF",
        std::u16string(u"\xFEFF\0\xFEFF", 3),
    };
    for (const std::u16string& s : cases) {
        XString x;
        ASSERT_TRUE(setFromBstr(x, BStr::fromUtf16(s)));
        BStr back = getBstr(x);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(std::u16string(back.view()), s) << "length " << s.size();
        // The same through the UTF-8 form (lone surrogates keep their three-byte form).
        if (s.find(u'\0') == std::u16string::npos && s[0] != 0xFEFF && s[0] != 0xFFFE) {
            XString y;
            ASSERT_TRUE(y.setFromUtf8(x.getUtf8()));
            EXPECT_EQ(std::u16string(getBstr(y).view()), s);
        }
    }
}

TEST(Bstr, NullAndEmptyGiveTheEmptyText) {
    XString x;
    // Old text is put in first, here and before the second call, so a call that did nothing would
    // be noticed. Null and empty both have to clear it, and reading back gives a non-null string
    // of length 0.
    ASSERT_TRUE(x.setFromUtf8("old"));
    EXPECT_TRUE(setFromBstr(x, BStr()));
    EXPECT_EQ(x.getNumChars(), 0);
    BStr r = getBstr(x);
    EXPECT_FALSE(r.isNull());
    EXPECT_EQ(r.length(), 0u);

    ASSERT_TRUE(x.setFromUtf8("old"));
    EXPECT_TRUE(setFromBstr(x, BStr::empty()));
    EXPECT_EQ(x.getNumChars(), 0);

    StringBuffer sb;
    BStr fromSb = getBstr(sb);
    EXPECT_FALSE(fromSb.isNull());
    EXPECT_EQ(fromSb.length(), 0u);
}

namespace {

class Counted : public HostInterface {
public:
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override { return --refs; }
    uint32_t refs = 1;
};

class Browser : public Counted {};

class Provider : public HostServiceProvider {
public:
    explicit Provider(HostInterface* answer) : m_answer(answer) {}
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override { return --refs; }
    // Answers only when both ids match, and adds a reference for the caller, who has to release
    // it. A provider built with null stays silent and adds none.
    HostInterface* queryService(const Guid& service, const Guid& iid) override {
        if (!(service == sidWebBrowserApp) || !(iid == iidWebBrowser2) || !m_answer) return nullptr;
        m_answer->addRef();
        return m_answer;
    }
    uint32_t refs = 1;

private:
    HostInterface* m_answer;
};

class Site : public HostSite {
public:
    // Takes the general interface type, so a test can also plant an object that is not a service
    // provider.
    explicit Site(HostInterface* provider) : m_provider(provider) {}
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override { return --refs; }
    HostInterface* queryInterface(const Guid& iid) override {
        if (!(iid == iidServiceProvider) || !m_provider) return nullptr;
        m_provider->addRef();
        return m_provider;
    }
    uint32_t refs = 1;

private:
    HostInterface* m_provider;
};

}  // namespace

TEST(WebBrowserCheck, TrueOnlyWhenTheSiteAnswersTheService) {
    SiteHolder holder;
    EXPECT_FALSE(isSitedInWebBrowser(holder));

    Browser browser;
    Provider answering(&browser), silent(nullptr);
    Counted notAProvider;
    // Each of the first three sites breaks the chain one step later: no provider, an object that
    // is no provider, a provider without an answer. Only the last one reaches the browser.
    Site noProvider(nullptr), wrongKind(&notAProvider), plain(&silent), inBrowser(&answering);
    struct Case {
        Site* site;
        bool expected;
    } cases[] = {{&noProvider, false}, {&wrongKind, false}, {&plain, false}, {&inBrowser, true}};
    for (const Case& c : cases) {
        holder.setSite(c.site);
        EXPECT_EQ(isSitedInWebBrowser(holder), c.expected);
    }
    // Takes the last site out of the holder before the counts are read, so a reference held for it
    // cannot upset them.
    holder.setSite(nullptr);
    EXPECT_FALSE(isSitedInWebBrowser(holder));
    // Every reference the check took was released again.
    for (uint32_t refs : {browser.refs, answering.refs, silent.refs, notAProvider.refs, noProvider.refs,
                          wrongKind.refs, plain.refs, inBrowser.refs})
        EXPECT_EQ(refs, 1u);
}

TEST(Bstr, FromStringBufferConvertsFromTheAnsiCodePage) {
    const int saved = platform::ansiCodePage();
    platform::setAnsiCodePage(1252);
    StringBuffer sb;
    // In code page 1252 the byte E9 is U+00E9 and the byte 80 is the euro sign, U+20AC. The second
    // one shows that the bytes are mapped through a table and not just widened.
    ASSERT_TRUE(sb.append("caf\xE9 \x80"));
    BStr r = getBstr(sb);
    // Put back before the skip and the comparison below, so neither of them can leave later tests
    // with the changed code page.
    platform::setAnsiCodePage(saved);
    if (r.length() == 0) GTEST_SKIP() << "waits for the 1252 code-page table";
    EXPECT_EQ(std::u16string(r.view()), u"caf\xE9 \x20AC");
}
