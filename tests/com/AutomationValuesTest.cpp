// The automation values: BStr, Variant and SafeArray ownership, copies and failure paths.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "com/BStr.h"
#include "com/DispatchInterface.h"
#include "com/SafeArray.h"
#include "com/Variant.h"
#include "text/Alloc.h"

using namespace quidlex;

namespace {

// A dispatch object that only counts its references.
class CountedObject final : public DispatchInterface {
public:
    uint32_t addRef() override { return ++refs; }
    // Never deletes, so the object can live on the test's stack and its count can still be read
    // after the last holder lets go.
    uint32_t release() override { return --refs; }
    QxStatus getIdOfName(std::u16string_view, int32_t*) override { return status::dispUnknownName; }
    QxStatus invoke(int32_t, uint16_t, const Variant*, uint32_t, Variant*, uint32_t*) override {
        return status::dispMemberNotFound;
    }
    const InterfaceInfo* typeInfo() const override { return nullptr; }
    // Starts at 1 for the test's own reference; anything above that is held by a Variant or an
    // array.
    uint32_t refs = 1;
};

// Makes each allocation that asks the hook fail while it is in scope. The destructor clears the
// hook and does not restore an earlier one, so two of these must not be nested.
struct FailAllocations {
    FailAllocations() { setAllocFailHook([](uint32_t) { return true; }); }
    ~FailAllocations() { setAllocFailHook(nullptr); }
};

}  // namespace

TEST(BStr, NullEmptyAndEmbeddedZeros) {
    BStr null;
    BStr empty = BStr::empty();
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_FALSE(null == empty);
    EXPECT_EQ(null.data()[0], u'\0');  // never a null pointer to read

    const char16_t units[] = {u'a', 0, u'b', 0xD800, 0};
    // The length comes from the count, not from a terminator: the zero at index 1, the lone
    // surrogate and the trailing zero all have to be stored.
    BStr s = BStr::fromUtf16(units, 5);
    ASSERT_EQ(s.length(), 5u);
    EXPECT_EQ(s.view(), std::u16string_view(units, 5));
    EXPECT_EQ(s.data()[5], u'\0');  // terminated behind the stored units

    BStr copy(s);
    EXPECT_TRUE(copy == s);
    EXPECT_NE(copy.data(), s.data());
    BStr moved(std::move(copy));
    // Reading the moved-from string is intended: a move must leave its source null.
    EXPECT_TRUE(copy.isNull());
    EXPECT_TRUE(moved == s);
}

TEST(BStr, Utf8RoundTripsAnyUtf16) {
    // Pairs, lone high and low surrogates, zero units, U+FEFF, non-ASCII.
    const std::u16string texts[] = {u"", u"abc", std::u16string(u"a\0b", 3), u"\xFEFFhi",
                                    u"h\u00E9llo", u"\U0001F600", u"\xD800x", u"\xDC00",
                                    u"x\xDBFF"};
    // Lone surrogates have no strict UTF-8 form, so toUtf8 and fromUtf8 must agree on one for them
    // to come back unchanged.
    for (const std::u16string& t : texts) {
        BStr b = BStr::fromUtf16(t);
        BStr back = BStr::fromUtf8(b.toUtf8());
        EXPECT_EQ(back.view(), t);
    }
    // The pair D83D DE00 must be joined into one four-byte sequence, not written as two three-byte
    // ones.
    EXPECT_EQ(BStr::fromUtf16(u"\U0001F600").toUtf8(), "\xF0\x9F\x98\x80");
    // Invalid bytes become U+FFFD one byte at a time.
    EXPECT_EQ(BStr::fromUtf8("a\xFF\xC3").view(), u"a\xFFFD\xFFFD");
}

TEST(BStr, MemoryFailureGivesNullAndKeepsOldText) {
    BStr s = BStr::fromUtf16(u"keep");
    {
        FailAllocations fail;
        EXPECT_TRUE(BStr::fromUtf16(u"x").isNull());
        EXPECT_FALSE(s.assign(u"new", 3));
        // A copy constructor has no status to return, so a null copy of a string that is not null
        // is the only sign of failure.
        BStr copy(s);
        EXPECT_TRUE(copy.isNull());
        // Empty strings never need memory: results can always be written.
        BStr e = BStr::empty();
        EXPECT_FALSE(e.isNull());
        BStr e2(e);
        EXPECT_FALSE(e2.isNull());
        EXPECT_TRUE(e2.assign(nullptr, 0));
    }
    // The failed assign must not have given up the old text before it had memory for the new one.
    EXPECT_EQ(s.view(), u"keep");
    // Memory is available again here, so the null result comes from the missing pointer with a
    // length above zero.
    EXPECT_TRUE(BStr::fromUtf16(nullptr, 3).isNull());
}

TEST(Variant, CopyIsDeepAndClearReleases) {
    CountedObject obj;
    {
        Variant a = Variant::fromDispatch(&obj);
        // The count goes 1, 2 with a, 3 with b, 2 once b is cleared, stays 2 through the move, and
        // returns to 1 when c leaves the scope.
        EXPECT_EQ(obj.refs, 2u);
        Variant b(a);
        EXPECT_EQ(obj.refs, 3u);
        b.clear();
        EXPECT_EQ(obj.refs, 2u);
        Variant c(std::move(a));
        EXPECT_EQ(a.vt, vtype::empty);
        EXPECT_EQ(obj.refs, 2u);
    }
    EXPECT_EQ(obj.refs, 1u);

    Variant s = Variant::fromString(u"text");
    Variant t = s;
    ASSERT_EQ(t.vt, vtype::bstr);
    EXPECT_NE(t.bstrVal.data(), s.bstrVal.data());
    EXPECT_EQ(t.bstrVal.view(), u"text");

    // An array of variants holding a string and an object: copied element by element.
    SafeArray* arr = SafeArray::createVector(vtype::variant, 2);
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(arr->putElement(0, Variant::fromString(u"A")), status::ok);
    ASSERT_EQ(arr->putElement(1, Variant::fromDispatch(&obj)), status::ok);
    // The Variant takes over the array: the test never destroys arr itself, and clearing va
    // releases the elements.
    Variant va = Variant::fromArray(arr);
    EXPECT_EQ(va.vt, vtype::arrayOfVariants);
    EXPECT_EQ(arr->features() & SafeArray::featureVariant, SafeArray::featureVariant);
    Variant vb = va;
    // One reference each for the test, the element in va's array and the element in vb's copy.
    EXPECT_EQ(obj.refs, 3u);
    ASSERT_NE(vb.arrayVal, va.arrayVal);
    EXPECT_EQ(vb.arrayVal->variantAt(0)->bstrVal.view(), u"A");
    va.clear();
    vb.clear();
    EXPECT_EQ(obj.refs, 1u);
}

TEST(Variant, CopyFailureReportsAndLeavesEmpty) {
    Variant src = Variant::fromString(u"abc");
    Variant bytes = Variant::fromBytes(reinterpret_cast<const uint8_t*>("xy"), 2);
    Variant dst = Variant::fromInt32(5);
    {
        FailAllocations fail;
        EXPECT_EQ(dst.copyFrom(src), status::outOfMemory);
        // Unlike BStr::assign, a failed copy does not keep the old value: the 5 is gone and dst is
        // empty.
        EXPECT_EQ(dst.vt, vtype::empty);
        EXPECT_EQ(dst.copyFrom(bytes), status::outOfMemory);
        EXPECT_EQ(dst.vt, vtype::empty);
        // fromBytes returns the value itself, so failure shows only as an empty Variant.
        EXPECT_EQ(Variant::fromBytes(reinterpret_cast<const uint8_t*>("z"), 1).vt, vtype::empty);
    }
}

TEST(SafeArray, BoundsElementsAndSizeLimits) {
    SafeArray* a = SafeArray::createVector(vtype::i4, 3, 5);  // indexes 5, 6, 7
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->elementSize(), 4u);
    EXPECT_EQ(a->bound(0).lowerBound, 5);
    EXPECT_EQ(a->putElement(6, Variant::fromInt32(42)), status::ok);
    Variant out;
    EXPECT_EQ(a->getElement(6, &out), status::ok);
    EXPECT_EQ(out.vt, vtype::i4);
    EXPECT_EQ(out.i4Val, 42);
    EXPECT_EQ(a->getElement(4, &out), status::dispBadIndex);
    EXPECT_EQ(a->getElement(8, &out), status::dispBadIndex);
    // Subtracting the lower bound 5 from this index would overflow 32-bit signed arithmetic, so
    // the range check has to cope with it.
    EXPECT_EQ(a->getElement(INT32_MIN, &out), status::dispBadIndex);
    // The element type must match; a string is not converted to a number.
    EXPECT_EQ(a->putElement(5, Variant::fromString(u"x")), status::dispTypeMismatch);
    SafeArray::destroy(a);

    // Total size past 32 bits, no dimensions and unknown types are refused.
    SafeArrayBound big[2] = {{0x10000, 0}, {0x10000, 0}};
    // 0x10000 times 0x10000 one-byte elements is 2^32 bytes, which would wrap to 0 in a 32-bit
    // size.
    EXPECT_EQ(SafeArray::create(vtype::ui1, 2, big), nullptr);
    EXPECT_EQ(SafeArray::create(vtype::ui1, 0, nullptr), nullptr);
    EXPECT_EQ(SafeArray::createVector(0x7F, 1), nullptr);
    {
        FailAllocations fail;
        EXPECT_EQ(SafeArray::createVector(vtype::variant, 4), nullptr);
    }

    // Raw arrays: any element size, several dimensions, data in storage order.
    SafeArrayBound dims[2] = {{2, 0}, {3, 1}};
    SafeArray* raw = SafeArray::createRaw(3, 0, 2, dims);
    ASSERT_NE(raw, nullptr);
    // 3 bytes per element times 2 times 3 elements.
    EXPECT_EQ(raw->byteSize(), 18u);
    // Refused as an invalid argument, not as a bad index: this raw array does not offer its
    // elements as Variants.
    EXPECT_EQ(raw->getElement(0, &out), status::invalidArg);
    SafeArray* copy = raw->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->byteSize(), 18u);
    EXPECT_EQ(copy->bound(1).lowerBound, 1);
    // The clone has storage of its own, so both arrays are destroyed separately.
    SafeArray::destroy(copy);
    SafeArray::destroy(raw);
}
