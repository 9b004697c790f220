// qxstring: the command-line face of the library.
//
//   qxstring samples [DIR]                 convert every file of DIR/manifest.txt to UTF-8 and back
//   qxstring convert -f FROM -t TO [--bom] [FILE]   convert bytes between charsets (stdout)
//   qxstring codepage NAME...              resolve charset names to code pages
//   qxstring encode NAME [-c CHARSET] [FILE]   encode bytes (or, with -c, text in CHARSET)
//   qxstring decode NAME [-c CHARSET] [FILE]   decode to bytes (or, with -c, to UTF-8 text)
//                                          NAME: base64, quoted-printable, hex, url,
//                                          url_rfc1738, url_rfc2396, url_rfc3986, url_oauth,
//                                          ansi, base32, uu, modbase64, Q, B (any spelling
//                                          the encoding dispatcher takes)
//   qxstring date [--local] TEXT...         read RFC 822 or RFC 3339 dates; print each as
//                                          RFC 822, RFC 3339, Unix time and automation date
//   qxstring call PROGID MEMBER [ARG...] [-- MEMBER [ARG...]]...
//                                          create an object and call its members in turn;
//                                          MEMBER=VALUE stores a property; a byte-array
//                                          argument is written hex:68656C6C6F
//
// FILE "-" or no FILE reads standard input. Exit status: 0 success, 1 error, 3 when a
// conversion lost characters on the way in or out (the output is still written).
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "charset/CharsetNames.h"
#include "charset/EncodingConvert.h"
#include "com/EncodedMembers.h"
#include "encoding/ClsEncode.h"
#include "datetime/CalendarTime.h"
#include "datetime/DateParser.h"
#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "qxstring/qxstring.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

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
        "  qxstring encode ENCODING [-c CHARSET] [FILE]\n"
        "  qxstring decode ENCODING [-c CHARSET] [FILE]\n"
        "    ENCODING: base64 quoted-printable hex url url_rfc1738 url_rfc2396 url_rfc3986\n"
        "              url_oauth ansi base32 uu modbase64 Q B (as the encoding members take them)\n"
        "  qxstring date [--local] TEXT...\n"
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

// Resolves a charset name for converting; 0 (after a message) when it is unknown or has no
// converter.
int resolveForConversion(const std::string& name) {
    const int cp = resolve(name);
    if (cp == 0) std::fprintf(stderr, "qxstring: unknown charset \"%s\"\n", name.c_str());
    else if (!EncodingConvert::hasConverter(cp))
        std::fprintf(stderr, "qxstring: no converter for \"%s\" (code page %d)\n", name.c_str(), cp);
    else return cp;
    return 0;
}

// Converts as the library does, with the target's mark in front when `bom` is set, and tells
// what was lost on the way (bytes the source does not map or that are not well formed, a
// cut-off tail, characters the target lacks), each input decoded once.
bool convertChecked(int fromCp, int toCp, const uint8_t* p, uint32_t n, bool bom, DataBuffer& out,
                    ConversionLosses& losses) {
    EncodingConvert conv;
    LogNull log;
    const bool markOk = !bom || EncodingConvert::appendByteOrderMark(toCp, out);
    const bool ok = conv.convertCounted(fromCp, toCp, p, n, out, losses, log);
    return ok && markOk;
}

// The losses in words for the message of a lossy conversion, such as "2 unmapped bytes, first
// at byte 5".
std::string describeLosses(const ConversionLosses& l) {
    std::string text;
    auto part = [&text](uint32_t count, const char* what) {
        if (count == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + what;
    };
    part(l.unmapped, "unmapped byte(s)");
    part(l.illFormed, "ill-formed byte(s)");
    part(l.cutOff, "byte(s) of a cut-off tail");
    part(l.unencodable, "character(s) the target lacks");
    if (l.outOfMemory) part(1, "allocation failure");
    if (l.firstLossOffset >= 0) text += ", first at byte " + std::to_string(l.firstLossOffset);
    return text;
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
    ConversionLosses losses;
    bool ok = convertChecked(sourceCp, toCp, p, n, bom, out, losses);
    writeBytes(out);
    if (!ok) {
        // Offsets count from the start of the input, a mark the command set apart included.
        if (losses.firstLossOffset >= 0) losses.firstLossOffset += static_cast<int64_t>(input.size() - n);
        std::fprintf(stderr, "qxstring: some characters could not be converted from %d to %d (%s)\n", fromCp, toCp,
                     describeLosses(losses).c_str());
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

// The arguments of encode and decode: the encoding name, an optional "-c CHARSET" and an
// optional file (standard input otherwise). The name is any that the encoding dispatcher
// recognises ("base64", "quoted-printable", "Q", "B", "uu", "modbase64", "url_rfc1738", ...);
// "url1738" and "url2396" stand for url_rfc1738 and url_rfc2396. Names that the dispatcher
// would only take for base64 by default are refused, so that a typing error is not silently
// read as base64.
struct CodecArgs {
    std::string name, charset, file;
    bool hasCharset = false;
    int32_t mode = 0;
};

bool parseCodecArgs(int argc, char** argv, CodecArgs& a) {
    if (argc < 1) return false;
    a.name = argv[0];
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-c" || arg == "--charset") && i + 1 < argc && !a.hasCharset) {
            a.charset = argv[++i];
            a.hasCharset = true;
        } else if (!haveFile) {
            a.file = arg;
            haveFile = true;
        } else {
            return false;
        }
    }
    if (a.name == "url1738") a.name = "url_rfc1738";
    else if (a.name == "url2396") a.name = "url_rfc2396";
    return true;
}

// Checks the name and the charset and reads the input; false after a message.
bool prepareCodec(CodecArgs& a, std::string& input) {
    bool recognised = false;
    a.mode = ClsEncode::modeForName(a.name.c_str(), &recognised);
    if (!recognised) {
        std::fprintf(stderr, "qxstring: unknown encoding \"%s\"\n", a.name.c_str());
        return false;
    }
    if (a.hasCharset && resolveForConversion(a.charset) == 0) return false;
    if (readAll(a.file, input) && fitsIn32(input)) return true;
    std::fputs("qxstring: cannot read input\n", stderr);
    return false;
}

// The input as the UTF-8 form of a text (trailing NUL bytes dropped).
bool inputText(const std::string& input, XString& text) {
    StringBuffer sb;
    return sb.appendBytes(input.data(), static_cast<uint32_t>(input.size())) && text.takeUtf8Sb(sb);
}

int outOfMemory() {
    std::fputs("qxstring: out of memory\n", stderr);
    return kExitError;
}

// Without -c the input bytes are encoded as they are; with -c the input is UTF-8 text that is
// converted to the charset first, as GetEncoded does (Q and B words carry the charset's name).
int cmdEncode(int argc, char** argv) {
    CodecArgs a;
    if (!parseCodecArgs(argc, argv, a)) return usage();
    std::string input;
    if (!prepareCodec(a, input)) return kExitError;
    XString name, charset, out;
    if (!name.setFromUtf8(a.name.c_str()) || !charset.setFromUtf8(a.hasCharset ? a.charset.c_str() : "utf-8")) {
        return outOfMemory();
    }
    bool ok;
    if (a.hasCharset) {
        XString text;
        ok = inputText(input, text) && encodedmembers::getEncoded(text, name, charset, out);
    } else {
        DataBuffer bytes;
        ok = bytes.append(input.data(), static_cast<uint32_t>(input.size())) &&
             ClsEncode::encodeWithEncoding(bytes, name, charset, out);
    }
    if (!ok) return outOfMemory();
    const StringBuffer& text = out.getUtf8Sb();
    std::fwrite(text.getString(), 1, text.getSize(), stdout);
    // One line break ends the output, unless the encoding's own lines already end it.
    if (text.lastChar() != '\n') std::fputc('\n', stdout);
    return kExitOk;
}

// Without -c the decoded bytes are written as they are; with -c they are converted from the
// charset to UTF-8, as AppendEncoded does (up to a NUL byte; Q and B give UTF-8 already).
int cmdDecode(int argc, char** argv) {
    CodecArgs a;
    if (!parseCodecArgs(argc, argv, a)) return usage();
    std::string input;
    if (!prepareCodec(a, input)) return kExitError;
    // A URL-encoded text holds no raw line break: the one that ends the input line goes.
    if (a.mode == 4 || (a.mode >= 11 && a.mode <= 14)) {
        while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
    }
    XString text, name, charset;
    if (!inputText(input, text) || !name.setFromUtf8(a.name.c_str()) || !charset.setFromUtf8(a.charset.c_str())) {
        return outOfMemory();
    }
    if (a.hasCharset) {
        XString out;
        if (!encodedmembers::appendEncoded(out, text, name, charset)) return outOfMemory();
        const StringBuffer& utf8 = out.getUtf8Sb();
        std::fwrite(utf8.getString(), 1, utf8.getSize(), stdout);
        return kExitOk;
    }
    DataBuffer out;
    if (!ClsEncode::decodeWithEncoding(text, name, out)) return outOfMemory();
    writeBytes(out);
    return kExitOk;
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
        const char* problem = cp == 0                                          ? "unknown charset"
                              : !EncodingConvert::hasConverter(cp)                 ? "no converter for this charset"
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
        ConversionLosses lostDecoding, lostEncoding;
        bool decoded = convertChecked(textCp, 65001, bytesOf(raw) + mark, n - mark, false, utf8, lostDecoding);
        bool encoded = back.append(raw.data(), mark) &&
                       convertChecked(65001, textCp, utf8.getData(), utf8.getSize(), false, back, lostEncoding);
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

// Keeps the first error a parse logs, to tell the user why a text is not a date.
class FirstErrorLog : public LogBase {
public:
    bool logError(const char* text) override {
        if (m_first.empty() && text != nullptr) m_first = text;
        return true;
    }
    std::string m_first;
};

// One line per text, tab-separated: RFC 822, RFC 3339, Unix time, automation date. With
// --local the RFC 822 text and the automation date are local time (the zone of TZ); the
// RFC 3339 text and the Unix time are the instant in UTC either way. A text that does not
// parse is named on stderr with the parser's reason and makes the exit status 1.
int cmdDate(int argc, char** argv) {
    bool local = false;
    int first = 0;
    if (first < argc && std::strcmp(argv[first], "--local") == 0) {
        local = true;
        ++first;
    }
    if (first >= argc) return usage();
    int status = kExitOk;
    for (int i = first; i < argc; ++i) {
        CalendarTime t;
        FirstErrorLog log;
        if (!DateParser::parseRfc822Date(argv[i], t, log)) {
            std::fprintf(stderr, "qxstring: \"%s\": %s\n", argv[i],
                         log.m_first.empty() ? "not a date" : log.m_first.c_str());
            status = kExitError;
            continue;
        }
        const UnixTime unixTime = t.toUnixTime();
        if (local) t.toLocal();
        double ole;
        oleDateFromParts(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, ole);
        StringBuffer rfc822, rfc3339;
        if (!DateParser::formatRfc822(t, rfc822) || !DateParser::formatRfc3339(t, rfc3339)) return kExitError;
        char oleText[64];
        const auto r = std::to_chars(oleText, oleText + sizeof oleText - 1, ole);
        *r.ptr = 0;
        std::printf("%s\t%s\t%lld\t%s\n", rfc822.getString(), rfc3339.getString(), static_cast<long long>(unixTime),
                    oleText);
    }
    return status;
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
    if (cmd == "date") return cmdDate(rest, args);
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
