/*
 * Inflects the noun at the end of a buffer in place. Each function takes one snapshot of the last
 * bytes, tests suffix rules in a fixed order, and lets the first match decide the edit. A false
 * result comes only from the edit step, so a word left alone counts as success.
 */
#include "text/WordForms.h"

#include "text/StringBuffer.h"

namespace quidlex {

namespace {

bool isOneOf(uint8_t c, const char* set) {
    for (; *set != 0; ++set)
        if (c == static_cast<uint8_t>(*set)) return true;
    return false;
}

// The last bytes of a text: c1 the last, c2 the one before, and so on; 0 before the start.
struct Tail {
    // Bytes before the start read as 0, which equals no letter or digit in the rules, so short
    // words need no separate bounds check.
    explicit Tail(const StringBuffer& sb) : n(sb.getSize()) {
        const char* s = sb.getString();
        c1 = n >= 1 ? static_cast<uint8_t>(s[n - 1]) : 0;
        c2 = n >= 2 ? static_cast<uint8_t>(s[n - 2]) : 0;
        c3 = n >= 3 ? static_cast<uint8_t>(s[n - 3]) : 0;
        c4 = n >= 4 ? static_cast<uint8_t>(s[n - 4]) : 0;
    }
    uint32_t n;
    uint8_t c1, c2, c3, c4;
};

// Drops `drop` bytes and appends `add`; the buffer stays as it was when the append fails.
bool replaceEnd(StringBuffer& sb, uint32_t drop, const char* add) {
    // Three bytes cover the longest endings, "ies" and "ves"; reserving before the cut means a
    // failure here leaves the word whole.
    if (!sb.reserveExtra(3)) return false;
    sb.shorten(drop);
    return sb.append(add);
}

}  // namespace

bool WordForms::pluralize(StringBuffer& sb) {
    const Tail t(sb);
    if (t.n == 0 || t.c1 == 's') return true;
    if (t.c1 == 'x' || t.c1 == 'z') return replaceEnd(sb, 0, "es");
    if (t.c1 == 'h' && t.n >= 2 && (t.c2 == 'c' || t.c2 == 's')) return replaceEnd(sb, 0, "es");
    // "city" becomes "cities", while "day" and a lone "y" fall through to the plain "s".
    if (t.c1 == 'y' && t.n >= 2 && !isOneOf(t.c2, "aeiou")) return replaceEnd(sb, 1, "ies");
    if (t.c1 == 'f') return replaceEnd(sb, 1, "ves");
    if (t.c1 == 'e' && t.n >= 2 && t.c2 == 'f') return replaceEnd(sb, 2, "ves");
    return replaceEnd(sb, 0, "s");
}

bool WordForms::unpluralize(StringBuffer& sb) {
    const Tail t(sb);
    if (t.n == 0 || t.c1 != 's') return true;
    if (t.n >= 2 && ((t.c2 >= '0' && t.c2 <= '9') || isOneOf(t.c2, "uioa"))) return true;
    // "wolves" becomes "wolf", but "olives" has i before the ending and becomes "olive".
    if (t.n >= 4 && t.c3 == 'v' && t.c2 == 'e') {
        if (t.n >= 5 && isOneOf(t.c4, "ioe")) return replaceEnd(sb, 1, "");
        return replaceEnd(sb, 3, "f");
    }
    if (t.n >= 4 && t.c2 == 's' && isOneOf(t.c3, "oeiau")) return true;
    if (t.n >= 4 && t.c3 == 'i' && t.c2 == 'e') return replaceEnd(sb, 3, "y");
    if (t.n >= 4 && t.c2 == 'e' && (t.c3 == 'h' || t.c3 == 'x')) return replaceEnd(sb, 2, "");
    // "sizes" gives "size", "waltzes" gives "waltz".
    if (t.n >= 4 && t.c3 == 'z' && t.c2 == 'e') return replaceEnd(sb, t.c4 == 'i' ? 1 : 2, "");
    if (t.n >= 4 && t.c3 == 'o' && t.c2 == 'e') return true;
    if (t.n >= 4 && t.c3 == 'a' && t.c2 == 'y' && sb.equalsNoCase("always")) return true;
    return replaceEnd(sb, 1, "");
}

}  // namespace quidlex
