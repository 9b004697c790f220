/*
 * Turns bytes into text and back a block at a time, steered by a table of codecs whose quanta say
 * where a block may be cut. Both directions read, convert the whole quanta, write them, and carry
 * the rest over to the next block; the last block is converted to its end. Decoding first sorts
 * every byte through a class table, so the carried text holds nothing but data and padding. Either
 * direction returns 1 at the first failure and reaches out.finish() only when all went well.
 */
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

// The quanta follow from the bits: 3 bytes are 24 bits or four base64 characters, 5 bytes are 40
// bits or eight base32 characters. The helpers below choose by name, so a new row needs its
// branches there; a row whose last field is false has none in decodeBlock and must not be passed
// to decodeStream.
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

// Base32 takes upper case only, while hex takes both cases. classify() tests for "=" before it
// asks here, so padding never becomes plain data.
bool inAlphabet(const Codec& codec, char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::strcmp(codec.name, "base64") == 0)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' || u == '=';
    if (std::strcmp(codec.name, "base32") == 0)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '2' && u <= '7') || u == '=';
    if (std::strcmp(codec.name, "hex") == 0)
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
    // NUL is refused because decodeBlock hands URL text on as a bare pointer without a length,
    // where a NUL would end it early.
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

// Both callers report false as memory running out, so foreign characters have to be caught
// earlier, by the class table.
bool decodeBlock(const Codec& codec, const char* text, uint32_t n, DataBuffer& out) {
    const std::string name = codec.name;
    if (name == "base64") return ContentCoding::decodeBase64(text, n, out);
    if (name == "base32") return ContentCoding::decodeBase32(text, n, out);
    StringBuffer sb;
    if (!sb.appendBytes(text, n)) return false;
    if (name == "url") return ContentCoding::decodeUrl(sb.getString(), out);
    return sb.decodeHexTo(out);
}

// What a byte of encoded text is to the decoder: skipped (space, line breaks), data, the
// padding character, or garbage.
enum : uint8_t { kSkip, kData, kPad, kGarbage };

// The tests run in order: skipped, padding, alphabet. "=" is therefore padding in base64, data in
// a URL text and garbage in hex; a space is skipped everywhere but in a URL text, where it is
// data.
void classify(const Codec& codec, uint8_t (&cls)[256]) {
    const bool url = std::strcmp(codec.name, "url") == 0;
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        if (url ? (ch == '\n' || ch == '\r') : isSpace(ch)) cls[c] = kSkip;
        else if (ch == '=' && !url && std::strcmp(codec.name, "hex") != 0) cls[c] = kPad;
        else cls[c] = inAlphabet(codec, ch) ? kData : kGarbage;
    }
}

int outOfMemory() {
    std::fputs("qxstring: out of memory\n", stderr);
    return 1;
}

}  // namespace

const Codec* findCodec(const std::string& name) {
    // The match is exact, including case, and the pointer returned stays valid for the whole run,
    // as the table is static.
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
        more = in.read(pending, options.blockSize);
        if (in.error()) return 1;
        // A partial quantum would be padded in the middle of the output, so it waits in pending
        // until the last block. Of 1048576 bytes of base64 input, 1048575 are encoded and 1 is
        // carried.
        const size_t take = more ? pending.size() / codec.encodeQuantum * codec.encodeQuantum : pending.size();
        if (take == 0 && more) continue;
        StringBuffer text;
        if (!encodeBlock(codec, pending.data(), static_cast<uint32_t>(take), text)) return outOfMemory();
        pending.erase(0, take);
        done += take;
        // Line breaks every `wrap` columns, counted across blocks; one write a block.
        const char* t = text.getString();
        uint32_t left = text.getSize();
        if (options.wrap == 0) {
            if (!out.write(t, left)) return 1;
            written += left;
        } else {
            std::string wrapped;
            wrapped.reserve(left + left / options.wrap + 2);
            while (left > 0) {
                // The break comes before the next character, not after a full line. 57 bytes make
                // exactly 76 base64 characters, and with a wrap of 76 they get only the final
                // newline, not an empty line too.
                if (column == options.wrap) {
                    wrapped.push_back('\n');
                    column = 0;
                }
                // A block may start in mid-line: after 1398100 characters wrapped at 76, column is
                // 4 and the next piece has room for 72.
                const uint64_t room = options.wrap - column;
                const uint32_t piece = left > room ? static_cast<uint32_t>(room) : left;
                wrapped.append(t, piece);
                t += piece;
                left -= piece;
                column += piece;
                written += piece;
            }
            if (!out.write(wrapped.data(), wrapped.size())) return 1;
        }
        shown.update(done);
    }
    if (written > 0 && !out.write("\n", 1)) return 1;  // empty input gives empty output
    return out.finish() ? 0 : 1;
}

int decodeStream(const Codec& codec, const CodecOptions& options, Input& in, Output& out, bool progress) {
    Progress shown(progress, in.knownTotal());
    uint8_t cls[256];
    classify(codec, cls);
    std::string raw, text;
    uint64_t offset = 0;  // of raw's first byte in the input
    bool padded = false;  // a quantum ended with "=": nothing but padding and space may follow
    bool more = true;
    const bool url = std::strcmp(codec.name, "url") == 0;
    while (more) {
        raw.clear();
        more = in.read(raw, options.blockSize);
        if (in.error()) return 1;
        // Keep the alphabet's characters; space and line breaks are not data (a URL-encoded
        // text holds no raw line break but may hold spaces).
        const size_t kept = text.size();
        // Each input byte yields at most one character, so growing by the block's size lets d
        // write without checks; the unused tail is cut off after the loop.
        text.resize(kept + raw.size());
        char* d = &text[kept];
        const uint8_t* r = reinterpret_cast<const uint8_t*>(raw.data());
        for (size_t i = 0; i < raw.size(); ++i) {
            const uint8_t c = r[i];
            const uint8_t k = cls[c];
            if (k == kData && !padded) {
                *d++ = static_cast<char>(c);
                continue;
            }
            if (k == kSkip) continue;
            // Data after a padded quantum starts another encoded text (concatenated files), as
            // base64(1) reads them: what came before is decoded on its own first.
            if (k == kData && padded && static_cast<size_t>(d - text.data()) % codec.decodeQuantum == 0) {
                // In "QQ==Qg==" the second "Q" finds 4 characters held, so "QQ==" is decoded to
                // "A" and the new text starts at the front. In "QQ=Qg" only 3 are held, and that
                // "Q" is handled as garbage.
                DataBuffer bytes;
                if (!decodeBlock(codec, text.data(), static_cast<uint32_t>(d - text.data()), bytes)) return outOfMemory();
                if (!out.write(bytes.getData(), bytes.getSize())) return 1;
                d = text.data();
                padded = false;
                *d++ = static_cast<char>(c);
                continue;
            }
            if (k == kPad) {
                padded = true;
                *d++ = static_cast<char>(c);
                continue;
            }
            // This also drops data that follows incomplete padding, not just characters outside
            // the alphabet.
            if (options.ignoreGarbage) continue;
            // The position counts from 0 over the raw input, skipped bytes included. Output of
            // earlier blocks has been written by now.
            std::fprintf(stderr, "qxstring: invalid %s input at byte %llu (0x%02X)\n", codec.name,
                         static_cast<unsigned long long>(offset + i), c);
            return 1;
        }
        text.resize(static_cast<size_t>(d - text.data()));
        offset += raw.size();
        // Decode whole quanta now; a URL text keeps back a "%" whose digits may come next.
        size_t take = more ? text.size() / codec.decodeQuantum * codec.decodeQuantum : text.size();
        if (url && more) {
            // "ab%4" has its "%" at 2, and 2 + 3 > 4, so only "ab" is decoded and "%4" waits;
            // "ab%41" goes through whole.
            const size_t pct = text.rfind('%');
            if (pct != std::string::npos && pct + 3 > text.size()) take = pct;
        }
        // Earlier blocks took digits in pairs, so an odd rest means an odd total.
        if (!more && take % 2 != 0 && !options.ignoreGarbage && std::strcmp(codec.name, "hex") == 0) {
            std::fputs("qxstring: invalid hex input: an odd number of digits\n", stderr);
            return 1;
        }
        if (take == 0) continue;
        DataBuffer bytes;
        if (!decodeBlock(codec, text.data(), static_cast<uint32_t>(take), bytes)) return outOfMemory();
        text.erase(0, take);
        if (!out.write(bytes.getData(), bytes.getSize())) return 1;
        shown.update(offset);
    }
    return out.finish() ? 0 : 1;
}

}  // namespace qxcli
