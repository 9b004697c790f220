// The charset-name registry: names (case-insensitive, "_" equal to "-", surrounding white
// space ignored) resolved to code pages.
#pragma once

namespace quidlex {

class StringBuffer;

class CharsetNames {
public:
    // Normalises the name in place and returns its code page, or 0 for an unknown name.
    static int charsetToCodePage(StringBuffer& name);
    static bool isKnownCharset(StringBuffer& name);
};

}  // namespace quidlex
