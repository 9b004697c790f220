// Compares our code-page converters with ICU's and with glibc iconv's, code page by code page.
//
// Decode: every single byte and, for the double-byte code pages, every byte pair (for GB18030
// also every four-byte code), converted to UTF-16 alone. A pair counts only when it decodes to
// one character. Encode: every unit U+0000-U+FFFF but the surrogates (for GB18030 every scalar
// value up to U+10FFFF), converted alone. A sequence or unit is in the total of a
// comparison when either side maps it; it agrees when both map it to the same result.
//
// Each difference gets a kind:
//   ours-only / peer-only   one side maps, the other does not (for encode split further into
//                           "peer-best-fit" when the peer's bytes do not decode back to the unit)
//   remapped                both map, to different results
//   ... and "PUA" when a unit involved is in U+E000-U+F8FF, "control" when a remapped byte and
//   both units (or a remapped unit and both bytes) are C0 controls or DEL.
// Kinds are prefixed "d:" (decode) or "e:" (encode).
//
// ISO-2022-JP (50220) and ISO-2022-KR (50225): decode every byte 01-7F but ESC, SO and SI, and
// every pair of 21-7E bytes in the double-byte set (1B 24 42 ... 1B 28 42; 1B 24 29 43 0E ...
// 0F); encode every unit as above. A peer's final SI is not compared: ours leaves a Korean run
// open at the end of the text.
//
// Usage: qx_crosscheck [--details N] [code page ...]   (default: all supported, 8 details each)
//        qx_crosscheck --names ORIGINAL_LIST WHATWG_LABELS ADDED_OUT LEFT_OUT   (see below)
// The last lines are a markdown table: code page, agree/total against ICU, against iconv, kinds.
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// Names to try, in order; the first that opens is used.
struct Names {
    int codePage;
    std::vector<const char*> icu;
    std::vector<const char*> iconv;
};

const std::vector<Names>& nameTable() {
    static const std::vector<Names> t = {
        {37, {"ibm-37"}, {"IBM037"}},
        {437, {"ibm-437"}, {"IBM437"}},
        {500, {"ibm-500"}, {"IBM500"}},
        {708, {"ibm-1089"}, {"ASMO-708"}},
        {720, {"ibm-720", "windows-720"}, {}},
        {737, {"ibm-737"}, {"CP737"}},
        {775, {"ibm-775"}, {"CP775"}},
        {850, {"ibm-850"}, {"IBM850"}},
        {852, {"ibm-852"}, {"IBM852"}},
        {855, {"ibm-855"}, {"IBM855"}},
        {857, {"ibm-857"}, {"IBM857"}},
        {50220, {"ISO-2022-JP"}, {"ISO-2022-JP"}},
        {50225, {"ISO-2022-KR"}, {"ISO-2022-KR"}},
        {858, {"ibm-858"}, {"IBM858"}},
        {860, {"ibm-860"}, {"IBM860"}},
        {861, {"ibm-861"}, {"IBM861"}},
        {862, {"ibm-862"}, {"IBM862"}},
        {863, {"ibm-863"}, {"IBM863"}},
        {864, {"ibm-864"}, {"IBM864"}},
        {865, {"ibm-865"}, {"IBM865"}},
        {866, {"ibm-866"}, {"IBM866"}},
        {869, {"ibm-869"}, {"IBM869"}},
        {870, {"ibm-870"}, {"IBM870"}},
        {874, {"windows-874"}, {"CP874"}},
        {875, {"ibm-875"}, {"IBM875"}},
        {1026, {"ibm-1026"}, {"IBM1026"}},
        {1047, {"ibm-1047"}, {"IBM1047"}},
        {1140, {"ibm-1140"}, {"IBM1140"}},
        {1141, {"ibm-1141"}, {"IBM1141"}},
        {1142, {"ibm-1142"}, {"IBM1142"}},
        {1143, {"ibm-1143"}, {"IBM1143"}},
        {1144, {"ibm-1144"}, {"IBM1144"}},
        {1145, {"ibm-1145"}, {"IBM1145"}},
        {1146, {"ibm-1146"}, {"IBM1146"}},
        {1147, {"ibm-1147"}, {"IBM1147"}},
        {1148, {"ibm-1148"}, {"IBM1148"}},
        {1149, {"ibm-1149"}, {"IBM1149"}},
        {1250, {"windows-1250"}, {"CP1250"}},
        {1251, {"windows-1251"}, {"CP1251"}},
        {1252, {"windows-1252"}, {"CP1252"}},
        {1253, {"windows-1253"}, {"CP1253"}},
        {1254, {"windows-1254"}, {"CP1254"}},
        {1255, {"windows-1255"}, {"CP1255"}},
        {1256, {"windows-1256"}, {"CP1256"}},
        {1257, {"windows-1257"}, {"CP1257"}},
        {1258, {"windows-1258"}, {"CP1258"}},
        {10000, {"macos-0_2-10.2"}, {"MACINTOSH"}},
        {10004, {"x-mac-arabic"}, {}},
        {10005, {"x-mac-hebrew"}, {}},
        {10006, {"macos-6_2-10.4"}, {}},
        {10007, {"macos-7_3-10.2"}, {"MAC-CYRILLIC"}},
        {10010, {"x-mac-romanian"}, {}},
        {10017, {"x-mac-ukrainian"}, {"MAC-UK"}},
        {10021, {"x-mac-thai"}, {}},
        {10029, {"macos-29-10.2"}, {"MAC-CENTRALEUROPE"}},
        {10079, {"x-mac-icelandic"}, {"MAC-IS"}},
        {10081, {"macos-35-10.2"}, {}},
        {10082, {"x-mac-croatian"}, {}},
        {20105, {}, {"ISO646-IRV:1983", "ISO-IR-2"}},
        {20106, {}, {"ISO646-DE"}},
        {20107, {}, {"ISO646-SE"}},
        {20108, {}, {"ISO646-NO"}},
        {20127, {"US-ASCII"}, {"ASCII"}},
        {20261, {}, {"T.61-8BIT"}},
        {20269, {}, {"ISO_6937"}},
        {20273, {"ibm-273"}, {"IBM273"}},
        {20277, {"ibm-277"}, {"IBM277"}},
        {20278, {"ibm-278"}, {"IBM278"}},
        {20280, {"ibm-280"}, {"IBM280"}},
        {20284, {"ibm-284"}, {"IBM284"}},
        {20285, {"ibm-285"}, {"IBM285"}},
        {20290, {"ibm-290"}, {"IBM290"}},
        {20297, {"ibm-297"}, {"IBM297"}},
        {20420, {"ibm-420"}, {"IBM420"}},
        {20423, {"ibm-423"}, {"IBM423"}},
        {20424, {"ibm-424"}, {"IBM424"}},
        {20838, {"ibm-838"}, {}},
        {20866, {"KOI8-R"}, {"KOI8-R"}},
        {20871, {"ibm-871"}, {"IBM871"}},
        {20880, {"ibm-880"}, {"IBM880"}},
        {20905, {"ibm-905"}, {"IBM905"}},
        {20924, {"ibm-924"}, {}},
        {21025, {"ibm-1025"}, {"IBM1025"}},
        {21866, {"KOI8-U"}, {"KOI8-U"}},
        {28591, {"ISO-8859-1"}, {"ISO-8859-1"}},
        {28592, {"ISO-8859-2"}, {"ISO-8859-2"}},
        {28593, {"ISO-8859-3"}, {"ISO-8859-3"}},
        {28594, {"ISO-8859-4"}, {"ISO-8859-4"}},
        {28595, {"ISO-8859-5"}, {"ISO-8859-5"}},
        {28596, {"ISO-8859-6"}, {"ISO-8859-6"}},
        {28597, {"ISO-8859-7"}, {"ISO-8859-7"}},
        {28598, {"ISO-8859-8"}, {"ISO-8859-8"}},
        {28599, {"ISO-8859-9"}, {"ISO-8859-9"}},
        {28603, {"ISO-8859-13"}, {"ISO-8859-13"}},
        {28605, {"ISO-8859-15"}, {"ISO-8859-15"}},
        {38598, {"ISO-8859-8-I"}, {"ISO-8859-8"}},
        {932, {"windows-932"}, {"CP932"}},
        {936, {"windows-936"}, {"CP936"}},
        {949, {"windows-949"}, {"CP949"}},
        {950, {"windows-950"}, {"CP950"}},
        {1361, {"ibm-1361", "johab"}, {"JOHAB"}},
        {10001, {"x-mac-japanese"}, {}},
        {51932, {"EUC-JP"}, {"EUC-JP-MS", "EUC-JP"}},
        {51936, {"EUC-CN"}, {"EUC-CN"}},
        {51949, {"EUC-KR"}, {"EUC-KR"}},
        {54936, {"gb18030"}, {"GB18030"}},
        {52936, {"HZ"}, {}},
        // Nearest peers of the Mac and other double-byte tables; none for 20000-20005, 21027
        // and 29001 (20002, ETen, shares nothing with the peers' Big5 beyond ASCII), and glibc
        // has no ISCII.
        {10002, {"Big5"}, {"BIG5"}},
        {10003, {"EUC-KR"}, {"EUC-KR"}},
        {10008, {"GB2312"}, {"GB2312"}},
        {20000, {}, {}},
        {20001, {}, {}},
        {20002, {}, {}},
        {20003, {}, {}},
        {20004, {}, {}},
        {20005, {}, {}},
        {20833, {"ibm-833"}, {"IBM833"}},
        {20936, {"GB2312"}, {"GB2312"}},
        {20949, {"EUC-KR"}, {"EUC-KR"}},
        {21027, {}, {}},
        {29001, {}, {}},
        {57002, {"x-iscii-de"}, {}},
        {57003, {"x-iscii-be"}, {}},
        {57004, {"x-iscii-ta"}, {}},
        {57005, {"x-iscii-te"}, {}},
        {57006, {"x-iscii-as"}, {}},
        {57007, {"x-iscii-or"}, {}},
        {57008, {"x-iscii-ka"}, {}},
        {57009, {"x-iscii-ma"}, {}},
        {57010, {"x-iscii-gu"}, {}},
        {57011, {"x-iscii-pa"}, {}},
    };
    return t;
}

bool isPrivateUse(uint32_t u) { return u >= 0xE000 && u <= 0xF8FF; }
// A C0 control or DEL (as a byte or a unit): the IBM PC tables place 1A, 1C and 7F otherwise
// than Windows does.
bool isControl(uint32_t v) { return v < 0x20 || v == 0x7F; }

std::string hexBytes(const Bytes& b) {
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X", x);
        if (!s.empty()) s += ' ';
        s += t;
    }
    return s.empty() ? "-" : s;
}

std::string hexUnits(const Units& u) {
    std::string s;
    char t[8];
    for (uint16_t x : u) {
        std::snprintf(t, sizeof t, "U+%04X", x);
        if (!s.empty()) s += ' ';
        s += t;
    }
    return s.empty() ? "-" : s;
}

Units utf16Of(uint32_t scalar) {
    if (scalar < 0x10000) return {static_cast<uint16_t>(scalar)};
    return {static_cast<uint16_t>(0xD7C0 + (scalar >> 10)), static_cast<uint16_t>(0xDC00 | (scalar & 0x3FF))};
}

// One converter as seen by the comparison: decode a sequence to units, encode a unit to bytes;
// false when it has no mapping.
class Side {
public:
    virtual ~Side() = default;
    virtual bool decode(const Bytes& in, Units& out) = 0;
    // A scalar value from U+10000 up is given as its surrogate pair.
    virtual bool encode(uint32_t scalar, Bytes& out) = 0;
    std::string name;
};

class OurSide : public Side {
public:
    explicit OurSide(int cp) : m_cp(cp) { name = "qx"; }
    bool decode(const Bytes& in, Units& out) override {
        EncodingConvert conv;
        LogNull log;
        DataBuffer db;
        const bool ok = conv.EncConvert(m_cp, 1200, in.data(), static_cast<uint32_t>(in.size()), db, log);
        out.clear();
        for (uint32_t i = 0; i + 1 < db.getSize(); i += 2)
            out.push_back(static_cast<uint16_t>(db.getData()[i] | db.getData()[i + 1] << 8));
        return ok && !out.empty();
    }
    bool encode(uint32_t scalar, Bytes& out) override {
        EncodingConvert conv;
        LogNull log;
        DataBuffer db;
        const Units units = utf16Of(scalar);
        Bytes in;
        for (uint16_t u : units) in.insert(in.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
        const bool ok = conv.EncConvert(1200, m_cp, in.data(), static_cast<uint32_t>(in.size()), db, log);
        out.assign(db.getData(), db.getData() + db.getSize());
        return ok && !out.empty();
    }

private:
    int m_cp;
};

class IcuSide : public Side {
public:
    static IcuSide* open(const std::vector<const char*>& names) {
        for (const char* n : names) {
            UErrorCode err = U_ZERO_ERROR;
            UConverter* c = ucnv_open(n, &err);
            if (U_FAILURE(err)) continue;
            err = U_ZERO_ERROR;
            ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
            ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
            IcuSide* s = new IcuSide(c);
            err = U_ZERO_ERROR;
            s->name = std::string("ICU ") + ucnv_getName(c, &err);
            return s;
        }
        return nullptr;
    }
    ~IcuSide() override { ucnv_close(m_cnv); }
    bool decode(const Bytes& in, Units& out) override {
        UChar buf[16];
        UErrorCode err = U_ZERO_ERROR;
        ucnv_resetToUnicode(m_cnv);
        const int32_t n = ucnv_toUChars(m_cnv, buf, 16, reinterpret_cast<const char*>(in.data()),
                                        static_cast<int32_t>(in.size()), &err);
        out.assign(buf, buf + (U_SUCCESS(err) ? n : 0));
        return U_SUCCESS(err) && n > 0;
    }
    bool encode(uint32_t scalar, Bytes& out) override {
        char buf[16];
        UErrorCode err = U_ZERO_ERROR;
        ucnv_resetFromUnicode(m_cnv);
        const Units u = utf16Of(scalar);
        const int32_t n = ucnv_fromUChars(m_cnv, buf, 16, reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), &err);
        out.assign(buf, buf + (U_SUCCESS(err) ? n : 0));
        return U_SUCCESS(err) && (n > 0 || scalar == 0);
    }

private:
    explicit IcuSide(UConverter* c) : m_cnv(c) {}
    UConverter* m_cnv;
};

class IconvSide : public Side {
public:
    static IconvSide* open(const std::vector<const char*>& names) {
        for (const char* n : names) {
            iconv_t dec = iconv_open("UTF-16LE", n);
            if (dec == reinterpret_cast<iconv_t>(-1)) continue;
            iconv_t enc = iconv_open(n, "UTF-16LE");
            if (enc == reinterpret_cast<iconv_t>(-1)) {
                iconv_close(dec);
                continue;
            }
            IconvSide* s = new IconvSide(dec, enc);
            s->name = std::string("iconv ") + n;
            return s;
        }
        return nullptr;
    }
    ~IconvSide() override {
        iconv_close(m_dec);
        iconv_close(m_enc);
    }
    bool decode(const Bytes& in, Units& out) override {
        Bytes o;
        if (!run(m_dec, in, o)) return false;
        out.clear();
        for (size_t i = 0; i + 1 < o.size(); i += 2) out.push_back(static_cast<uint16_t>(o[i] | o[i + 1] << 8));
        return !out.empty();
    }
    bool encode(uint32_t scalar, Bytes& out) override {
        Bytes in;
        for (uint16_t u : utf16Of(scalar)) in.insert(in.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
        return run(m_enc, in, out) && (!out.empty() || scalar == 0);
    }

private:
    IconvSide(iconv_t d, iconv_t e) : m_dec(d), m_enc(e) {}
    static bool run(iconv_t cd, const Bytes& in, Bytes& out) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char buf[32];
        char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
        size_t srcLeft = in.size();
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;  // flush shift state
        out.assign(buf, dst);
        return true;
    }
    iconv_t m_dec;
    iconv_t m_enc;
};

// One character: a single unit or a surrogate pair.
bool oneCharacter(const Units& u) {
    return u.size() == 1 || (u.size() == 2 && u[0] >= 0xD800 && u[0] <= 0xDBFF && u[1] >= 0xDC00 && u[1] <= 0xDFFF);
}

struct Comparison {
    uint32_t agree = 0;
    uint32_t total = 0;
    std::map<std::string, uint32_t> kinds;
    std::map<std::string, std::vector<std::string>> examples;
    void add(const std::string& kind, const std::string& example, size_t keep) {
        ++kinds[kind];
        auto& v = examples[kind];
        if (v.size() < keep) v.push_back(example);
    }
    std::string kindSummary() const {
        std::string s;
        for (const auto& [k, n] : kinds) {
            if (!s.empty()) s += ", ";
            s += k + " " + std::to_string(n);
        }
        return s;
    }
};

// How a code page's sequences are laid out, for the comparison.
struct Shape {
    bool doubleByte = false;  // lead and trail bytes
    bool fourByte = false;    // GB18030's four-byte codes besides
    bool hz = false;          // HZ: ASCII, and GB 2312 pairs inside "~{" ... "~}"
    int isciiScript = 0;      // ISCII: the ATR byte of the code page's own script (42-4B)
    int iso = 0;              // 50220 or 50225: ASCII, and pairs in the double-byte set
};

Shape shapeOf(int cp) {
    Shape shape;
    const CodePageInfo* info = CodePageTables::info(cp);
    shape.doubleByte = CodePageTables::isDoubleByte(cp);
    shape.fourByte = info != nullptr && info->kind == CodePageKind::Gb18030;
    shape.hz = cp == 52936;
    if (info != nullptr && info->kind == CodePageKind::Iscii) shape.isciiScript = 0x42 + (cp - 57002);
    if (cp == 50220 || cp == 50225) shape.iso = cp;
    return shape;
}

// The byte sequences compared: all single bytes, for the double-byte code pages all pairs
// whose first byte is above 7F, and for GB18030 every four-byte code (81 30 81 30 to
// FE 39 FE 39), the supplementary ones (U+10000-U+10FFFF) included. For HZ: the ASCII bytes and
// every pair 21-77, 21-7E inside "~{" ... "~}".
std::vector<Bytes> sequences(const Shape& shape) {
    std::vector<Bytes> seqs;
    if (shape.hz) {
        for (int b = 0; b < 0x80; ++b) seqs.push_back({static_cast<uint8_t>(b)});
        for (int l = 0x21; l <= 0x77; ++l)
            for (int t = 0x21; t <= 0x7E; ++t)
                seqs.push_back({'~', '{', static_cast<uint8_t>(l), static_cast<uint8_t>(t), '~', '}'});
        return seqs;
    }
    if (shape.iso != 0) {
        for (int b = 1; b < 0x80; ++b) {
            if (b != 0x1B && b != 0x0E && b != 0x0F) seqs.push_back({static_cast<uint8_t>(b)});
        }
        for (int l = 0x21; l <= 0x7E; ++l) {
            for (int t = 0x21; t <= 0x7E; ++t) {
                const uint8_t a = static_cast<uint8_t>(l), b = static_cast<uint8_t>(t);
                if (shape.iso == 50220) seqs.push_back({0x1B, 0x24, 0x42, a, b, 0x1B, 0x28, 0x42});
                else seqs.push_back({0x1B, 0x24, 0x29, 0x43, 0x0E, a, b, 0x0F});
            }
        }
        return seqs;
    }
    const bool doubleByte = shape.doubleByte, fourByte = shape.fourByte;
    for (int b = 0; b < 256; ++b) seqs.push_back({static_cast<uint8_t>(b)});
    if (doubleByte) {
        for (int l = 0x80; l < 256; ++l)
            for (int t = 0; t < 256; ++t) seqs.push_back({static_cast<uint8_t>(l), static_cast<uint8_t>(t)});
    }
    if (fourByte) {
        for (int b1 = 0x81; b1 <= 0xFE; ++b1)
            for (int b2 = 0x30; b2 <= 0x39; ++b2)
                for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                    for (int b4 = 0x30; b4 <= 0x39; ++b4)
                        seqs.push_back({static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), static_cast<uint8_t>(b3),
                                        static_cast<uint8_t>(b4)});
    }
    return seqs;
}

// HZ bytes in one form for comparing: a "~}" outside a GB run is dropped (ICU writes one before
// the first ASCII byte of a text) and a run left open at the end is closed (ICU leaves it open).
void normaliseHz(Bytes& hz) {
    Bytes out;
    bool gb = false;
    for (size_t i = 0; i < hz.size(); ++i) {
        if (gb && hz[i] != '~' && hz[i] >= 0x21 && i + 1 < hz.size()) {  // a GB pair, whatever its trail
            out.insert(out.end(), {hz[i], hz[i + 1]});
            ++i;
            continue;
        }
        if (hz[i] == '~' && i + 1 < hz.size()) {
            const uint8_t next = hz[++i];
            if (next == '}' && !gb) continue;
            if (next == '{') gb = true;
            if (next == '}') gb = false;
            out.insert(out.end(), {'~', next});
            continue;
        }
        out.push_back(hz[i]);
    }
    if (gb) out.insert(out.end(), {'~', '}'});
    hz.swap(out);
}

Comparison compare(Side& ours, Side& peer, const Shape& shape, size_t keep, Comparison& enc) {
    Comparison dec;
    for (const Bytes& s : sequences(shape)) {
        Units a, b;
        bool ma = ours.decode(s, a), mb = peer.decode(s, b);
        if (s.size() >= 2) {
            ma = ma && oneCharacter(a);
            mb = mb && oneCharacter(b);
        }
        if (s.size() == 1 && s[0] == 0) continue;  // 00 <-> U+0000 everywhere
        if (!ma && !mb) continue;
        ++dec.total;
        if (ma && mb && a == b) {
            ++dec.agree;
            continue;
        }
        const bool pua = (ma && isPrivateUse(a[0])) || (mb && isPrivateUse(b[0]));
        std::string kind = ma && mb ? "remapped" : ma ? "ours-only" : "peer-only";
        if (pua) kind += " PUA";
        if (ma && mb && s.size() == 1 && isControl(s[0]) && isControl(a[0]) && isControl(b[0])) kind += " control";
        dec.add("d:" + kind, hexBytes(s) + ": qx " + (ma ? hexUnits(a) : "-") + ", peer " + (mb ? hexUnits(b) : "-"),
                keep);
    }
    const uint32_t lastScalar = shape.fourByte ? 0x10FFFF : 0xFFFF;
    for (uint32_t u = 1; u <= lastScalar; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        Bytes a, b;
        const bool ma = ours.encode(u, a);
        const bool mb = peer.encode(u, b);
        if (shape.hz) {
            normaliseHz(a);
            normaliseHz(b);
        }
        // ICU's ISCII writes the switch to the code page's own script before the first letter.
        if (shape.isciiScript != 0 && b.size() > 2 && b[0] == 0xEF && b[1] == shape.isciiScript) {
            b.erase(b.begin(), b.begin() + 2);
        }
        if (shape.iso == 50225 && mb && !b.empty() && b.back() == 0x0F) b.pop_back();
        if (!ma && !mb) continue;
        ++enc.total;
        if (ma && mb && a == b) {
            ++enc.agree;
            continue;
        }
        std::string kind;
        if (ma && mb) {
            kind = "remapped";
        } else if (ma) {
            Units back;
            kind = ours.decode(a, back) && back == utf16Of(u) ? "ours-only" : "ours-best-fit";
        } else {
            Units back;
            kind = peer.decode(b, back) && back == utf16Of(u) ? "peer-only" : "peer-best-fit";
        }
        if (isPrivateUse(u)) kind += " PUA";
        if (ma && mb && isControl(u) && a.size() == 1 && b.size() == 1 && isControl(a[0]) && isControl(b[0]))
            kind += " control";
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", u);
        enc.add("e:" + kind, std::string(name) + ": qx " + (ma ? hexBytes(a) : "-") + ", peer " + (mb ? hexBytes(b) : "-"),
                keep);
    }
    return dec;
}

std::string ratio(const Comparison& c) { return std::to_string(c.agree) + "/" + std::to_string(c.total); }

// ---- The added charset names ----
//
// qx_crosscheck --names ORIGINAL_LIST WHATWG_LABELS ADDED_OUT LEFT_OUT writes the list of added
// names (the format of tools/charset_names.txt) and the names left out with the reason. The
// candidates are ICU's names in its IANA, MIME and WINDOWS alias standards and the WHATWG labels
// (labels-to-names.json of the npm package whatwg-encoding). A candidate names the code page of
// ours that its converter stands for: for an ICU converter the code page that its aliases name
// in the original list (the Unicode forms by the converter's name), for a WHATWG label the
// Windows code page of its encoding. It is kept only when that code page converts and ICU's
// converter for the name agrees with ours on every position that both map (the IBM placement
// of the controls 1A, 1C and 7F aside). Names of the original list are never
// candidates (they keep their code page), nor are names shorter than three characters and
// "ansi" (they mean the ANSI code page).

std::string normalisedName(const std::string& raw) {
    size_t b = raw.find_first_not_of(" \t\r\n"), e = raw.find_last_not_of(" \t\r\n");
    std::string s = b == std::string::npos ? std::string() : raw.substr(b, e - b + 1);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
    }
    return s;
}

std::map<std::string, int> readNameList(const char* path) {
    std::map<std::string, int> names;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string l(line);
        if (l.empty() || l[0] == '#' || l.find(':') == std::string::npos) continue;
        const int cp = std::atoi(l.c_str());
        size_t pos = l.find(':') + 1;
        while (pos < l.size()) {
            size_t comma = l.find(',', pos);
            if (comma == std::string::npos) comma = l.size();
            const std::string name = normalisedName(l.substr(pos, comma - pos));
            if (!name.empty()) names[name] = cp;
            pos = comma + 1;
        }
    }
    std::fclose(f);
    return names;
}

// "label": "name" pairs of a flat JSON object.
std::vector<std::pair<std::string, std::string>> readLabels(const char* path) {
    std::vector<std::pair<std::string, std::string>> pairs;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return pairs;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    std::vector<std::string> strings;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const size_t end = text.find('"', i + 1);
        if (end == std::string::npos) break;
        strings.push_back(text.substr(i + 1, end - i - 1));
        i = end;
    }
    for (size_t i = 0; i + 1 < strings.size(); i += 2) pairs.emplace_back(strings[i], strings[i + 1]);
    return pairs;
}

// The Windows code page that each WHATWG encoding stands for (its EUC-KR is the Windows
// superset, 949).
int codePageOfWhatwgEncoding(const std::string& name) {
    static const std::map<std::string, int> pages = {
        {"IBM866", 866},          {"UTF-8", 65001},         {"ISO-8859-2", 28592},   {"ISO-8859-3", 28593},
        {"ISO-8859-4", 28594},    {"ISO-8859-5", 28595},    {"ISO-8859-6", 28596},   {"ISO-8859-7", 28597},
        {"ISO-8859-8", 28598},    {"ISO-8859-8-I", 38598},  {"ISO-8859-13", 28603},  {"ISO-8859-15", 28605},
        {"KOI8-R", 20866},        {"KOI8-U", 21866},        {"macintosh", 10000},    {"windows-874", 874},
        {"windows-1250", 1250},   {"windows-1251", 1251},   {"windows-1252", 1252},  {"windows-1253", 1253},
        {"windows-1254", 1254},   {"windows-1255", 1255},   {"windows-1256", 1256},  {"windows-1257", 1257},
        {"windows-1258", 1258},   {"GBK", 936},             {"gb18030", 54936},      {"Big5", 950},
        {"EUC-JP", 51932},        {"Shift_JIS", 932},       {"EUC-KR", 949},         {"UTF-16BE", 1201},
        {"UTF-16LE", 1200},       {"x-mac-cyrillic", 10007},
    };
    const auto it = pages.find(name);
    return it == pages.end() ? 0 : it->second;
}

int unicodeFormOf(const char* icuName) {
    static const std::map<std::string, int> forms = {
        {"UTF-8", 65001},    {"UTF-16", 1200},    {"UTF-16LE", 1200}, {"UTF-16BE", 1201},
        {"UTF-32", 65005},   {"UTF-32LE", 65005}, {"UTF-32BE", 65006}, {"UTF-7", 65000},
    };
    const auto it = forms.find(icuName);
    return it == forms.end() ? 0 : it->second;
}

// The code page of ours that an ICU converter stands for: 0 when none, -1 when its aliases name
// several.
int codePageOfConverter(const char* icuName, const std::map<std::string, int>& original) {
    if (int cp = unicodeFormOf(icuName)) return cp;
    UErrorCode err = U_ZERO_ERROR;
    const uint16_t count = ucnv_countAliases(icuName, &err);
    int found = 0;
    for (uint16_t i = 0; i < count; ++i) {
        err = U_ZERO_ERROR;
        const char* alias = ucnv_getAlias(icuName, i, &err);
        if (U_FAILURE(err) || alias == nullptr) continue;
        const auto it = original.find(normalisedName(alias));
        if (it == original.end()) continue;
        if (found != 0 && found != it->second) return -1;
        found = it->second;
    }
    return found;
}

std::string canonicalIcuName(const std::string& name) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err)) return std::string();
    err = U_ZERO_ERROR;
    std::string canonical = ucnv_getName(c, &err);
    ucnv_close(c);
    return canonical;
}

// Why ICU's converter disagrees with our code page on the positions that both map; empty when it
// agrees.
std::string disagreement(const std::string& icuName, int cp) {
    static std::map<std::pair<std::string, int>, std::string> cache;
    const auto key = std::make_pair(icuName, cp);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    std::string why;
    if (unicodeFormOf(icuName.c_str()) == 0) {
        IcuSide* peer = IcuSide::open({icuName.c_str()});
        if (peer == nullptr) {
            why = "ICU cannot open " + icuName;
        } else {
            OurSide ours(cp);
            Comparison enc;
            const Comparison dec = compare(ours, *peer, shapeOf(cp), 2, enc);
            uint32_t remapped = 0;
            std::string examples;
            for (const Comparison* c : {&dec, static_cast<const Comparison*>(&enc)}) {
                for (const auto& [kind, n] : c->kinds) {
                    if (kind.find("remapped") == std::string::npos || kind.find("control") != std::string::npos) continue;
                    remapped += n;
                    for (const std::string& e : c->examples.at(kind)) examples += (examples.empty() ? "" : "; ") + e;
                }
            }
            if (remapped != 0) {
                why = "ICU's " + icuName + " maps " + std::to_string(remapped) + " shared positions otherwise than " +
                      std::to_string(cp) + " (" + examples + ")";
            }
            delete peer;
        }
    }
    cache[key] = why;
    return why;
}

bool wellFormedName(const std::string& n) {
    if (n.size() > 32) return false;
    int spaces = 0;
    for (char c : n) {
        if (c < 0x21 && c != ' ') return false;
        if (c > 0x7E || c == ',') return false;
        spaces += c == ' ';
    }
    return spaces <= 1;
}

int writeNameLists(const char* originalPath, const char* labelsPath, const char* addedPath, const char* leftOutPath) {
    const std::map<std::string, int> original = readNameList(originalPath);
    const auto labels = readLabels(labelsPath);
    if (original.empty() || labels.empty()) {
        std::fprintf(stderr, "qx_crosscheck: cannot read %s or %s\n", originalPath, labelsPath);
        return 1;
    }
    struct Candidate {
        std::string source;  // "IANA", "MIME", "WINDOWS" or "WHATWG"
        int codePage;        // 0: none of ours, -1: several
        std::string icuName;  // the converter that decides agreement
    };
    std::map<std::string, std::vector<Candidate>> candidates;
    const int32_t available = ucnv_countAvailable();
    for (int32_t i = 0; i < available; ++i) {
        const char* conv = ucnv_getAvailableName(i);
        const int cp = codePageOfConverter(conv, original);
        for (const char* standard : {"IANA", "MIME", "WINDOWS"}) {
            UErrorCode err = U_ZERO_ERROR;
            UEnumeration* names = ucnv_openStandardNames(conv, standard, &err);
            if (U_FAILURE(err)) continue;
            const char* name;
            while ((name = uenum_next(names, nullptr, &err)) != nullptr && U_SUCCESS(err))
                candidates[normalisedName(name)].push_back({standard, cp, conv});
            uenum_close(names);
        }
    }
    for (const auto& [label, encoding] : labels) {
        const int cp = codePageOfWhatwgEncoding(encoding);
        // ICU's converter for the label, else the one for the code page's Windows name.
        std::string conv = canonicalIcuName(label);
        if (conv.empty() && cp != 0) conv = canonicalIcuName("windows-" + std::to_string(cp));
        if (conv.empty()) conv = canonicalIcuName(encoding);
        candidates[normalisedName(label)].push_back({"WHATWG", cp, conv});
    }

    std::map<int, std::vector<std::string>> added;
    std::vector<std::string> leftOut;
    uint32_t addedCount = 0;
    for (const auto& [name, list] : candidates) {
        if (original.count(name) != 0) continue;
        std::string sources;
        for (const Candidate& c : list)
            if (sources.find(c.source) == std::string::npos) sources += (sources.empty() ? "" : "/") + c.source;
        std::string why;
        int cp = list.front().codePage;
        for (const Candidate& c : list)
            if (c.codePage != cp) why = "the sources name different code pages";
        if (name.size() < 3 || name == "ansi") why = "shorter than three characters: names the ANSI code page";
        else if (!wellFormedName(name)) why = "not a name the list can hold";
        else if (why.empty() && cp == 0) why = "no code page of ours";
        else if (why.empty() && cp < 0) why = "ICU's converter has aliases naming several of our code pages";
        else if (why.empty() && !EncodingConvert::hasConverter(cp)) why = "code page " + std::to_string(cp) + " has no converter";
        if (why.empty()) {
            for (const Candidate& c : list) {
                why = c.icuName.empty() ? std::string() : disagreement(c.icuName, cp);
                if (!why.empty()) break;
            }
        }
        if (why.empty()) {
            added[cp].push_back(name);
            ++addedCount;
        } else {
            leftOut.push_back(name + " (" + sources + "): " + why);
        }
    }

    FILE* out = std::fopen(addedPath, "w");
    FILE* left = std::fopen(leftOutPath, "w");
    if (out == nullptr || left == nullptr) {
        std::fprintf(stderr, "qx_crosscheck: cannot write the lists\n");
        return 1;
    }
    const char* header =
        "# Generated by tools/regenerate.py charset-names-added (qx_crosscheck --names, in\n"
        "# tools/crosscheck/crosscheck.cpp) from ICU's IANA, MIME and WINDOWS alias standards (ICU 72) and\n"
        "# the WHATWG labels of the npm package whatwg-encoding (3.1.1, pinned in\n"
        "# tools/crosscheck/package.json: cd tools/crosscheck && npm ci); do not edit. Then rerun\n"
        "# tools/regenerate.py charset-names.\n";
    std::fprintf(out, "%s# Charset names added to tools/charset_names.txt, in its format: each names a code page that\n"
                      "# converts, and ICU's converter for it agrees with ours on every position both map.\n", header);
    for (const auto& [cp, names] : added) {
        std::fprintf(out, "%d:", cp);
        for (size_t i = 0; i < names.size(); ++i) std::fprintf(out, "%s %s", i == 0 ? "" : ",", names[i].c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(left, "%s# Candidate names left out of tools/charset_names_added.txt, with the source and the reason.\n",
                 header);
    for (const std::string& l : leftOut) std::fprintf(left, "%s\n", l.c_str());
    std::fclose(out);
    std::fclose(left);
    std::printf("%u names added for %zu code pages, %zu left out\n", addedCount, added.size(), leftOut.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--names") == 0) return writeNameLists(argv[2], argv[3], argv[4], argv[5]);
    size_t keep = 8;
    std::vector<int> wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--details") == 0 && i + 1 < argc) {
            keep = static_cast<size_t>(std::atoi(argv[++i]));
        } else {
            wanted.push_back(std::atoi(argv[i]));
        }
    }
    if (wanted.empty()) {
        uint32_t n = 0;
        const int* cps = CodePageTables::supportedCodePages(n);
        wanted.assign(cps, cps + n);
    }
    std::vector<std::string> table;
    for (int cp : wanted) {
        const Names* names = nullptr;
        for (const Names& n : nameTable())
            if (n.codePage == cp) names = &n;
        if (names == nullptr || !EncodingConvert::hasConverter(cp)) {
            std::printf("code page %d: not supported\n", cp);
            continue;
        }
        const Shape shape = shapeOf(cp);
        OurSide ours(cp);
        std::string row = "| " + std::to_string(cp) + " |";
        std::string kinds;
        Side* peers[2] = {IcuSide::open(names->icu), IconvSide::open(names->iconv)};
        for (Side* peer : peers) {
            if (peer == nullptr) {
                row += " n/a | n/a |";
                continue;
            }
            Comparison enc;
            const Comparison dec = compare(ours, *peer, shape, keep, enc);
            std::printf("code page %d vs %s: decode %s, encode %s\n", cp, peer->name.c_str(), ratio(dec).c_str(),
                        ratio(enc).c_str());
            for (const Comparison* c : {&dec, static_cast<const Comparison*>(&enc)}) {
                for (const auto& [kind, n] : c->kinds) {
                    std::printf("  %s: %u\n", kind.c_str(), n);
                    for (const std::string& e : c->examples.at(kind)) std::printf("    %s\n", e.c_str());
                }
            }
            row += " " + ratio(dec) + " | " + ratio(enc) + " |";
            const std::string peerName = peer->name.substr(0, peer->name.find(' '));
            std::string k = dec.kindSummary();
            const std::string ek = enc.kindSummary();
            if (!ek.empty()) k += (k.empty() ? "" : ", ") + ek;
            if (!k.empty()) kinds += (kinds.empty() ? "" : "; ") + peerName + ": " + k;
            delete peer;
        }
        table.push_back(row + " " + (kinds.empty() ? "-" : kinds) + " |");
    }
    std::printf("\n| code page | decode vs ICU | encode vs ICU | decode vs iconv | encode vs iconv | differences |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const std::string& r : table) std::printf("%s\n", r.c_str());
    return 0;
}
