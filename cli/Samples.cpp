// The main job on the bundled samples, and the charset names the command takes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "Commands.h"
#include "Io.h"
#include "StreamConvert.h"
#include "charset/CharsetNames.h"
#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "platform/Platform.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using quidlex::CharsetNames;
using quidlex::DataBuffer;
using quidlex::EncodingConvert;
using quidlex::StringBuffer;

namespace qxcli {

bool hasConverter(int cp) { return EncodingConvert::hasConverter(cp); }

namespace {

// "932", "cp932", "windows-932", "ibm437": a code page by number.
int numericCodePage(const std::string& name) {
    std::string s;
    for (char c : name) s += quidlex::asciiLower(c);
    // Longer spellings stand before their own beginnings, and only the first match is removed.
    // Were "windows" tried before "windows-", "windows-932" would leave "-932" and fail the digit
    // test below.
    for (const char* prefix : {"windows-", "windows", "cp-", "cp", "ibm-", "ibm"}) {
        const size_t n = std::strlen(prefix);
        if (s.compare(0, n, prefix) == 0) {
            s.erase(0, n);
            break;
        }
    }
    // Five digits at most keep atoi within the range of int. 0 means "not a number", so a name
    // such as "cp0" counts as none too.
    if (s.empty() || s.size() > 5) return 0;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    return std::atoi(s.c_str());
}

}  // namespace

// Returns 0 after printing a message, so the caller need not print its own; what names the side
// being resolved in that text. A nonzero result has a converter.
int resolveCharset(const std::string& name, const char* what) {
    StringBuffer sb(name.c_str());
    int cp = CharsetNames::charsetToCodePage(sb);
    const int number = numericCodePage(name);
    // The name table has the first word. A number replaces its answer only when the table has
    // none, or when sb is under three characters, and only if a converter exists; taking the
    // number also skips the warning. "cp932" unknown to the table thus still resolves to 932.
    if (number != 0 && (cp == 0 || sb.getSize() < 3) && hasConverter(number)) cp = number;
    else if (cp != 0 && sb.getSize() < 3)
        std::fprintf(stderr, "qxstring: warning: %s charset \"%s\" is taken as the ANSI code page (%d)\n", what,
                     name.c_str(), cp);
    if (cp == 0) {
        std::fprintf(stderr, "qxstring: unknown %s charset \"%s\"\nTry 'qxstring --list' for the names.\n", what,
                     name.c_str());
        return 0;
    }
    // A number accepted above has passed this test already; this one stops names the table knows
    // but nothing converts.
    if (!hasConverter(cp)) {
        std::fprintf(stderr, "qxstring: no converter for %s charset \"%s\" (code page %d) in this version\n", what,
                     name.c_str(), cp);
        return 0;
    }
    return cp;
}

// Each file of the manifest is decoded from its charset to UTF-8, printed, and encoded back;
// the bytes must come back unchanged. A byte-order mark is kept apart and put back.
int runSamples(const std::string& dir) {
    std::string manifest;
    if (!readWhole(dir + "/manifest.txt", manifest)) {
        std::fprintf(stderr, "qxstring: no manifest.txt in %s\n", dir.c_str());
        return kExitFailed;
    }
    std::istringstream lines(manifest);
    std::string line;
    int failures = 0, files = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string file, charset;
        // Blank lines and lines with a single field fail the extraction and are passed over like
        // "#" lines; fields after the second are ignored.
        if (!(fields >> file >> charset) || file[0] == '#') continue;
        ++files;
        std::string raw;
        StringBuffer sb(charset.c_str());
        const int cp = CharsetNames::charsetToCodePage(sb);
        // The order matters: the first problem ends the chain, so raw is read only once the
        // charset is known to convert, and its size is looked at only after a successful read. The
        // size limit is there because the converters count in 32 bits.
        const char* problem = cp == 0                                 ? "unknown charset"
                              : !hasConverter(cp)                     ? "no converter for this charset"
                              : !readWhole(dir + "/" + file, raw)     ? "cannot read the file"
                              : raw.size() > UINT32_MAX               ? "too large"
                                                                      : nullptr;
        if (problem != nullptr) {
            std::printf("%-20s %-16s %s\n", file.c_str(), charset.c_str(), problem);
            ++failures;
            continue;
        }
        const uint32_t n = static_cast<uint32_t>(raw.size());
        int textCp = cp;
        const uint32_t mark =
            EncodingConvert::leadingByteOrderMark(cp, reinterpret_cast<const uint8_t*>(raw.data()), n, textCp);
        // feed() erases what it has converted from the string it is given, so it gets copies: raw
        // stays whole for the comparison, and utf8Text, copied to again below, stays whole for
        // printing.
        std::string text = raw.substr(mark), utf8Text;
        DataBuffer utf8, back;
        // With MarkMode::drop neither converter writes a mark of its own; the original mark bytes
        // are put in front of the re-encoded text by hand.
        StreamConverter decoder(textCp, 65001, false, MarkMode::drop);
        bool ok = decoder.feed(text, true, utf8);
        utf8Text.assign(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
        std::string again = utf8Text;
        StreamConverter encoder(65001, textCp, false, MarkMode::drop);
        // The earlier ok comes last so that the encoder runs even after a failed decoding, while
        // that failure still counts.
        ok = back.append(raw.data(), mark) && encoder.feed(again, true, back) && ok;
        // An empty file passes on size alone, which keeps memcmp away from pointers that may be
        // null.
        ok = ok && back.getSize() == n && (n == 0 || std::memcmp(back.getData(), raw.data(), n) == 0);
        if (!ok) ++failures;
        std::printf("%-20s %-16s cp %-6d %4u bytes -> %4u UTF-8 bytes, round trip %s\n", file.c_str(),
                    charset.c_str(), cp, n, utf8.getSize(), ok ? "ok" : "FAILED");
        std::istringstream textLines(utf8Text);
        std::string t;
        while (std::getline(textLines, t)) std::printf("    | %s\n", t.c_str());
    }
    std::printf("%d file(s), %d failure(s)\n", files, failures);
    // A manifest that names no file at all counts as a failure, so an empty run can't pass for a
    // good one.
    return failures == 0 && files > 0 ? kExitOk : kExitFailed;
}

}  // namespace qxcli

namespace qxcli {

// Every charset name with its code page and whether this version converts it, in columns.
int runList() {
    const uint32_t count = CharsetNames::nameCount();
    std::printf("%-30s %6s  %-8s %s\n", "name", "page", "converts", "list");
    for (uint32_t i = 0; i < count; ++i) {
        int cp = 0;
        const char* name = CharsetNames::nameAt(i, cp);
        std::printf("%-30s %6d  %-8s %s\n", name, cp, hasConverter(cp) ? "yes" : "no",
                    CharsetNames::isAddedName(i) ? "added" : "original");
    }
    // Flushing here brings out a failed write of the buffered text, as on a full disk, while the
    // exit status can still report it.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace qxcli
