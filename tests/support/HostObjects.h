// Small helpers for tests that use the library as a host does, through the C interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "qxstring/qxstring.h"

namespace quidlex::support {

// A new String object (one host reference), or null after a failed expectation.
inline qx_object* createStringObject() {
    qx_object* o = nullptr;
    EXPECT_EQ(qx_create("QxString.QxString", &o), QX_OK);
    return o;
}

// The dispatch identifier of a member, or -1 when the lookup fails (a handle not live, say).
inline int32_t dispIdOf(qx_object* o, const char* name) {
    int32_t id = -1;
    return qx_get_dispid(o, name, &id) == QX_OK ? id : -1;
}

}  // namespace quidlex::support
