// The handles of the C interface: a released handle stays refused after its slot went to
// another object, made-up values are refused, one object keeps one handle (the threaded cases
// are in HandleTableThreadTest.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qxstring/qxstring.h"
#include "support/HostObjects.h"

using quidlex::support::createStringObject;
using quidlex::support::dispIdOf;

TEST(HandleTable, ReleasedHandlesStayRefusedWhenTheirSlotIsReused) {
    qx_object* first = createStringObject();
    ASSERT_EQ(qx_release(first), QX_OK);
    // The next objects are likely to get the freed slot: the old handle names none of them.
    std::vector<qx_object*> later;
    for (int i = 0; i < 4; ++i) {
        later.push_back(createStringObject());
        EXPECT_NE(later.back(), first);
    }
    EXPECT_EQ(dispIdOf(first, "Length"), -1);
    EXPECT_EQ(qx_addref(first), QX_E_INVALIDARG);
    EXPECT_EQ(qx_release(first), QX_E_INVALIDARG);
    for (qx_object* o : later) {
        EXPECT_EQ(dispIdOf(o, "Length"), 20);
        EXPECT_EQ(qx_release(o), QX_OK);
    }
    EXPECT_EQ(DllCanUnloadNow(), QX_OK);
}

TEST(HandleTable, MadeUpHandlesAreRefused) {
    qx_object* live = createStringObject();
    const uintptr_t real = reinterpret_cast<uintptr_t>(live);
    const uintptr_t values[] = {1, 0x3FF, real ^ (uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1)),
                                real + 1, real & 0xFFFFF, ~uintptr_t{0}, ~uintptr_t{0} >> 1};
    for (uintptr_t v : values) {
        if (v == real) continue;
        qx_object* o = reinterpret_cast<qx_object*>(v);
        SCOPED_TRACE(v);
        EXPECT_EQ(dispIdOf(o, "Length"), -1);
        EXPECT_EQ(qx_invoke(o, 20, QX_INVOKE_METHOD, nullptr, 0, nullptr, nullptr),
                  QX_E_INVALIDARG);
        EXPECT_EQ(qx_addref(o), QX_E_INVALIDARG);
        EXPECT_EQ(qx_release(o), QX_E_INVALIDARG);
    }
    EXPECT_EQ(qx_release(live), QX_OK);
}

// An object handed out again (from a variant) keeps its handle, with one more host reference.
TEST(HandleTable, OneObjectOneHandle) {
    qx_object* o = createStringObject();
    qx_variant* v = qx_variant_new();
    ASSERT_EQ(qx_variant_set_object(v, o), QX_OK);
    qx_object* again = nullptr;
    ASSERT_EQ(qx_variant_get_object(v, &again), QX_OK);
    EXPECT_EQ(again, o);
    ASSERT_EQ(qx_release(again), QX_OK);
    EXPECT_EQ(dispIdOf(o, "Length"), 20);
    ASSERT_EQ(qx_release(o), QX_OK);
    EXPECT_EQ(dispIdOf(o, "Length"), -1);

    // Once the handle is gone, the object (still in the variant) gets a new one.
    qx_object* fresh = nullptr;
    ASSERT_EQ(qx_variant_get_object(v, &fresh), QX_OK);
    EXPECT_NE(fresh, o);
    EXPECT_EQ(dispIdOf(fresh, "Length"), 20);
    EXPECT_EQ(qx_release(fresh), QX_OK);
    qx_variant_free(v);
    EXPECT_EQ(DllCanUnloadNow(), QX_OK);
}
