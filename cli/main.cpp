// qxstring: the command-line face of the library.
//
//   qxstring samples [DIR]                 convert every file of DIR/manifest.txt to UTF-8 and back
//   qxstring convert -f FROM -t TO [--bom] [FILE]   convert bytes between charsets (stdout)
//   qxstring codepage NAME...              resolve charset names to code pages
//   qxstring encode CODEC [FILE]           base64, modbase64, base32, hex, url, url1738, url2396
//   qxstring decode CODEC [FILE]           base64, base32, hex, url
//   qxstring call PROGID MEMBER [ARG...] [-- MEMBER [ARG...]]...
//                                          create an object and call its members in turn;
//                                          MEMBER=VALUE stores a property; a byte-array
//                                          argument is written hex:68656C6C6F
//
// FILE "-" or no FILE reads standard input. Exit status: 0 success, 1 error, 3 when a
// conversion lost characters on the way in or out (the output is still written).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "charset/CharsetNames.h"
#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "qxstring/qxstring.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitLossy = 3;

int usage(FILE* to = stderr) {
    std::fputs(
        "usage:\n"
        "  qxstring samples [DIR]\n"
        "  qxstring convert -f FROM -t TO [--bom] [FILE]\n"
        "  qxstring codepage NAME...\n"
        "  qxstring encode base64|modbase64|base32|hex|url|url1738|url2396 [FILE]\n"
        "  qxstring decode base64|base32|hex|url [FILE]\n"
        "  qxstring call PROGID MEMBER [ARG...] [-- MEMBER [ARG...]]...\n"
        "  qxstring members PROGID\n",
        to);
    return to == stderr ? kExitError : kExitOk;
}

// Reads a whole file, or standard input for "" and "-"; false when it cannot be read (a
// directory, a read error on the way).
bool readAll(const std::string& path, std::string& out) {
    const bool fromStdin = path.empty() || path == "-";
    FILE* f = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = std::ferror(f) == 0;
    if (!fromStdin) std::fclose(f);
    return ok;
}

bool fitsIn32(const std::string& s) { return s.size() <= UINT32_MAX; }

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void writeBytes(const DataBuffer& db) {
    if (db.getSize() > 0) std::fwrite(db.getData(), 1, db.getSize(), stdout);
}

int resolve(const std::string& name) {
    StringBuffer sb(name.c_str());
    return CharsetNames::charsetToCodePage(sb);
}

// Whether this build converts the code page: the Unicode forms, ISO-2022-JP and -KR, and the
// code pages with tables. Some names resolve to code pages that have no converter, such as
// x-cp50227.
bool hasConverter(int cp) {
    switch (cp) {
        case 1200: case 1201: case 65000: case 65001: case 65005: case 65006: return true;
        case 50220: case 50221: case 50222: case 50225: return true;
        default: return CodePageTables::isSupported(cp);
    }
}

// Resolves a charset name for converting; 0 (after a message) when it is unknown or has no
// converter.
int resolveForConversion(const std::string& name) {
    const int cp = resolve(name);
    if (cp == 0) std::fprintf(stderr, "qxstring: unknown charset \"%s\"\n", name.c_str());
    else if (!hasConverter(cp))
        std::fprintf(stderr, "qxstring: no converter for \"%s\" (code page %d)\n", name.c_str(), cp);
    else return cp;
    return 0;
}

// Converts as the library does, with the target's mark in front when `bom` is set, and tells
// whether everything came through. The library's result for a conversion through its UTF-16
// pivot is that of the second half, and UTF-8 that is not well formed loses its bad bytes on
// the way to UTF-16 without a word; so the decoding half is checked on its own here.
bool convertChecked(int fromCp, int toCp, const uint8_t* p, uint32_t n, bool bom, DataBuffer& out) {
    EncodingConvert conv;
    LogNull log;
    bool ok = bom ? conv.convertWithBom(fromCp, toCp, p, n, out, log)
                  : conv.EncConvert(fromCp, toCp, p, n, out, log);
    if (fromCp == toCp || n == 0) return ok;
    DataBuffer decoded;
    if (fromCp == 65001) ok = conv.EncConvert(65001, 65005, p, n, decoded, log) && ok;  // stops at a bad sequence
    else if (toCp != 1200) ok = conv.EncConvert(fromCp, 1200, p, n, decoded, log) && ok;
    return ok;
}

int cmdConvert(int argc, char** argv) {
    std::string from, to, file;
    bool bom = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-f" || a == "--from") && i + 1 < argc) from = argv[++i];
        else if ((a == "-t" || a == "--to") && i + 1 < argc) to = argv[++i];
        else if (a == "--bom") bom = true;
        else if (file.empty()) file = a;
        else return usage();
    }
    if (from.empty() || to.empty()) return usage();
    const int fromCp = resolveForConversion(from);
    const int toCp = fromCp == 0 ? 0 : resolveForConversion(to);
    if (toCp == 0) return kExitError;
    std::string input;
    if (!readAll(file, input) || !fitsIn32(input)) {
        const bool fromStdin = file.empty() || file == "-";
        std::fprintf(stderr, "qxstring: cannot read %s\n", fromStdin ? "standard input" : file.c_str());
        return kExitError;
    }
    const uint8_t* p = bytesOf(input);
    uint32_t n = static_cast<uint32_t>(input.size());
    // With --bom the output gets the target's mark; a mark the input already has is not kept
    // as text beside it (it still tells the byte order of the input).
    int sourceCp = fromCp;
    if (bom) {
        const uint32_t mark = EncodingConvert::leadingByteOrderMark(fromCp, p, n, sourceCp);
        p += mark;
        n -= mark;
    }
    DataBuffer out;
    bool ok = convertChecked(sourceCp, toCp, p, n, bom, out);
    writeBytes(out);
    if (!ok) {
        std::fprintf(stderr, "qxstring: some characters could not be converted from %d to %d\n", fromCp, toCp);
        return kExitLossy;
    }
    return kExitOk;
}

int cmdCodePage(int argc, char** argv) {
    if (argc == 0) return usage();
    int status = kExitOk;
    for (int i = 0; i < argc; ++i) {
        StringBuffer sb(argv[i]);
        int cp = CharsetNames::charsetToCodePage(sb);
        std::printf("%s\t%s\t%d\n", argv[i], sb.getString(), cp);
        if (cp == 0) status = kExitError;
    }
    return status;
}

// The input of encode and decode: the file after the codec name, or standard input.
bool readCodecInput(int argc, char** argv, std::string& input) {
    if (readAll(argc == 2 ? argv[1] : "", input) && fitsIn32(input)) return true;
    std::fputs("qxstring: cannot read input\n", stderr);
    return false;
}

int cmdEncode(int argc, char** argv) {
    if (argc < 1 || argc > 2) return usage();
    std::string codec = argv[0], input;
    if (!readCodecInput(argc, argv, input)) return kExitError;
    StringBuffer out;
    uint32_t n = static_cast<uint32_t>(input.size());
    bool ok;
    if (codec == "base64") ok = ContentCoding::encodeBase64(input.data(), n, out);
    else if (codec == "modbase64") ok = ContentCoding::encodeModBase64(input.data(), n, out);
    else if (codec == "base32") ok = ContentCoding::encodeBase32(input.data(), n, out);
    else if (codec == "url") ok = ContentCoding::encodeUrlRfc3986(input.data(), n, out);
    else if (codec == "url1738") ok = ContentCoding::encodeUrlRfc1738(input.data(), n, out);
    else if (codec == "url2396") ok = ContentCoding::encodeUrlRfc2396(input.data(), n, out);
    else if (codec == "hex") {
        DataBuffer db;
        ok = db.append(input.data(), n) && db.encodeHexTo(out);
    } else {
        std::fprintf(stderr, "qxstring: unknown codec \"%s\"\n", codec.c_str());
        return kExitError;
    }
    if (!ok) {
        std::fputs("qxstring: out of memory\n", stderr);
        return kExitError;
    }
    std::fwrite(out.getString(), 1, out.getSize(), stdout);
    std::fputc('\n', stdout);
    return kExitOk;
}

int cmdDecode(int argc, char** argv) {
    if (argc < 1 || argc > 2) return usage();
    std::string codec = argv[0], input;
    if (!readCodecInput(argc, argv, input)) return kExitError;
    // A URL-encoded text holds no raw line break: the one that ends the input line goes.
    if (codec == "url") {
        while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
    }
    // The input as text (trailing NUL bytes dropped): base64 and url stop at the first NUL by
    // their own rules, base32 and hex read every byte.
    StringBuffer text;
    text.appendBytes(input.data(), static_cast<uint32_t>(input.size()));
    DataBuffer out;
    bool ok;
    if (codec == "base64") ok = ContentCoding::decodeBase64(text.getString(), text.getSize(), out);
    else if (codec == "base32") ok = ContentCoding::decodeBase32(text.getString(), text.getSize(), out);
    else if (codec == "url") ok = ContentCoding::decodeUrl(text.getString(), out);
    else if (codec == "hex") {
        text.trimWhitespace();
        ok = text.decodeHexTo(out);
    } else {
        std::fprintf(stderr, "qxstring: unknown codec \"%s\"\n", codec.c_str());
        return kExitError;
    }
    writeBytes(out);
    return ok ? kExitOk : kExitError;
}

// The main job on the bundled samples: each file of the manifest is decoded from its charset
// to UTF-8, printed, and encoded back; the bytes must come back unchanged.
int cmdSamples(int argc, char** argv) {
    std::string dir = argc > 0 ? argv[0] : "samples";
    std::string manifest;
    if (!readAll(dir + "/manifest.txt", manifest)) {
        std::fprintf(stderr, "qxstring: no manifest.txt in %s\n", dir.c_str());
        return kExitError;
    }
    std::istringstream lines(manifest);
    std::string line;
    int failures = 0, files = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string file, charset;
        if (!(fields >> file >> charset) || file[0] == '#') continue;
        ++files;
        std::string raw;
        const int cp = resolve(charset);
        const char* problem = cp == 0                  ? "unknown charset"
                              : !hasConverter(cp)      ? "no converter for this charset"
                              : !readAll(dir + "/" + file, raw) || !fitsIn32(raw) ? "cannot read the file"
                                                                                  : nullptr;
        if (problem != nullptr) {
            std::printf("%-20s %-16s %s\n", file.c_str(), charset.c_str(), problem);
            ++failures;
            continue;
        }
        // A byte-order mark is not text: it is kept apart and put back in front of the
        // re-encoded bytes (it also tells the byte order of UTF-16 and UTF-32 files).
        const uint32_t n = static_cast<uint32_t>(raw.size());
        int textCp = cp;
        const uint32_t mark = EncodingConvert::leadingByteOrderMark(cp, bytesOf(raw), n, textCp);
        DataBuffer utf8, back;
        bool decoded = convertChecked(textCp, 65001, bytesOf(raw) + mark, n - mark, false, utf8);
        bool encoded = back.append(raw.data(), mark) &&
                       convertChecked(65001, textCp, utf8.getData(), utf8.getSize(), false, back);
        bool same = back.getSize() == n && (n == 0 || std::memcmp(back.getData(), raw.data(), n) == 0);
        bool ok = decoded && encoded && same;
        if (!ok) ++failures;
        std::printf("%-20s %-16s cp %-6d %4u bytes -> %4u UTF-8 bytes, round trip %s\n", file.c_str(),
                    charset.c_str(), cp, n, utf8.getSize(), ok ? "ok" : "FAILED");
        std::string text(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
        std::istringstream textLines(text);
        std::string t;
        while (std::getline(textLines, t)) std::printf("    | %s\n", t.c_str());
    }
    std::printf("%d file(s), %d failure(s)\n", files, failures);
    return failures == 0 && files > 0 ? kExitOk : kExitError;
}

// ---- call: members of an automation object through the C host interface ----

// Owns one variant of the host interface.
class HostVariant {
public:
    HostVariant() : m_v(qx_variant_new()) {}
    ~HostVariant() { qx_variant_free(m_v); }
    HostVariant(const HostVariant&) = delete;
    HostVariant& operator=(const HostVariant&) = delete;
    qx_variant* get() const { return m_v; }

private:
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
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != 0 || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
        return qx_variant_set_int32(v, static_cast<int32_t>(value)) == QX_OK;
    }
    if (type == QX_TYPE_DATE) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0) return false;
        return qx_variant_set_date(v, value) == QX_OK;
    }
    // A variant parameter takes a byte array written as "hex:" and pairs of hex digits.
    if (type == QX_TYPE_VARIANT && text.rfind("hex:", 0) == 0) {
        const std::string digits = text.substr(4);
        if (digits.size() % 2 != 0) return false;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
            const std::string pair = digits.substr(i, 2);
            char* end = nullptr;
            const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
            if (*end != 0 || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
            bytes.push_back(static_cast<uint8_t>(value));
        }
        return qx_variant_set_bytes(v, bytes.data(), static_cast<uint32_t>(bytes.size())) == QX_OK;
    }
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
        std::fwrite(text, 1, bytes, stdout);
        std::fputc('\n', stdout);
        qx_free(text);
        return true;
    }
    if (type == (QX_VT_ARRAY | QX_VT_UI1)) {
        uint32_t count = 0;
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
        std::printf("%.17g\n", value);
        return true;
    }
    int32_t value = 0;
    if (qx_variant_get_int32(v, &value) != QX_OK) return false;
    std::printf("%d\n", value);
    return true;
}

// One member call: "NAME ARG..." as a method or property read, "NAME=VALUE" as a property put.
int callMember(qx_object* obj, const std::vector<std::string>& words) {
    std::string name = words[0];
    std::vector<std::string> texts(words.begin() + 1, words.end());
    uint16_t kind = QX_INVOKE_METHOD | QX_INVOKE_PROPERTYGET;
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
        if (!texts.empty()) return usage();
        texts.push_back(name.substr(eq + 1));
        name.resize(eq);
        kind = QX_INVOKE_PROPERTYPUT;
    }
    const uint32_t argc = static_cast<uint32_t>(texts.size());
    qx_member_info info;
    if (argc > 4 || !findMember(obj, name, kind, argc, info)) {
        std::fprintf(stderr, "qxstring: no member %s taking %u argument(s)\n", name.c_str(), argc);
        return kExitError;
    }
    std::vector<HostVariant> args(argc);
    std::vector<qx_variant*> argv;
    for (uint32_t i = 0; i < argc; ++i) {
        if (args[i].get() == nullptr || !setArgument(args[i].get(), info.param_types[i], texts[i])) {
            std::fprintf(stderr, "qxstring: %s: bad value for %s: \"%s\"\n", info.name, info.param_names[i],
                         texts[i].c_str());
            return kExitError;
        }
        argv.push_back(args[i].get());
    }
    HostVariant result;
    if (result.get() == nullptr) return kExitError;
    uint32_t argErr = 0;
    const qx_status st = qx_invoke(obj, info.dispid, info.kind, argv.data(), argc, result.get(), &argErr);
    if (st < 0) {
        std::fprintf(stderr, "qxstring: %s failed with status 0x%08X\n", info.name, static_cast<uint32_t>(st));
        return kExitError;
    }
    return printResult(result.get()) ? kExitOk : kExitError;
}

// Creates the object named by the first word, then makes the calls separated by "--".
int cmdCall(int argc, char** argv) {
    if (argc < 2) return usage();
    qx_object* obj = nullptr;
    const qx_status st = qx_create(argv[0], &obj);
    if (st != QX_OK) {
        std::fprintf(stderr, "qxstring: cannot create %s (status 0x%08X)\n", argv[0], static_cast<uint32_t>(st));
        return kExitError;
    }
    int status = kExitOk;
    std::vector<std::string> words;
    for (int i = 1; i <= argc && status == kExitOk; ++i) {
        if (i < argc && std::strcmp(argv[i], "--") != 0) {
            words.push_back(argv[i]);
            continue;
        }
        status = words.empty() ? usage() : callMember(obj, words);
        words.clear();
    }
    qx_release(obj);
    return status;
}

// Lists the members of an object's class: kind, name, parameters with their kinds, result, and
// what the member does.
int cmdMembers(int argc, char** argv) {
    if (argc != 1) return usage();
    qx_object* obj = nullptr;
    const qx_status st = qx_create(argv[0], &obj);
    if (st != QX_OK) {
        std::fprintf(stderr, "qxstring: cannot create %s: %s (%s)\n", argv[0], qx_status_message(st),
                     qx_status_name(st));
        return kExitError;
    }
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

namespace {

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    int rest = argc - 2;
    char** args = argv + 2;
    if (cmd == "samples") return cmdSamples(rest, args);
    if (cmd == "convert") return cmdConvert(rest, args);
    if (cmd == "codepage") return cmdCodePage(rest, args);
    if (cmd == "encode") return cmdEncode(rest, args);
    if (cmd == "decode") return cmdDecode(rest, args);
    if (cmd == "call") return cmdCall(rest, args);
    if (cmd == "members") return cmdMembers(rest, args);
    if (cmd == "help" || cmd == "--help" || cmd == "-h") return usage(stdout);
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {  // in practice memory running out for a huge input
        std::fprintf(stderr, "qxstring: %s\n", e.what());
        return kExitError;
    }
}
