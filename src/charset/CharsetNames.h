// The charset-name registry: names (case-insensitive, "_" equal to "-", surrounding white
// space ignored) resolved to code pages.
#pragma once

#include <cstdint>

namespace quidlex {

class StringBuffer;

class CharsetNames {
public:
    // Normalises the name in place (trims space, TAB, CR and LF at both ends, lower-cases it,
    // turns every "_" into "-") and returns its code page, or 0 for an unknown name. "ansi"
    // and every name shorter than three bytes give the process ANSI code page.
    static int charsetToCodePage(StringBuffer& name);
    static bool isKnownCharset(StringBuffer& name);

    // The table lookup alone: the code page of an already normalised name of length bytes,
    // or 0 when the table holds no such name. No ANSI rule applies here.
    static int lookupNormalised(const char* name, uint32_t length);

    // The names of the table in list order, for listings: nameCount() of them; nameAt gives
    // the normalised name and its code page (null past the end).
    static uint32_t nameCount();
    static const char* nameAt(uint32_t index, int& codePage);
    // Whether the name at index is one of the added names (the aliases other software uses,
    // beyond the original list).
    static bool isAddedName(uint32_t index);
};

}  // namespace quidlex
