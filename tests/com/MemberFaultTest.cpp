// Every member of the four objects under allocation failure, called through the C interface as
// a host calls it. The members and their parameter types come from the type information, so a
// member wired in later is covered without a change here. For each call the allocations it
// makes are counted on a clean run; then the call is repeated with the n-th allocation failing,
// and with every allocation from the n-th on failing, for every n. Each faulted call must either
// give exactly the clean outcome (status, result and the object's observable state), or answer
// QX_E_OUTOFMEMORY with the host's result variant untouched and the object as it was before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datetime/CalendarTime.h"
#include "qxstring/qxstring.h"
#include "text/Alloc.h"

namespace {

// Members that fall back to the current time (a text that is not a date, a DOS value out of
// range, a new DateTime object) read a fixed clock, so that a clean run and a faulted run
// started a second later still agree.
const bool kFixedClock = [] {
    quidlex::setClockHook([]() -> int64_t { return 1697371200; });
    return true;
}();

// ---- the allocation hook ----

enum class FailMode { none, count, nth, fromNth };
FailMode gMode = FailMode::none;
uint64_t gSeen = 0;
uint64_t gTarget = 0;

bool failHook(uint32_t) {
    ++gSeen;
    switch (gMode) {
        case FailMode::nth: return gSeen == gTarget;
        case FailMode::fromNth: return gSeen >= gTarget;
        default: return false;
    }
}

struct HookScope {
    HookScope(FailMode mode, uint64_t target) {
        gMode = mode;
        gTarget = target;
        gSeen = 0;
        quidlex::setAllocFailHook(&failHook);
    }
    ~HookScope() {
        quidlex::setAllocFailHook(nullptr);
        gMode = FailMode::none;
    }
};

// ---- arguments ----

struct Arg {
    enum Kind { text, int32, date, bytes } kind = text;
    std::string s;  // UTF-8 for text, raw for bytes
    int32_t i = 0;
    double d = 0;
};

Arg T(const char* s) { return {Arg::text, s, 0, 0}; }
Arg I(int32_t i) { return {Arg::int32, "", i, 0}; }
Arg D(double d) { return {Arg::date, "", 0, d}; }
Arg B(const char* s, size_t n) { return {Arg::bytes, std::string(s, n), 0, 0}; }

void setArg(qx_variant* v, const Arg& a) {
    switch (a.kind) {
        case Arg::text: qx_variant_set_utf8(v, a.s.data(), static_cast<uint32_t>(a.s.size())); break;
        case Arg::int32: qx_variant_set_int32(v, a.i); break;
        case Arg::date: qx_variant_set_date(v, a.d); break;
        case Arg::bytes:
            qx_variant_set_bytes(v, reinterpret_cast<const uint8_t*>(a.s.data()),
                                 static_cast<uint32_t>(a.s.size()));
            break;
    }
}

const char kXml[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>caf\xe9</a>";
const char kSjis[] = "\x93\xfa\x96\x7b";  // "日本" in Shift_JIS

std::string tempPath() {
    static std::string path = [] {
        char dir[] = "/tmp/qx_memberfault_XXXXXX";
        const char* made = mkdtemp(dir);
        std::string p = made ? made : "/tmp";
        p += "/file.txt";
        return p;
    }();
    return path;
}

// The values tried for a parameter, chosen by its type and name.
std::vector<Arg> valuesFor(uint16_t type, const char* name) {
    const std::string n = name ? name : "";
    auto has = [&](const char* w) { return n.find(w) != std::string::npos; };
    switch (type) {
        case QX_TYPE_STRING:
            if (has("charset")) return {T("Shift_JIS"), T("utf-16"), T("windows-1252"), T("utf-8")};
            if (has("encoding")) return {T("base64"), T("hex"), T("url"), T("quoted-printable")};
            if (has("filename")) return {T(tempPath().c_str())};
            return {T("an"), T("AA"), T(""), T("\xc3\xbc\xe6\x97\xa5"), T("*an*"), T("a")};
        case QX_TYPE_INT32: return {I(3), I(0), I(-1), I(97), I(1)};
        case QX_TYPE_DATE: return {D(45000.25), D(0)};
        default: return {B(kSjis, 4), T("x\xc3\xa9"), B(kXml, sizeof(kXml) - 1), I(65)};
    }
}

// ---- observing an object ----

std::string describe(const qx_variant* v) {
    char buf[64];
    const uint16_t t = qx_variant_type(v);
    std::snprintf(buf, sizeof buf, "vt%u:", static_cast<unsigned>(t));
    std::string out = buf;
    if (t == QX_VT_BSTR) {
        qx_bstr s = nullptr;
        qx_variant_get_utf16(v, &s);
        for (uint32_t k = 0; k < qx_bstr_length(s); ++k) {
            std::snprintf(buf, sizeof buf, "%04x ", static_cast<unsigned>(s[k]));
            out += buf;
        }
        qx_bstr_free(s);
    } else if (t == (QX_VT_ARRAY | QX_VT_UI1)) {
        uint32_t count = 0;
        qx_variant_get_bytes(v, nullptr, 0, &count);
        std::vector<uint8_t> bytes(count);
        qx_variant_get_bytes(v, bytes.data(), count, &count);
        for (uint8_t b : bytes) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            out += buf;
        }
    } else if (t == QX_VT_I4 || t == QX_VT_BOOL) {
        int32_t i = 0;
        qx_variant_get_int32(v, &i);
        out += std::to_string(i);
    } else if (t == QX_VT_DATE || t == QX_VT_R8) {
        double d = 0;
        qx_variant_get_double(v, &d);
        std::snprintf(buf, sizeof buf, "%.17g", d);
        out += buf;
    }
    return out;
}

struct ClassUnderTest {
    std::string progId;
    std::vector<qx_member_info> members;
};

std::vector<ClassUnderTest> classes() {
    std::vector<ClassUnderTest> out;
    for (uint32_t c = 0; c < qx_class_count(); ++c) {
        qx_class_info ci;
        if (qx_class_info_at(c, &ci) != QX_OK) continue;
        ClassUnderTest k{ci.prog_id, {}};
        for (uint32_t m = 0; m < ci.member_count; ++m) {
            qx_member_info mi;
            if (qx_class_member_at(c, m, &mi) == QX_OK) k.members.push_back(mi);
        }
        out.push_back(std::move(k));
    }
    return out;
}

struct Call {
    const qx_member_info* member;
    std::vector<Arg> args;
};

std::string callName(const Call& c) {
    std::string s = c.member->name;
    s += c.member->kind == QX_INVOKE_PROPERTYPUT ? "=" : "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) s += ", ";
        const Arg& a = c.args[i];
        if (a.kind == Arg::int32) {
            s += std::to_string(a.i);
        } else if (a.kind == Arg::date) {
            s += std::to_string(a.d);
        } else if (a.kind == Arg::bytes) {
            s += '<';
            s += std::to_string(a.s.size());
            s += " bytes>";
        } else {
            s += '"';
            s += a.s;
            s += '"';
        }
    }
    if (c.member->kind != QX_INVOKE_PROPERTYPUT) s += ")";
    return s;
}

// The argument variants of one call, made before the call so that making them is not among
// the allocations under test.
struct Variants {
    explicit Variants(const std::vector<Arg>& args) {
        for (const Arg& a : args) {
            v.push_back(qx_variant_new());
            setArg(v.back(), a);
        }
    }
    ~Variants() {
        for (qx_variant* x : v) qx_variant_free(x);
    }
    Variants(const Variants&) = delete;
    Variants& operator=(const Variants&) = delete;
    std::vector<qx_variant*> v;
};

qx_status invoke(qx_object* o, const qx_member_info& m, const Variants& args, qx_variant* result) {
    return qx_invoke(o, m.dispid, m.kind, args.v.data(), static_cast<uint32_t>(args.v.size()),
                     result, nullptr);
}

qx_status invoke(qx_object* o, const qx_member_info& m, const std::vector<Arg>& args,
                 qx_variant* result) {
    const Variants vs(args);
    return invoke(o, m, vs, result);
}

// The object's observable state: every property get and every method without parameters that
// has a result (the counts and serialisations), with their statuses.
std::string observe(qx_object* o, const ClassUnderTest& k) {
    std::string out;
    qx_variant* r = qx_variant_new();
    for (const qx_member_info& m : k.members) {
        const bool getter = m.kind == QX_INVOKE_PROPERTYGET ||
                            (m.kind == QX_INVOKE_METHOD && m.result_name && m.param_count == 0);
        if (!getter || m.param_count) continue;
        // A date that does not parse reads as the current time, which moves between calls.
        if (std::strncmp(m.name, "ParseDate", 9) == 0) continue;
        qx_variant_clear(r);
        const qx_status s = invoke(o, m, {}, r);
        char buf[32];
        std::snprintf(buf, sizeof buf, "=%08x ", static_cast<unsigned>(s));
        out += m.name;
        out += buf;
        out += describe(r);
        out += '\n';
    }
    qx_variant_free(r);
    return out;
}

// The setups an object starts from: every property put given the first setup value of its type
// (the text "banana bandana ..." for strings), then optionally every getter read once, so that
// the call starts from a text with all its forms cached.
enum class StartFrom { put, putAndRead };

const Arg kSetupText = T("banana bandana \xc3\xbc \xe6\x97\xa5\xe6\x9c\xac");

qx_object* make(const ClassUnderTest& k, StartFrom setup, const Arg* text = nullptr) {
    qx_object* o = nullptr;
    if (qx_create(k.progId.c_str(), &o) != QX_OK) return nullptr;
    for (const qx_member_info& m : k.members) {
        if (m.kind != QX_INVOKE_PROPERTYPUT || m.param_count != 1) continue;
        Arg a = m.param_types[0] == QX_TYPE_STRING ? (text ? *text : kSetupText)
                : m.param_types[0] == QX_TYPE_DATE ? D(45000.25)
                                                   : I(1);
        invoke(o, m, {a}, nullptr);
    }
    if (setup == StartFrom::putAndRead) observe(o, k);
    return o;
}

struct Outcome {
    qx_status status;
    std::string result;
    std::string state;
    bool operator==(const Outcome&) const = default;
};

constexpr int32_t kSentinel = 0x5A5A5A5A;

struct Tally {
    uint64_t calls = 0, points = 0, same = 0, outOfMemory = 0, bad = 0;
    std::vector<std::string> faults;
};

// Runs one call of one member from one setup: clean, then faulted at every point.
void sweep(const ClassUnderTest& k, const Call& c, StartFrom setup, const Arg* text, Tally& t) {
    auto run = [&](FailMode mode, uint64_t n, uint64_t* allocs, std::string* before) {
        qx_object* o = make(k, setup, text);
        if (!o) return Outcome{QX_E_FAIL, "", ""};
        if (before) *before = observe(o, k);
        qx_variant* r = qx_variant_new();
        qx_variant_set_int32(r, kSentinel);
        const Variants args(c.args);
        qx_status s;
        {
            HookScope hook(mode, n);
            s = invoke(o, *c.member, args, r);
            if (allocs) *allocs = gSeen;
        }
        Outcome out{s, describe(r), observe(o, k)};
        qx_variant_free(r);
        qx_release(o);
        return out;
    };
    uint64_t allocs = 0;
    run(FailMode::count, 0, nullptr, nullptr);  // warms process-wide tables
    std::string before;
    const Outcome clean = run(FailMode::count, 0, &allocs, &before);
    const bool repeatable = run(FailMode::none, 0, nullptr, nullptr) == clean;
    qx_variant* sentinel = qx_variant_new();
    qx_variant_set_int32(sentinel, kSentinel);
    const std::string untouched = describe(sentinel);
    qx_variant_free(sentinel);
    ++t.calls;
    for (FailMode mode : {FailMode::nth, FailMode::fromNth}) {
        for (uint64_t n = 1; n <= allocs; ++n) {
            ++t.points;
            std::string start;
            const Outcome got = run(mode, n, nullptr, &start);
            const bool same = repeatable ? got == clean : got.status == clean.status;
            const bool failedWhole = got.status == QX_E_OUTOFMEMORY && got.result == untouched &&
                                     got.state == start;
            if (same) {
                ++t.same;
            } else if (failedWhole) {
                ++t.outOfMemory;
            } else {
                ++t.bad;
                if (t.faults.size() < 25) {
                    char head[160];
                    std::snprintf(head, sizeof head, "%s %s%s, allocation %llu%s of %llu: status %08x",
                                  k.progId.c_str(), callName(c).c_str(),
                                  setup == StartFrom::put ? "" : " (forms cached)",
                                  static_cast<unsigned long long>(n),
                                  mode == FailMode::fromNth ? " on" : "",
                                  static_cast<unsigned long long>(allocs),
                                  static_cast<unsigned>(got.status));
                    std::string f = head;
                    f += "\n  result ";
                    f += got.result;
                    f += "\n  clean  ";
                    f += clean.result;
                    f += "\n  state\n";
                    f += got.state;
                    f += "  before\n";
                    f += start;
                    t.faults.push_back(std::move(f));
                }
            }
        }
    }
}

// The argument sets of a member: the k-th set takes the k-th value of each parameter's list
// (lists wrap), as many sets as the longest list.
std::vector<std::vector<Arg>> argumentSets(const qx_member_info& m) {
    std::vector<std::vector<Arg>> lists;
    size_t longest = 1;
    for (uint32_t p = 0; p < m.param_count; ++p) {
        lists.push_back(valuesFor(m.param_types[p], m.param_names[p]));
        longest = std::max(longest, lists.back().size());
    }
    std::vector<std::vector<Arg>> sets;
    for (size_t k = 0; k < longest; ++k) {
        std::vector<Arg> set;
        for (size_t p = 0; p < lists.size(); ++p) set.push_back(lists[p][(k + p) % lists[p].size()]);
        sets.push_back(std::move(set));
    }
    return sets;
}

void report(const char* what, const Tally& t) {
    std::printf("%s: %llu calls, %llu failure points: %llu same as clean, %llu out of memory "
                "with the object whole, %llu wrong\n",
                what, static_cast<unsigned long long>(t.calls),
                static_cast<unsigned long long>(t.points), static_cast<unsigned long long>(t.same),
                static_cast<unsigned long long>(t.outOfMemory),
                static_cast<unsigned long long>(t.bad));
    for (const std::string& f : t.faults) ADD_FAILURE() << f;
}

const qx_member_info* findMember(const ClassUnderTest& k, const char* name, uint16_t kind) {
    for (const qx_member_info& m : k.members)
        if (std::strcmp(m.name, name) == 0 && m.kind == kind) return &m;
    return nullptr;
}

}  // namespace

TEST(MemberFaults, EveryMemberOfEveryObject) {
    for (const ClassUnderTest& k : classes()) {
        Tally t;
        for (const qx_member_info& m : k.members)
            for (const std::vector<Arg>& args : argumentSets(m))
                for (StartFrom setup : {StartFrom::put, StartFrom::putAndRead}) sweep(k, Call{&m, args}, setup, nullptr, t);
        report(k.progId.c_str(), t);
    }
}

// The calls that lost or corrupted text, reported success on a failed allocation, or read past
// a buffer once an allocation had failed, each from the text it was found on.
TEST(MemberFaults, FoundCases) {
    struct Case {
        const char* progId;
        const char* member;
        uint16_t kind;
        Arg text;
        std::vector<Arg> args;
    };
    const Case cases[] = {
        {"QxString.QxString.1", "ReplaceAll", QX_INVOKE_METHOD, T("banana bandana"), {T("a"), T("AA")}},
        {"QxString.QxString.1", "ChopAfter", QX_INVOKE_METHOD, T("banana bandana"), {T("an")}},
        {"QxString.QxString.1", "ChopBefore", QX_INVOKE_METHOD, T("banana bandana"), {T("ban")}},
        {"QxString.QxString.1", "Prepend", QX_INVOKE_METHOD, T("banana"), {T("x")}},
        {"QxString.QxString.1", "Str", QX_INVOKE_PROPERTYPUT, T("banana"), {T("other")}},
        {"QxString.QxString.1", "LoadXmlDoc", QX_INVOKE_METHOD, T("banana"), {B(kXml, sizeof(kXml) - 1)}},
        {"QxString.QxString.1", "AppendMultibyte", QX_INVOKE_METHOD, T("x"), {B(kSjis, 4), T("Shift_JIS")}},
        {"QxString.QxString.1", "EmitMultibyte", QX_INVOKE_METHOD, T("\xe6\x97\xa5\xe6\x9c\xac"), {T("Shift_JIS")}},
        {"QxString.QxString.1", "EmitMultibyte", QX_INVOKE_METHOD, T("banana"), {T("utf-16")}},
        {"QxString.QxString.1", "Left", QX_INVOKE_METHOD, T("banana"), {I(3)}},
        {"QxString.QxString.1", "SizeUtf8", QX_INVOKE_PROPERTYGET, T("b\xc3\xa4nana"), {}},
        {"QxString.StrFun.1", "ReplaceAll", QX_INVOKE_METHOD, T(""), {T("banana bandana"), T("a"), T("AA")}},
        {"QxString.StrFun.1", "EmitMultibyte", QX_INVOKE_METHOD, T(""), {T("banana"), T("utf-16")}},
    };
    Tally t;
    const std::vector<ClassUnderTest> all = classes();
    for (const Case& c : cases) {
        const ClassUnderTest* k = nullptr;
        for (const ClassUnderTest& x : all)
            if (x.progId == c.progId) k = &x;
        ASSERT_NE(k, nullptr) << c.progId;
        const qx_member_info* m = findMember(*k, c.member, c.kind);
        ASSERT_NE(m, nullptr) << c.member;
        for (StartFrom setup : {StartFrom::put, StartFrom::putAndRead}) sweep(*k, Call{m, c.args}, setup, &c.text, t);
    }
    report("found cases", t);
}
