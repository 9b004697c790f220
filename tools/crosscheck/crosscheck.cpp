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
//   ... and "PUA" when a unit involved is in U+E000-U+F8FF.
// Kinds are prefixed "d:" (decode) or "e:" (encode).
//
// Usage: qx_crosscheck [--details N] [code page ...]   (default: all supported, 8 details each)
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
        const int32_t n = ucnv_toUChars(m_cnv, buf, 16, reinterpret_cast<const char*>(in.data()),
                                        static_cast<int32_t>(in.size()), &err);
        out.assign(buf, buf + (U_SUCCESS(err) ? n : 0));
        return U_SUCCESS(err) && n > 0;
    }
    bool encode(uint32_t scalar, Bytes& out) override {
        char buf[16];
        UErrorCode err = U_ZERO_ERROR;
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

// The byte sequences compared: all single bytes, for the double-byte code pages all pairs
// whose first byte is above 7F, and for GB18030 every four-byte code (81 30 81 30 to
// FE 39 FE 39), the supplementary ones (U+10000-U+10FFFF) included.
std::vector<Bytes> sequences(bool doubleByte, bool fourByte) {
    std::vector<Bytes> seqs;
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

Comparison compare(Side& ours, Side& peer, bool doubleByte, bool fourByte, size_t keep, Comparison& enc) {
    Comparison dec;
    for (const Bytes& s : sequences(doubleByte, fourByte)) {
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
        dec.add("d:" + kind, hexBytes(s) + ": qx " + (ma ? hexUnits(a) : "-") + ", peer " + (mb ? hexUnits(b) : "-"),
                keep);
    }
    const uint32_t lastScalar = fourByte ? 0x10FFFF : 0xFFFF;
    for (uint32_t u = 1; u <= lastScalar; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        Bytes a, b;
        const bool ma = ours.encode(u, a);
        const bool mb = peer.encode(u, b);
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
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", u);
        enc.add("e:" + kind, std::string(name) + ": qx " + (ma ? hexBytes(a) : "-") + ", peer " + (mb ? hexBytes(b) : "-"),
                keep);
    }
    return dec;
}

std::string ratio(const Comparison& c) { return std::to_string(c.agree) + "/" + std::to_string(c.total); }

}  // namespace

int main(int argc, char** argv) {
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
        if (names == nullptr || !CodePageTables::isSupported(cp)) {
            std::printf("code page %d: not supported\n", cp);
            continue;
        }
        const bool dbcs = CodePageTables::isDoubleByte(cp);
        const bool gb18030 = CodePageTables::info(cp)->kind == CodePageKind::Gb18030;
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
            const Comparison dec = compare(ours, *peer, dbcs, gb18030, keep, enc);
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
