// One text, whatever form is cached. Two String objects receive the same text and the same
// sequence of member calls; before every call the first has only the forms the calls so far
// left, the second has every form cached (its UTF-8 and ANSI sizes read). Each call must give
// the two the same status and result, and at the end both must hold the same text. The texts and arguments
// come from an alphabet that holds U+0000, U+FEFF, U+FFFE, lone surrogates, line breaks and
// letters in and out of the ANSI code page. Members that touch files are left out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzReader.h"
#include "qxstring/qxstring.h"

namespace {

const qx_char16 kAlphabet[] = {'a', 'b', 'A', ' ', '\r', '\n', '*', 0x0000, 0xFEFF, 0xFFFE,
                               0xD800, 0xDC00, 0x00E9, 0x65E5, 0x20AC, 0xEF};
const char* const kCharsets[] = {"utf-8", "utf-16", "utf-16be", "windows-1252", "Shift_JIS", "utf-32", "ansi"};

class Reader : public FuzzReader {
public:
    using FuzzReader::FuzzReader;
    std::vector<qx_char16> units() {
        const size_t n = byte() % 12;
        std::vector<qx_char16> u;
        for (size_t i = 0; i < n; ++i) u.push_back(kAlphabet[byte() % std::size(kAlphabet)]);
        return u;
    }
};

struct Var {
    qx_variant* p = qx_variant_new();
    ~Var() { qx_variant_free(p); }
};

void setUnits(qx_variant* v, const std::vector<qx_char16>& u) {
    qx_variant_set_utf16(v, u.data(), static_cast<uint32_t>(u.size()));
}

void setArgument(Reader& in, const qx_member_info& m, uint32_t i, qx_variant* v) {
    const char* name = m.param_names[i] ? m.param_names[i] : "";
    switch (m.param_types[i]) {
        case QX_TYPE_INT32: qx_variant_set_int32(v, static_cast<int32_t>(in.byte() % 24) - 4); break;
        case QX_TYPE_DATE: qx_variant_set_date(v, 40000 + in.byte()); break;
        case QX_TYPE_VARIANT: {
            if (in.byte() & 1) {
                setUnits(v, in.units());
            } else {
                std::string b;
                const size_t n = in.byte() % 16;
                for (size_t k = 0; k < n; ++k) b.push_back(static_cast<char>("ab\0\xef\xbb\xbf\xff\xfe\x93\xfa"[in.byte() % 10]));
                qx_variant_set_bytes(v, reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size()));
            }
            break;
        }
        default:
            if (std::strstr(name, "charset")) {
                const char* cs = kCharsets[in.byte() % std::size(kCharsets)];
                qx_variant_set_utf8(v, cs, static_cast<uint32_t>(std::strlen(cs)));
            } else {
                setUnits(v, in.units());
            }
    }
}

std::string describe(const qx_variant* v) {
    std::string out = std::to_string(qx_variant_type(v)) + ":";
    if (qx_variant_type(v) == QX_VT_BSTR) {
        qx_bstr s = nullptr;
        qx_variant_get_utf16(v, &s);
        for (uint32_t k = 0; k < qx_bstr_length(s); ++k) out += std::to_string(s[k]) + ",";
        qx_bstr_free(s);
    } else if (qx_variant_type(v) == (QX_VT_ARRAY | 17)) {
        uint32_t n = 0;
        qx_variant_get_bytes(v, nullptr, 0, &n);
        std::vector<uint8_t> b(n);
        qx_variant_get_bytes(v, b.data(), n, &n);
        for (uint8_t x : b) out += std::to_string(x) + ",";
    } else {
        double d = 0;
        if (qx_variant_get_double(v, &d) == QX_OK) out += std::to_string(d);
    }
    return out;
}

std::string text(qx_object* o) {
    Var r;
    qx_call(o, "Str", QX_INVOKE_PROPERTYGET, nullptr, 0, r.p, nullptr);
    return describe(r.p);
}

// Returns the text's length.
double cacheEveryForm(qx_object* o) {
    Var r;
    qx_call(o, "SizeUtf8", QX_INVOKE_PROPERTYGET, nullptr, 0, r.p, nullptr);
    qx_call(o, "SizeAnsi", QX_INVOKE_PROPERTYGET, nullptr, 0, r.p, nullptr);
    qx_call(o, "Length", QX_INVOKE_METHOD, nullptr, 0, r.p, nullptr);
    double length = 0;
    qx_variant_get_double(r.p, &length);
    return length;
}

// A text longer than this is followed for one more call only: ReplaceAll can multiply the
// length with every call, and eight of them run out of memory without finding anything that
// shorter texts do not.
constexpr double kLongText = 1 << 14;

std::vector<qx_member_info> members() {
    std::vector<qx_member_info> out;
    qx_class_info ci;
    qx_class_info_at(0, &ci);
    for (uint32_t i = 0; i < ci.member_count; ++i) {
        qx_member_info m;
        qx_class_member_at(0, i, &m);
        bool file = false;
        for (uint32_t p = 0; p < m.param_count; ++p)
            if (m.param_names[p] && std::strstr(m.param_names[p], "filename")) file = true;
        if (!file) out.push_back(m);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<qx_member_info> all = members();
    Reader in(data, size);
    qx_object* plain = nullptr;
    qx_object* cached = nullptr;
    if (qx_create("QxString.QxString", &plain) != QX_OK || qx_create("QxString.QxString", &cached) != QX_OK) std::abort();
    {
        Var t;
        setUnits(t.p, in.units());
        qx_variant* a[1] = {t.p};
        qx_call(plain, "Str", QX_INVOKE_PROPERTYPUT, a, 1, nullptr, nullptr);
        qx_call(cached, "Str", QX_INVOKE_PROPERTYPUT, a, 1, nullptr, nullptr);
    }
    for (int step = 0; step < 8 && !in.empty(); ++step) {
        const qx_member_info& m = all[in.byte() % all.size()];
        std::vector<Var> args(m.param_count);
        std::vector<qx_variant*> ptrs;
        for (uint32_t i = 0; i < m.param_count; ++i) {
            setArgument(in, m, i, args[i].p);
            ptrs.push_back(args[i].p);
        }
        const double length = cacheEveryForm(cached);
        Var r1, r2;
        const qx_status s1 = qx_invoke(plain, m.dispid, m.kind, ptrs.data(), m.param_count, r1.p, nullptr);
        const qx_status s2 = qx_invoke(cached, m.dispid, m.kind, ptrs.data(), m.param_count, r2.p, nullptr);
        // The texts are compared at the end only: reading one caches its wide form.
        const bool last = step == 7 || in.empty() || length > kLongText;
        // A date result may be the current time (the parsers' answer to an unparsable text).
        const bool sameResult = m.result_type == QX_TYPE_DATE || describe(r1.p) == describe(r2.p);
        if (s1 != s2 || !sameResult || (last && text(plain) != text(cached))) {
            std::fprintf(stderr, "%s: status %08x / %08x\nresult %s\n    vs %s\ntext %s\n  vs %s\n", m.name,
                         static_cast<unsigned>(s1), static_cast<unsigned>(s2), describe(r1.p).c_str(),
                         describe(r2.p).c_str(), text(plain).c_str(), text(cached).c_str());
            std::abort();
        }
        if (last) break;
    }
    qx_release(plain);
    qx_release(cached);
    return 0;
}
