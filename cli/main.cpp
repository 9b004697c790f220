// qxstring: the command-line face of the library.
//
//   qxstring samples [DIR]                 convert every file of DIR/manifest.txt to UTF-8 and back
//   qxstring convert -f FROM -t TO [--bom] [FILE]   convert bytes between charsets (stdout)
//   qxstring codepage NAME...              resolve charset names to code pages
//   qxstring encode CODEC [FILE]           base64, modbase64, base32, hex, url, url1738, url2396
//   qxstring decode CODEC [FILE]           base64, base32, hex, url
//
// FILE "-" or no FILE reads standard input. Exit status: 0 success, 1 error, 3 when a
// conversion could not represent every character (the output is still written).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "charset/CharsetNames.h"
#include "charset/EncodingConvert.h"
#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitLossy = 3;

int usage() {
    std::fputs(
        "usage:\n"
        "  qxstring samples [DIR]\n"
        "  qxstring convert -f FROM -t TO [--bom] [FILE]\n"
        "  qxstring codepage NAME...\n"
        "  qxstring encode base64|modbase64|base32|hex|url|url1738|url2396 [FILE]\n"
        "  qxstring decode base64|base32|hex|url [FILE]\n",
        stderr);
    return kExitError;
}

bool readAll(const std::string& path, std::string& out) {
    if (path.empty() || path == "-") {
        out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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
    int fromCp = resolve(from), toCp = resolve(to);
    if (fromCp == 0 || toCp == 0) {
        std::fprintf(stderr, "qxstring: unknown charset \"%s\"\n", fromCp == 0 ? from.c_str() : to.c_str());
        return kExitError;
    }
    std::string input;
    if (!readAll(file, input) || !fitsIn32(input)) {
        std::fprintf(stderr, "qxstring: cannot read %s\n", file.empty() ? "standard input" : file.c_str());
        return kExitError;
    }
    EncodingConvert conv;
    DataBuffer out;
    LogNull log;
    bool ok = bom ? conv.convertWithBom(fromCp, toCp, bytesOf(input), static_cast<uint32_t>(input.size()), out, log)
                  : conv.EncConvert(fromCp, toCp, bytesOf(input), static_cast<uint32_t>(input.size()), out, log);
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

int cmdEncode(int argc, char** argv) {
    if (argc < 1 || argc > 2) return usage();
    std::string codec = argv[0], input;
    if (!readAll(argc == 2 ? argv[1] : "", input) || !fitsIn32(input)) {
        std::fputs("qxstring: cannot read input\n", stderr);
        return kExitError;
    }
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
        ok = db.append(input.data(), n);
        db.encodeHexTo(out);
    } else return usage();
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
    if (!readAll(argc == 2 ? argv[1] : "", input) || !fitsIn32(input)) {
        std::fputs("qxstring: cannot read input\n", stderr);
        return kExitError;
    }
    // The codecs read text up to its first NUL, as text arguments do everywhere else.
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
    } else return usage();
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
        int cp = resolve(charset);
        if (!readAll(dir + "/" + file, raw) || !fitsIn32(raw) || cp == 0) {
            std::printf("%-20s %-16s cannot read or unknown charset\n", file.c_str(), charset.c_str());
            ++failures;
            continue;
        }
        EncodingConvert conv;
        LogNull log;
        DataBuffer utf8, back;
        uint32_t n = static_cast<uint32_t>(raw.size());
        bool decoded = conv.EncConvert(cp, 65001, bytesOf(raw), n, utf8, log);
        bool hadBom = (n >= 2 && (bytesOf(raw)[0] == 0xFF || bytesOf(raw)[0] == 0xFE)) ||
                      (n >= 3 && std::memcmp(raw.data(), "\xEF\xBB\xBF", 3) == 0);
        bool encoded = hadBom ? conv.convertWithBom(65001, cp, utf8.getData(), utf8.getSize(), back, log)
                              : conv.EncConvert(65001, cp, utf8.getData(), utf8.getSize(), back, log);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    int rest = argc - 2;
    char** args = argv + 2;
    if (cmd == "samples") return cmdSamples(rest, args);
    if (cmd == "convert") return cmdConvert(rest, args);
    if (cmd == "codepage") return cmdCodePage(rest, args);
    if (cmd == "encode") return cmdEncode(rest, args);
    if (cmd == "decode") return cmdDecode(rest, args);
    return usage();
}
