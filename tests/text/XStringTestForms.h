// Test helper: which forms of an XString are current, as a short code.
#pragma once

#include <string>

#include "text/XString.h"

// A = ANSI, U = UTF-8, W = wide UTF-16, V = wide UTF-32, in that order.
inline std::string forms(const quidlex::XString& x) {
    std::string f;
    if (x.isAnsiValid()) f += 'A';
    if (x.isUtf8Valid()) f += 'U';
    if (x.isWideValid()) f += x.isWideUtf16() ? 'W' : 'V';
    return f;
}
