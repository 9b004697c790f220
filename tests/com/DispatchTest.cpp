// Invoke through the dispatch layer: the String object's core members end to end with variant
// arguments, argument coercion, and the standard statuses for wrong counts, types and names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/ClassBindings.h"
#include "com/CQxString.h"
#include "com/DispatchObject.h"
#include "com/MemberTables.h"
#include "text/Alloc.h"

using namespace quidlex;

namespace {

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_obj = createObject(classQxString);
        ASSERT_NE(m_obj, nullptr);
    }
    void TearDown() override {
        if (m_obj) m_obj->release();
    }

    QxStatus call(const char16_t* name, uint16_t flags, std::vector<Variant> args,
                  Variant* result = nullptr, uint32_t* argErr = nullptr) {
        int32_t id = -1;
        QxStatus s = m_obj->getIdOfName(name, &id);
        if (s != status::ok) return s;
        return m_obj->invoke(id, flags, args.data(), static_cast<uint32_t>(args.size()), result,
                             argErr);
    }
    std::u16string getStr() {
        Variant r;
        EXPECT_EQ(call(u"Str", invokeKind::propertyGet, {}, &r), status::ok);
        EXPECT_EQ(r.vt, vtype::bstr);
        EXPECT_FALSE(r.bstrVal.isNull());
        return std::u16string(r.bstrVal.view());
    }
    int32_t getInt(const char16_t* name, uint16_t flags) {
        Variant r;
        EXPECT_EQ(call(name, flags, {}, &r), status::ok) << "member reached";
        EXPECT_EQ(r.vt, vtype::i4);
        return r.i4Val;
    }

    DispatchInterface* m_obj = nullptr;
};

constexpr uint16_t kGet = invokeKind::propertyGet;
constexpr uint16_t kPut = invokeKind::propertyPut;
constexpr uint16_t kMethod = invokeKind::method;
constexpr uint16_t kEither = invokeKind::method | invokeKind::propertyGet;

}  // namespace

TEST_F(DispatchTest, CoreMembersEndToEnd) {
    EXPECT_EQ(getStr(), u"");
    EXPECT_EQ(getInt(u"Length", kMethod), 0);

    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(u"cd")}), status::ok);
    ASSERT_EQ(call(u"Prepend", kMethod, {Variant::fromString(u"ab")}), status::ok);
    ASSERT_EQ(call(u"append", kEither, {Variant::fromString(u"\u00E9")}), status::ok);
    EXPECT_EQ(getStr(), u"abcd\u00E9");
    EXPECT_EQ(getInt(u"Length", kEither), 5);
    EXPECT_EQ(getInt(u"NUMCHARS", kGet), 5);
    EXPECT_EQ(getInt(u"SizeUtf8", kGet), 6);

    Variant v;
    ASSERT_EQ(call(u"Version", kEither, {}, &v), status::ok);
    ASSERT_EQ(v.vt, vtype::bstr);
    EXPECT_EQ(v.bstrVal.view(), u"1.1.0");

    ASSERT_EQ(call(u"Clear", kMethod, {}), status::ok);
    EXPECT_EQ(getInt(u"Length", kMethod), 0);

    // Embedded zero units, a leading U+FEFF and lone surrogates survive put and get.
    const std::u16string odd(u"\xFEFF" u"a\0b\xD800z\xDC00", 7);
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(odd)}), status::ok);
    EXPECT_EQ(getStr(), odd);

    // A null string and an empty variant both put the empty text.
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromBstr(BStr())}), status::ok);
    EXPECT_EQ(getStr(), u"");
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(u"x")}), status::ok);
    ASSERT_EQ(call(u"Str", kPut, {Variant()}), status::ok);
    EXPECT_EQ(getStr(), u"");

    // By-reference arguments are read through.
    BStr target = BStr::fromUtf16(u"ref");
    Variant inner = Variant::fromString(u"var");
    ASSERT_EQ(call(u"Append", kMethod, {Variant::byReference(&target)}), status::ok);
    ASSERT_EQ(call(u"Append", kMethod, {Variant::byReference(&inner)}), status::ok);
    EXPECT_EQ(getStr(), u"refvar");
}

TEST_F(DispatchTest, WrongCountsTypesAndNames) {
    struct Case {
        const char16_t* name;
        uint16_t flags;
        std::vector<Variant> args;
        QxStatus want;
        uint32_t argErr;  // checked when not UINT32_MAX
    };
    std::vector<Case> cases;
    cases.push_back({u"Append", kMethod, {}, status::dispBadParamCount, UINT32_MAX});
    cases.push_back({u"Length", kMethod, {Variant::fromInt32(1)}, status::dispBadParamCount,
                     UINT32_MAX});
    cases.push_back({u"Append", kMethod, {Variant::fromInt32(1)}, status::dispTypeMismatch, 0});
    cases.push_back({u"Shorten", kMethod, {Variant::fromString(u"3")}, status::dispTypeMismatch, 0});
    cases.push_back({u"Shorten", kMethod, {Variant::fromDouble(2.5)}, status::dispTypeMismatch, 0});
    cases.push_back({u"Mid", kMethod, {Variant::fromInt32(0), Variant::fromString(u"x")},
                     status::dispTypeMismatch, 1});
    Variant huge;
    huge.vt = vtype::ui4;
    huge.ui4Val = 0x80000000u;
    cases.push_back({u"Shorten", kMethod, {huge}, status::dispOverflow, 0});
    cases.push_back({u"Shorten", kMethod, {Variant::fromDouble(3e10)}, status::dispOverflow, 0});
    Variant nullRef;
    nullRef.vt = vtype::byref | vtype::i4;
    nullRef.pi4Val = nullptr;
    cases.push_back({u"Shorten", kMethod, {nullRef}, status::dispTypeMismatch, 0});
    Variant nullVal;
    nullVal.vt = vtype::null;
    cases.push_back({u"Append", kMethod, {nullVal}, status::dispTypeMismatch, 0});
    // Kinds: a method is not a property put, a read-only property has no put.
    cases.push_back({u"Length", kPut, {Variant::fromInt32(1)}, status::dispMemberNotFound,
                     UINT32_MAX});
    cases.push_back({u"numChars", kPut, {Variant::fromInt32(1)}, status::dispMemberNotFound,
                     UINT32_MAX});
    cases.push_back({u"Str", kMethod, {}, status::dispMemberNotFound, UINT32_MAX});
    cases.push_back({u"NoSuchMember", kMethod, {}, status::dispUnknownName, UINT32_MAX});

    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        uint32_t argErr = UINT32_MAX;
        Variant r = Variant::fromInt32(77);
        EXPECT_EQ(call(c.name, c.flags, c.args, &r, &argErr), c.want);
        // A refused call leaves the host's result as it was.
        EXPECT_EQ(r.vt, vtype::i4);
        EXPECT_EQ(r.i4Val, 77);
        if (c.argErr != UINT32_MAX) {
            EXPECT_EQ(argErr, c.argErr);
        }
    }
    // The text was never touched by a refused call.
    EXPECT_EQ(getStr(), u"");

    Variant r;
    EXPECT_EQ(m_obj->invoke(999, kMethod, nullptr, 0, &r, nullptr), status::dispMemberNotFound);
    EXPECT_EQ(m_obj->invoke(9, kMethod, nullptr, 0, &r, nullptr), status::dispMemberNotFound);
    EXPECT_EQ(m_obj->invoke(2, kMethod, nullptr, 1, &r, nullptr), status::pointer);
    EXPECT_EQ(m_obj->invoke(20, 0, nullptr, 0, &r, nullptr), status::invalidArg);
    EXPECT_EQ(m_obj->invoke(20, 0x100, nullptr, 0, &r, nullptr), status::invalidArg);
    // Just outside the identifiers and flags that invoke finds directly, and a missing
    // argument array before a wrong count.
    EXPECT_EQ(m_obj->invoke(20, 0x10 | kMethod, nullptr, 0, &r, nullptr), status::invalidArg);
    EXPECT_EQ(m_obj->invoke(-1, kMethod, nullptr, 0, &r, nullptr), status::dispMemberNotFound);
    EXPECT_EQ(m_obj->invoke(65, kMethod, nullptr, 0, &r, nullptr), status::dispMemberNotFound);
    EXPECT_EQ(m_obj->invoke(20, kMethod, nullptr, 1, &r, nullptr), status::pointer);
    EXPECT_EQ(r.vt, vtype::empty);

    // A put by reference reaches the ordinary put, alone or beside the put bit.
    for (uint16_t flags : {invokeKind::propertyPutRef,
                           static_cast<uint16_t>(invokeKind::propertyPutRef | kPut)}) {
        const Variant text = Variant::fromString(u"by reference");
        EXPECT_EQ(m_obj->invoke(1, flags, &text, 1, nullptr, nullptr), status::ok) << flags;
        EXPECT_EQ(getStr(), u"by reference");
        ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(u"")}), status::ok);
    }
}

TEST_F(DispatchTest, IntegerArgumentsCoerce) {
    // Left(n) gives the first n units: the coerced count shows in the result's length.
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(u"abcdefgh")}), status::ok);
    int32_t refValue = 3;
    Variant i1;
    i1.vt = vtype::i1;
    i1.i1Val = 5;
    Variant i8;
    i8.vt = vtype::i8;
    i8.i8Val = 6;
    Variant ui4;
    ui4.vt = vtype::ui4;
    ui4.ui4Val = 1;
    struct Case {
        Variant arg;
        size_t length;
    };
    const Case cases[] = {
        {Variant::fromDouble(7.0), 7}, {i8, 6},  {i1, 5}, {Variant::fromInt16(4), 4},
        {Variant::byReference(&refValue), 3}, {Variant::fromUInt8(2), 2}, {ui4, 1},
        {Variant::fromBool(true), 0},  // -1
        {Variant(), 0},                // empty counts as 0
    };
    for (const Case& c : cases) {
        Variant r;
        ASSERT_EQ(call(u"Left", kMethod, {c.arg}, &r), status::ok) << c.arg.vt;
        ASSERT_EQ(r.vt, vtype::bstr);
        EXPECT_EQ(r.bstrVal.length(), c.length) << c.arg.vt;
    }
}

// A getter whose result cannot be allocated answers out of memory and leaves the host's result
// as it was (it used to answer success with an empty string, which a host took for the text).
TEST_F(DispatchTest, MemoryFailureLeavesTheResultAsItWas) {
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(u"some text")}), status::ok);
    setAllocFailHook([](uint32_t) { return true; });
    Variant r = Variant::fromInt32(7);
    QxStatus s = call(u"Str", kGet, {}, &r);
    setAllocFailHook(nullptr);
    EXPECT_EQ(s, status::outOfMemory);
    EXPECT_EQ(r.vt, vtype::i4);
    Variant text;
    ASSERT_EQ(call(u"Str", kGet, {}, &text), status::ok);
    EXPECT_EQ(text.bstrVal.length(), 9u);
}

// Every member of the date objects answers through the layer with a result of its type.
TEST(DispatchObjects, DateObjectsReachEveryMember) {
    for (const ClassInfo* c : {&classQxDateTime, &classDtObj}) {
        DispatchInterface* obj = createObject(*c);
        ASSERT_NE(obj, nullptr);
        for (uint32_t i = 0; i < c->iface->memberCount; ++i) {
            const MemberInfo& m = c->iface->members[i];
            std::vector<Variant> args;
            for (uint32_t p = 0; p < m.paramCount; ++p)
                args.push_back(m.params[p].type == ValueType::string ? Variant::fromString(u"1")
                                                                     : Variant::fromInt32(1));
            Variant r;
            QxStatus s = obj->invoke(m.dispId, static_cast<uint16_t>(m.kind), args.data(),
                                     m.paramCount, &r, nullptr);
            EXPECT_EQ(s, status::ok) << m.name;
            if (m.result.type != ValueType::none) {
                EXPECT_NE(r.vt, vtype::empty) << m.name;
            }
        }
        obj->release();
    }
}

// The index that invoke looks bindings up in reaches, for every identifier and every
// combination of kind bits (a put-by-reference bit beside them too), the binding a search of
// the plain list in the order method, property get, property put finds.
TEST(DispatchObjects, IndexAgreesWithSearchByKind) {
    for (const ClassInfo* c : allClasses) {
        SCOPED_TRACE(c->name);
        const BindingTable* t = bindingsOf(*c);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->index, nullptr);
        const BindingTable plain{t->bindings, t->count, nullptr};
        for (int32_t id = -1; id <= maxIndexedDispId + 1; ++id) {
            for (uint16_t flags = 1; flags < 16; ++flags) {
                const MemberBinding* want = nullptr;
                for (uint16_t kind : {invokeKind::method, invokeKind::propertyGet,
                                      invokeKind::propertyPut}) {
                    if (!(flags & kind) || want) continue;
                    want = plain.find(id, kind);
                }
                EXPECT_EQ(t->find(id, flags), want) << "id " << id << " flags " << flags;
            }
        }
    }
}

// What the host's result variant holds after a call: the member's result replaces whatever it
// held (a string included, which is freed), a member without a result leaves it empty, and a
// call that fails leaves it as it was.
TEST_F(DispatchTest, ResultVariantAfterTheCall) {
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(u"abc")}), status::ok);
    struct Case {
        const char16_t* name;
        uint16_t flags;
        std::vector<Variant> args;
        QxStatus want;
        uint16_t vt;  // the result's type afterwards
    };
    const Case cases[] = {
        {u"Length", kEither, {}, status::ok, vtype::i4},
        {u"Left", kMethod, {Variant::fromInt32(2)}, status::ok, vtype::bstr},
        {u"Append", kMethod, {Variant::fromString(u"d")}, status::ok, vtype::empty},
        {u"Str", kPut, {Variant::fromString(u"abc")}, status::ok, vtype::empty},
        {u"Shorten", kMethod, {Variant::fromString(u"x")}, status::dispTypeMismatch, vtype::bstr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        Variant r = Variant::fromString(u"old");
        EXPECT_EQ(call(c.name, c.flags, c.args, &r), c.want);
        EXPECT_EQ(r.vt, c.vt);
        if (c.want != status::ok) {
            EXPECT_EQ(r.bstrVal.view(), u"old");
        }
    }
    Variant r = Variant::fromString(u"old");
    ASSERT_EQ(call(u"Left", kMethod, {Variant::fromInt32(2)}, &r), status::ok);
    EXPECT_EQ(r.bstrVal.view(), u"ab");
    ASSERT_EQ(call(u"Length", kMethod, {}, &r), status::ok);
    EXPECT_EQ(r.i4Val, 3);
}

// A member that runs while another member of the same object is under way (here: called by
// the host from inside LoadXmlDoc, when the object consults its site) keeps its own copy of
// the text, so that the outer member that then runs out of memory still puts back the text it
// started from, a long one included.
TEST_F(DispatchTest, MemberCalledFromInsideAnotherKeepsTheOuterCopy) {
    struct ReenteringSite : HostSite {
        DispatchInterface* obj = nullptr;
        QxStatus inner = status::fail;
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        HostInterface* queryInterface(const Guid&) override {
            int32_t id = -1;
            obj->getIdOfName(u"ReplaceAll", &id);
            const Variant args[2] = {Variant::fromString(u"a"), Variant::fromString(u"b")};
            inner = obj->invoke(id, kMethod, args, 2, nullptr, nullptr);
            setAllocFailHook([](uint32_t) { return true; });  // the outer member fails from here
            return nullptr;
        }
    } site;
    site.obj = m_obj;
    const std::u16string text(5000, u'a');
    ASSERT_EQ(call(u"Str", kPut, {Variant::fromString(text)}), status::ok);
    ASSERT_EQ(m_obj->setSite(&site), status::ok);
    const QxStatus outer = call(u"LoadXmlDoc", kMethod, {Variant::fromString(u"<x/>")});
    setAllocFailHook(nullptr);
    m_obj->setSite(nullptr);
    EXPECT_EQ(site.inner, status::ok);
    EXPECT_EQ(outer, status::outOfMemory);
    EXPECT_EQ(getStr(), text);
}
