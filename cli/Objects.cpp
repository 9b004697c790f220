// The call and members subcommands: objects of the library through its C host interface.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "qxstring/qxstring.h"
#include "text/Ascii.h"

namespace qxcli {

using quidlex::equalsIgnoringAsciiCase;

namespace {

// Returns the usage status, so a caller can print and return in one statement.
int usageError(const char* text) {
    std::fprintf(stderr, "qxstring %s\nTry 'qxstring call --help' for more information.\n", text);
    return kExitUsage;
}

// ---- call: members of an automation object through the C host interface ----

// Owns one variant of the host interface.
class HostVariant {
public:
    // The pointer may come back null, so callMember tests get() before it uses the variant.
    HostVariant() : m_v(qx_variant_new()) {}
    ~HostVariant() { qx_variant_free(m_v); }
    HostVariant(const HostVariant&) = delete;
    HostVariant& operator=(const HostVariant&) = delete;
    qx_variant* get() const { return m_v; }

private:
    // Owned, which is why copying is deleted: two holders would free the same variant twice.
    qx_variant* m_v;
};

// The type information of the member that a call with argc arguments and the given kind
// reaches; false when the interface has no such member.
bool findMember(qx_object* obj, const std::string& name, uint16_t kind, uint32_t argc, qx_member_info& found) {
    uint32_t count = 0;
    if (qx_object_member_count(obj, &count) != QX_OK) return false;
    for (uint32_t i = 0; i < count; ++i) {
        qx_member_info info;
        if (qx_object_member_at(obj, i, &info) != QX_OK) continue;
        // The kind is a mask, so any shared bit is enough, while the argument count must match
        // exactly. That keeps a property's read with no argument apart from its put with one. The
        // first match in index order wins.
        if ((info.kind & kind) != 0 && info.param_count == argc && equalsIgnoringAsciiCase(std::string_view(info.name), name)) {
            found = info;
            return true;
        }
    }
    return false;
}

// Sets v from a command-line text, as the parameter's declared type wants it.
bool setArgument(qx_variant* v, uint16_t type, const std::string& text) {
    if (type == QX_TYPE_INT32) {
        // strtol reports overflow only through errno and never clears it, so an old value would
        // refuse a good number. The range test is still needed where long has 64 bits: 3000000000
        // parses there without an error but does not fit an int32.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != 0 || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
        return qx_variant_set_int32(v, static_cast<int32_t>(value)) == QX_OK;
    }
    if (type == QX_TYPE_DATE) {
        char* end = nullptr;
        // A date is given as its number, not as calendar text: "45000.5" is taken, but
        // "2024-01-02" stops at the first hyphen and is refused.
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0) return false;
        return qx_variant_set_date(v, value) == QX_OK;
    }
    // A variant parameter takes a byte array written as "hex:" and pairs of hex digits.
    if (type == QX_TYPE_VARIANT && text.rfind("hex:", 0) == 0) {
        // "hex:0aFF" gives the bytes 0A and FF. "hex:" alone gives an array of no bytes, and an
        // odd number of digits is refused.
        const std::string digits = text.substr(4);
        if (digits.size() % 2 != 0) return false;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
            const std::string pair = digits.substr(i, 2);
            char* end = nullptr;
            const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
            // strtoul by itself would skip a leading space or sign, so "+1" would pass as 1; the
            // test of the first character stops that. A bad second character, as in "1g", is
            // caught by end.
            if (*end != 0 || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
            bytes.push_back(static_cast<uint8_t>(value));
        }
        return qx_variant_set_bytes(v, bytes.data(), static_cast<uint32_t>(bytes.size())) == QX_OK;
    }
    // All other types arrive here, a variant without the "hex:" prefix included, and are passed as
    // text with an explicit length.
    return qx_variant_set_utf8(v, text.data(), static_cast<uint32_t>(text.size())) == QX_OK;
}

// Prints a result on one line: text as UTF-8, numbers in decimal, byte arrays in hex;
// nothing for an empty result.
bool printResult(const qx_variant* v) {
    const uint16_t type = qx_variant_type(v);
    if (type == QX_VT_EMPTY) return true;
    if (type == QX_VT_BSTR) {
        char* text = nullptr;
        uint32_t bytes = 0;
        if (qx_variant_get_utf8(v, &text, &bytes) != QX_OK) return false;
        // Written by length and not as a C string, so a zero character inside the text does not
        // cut it short. The buffer is the caller's to release, with qx_free.
        std::fwrite(text, 1, bytes, stdout);
        std::fputc('\n', stdout);
        qx_free(text);
        return true;
    }
    if (type == (QX_VT_ARRAY | QX_VT_UI1)) {
        uint32_t count = 0;
        // The first call has no buffer and only asks for the count; the second fills a vector of
        // that size.
        if (qx_variant_get_bytes(v, nullptr, 0, &count) != QX_OK) return false;
        std::vector<uint8_t> bytes(count);
        if (count != 0 && qx_variant_get_bytes(v, bytes.data(), count, &count) != QX_OK) return false;
        for (uint8_t b : bytes) std::printf("%02X", b);
        std::fputc('\n', stdout);
        return true;
    }
    if (type == QX_VT_R8 || type == QX_VT_DATE) {
        double value = 0;
        if (qx_variant_get_double(v, &value) != QX_OK) return false;
        // 17 significant digits are enough to read the same double back, at the price of output
        // such as 0.10000000000000001 for 0.1.
        std::printf("%.17g\n", value);
        return true;
    }
    // Whatever type is left is read as an int32; if the library refuses, the result is false and
    // the call counts as failed.
    int32_t value = 0;
    if (qx_variant_get_int32(v, &value) != QX_OK) return false;
    std::printf("%d\n", value);
    return true;
}

// One member call: "NAME ARG..." as a method or property read, "NAME=VALUE" as a property put.
int callMember(qx_object* obj, const std::vector<std::string>& words) {
    // words must not be empty; cmdCall sees to that.
    std::string name = words[0];
    std::vector<std::string> texts(words.begin() + 1, words.end());
    uint16_t kind = QX_INVOKE_METHOD | QX_INVOKE_PROPERTYGET;
    // Only the first word is searched, and only its first "=" splits it: "Name=a=b" puts "a=b",
    // and "Name=" puts an empty text. An "=" in a later word is plain argument text.
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
        if (!texts.empty()) return usageError("call: empty member call (write MEMBER [ARG...] between the \"--\" separators)");
        texts.push_back(name.substr(eq + 1));
        name.resize(eq);
        kind = QX_INVOKE_PROPERTYPUT;
    }
    const uint32_t argc = static_cast<uint32_t>(texts.size());
    qx_member_info info;
    // The limit of four is tested before the lookup, because param_types and param_names are
    // indexed by argument below. cmdMembers stops at the same number.
    if (argc > 4 || !findMember(obj, name, kind, argc, info)) {
        std::fprintf(stderr, "qxstring: no member %s taking %u argument(s)\n", name.c_str(), argc);
        return kExitFailed;
    }
    // Sized at once because HostVariant cannot be copied or moved into a growing vector. args owns
    // the variants until the function returns; argv only borrows their pointers.
    std::vector<HostVariant> args(argc);
    std::vector<qx_variant*> argv;
    for (uint32_t i = 0; i < argc; ++i) {
        if (args[i].get() == nullptr || !setArgument(args[i].get(), info.param_types[i], texts[i])) {
            std::fprintf(stderr, "qxstring: %s: bad value for %s: \"%s\"\n", info.name, info.param_names[i],
                         texts[i].c_str());
            return kExitFailed;
        }
        argv.push_back(args[i].get());
    }
    HostVariant result;
    if (result.get() == nullptr) return kExitFailed;
    uint32_t argErr = 0;
    // Passes the kind of the member found, not the mask used to search for it. Only a negative
    // status is a failure here, so a positive one still prints its result.
    const qx_status st = qx_invoke(obj, info.dispid, info.kind, argv.data(), argc, result.get(), &argErr);
    if (st < 0) {
        std::fprintf(stderr, "qxstring: %s: %s (%s, 0x%08X)\n", info.name, qx_status_message(st), qx_status_name(st),
                     static_cast<uint32_t>(st));
        return kExitFailed;
    }
    return printResult(result.get()) ? kExitOk : kExitFailed;
}

// Creates the object named by the first word, then makes the calls separated by "--".
int cmdCall(int argc, char** argv) {
    if (argc < 2) return usageError("call: empty member call (write MEMBER [ARG...] between the \"--\" separators)");
    qx_object* obj = nullptr;
    const qx_status st = qx_create(argv[0], &obj);
    if (st != QX_OK) {
        std::fprintf(stderr, "qxstring: cannot create %s: %s (%s)\n", argv[0], qx_status_message(st), qx_status_name(st));
        return kExitFailed;
    }
    int status = kExitOk;
    std::vector<std::string> words;
    // Runs one step past the last word, so that the end of the list closes the final call as "--"
    // does. With "P A 1 -- B", argc is 5: A is called with 1 at i = 3, and B at i = 5. The test i
    // < argc comes first and keeps argv[argc] from being read. All calls share one object, so
    // later ones see the state earlier ones left, and the first failure stops the rest. A doubled
    // or trailing "--" leaves words empty and is a usage error.
    for (int i = 1; i <= argc && status == kExitOk; ++i) {
        if (i < argc && std::strcmp(argv[i], "--") != 0) {
            words.push_back(argv[i]);
            continue;
        }
        status = words.empty() ? usageError("call: empty member call (write MEMBER [ARG...] between the \"--\" separators)")
                               : callMember(obj, words);
        words.clear();
    }
    qx_release(obj);
    return status;
}

// Lists the members of an object's class: kind, name, parameters with their kinds, result, and
// what the member does.
int cmdMembers(int argc, char** argv) {
    if (argc != 1) return usageError("call: empty member call (write MEMBER [ARG...] between the \"--\" separators)");
    qx_object* obj = nullptr;
    const qx_status st = qx_create(argv[0], &obj);
    if (st != QX_OK) {
        std::fprintf(stderr, "qxstring: cannot create %s: %s (%s)\n", argv[0], qx_status_message(st),
                     qx_status_name(st));
        return kExitFailed;
    }
    // Indexed by the numeric type code, so the order of the names matters; codes past the table
    // print as "?".
    static const char* const kTypes[] = {"", "string", "int32", "date", "variant"};
    auto typeName = [](uint16_t t) { return t < 5 ? kTypes[t] : "?"; };
    uint32_t count = 0;
    qx_object_member_count(obj, &count);
    for (uint32_t i = 0; i < count; ++i) {
        qx_member_info m;
        if (qx_object_member_at(obj, i, &m) != QX_OK) continue;
        std::string params;
        for (uint32_t p = 0; p < m.param_count && p < 4; ++p)
            params += std::string(p ? ", " : "") + m.param_names[p] + ": " + typeName(m.param_types[p]);
        const char* kind = m.kind == QX_INVOKE_PROPERTYGET ? "get" : m.kind == QX_INVOKE_PROPERTYPUT ? "put" : "method";
        std::printf("%-6s %s(%s)%s%s\n       %s\n", kind, m.name, params.c_str(), m.result_name ? " -> " : "",
                    m.result_name ? typeName(m.result_type) : "", m.description);
    }
    qx_release(obj);
    return kExitOk;
}

}  // namespace

// The pointers borrow the strings in args, which outlive the call. No null pointer ends the array,
// so cmdCall has to go by argc alone.
int runCall(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    return cmdCall(static_cast<int>(argv.size()), argv.data());
}

int runMembers(const std::string& progId) {
    char* argv[] = {const_cast<char*>(progId.c_str())};
    return cmdMembers(1, argv);
}

}  // namespace qxcli
