#include "StreamCodec.h"

#include <cstring>

#include "Progress.h"
#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using quidlex::ContentCoding;
using quidlex::DataBuffer;
using quidlex::StringBuffer;

namespace qxcli {

namespace {

constexpr size_t kBlock = size_t(1) << 20;

const Codec kCodecs[] = {
    {"base64", "base64 (RFC 4648), wrapped at 76 columns", 3, 4, 76, true},
    {"modbase64", "base64 with the URL-safe alphabet (- and _)", 3, 4, 76, false},
    {"base32", "base32 (RFC 4648), wrapped at 76 columns", 5, 8, 76, true},
    {"hex", "two hex digits a byte, upper case", 1, 2, 0, true},
    {"url", "percent-encoding of everything outside the unreserved set (RFC 3986)", 1, 1, 0, true},
    {"url1738", "percent-encoding as RFC 1738 has it", 1, 1, 0, false},
    {"url2396", "percent-encoding as RFC 2396 has it", 1, 1, 0, false},
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool inAlphabet(const Codec& codec, char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::strcmp(codec.name, "base64") == 0)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' || u == '=';
    if (std::strcmp(codec.name, "base32") == 0)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '2' && u <= '7') || u == '=';
    if (std::strcmp(codec.name, "hex") == 0)
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
    return u != 0;  // url: any text byte
}

bool encodeBlock(const Codec& codec, const char* p, uint32_t n, StringBuffer& out) {
    const std::string name = codec.name;
    if (name == "base64") return ContentCoding::encodeBase64(p, n, out);
    if (name == "modbase64") return ContentCoding::encodeModBase64(p, n, out);
    if (name == "base32") return ContentCoding::encodeBase32(p, n, out);
    if (name == "url") return ContentCoding::encodeUrlRfc3986(p, n, out);
    if (name == "url1738") return ContentCoding::encodeUrlRfc1738(p, n, out);
    if (name == "url2396") return ContentCoding::encodeUrlRfc2396(p, n, out);
    DataBuffer db;
    return db.append(p, n) && db.encodeHexTo(out);
}

bool decodeBlock(const Codec& codec, const std::string& text, DataBuffer& out) {
    const std::string name = codec.name;
    if (name == "base64") return ContentCoding::decodeBase64(text.data(), static_cast<uint32_t>(text.size()), out);
    if (name == "base32") return ContentCoding::decodeBase32(text.data(), static_cast<uint32_t>(text.size()), out);
    StringBuffer sb;
    if (!sb.appendBytes(text.data(), static_cast<uint32_t>(text.size()))) return false;
    if (name == "url") return ContentCoding::decodeUrl(sb.getString(), out);
    return sb.decodeHexTo(out);
}

int outOfMemory() {
    std::fputs("qxstring: out of memory\n", stderr);
    return 1;
}

}  // namespace

const Codec* findCodec(const std::string& name) {
    for (const Codec& c : kCodecs)
        if (name == c.name) return &c;
    return nullptr;
}

std::string codecNames(bool decoding) {
    std::string names;
    for (const Codec& c : kCodecs) {
        if (decoding && !c.decodes) continue;
        if (!names.empty()) names += ", ";
        names += c.name;
    }
    return names;
}

int encodeStream(const Codec& codec, const CodecOptions& options, Input& in, Output& out, bool progress) {
    Progress shown(progress, in.knownTotal());
    std::string pending;
    uint64_t done = 0, written = 0, column = 0;
    bool more = true;
    while (more) {
        more = in.read(pending, kBlock);
        if (in.error()) return 1;
        const size_t take = more ? pending.size() / codec.encodeQuantum * codec.encodeQuantum : pending.size();
        if (take == 0 && more) continue;
        StringBuffer text;
        if (!encodeBlock(codec, pending.data(), static_cast<uint32_t>(take), text)) return outOfMemory();
        pending.erase(0, take);
        done += take;
        // Line breaks every `wrap` columns, counted across blocks.
        const char* t = text.getString();
        uint32_t left = text.getSize();
        while (left > 0) {
            uint32_t piece = left;
            if (options.wrap != 0) {
                if (column == options.wrap) {
                    if (!out.write("\n", 1)) return 1;
                    column = 0;
                }
                const uint64_t room = options.wrap - column;
                if (piece > room) piece = static_cast<uint32_t>(room);
            }
            if (!out.write(t, piece)) return 1;
            t += piece;
            left -= piece;
            column += piece;
            written += piece;
        }
        shown.update(done);
    }
    if (written > 0 && !out.write("\n", 1)) return 1;  // empty input gives empty output
    return out.finish() ? 0 : 1;
}

int decodeStream(const Codec& codec, const CodecOptions& options, Input& in, Output& out, bool progress) {
    Progress shown(progress, in.knownTotal());
    std::string raw, text;
    uint64_t offset = 0;  // of raw's first byte in the input
    bool padded = false;  // a quantum ended with "=": nothing but padding and space may follow
    bool more = true;
    const bool url = std::strcmp(codec.name, "url") == 0;
    while (more) {
        raw.clear();
        more = in.read(raw, kBlock);
        if (in.error()) return 1;
        // Keep the alphabet's characters; space and line breaks are not data (a URL-encoded
        // text holds no raw line break but may hold spaces).
        for (size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (url ? (c == '\n' || c == '\r') : isSpace(c)) continue;
            const bool good = inAlphabet(codec, c) && !(padded && c != '=');
            if (!good) {
                if (options.ignoreGarbage) continue;
                std::fprintf(stderr, "qxstring: invalid %s input at byte %llu (0x%02X)\n", codec.name,
                             static_cast<unsigned long long>(offset + i), static_cast<unsigned char>(c));
                return 1;
            }
            if (c == '=') padded = true;
            text.push_back(c);
        }
        offset += raw.size();
        // Decode whole quanta now; a URL text keeps back a "%" whose digits may come next.
        size_t take = more ? text.size() / codec.decodeQuantum * codec.decodeQuantum : text.size();
        if (url && more) {
            const size_t pct = text.rfind('%');
            if (pct != std::string::npos && pct + 3 > text.size()) take = pct;
        }
        if (!more && codec.decodeQuantum > 1 && take % codec.decodeQuantum != 0 && !options.ignoreGarbage &&
            std::strcmp(codec.name, "hex") == 0) {
            std::fputs("qxstring: invalid hex input: an odd number of digits\n", stderr);
            return 1;
        }
        if (take == 0) continue;
        const std::string quanta = text.substr(0, take);
        text.erase(0, take);
        DataBuffer bytes;
        if (!decodeBlock(codec, quanta, bytes)) return outOfMemory();
        if (!out.write(bytes.getData(), bytes.getSize())) return 1;
        shown.update(offset);
    }
    return out.finish() ? 0 : 1;
}

}  // namespace qxcli
