/*
 * Encodes and decodes HTML character references and removes tags in text buffers. The entity
 * tables are turned at compile time into sorted lookup arrays, which the reference parsers search.
 * Each operation scans its input only up to the first NUL and builds the result in a separate
 * DataBuffer, so the source text stays readable through raw pointers during the scan. The in-place
 * operations then hand that block to the StringBuffer as their last step, and return early when
 * there is nothing to change.
 */
#include "text/HtmlText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/BaseUtil.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/Utf16.h"
#include "text/Utf8.h"

namespace quidlex {

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf16Le = 1200;

struct Entity {
    // The full written form with its ampersand and semicolon; nameOf and the decimal parser below
    // rely on both being there.
    const char* text;
    uint8_t code;  // Windows-1252
};

// The named-entity table: Latin-1 names give their ISO 8859-1 characters, the typographic
// names and the decimal forms beside them their Windows-1252 characters, the spacing and
// direction-format names (and their decimal forms) a plain space.
constexpr Entity kTable[HtmlText::kNamedTableSize] = {
    {"&iexcl;", 0xA1}, {"&curren;", 0xA4}, {"&cent;", 0xA2}, {"&pound;", 0xA3},
    {"&yen;", 0xA5}, {"&brvbar;", 0xA6}, {"&sect;", 0xA7}, {"&uml;", 0xA8},
    {"&copy;", 0xA9}, {"&ordf;", 0xAA}, {"&laquo;", 0xAB}, {"&not;", 0xAC},
    {"&shy;", 0xAD}, {"&reg;", 0xAE}, {"&trade;", 0x99}, {"&#8482;", 0x99},
    {"&macr;", 0xAF}, {"&deg;", 0xB0}, {"&plusmn;", 0xB1}, {"&sup2;", 0xB2},
    {"&sup3;", 0xB3}, {"&acute;", 0xB4}, {"&micro;", 0xB5}, {"&para;", 0xB6},
    {"&middot;", 0xB7}, {"&cedil;", 0xB8}, {"&sup1;", 0xB9}, {"&ordm;", 0xBA},
    {"&raquo;", 0xBB}, {"&frac14;", 0xBC}, {"&frac12;", 0xBD}, {"&frac34;", 0xBE},
    {"&iquest;", 0xBF}, {"&times;", 0xD7}, {"&divide;", 0xF7}, {"&Agrave;", 0xC0},
    {"&Aacute;", 0xC1}, {"&Acirc;", 0xC2}, {"&Atilde;", 0xC3}, {"&Auml;", 0xC4},
    {"&Aring;", 0xC5}, {"&AElig;", 0xC6}, {"&Ccedil;", 0xC7}, {"&Egrave;", 0xC8},
    {"&Eacute;", 0xC9}, {"&Ecirc;", 0xCA}, {"&Euml;", 0xCB}, {"&Igrave;", 0xCC},
    {"&Iacute;", 0xCD}, {"&Icirc;", 0xCE}, {"&Iuml;", 0xCF}, {"&ETH;", 0xD0},
    {"&Ntilde;", 0xD1}, {"&Ograve;", 0xD2}, {"&Oacute;", 0xD3}, {"&Ocirc;", 0xD4},
    {"&Otilde;", 0xD5}, {"&Ouml;", 0xD6}, {"&Oslash;", 0xD8}, {"&Ugrave;", 0xD9},
    {"&Uacute;", 0xDA}, {"&Ucirc;", 0xDB}, {"&Uuml;", 0xDC}, {"&Yacute;", 0xDD},
    {"&THORN;", 0xDE}, {"&szlig;", 0xDF}, {"&agrave;", 0xE0}, {"&aacute;", 0xE1},
    {"&acirc;", 0xE2}, {"&atilde;", 0xE3}, {"&auml;", 0xE4}, {"&aring;", 0xE5},
    {"&aelig;", 0xE6}, {"&ccedil;", 0xE7}, {"&egrave;", 0xE8}, {"&bull;", 0x95},
    {"&eacute;", 0xE9}, {"&ecirc;", 0xEA}, {"&euml;", 0xEB}, {"&igrave;", 0xEC},
    {"&iacute;", 0xED}, {"&icirc;", 0xEE}, {"&iuml;", 0xEF}, {"&eth;", 0xF0},
    {"&ntilde;", 0xF1}, {"&ograve;", 0xF2}, {"&oacute;", 0xF3}, {"&ocirc;", 0xF4},
    {"&otilde;", 0xF5}, {"&ouml;", 0xF6}, {"&oslash;", 0xF8}, {"&ugrave;", 0xF9},
    {"&uacute;", 0xFA}, {"&ucirc;", 0xFB}, {"&uuml;", 0xFC}, {"&yacute;", 0xFD},
    {"&thorn;", 0xFE}, {"&yuml;", 0xFF}, {"&OElig;", 0x8C}, {"&#338;", 0x8C},
    {"&oelig;", 0x9C}, {"&#339;", 0x9C}, {"&Scaron;", 0x8A}, {"&#352;", 0x8A},
    {"&scaron;", 0x9A}, {"&#353;", 0x9A}, {"&Yuml;", 0x9F}, {"&#376;", 0x9F},
    {"&circ;", 0x88}, {"&#710;", 0x88}, {"&tilde;", 0x98}, {"&#732;", 0x98},
    {"&ensp;", 0x20}, {"&#8194;", 0x20}, {"&emsp;", 0x20}, {"&#8195;", 0x20},
    {"&thinsp;", 0x20}, {"&#8201;", 0x20}, {"&zwnj;", 0x20}, {"&#8204;", 0x20},
    {"&zwj;", 0x20}, {"&#8205;", 0x20}, {"&lrm;", 0x20}, {"&#8206;", 0x20},
    {"&rlm;", 0x20}, {"&#8207;", 0x20}, {"&ndash;", 0x96}, {"&#8211;", 0x96},
    {"&mdash;", 0x97}, {"&#8212;", 0x97}, {"&lsquo;", 0x91}, {"&#8216;", 0x91},
    {"&rsquo;", 0x92}, {"&#8217;", 0x92}, {"&sbquo;", 0x82}, {"&#8218;", 0x82},
    {"&ldquo;", 0x93}, {"&#8220;", 0x93}, {"&rdquo;", 0x94}, {"&#8221;", 0x94},
    {"&bdquo;", 0x84}, {"&#8222;", 0x84}, {"&dagger;", 0x86}, {"&#8224;", 0x86},
    {"&Dagger;", 0x87}, {"&#8225;", 0x87}, {"&hellip;", 0x85}, {"&#8230;", 0x85},
    {"&permil;", 0x89}, {"&#8240;", 0x89}, {"&lsaquo;", 0x8B}, {"&#8249;", 0x8B},
    {"&rsaquo;", 0x9B}, {"&#8250;", 0x9B}, {"&euro;", 0x80}, {"&#8364;", 0x80},
    {"&#x20AC;", 0x80},
};

// These are found by name like the table's entries but cannot be reached through the index-based
// accessors. A non-breaking space deliberately decodes to a plain space, 0x20.
constexpr Entity kBasic[] = {
    {"&quot;", 0x22}, {"&apos;", 0x27}, {"&amp;", 0x26}, {"&lt;", 0x3C}, {"&gt;", 0x3E}, {"&nbsp;", 0x20},
};

constexpr bool isNamed(const char* text) { return text[1] != '#'; }

// The array of names needs its size as a constant before it is filled, so the entries are counted
// first, with the same test as the filling loop.
constexpr size_t namedCount() {
    size_t n = std::size(kBasic);
    for (const Entity& e : kTable) n += isNamed(e.text) ? 1 : 0;
    return n;
}

struct Name {
    std::string_view name;  // without "&" and ";"
    uint8_t code;
};

// Cuts the first and last character: a text of 5 characters such as "&amp;" gives the 3 from
// position 1, "amp".
constexpr std::string_view nameOf(const char* text) {
    std::string_view t(text);
    return t.substr(1, t.size() - 2);
}

// Every name, sorted for binary search.
constexpr auto kNames = [] {
    std::array<Name, namedCount()> names{};
    size_t n = 0;
    for (const Entity& e : kBasic) names[n++] = {nameOf(e.text), e.code};
    for (const Entity& e : kTable)
        if (isNamed(e.text)) names[n++] = {nameOf(e.text), e.code};
    // The order is bytewise and case-sensitive, so "Dagger" and "dagger" are separate names. The
    // binary search in parseNamed must compare in the same way.
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.name < b.name; });
    return names;
}();

// Bounds the scan in parseNamed, so a long run of letters after an ampersand is not read to its
// end.
constexpr size_t kMaxNameLength = [] {
    size_t m = 0;
    for (const Name& n : kNames) m = std::max(m, n.name.size());
    return m;
}();

// Sorting puts equal names side by side, so comparing neighbours finds any duplicate, which would
// otherwise make the search result ambiguous.
static_assert(std::adjacent_find(kNames.begin(), kNames.end(),
                                 [](const Name& a, const Name& b) { return a.name == b.name; }) == kNames.end(),
              "entity names are unique");

struct DecimalForm {
    uint32_t value;
    uint8_t code;
};

// Must skip the same entries as the loop that fills kDecimals, or the array would be overrun or
// keep empty forms at its front after sorting.
constexpr size_t decimalCount() {
    size_t n = 0;
    for (const Entity& e : kTable) n += (!isNamed(e.text) && e.text[2] != 'x') ? 1 : 0;
    return n;
}

// The decimal forms of the table ("&#8482;" and so on) by value, sorted.
constexpr auto kDecimals = [] {
    std::array<DecimalForm, decimalCount()> forms{};
    size_t n = 0;
    for (const Entity& e : kTable) {
        if (isNamed(e.text) || e.text[2] == 'x') continue;
        uint32_t v = 0;
        // Starts behind "&#" and builds the value digit by digit: "&#8482;" runs through 8, 84,
        // 848 and 8482.
        for (const char* p = e.text + 2; *p != ';'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
        forms[n++] = {v, e.code};
    }
    std::sort(forms.begin(), forms.end(), [](const DecimalForm& a, const DecimalForm& b) { return a.value < b.value; });
    return forms;
}();

// Five digits reach at most 99999 in decimal or 0xFFFFF in hexadecimal, so a value neither
// overflows 32 bits nor passes the Unicode limit 0x10FFFF.
constexpr uint32_t kMaxDigits = 5;

int digitValue(uint8_t c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Numeric {
    uint32_t length = 0;  // bytes of the reference; 0: not a reference
    uint32_t value = 0;
    bool hex = false;
};

// A numeric reference at p ("&#" already seen) before end.
Numeric parseNumeric(const uint8_t* p, const uint8_t* end) {
    Numeric r;
    const uint8_t* q = p + 2;
    r.hex = q < end && (*q == 'x' || *q == 'X');
    if (r.hex) ++q;
    const uint8_t* digits = q;
    uint32_t v = 0;
    const uint32_t base = r.hex ? 16 : 10;
    // Accepts one digit more than allowed, so that an overlong number shows as n = 6 and is
    // rejected whole instead of being cut: "&#123456;" stays text.
    while (q < end && static_cast<uint32_t>(q - digits) <= kMaxDigits) {
        int d = digitValue(*q, r.hex);
        if (d < 0) break;
        v = v * base + static_cast<uint32_t>(d);
        ++q;
    }
    const size_t n = static_cast<size_t>(q - digits);
    if (n == 0 || n > kMaxDigits) return {};
    // The semicolon is optional for numeric references: "&#65 " is a reference of length 4, and
    // the space remains text.
    if (q < end && *q == ';') ++q;
    r.length = static_cast<uint32_t>(q - p);
    r.value = v;
    return r;
}

bool isNumericStart(const uint8_t* p, const uint8_t* end) { return p + 1 < end && p[1] == '#'; }

// A named reference at p ("&" seen): its length, 0 when the name is unknown or unterminated.
uint32_t parseNamed(const uint8_t* p, const uint8_t* end, uint8_t& code) {
    const uint8_t* name = p + 1;
    const uint8_t* q = name;
    while (q < end && static_cast<size_t>(q - name) <= kMaxNameLength && isAsciiAlnum(*q)) ++q;
    const size_t n = static_cast<size_t>(q - name);
    // Unlike a number, a name needs its semicolon, so "&copy" without one stays as written. The
    // scan may stop one character past the longest name, which is how longer words are recognised
    // and refused.
    if (n == 0 || n > kMaxNameLength || q >= end || *q != ';') return 0;
    const std::string_view key(reinterpret_cast<const char*>(name), n);
    // The markup entities are by far the most frequent.
    if (key == "amp" || key == "lt" || key == "gt" || key == "quot") {
        // The four names begin with different letters, so the first one selects the character. The
        // length returned adds 2 for the ampersand and the semicolon.
        code = key[0] == 'a' ? '&' : key[0] == 'l' ? '<' : key[0] == 'g' ? '>' : '"';
        return static_cast<uint32_t>(n + 2);
    }
    const Name* hit = std::lower_bound(kNames.begin(), kNames.end(), key,
                                       [](const Name& a, std::string_view k) { return a.name < k; });
    if (hit == kNames.end() || hit->name != key) return 0;
    code = hit->code;
    return static_cast<uint32_t>(n + 2);
}

// The character of a numeric reference's value (not 0): 1-255 by Windows-1252, a decimal
// form of the table by its table entry, anything else as itself.
uint32_t characterOf(uint32_t value, bool useDecimalForms) {
    // Values 128 to 159 are thus read as Windows-1252 rather than as control codes: 150 (0x96)
    // becomes the en dash U+2013.
    if (value <= 0xFF) return cp1252ToUnicode(static_cast<uint8_t>(value));
    // This matters for the spacing entries: 8195 maps to 0x20 and becomes a plain space, whereas
    // 8482 maps to 0x99 and comes back as U+2122, its own value.
    if (useDecimalForms) {
        const DecimalForm* f = std::lower_bound(kDecimals.begin(), kDecimals.end(), value,
                                                [](const DecimalForm& a, uint32_t v) { return a.value < v; });
        if (f != kDecimals.end() && f->value == value) return cp1252ToUnicode(f->code);
    }
    return value;
}

// A decoded numeric reference at p, a high surrogate joined with a low one that follows it
// directly. length 0: not a reference.
struct Decoded {
    uint32_t length = 0;
    uint32_t character = 0;  // 0: the reference gives nothing
};

Decoded decodeNumeric(const uint8_t* p, const uint8_t* end, bool useDecimalForms) {
    Numeric r = parseNumeric(p, end);
    if (r.length == 0) return {};
    // Value 0 keeps its length but gives no character, so callers remove the reference and write
    // nothing. Hexadecimal references skip the decimal table: "&#x2003;" stays U+2003 although
    // "&#8195;", the same number, becomes a space.
    Decoded d{r.length, r.value == 0 ? 0 : characterOf(r.value, useDecimalForms && !r.hex)};
    // Characters above U+FFFF may be written as two references. "&#55357;&#56832;" holds 0xD83D
    // and 0xDE00, which join to U+1F600 with a length of 8 + 8 = 16. Without a low surrogate
    // directly behind it, the high one is returned alone and the next reference is left for the
    // caller.
    if (utf16::isHighSurrogate(d.character)) {
        const uint8_t* next = p + r.length;
        if (next < end && *next == '&' && isNumericStart(next, end)) {
            Numeric low = parseNumeric(next, end);
            if (low.length != 0 && utf16::isLowSurrogate(low.value)) {
                d.character = utf16::combine(d.character, low.value);
                d.length += low.length;
            }
        }
    }
    return d;
}

bool appendUtf16LeUnit(DataBuffer& out, uint32_t unit) {
    uint8_t b[2];
    storeLe16(b, unit);
    return out.append(b, 2);
}

// Characters from 0x10000 up do not fit one unit and are written as a surrogate pair, high half
// first.
bool appendUtf16LeCharacter(DataBuffer& out, uint32_t c) {
    if (c < 0x10000) return appendUtf16LeUnit(out, c);
    return appendUtf16LeUnit(out, utf16::highOf(c)) && appendUtf16LeUnit(out, utf16::lowOf(c));
}

// Bytes an entity adds over the character it stands for: & < > and the double quote.
constexpr auto kEncodedExtra = [] {
    // Zero for all other bytes, which entityEncodeSimple also uses as the sign that a byte is
    // copied unchanged.
    std::array<uint8_t, 256> extra{};
    extra['&'] = 4;
    extra['<'] = 3;
    extra['>'] = 3;
    extra['"'] = 5;
    return extra;
}();

const uint8_t* bytesOf(const StringBuffer& sb) { return reinterpret_cast<const uint8_t*>(sb.getString()); }

// The length up to the first NUL, or the whole size without one. The in-place operations change
// only this part and carry the bytes behind it over as they are.
uint32_t visibleLength(const StringBuffer& sb) {
    const void* nul = std::memchr(sb.getString(), 0, sb.getSize());
    return nul == nullptr ? sb.getSize() : static_cast<uint32_t>(static_cast<const char*>(nul) - sb.getString());
}

// An empty range gives null, so callers may continue a search right at the end.
const uint8_t* findByte(const uint8_t* p, const uint8_t* end, uint8_t c) {
    return static_cast<const uint8_t*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// An output block for a result of at most `reserve` bytes plus its NUL.
bool startResult(DataBuffer& out, uint64_t reserve) {
    // The strict comparison leaves room for the added 1, which would wrap to 0 at the 32-bit
    // maximum.
    return reserve < UINT32_MAX && out.ensureCapacity(static_cast<uint32_t>(reserve) + 1);
}

// The finished result (a NUL appended) becomes the buffer's contents.
bool finishResult(StringBuffer& sb, DataBuffer& out) {
    // The NUL fits the block that startResult reserved, provided the length was set with setSize
    // first. After the hand-over the caller must no longer use its pointers into the old text.
    if (!out.appendByte(0)) return false;
    return sb.takeData(out);
}

bool appendSpan(DataBuffer& out, const uint8_t* from, const uint8_t* to) {
    return from == to || out.append(from, static_cast<uint32_t>(to - from));
}

}  // namespace

// Covers kTable only; an index past its end gives an empty string here and code 0 in
// namedEntityCode.
const char* HtmlText::namedEntityText(uint32_t i) { return i < kNamedTableSize ? kTable[i].text : ""; }

uint8_t HtmlText::namedEntityCode(uint32_t i) { return i < kNamedTableSize ? kTable[i].code : 0; }

// Works in two passes: the first adds up the exact growth, the second writes. "a<b" has 3 bytes
// and grows by 3, giving the 6 bytes of "a&lt;b". Existing references are not recognised, so
// encoding twice turns "&amp;" into "&amp;amp;".
bool HtmlText::entityEncodeSimple(StringBuffer& sb) {
    const uint8_t* s = bytesOf(sb);
    const uint32_t visible = visibleLength(sb);
    // The sum is 64-bit because the growth can be up to five times a 32-bit size; startResult then
    // refuses a total that is too large.
    uint64_t extra = 0;
    for (uint32_t i = 0; i < visible; ++i) extra += kEncodedExtra[s[i]];
    if (extra == 0) return true;
    const uint64_t total = sb.getSize() + extra;
    DataBuffer out;
    if (!startResult(out, total)) return false;
    // The result's size is known, so it is written straight into the reserved block.
    uint8_t* o = out.getData();
    for (uint32_t i = 0; i < visible; ++i) {
        const uint8_t c = s[i];
        if (kEncodedExtra[c] == 0) {
            *o++ = c;
            continue;
        }
        const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;";
        // The entity's length is its growth plus the one byte it replaces: 5 + 1 = 6 for the
        // double quote. No NUL is copied.
        const size_t n = kEncodedExtra[c] + 1u;
        std::memcpy(o, entity, n);
        o += n;
    }
    std::memcpy(o, s + visible, sb.getSize() - visible);
    // The bytes were written past the buffer's recorded length, so the length is set before
    // finishResult appends the NUL behind it.
    out.setSize(static_cast<uint32_t>(total));
    return finishResult(sb, out);
}

// Copies the text between references in runs and writes each decoded character as UTF-8; run marks
// the first input byte not yet copied. Output is not scanned again, so "&amp;lt;" becomes "&lt;"
// and not "<".
bool HtmlText::entityDecode(StringBuffer& sb) {
    const uint8_t* s = bytesOf(sb);
    const uint8_t* end = s + visibleLength(sb);
    const uint8_t* p = findByte(s, end, '&');
    if (p == nullptr) return true;
    DataBuffer out;
    if (!startResult(out, sb.getSize())) return false;
    // No reference decodes to more bytes than it is written with (the shortest ones, "&lt;"
    // or "&#1", give one byte; four-byte characters need at least "&#65536"), so the result
    // fits the input's size and is written straight into the reserved block; o never passes
    // the read position's offset.
    uint8_t* const begin = out.getData();
    uint8_t* o = begin;
    const uint8_t* run = s;
    while (p != nullptr) {
        Decoded d;
        if (isNumericStart(p, end)) {
            d = decodeNumeric(p, end, true);
        } else {
            uint8_t code = 0;
            d.length = parseNamed(p, end, code);
            d.character = cp1252ToUnicode(code);
        }
        if (d.length == 0) {
            // An unknown reference stays in the pending run. The search resumes one byte later,
            // not behind the whole word, so the second ampersand in "&&lt;" is still found.
            p = findByte(p + 1, end, '&');
            continue;
        }
        std::memcpy(o, run, static_cast<size_t>(p - run));
        o += p - run;
        if (d.character != 0) o += utf8::encode(d.character, o);
        run = p + d.length;
        if (o - begin > run - s) std::abort();  // cannot happen: see above
        p = findByte(run, end, '&');
    }
    // Measured to the buffer's full size rather than to end, so the first NUL and what follows it
    // are kept.
    const size_t tail = static_cast<size_t>(s + sb.getSize() - run);
    std::memcpy(o, run, tail);
    out.setSize(static_cast<uint32_t>(o + tail - begin));
    return finishResult(sb, out);
}

// Decodes only numeric references; named ones pass through as text. Plain text is converted from
// UTF-8, decoded characters from UTF-16LE, and both go into result in input order. Input from the
// first NUL on is not converted.
bool HtmlText::decodeEntitiesToCharset(const StringBuffer& in, DataBuffer& out, int codePage, LogBase& log) {
    // The conversion results are ignored below, so a change in this count is what reveals that
    // memory ran out during one of them.
    const uint64_t failuresBefore = allocFailureCount();
    const uint8_t* s = bytesOf(in);
    const uint8_t* end = s + visibleLength(in);
    DataBuffer result;
    DataBuffer units;  // pending decoded characters, UTF-16LE
    EncodingConvert conv;
    bool ok = true;
    auto flushUnits = [&] {
        if (units.getSize() == 0) return;
        // Characters the code page lacks are dropped, as the member documents; memory
        // running out shows in the allocation count checked at the end.
        (void)conv.EncConvert(kCpUtf16Le, codePage, units.getData(), units.getSize(), result, log);
        units.clear();
    };
    auto writeText = [&](const uint8_t* from, const uint8_t* to) {
        // Returning before the flush lets adjacent references gather: "&#65;&#66;" is converted in
        // one call with two units. Otherwise the pending characters must go out first, or they
        // would land behind the text that follows them.
        if (from == to) return;
        flushUnits();
        // For a UTF-8 target the bytes are copied as they stand, without a conversion.
        if (codePage == kCpUtf8) ok = ok && appendSpan(result, from, to);
        else (void)conv.EncConvert(kCpUtf8, codePage, from, static_cast<uint32_t>(to - from), result, log);
    };
    const uint8_t* run = s;
    for (const uint8_t* p = findByte(s, end, '&'); p != nullptr && ok;) {
        Decoded d = isNumericStart(p, end) ? decodeNumeric(p, end, false) : Decoded{};
        if (d.length == 0) {
            p = findByte(p + 1, end, '&');
            continue;
        }
        writeText(run, p);
        if (d.character != 0) ok = ok && appendUtf16LeCharacter(units, d.character);
        run = p + d.length;
        p = findByte(run, end, '&');
    }
    writeText(run, end);
    // Needed when the input ends with a reference: the final writeText then has an empty range and
    // returns without flushing.
    flushUnits();
    if (!ok || allocFailureCount() != failuresBefore) return false;
    // The caller's buffer is replaced only here, so a failure leaves its earlier contents in
    // place.
    out.takeDb(result);
    return true;
}

// Drops everything from a "<" to the next ">" outside quotes and puts nothing in its place, so
// "a<br>b" becomes "ab". Entities are not decoded.
bool HtmlText::stripHtml(StringBuffer& sb) {
    const uint8_t* s = bytesOf(sb);
    const uint8_t* end = s + visibleLength(sb);
    const uint8_t* lt = findByte(s, end, '<');
    if (lt == nullptr) return true;
    DataBuffer out;
    if (!startResult(out, sb.getSize())) return false;
    // The result is a part of the input, so it fits the reserved block.
    uint8_t* const begin = out.getData();
    uint8_t* o = begin;
    const uint8_t* p = s;
    while (lt != nullptr) {
        std::memcpy(o, p, static_cast<size_t>(lt - p));
        o += lt - p;
        bool inDouble = false, inSingle = false, escaped = false;
        const uint8_t* q = lt + 1;
        for (; q < end; ++q) {
            const uint8_t c = *q;
            // Tested first, so that a character after a backslash has no effect and an escaped
            // quote does not end the quoted value. The quote states come before the test for ">",
            // so in a<b title="x>y">c the inner ">" is skipped and "ac" remains.
            if (escaped) {
                escaped = false;
            } else if (c == '<') {
                // Already inside a tag.
            } else if (inDouble) {
                if (c == '"') inDouble = false;
                else if (c == '\\') escaped = true;
            } else if (inSingle) {
                if (c == '\'') inSingle = false;
                else if (c == '\\') escaped = true;
            } else if (c == '"') {
                inDouble = true;
            } else if (c == '\'') {
                inSingle = true;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '>') {
                break;
            }
        }
        // A tag that is never closed swallows the rest of the visible text; p then stands at its
        // end, and the tail copy below still keeps the bytes from the NUL on.
        p = q < end ? q + 1 : end;
        lt = findByte(p, end, '<');
    }
    const size_t tail = static_cast<size_t>(s + sb.getSize() - p);
    std::memcpy(o, p, tail);
    out.setSize(static_cast<uint32_t>(o + tail - begin));
    return finishResult(sb, out);
}

}  // namespace quidlex
