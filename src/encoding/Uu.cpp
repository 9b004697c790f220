#include "encoding/Uu.h"

#include <cstdio>
#include <cstring>

#include "encoding/ChunkWriter.h"
#include "text/Alloc.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

constexpr uint32_t kLineBytes = 45;

// A 6-bit value as a character: v + 32, but 0 is the grave accent (so that no line carries
// trailing spaces that mail transports might strip).
inline char uuChar(uint32_t v) { return v == 0 ? '`' : static_cast<char>(v + 32); }
// The first character of a group is always v + 32.
inline char uuFirstChar(uint32_t v) { return static_cast<char>(v + 32); }
inline uint32_t uuValue(uint8_t c) { return (c - 32u) & 63u; }

// The four characters of three bytes.
inline char* uuGroup(char* o, uint32_t b0, uint32_t b1, uint32_t b2) {
    o[0] = uuFirstChar(b0 >> 2);
    o[1] = uuChar(((b0 << 4) & 63) | (b1 >> 4));
    o[2] = uuChar(((b1 << 2) & 63) | (b2 >> 6));
    o[3] = uuChar(b2 & 63);
    return o + 4;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One line of the text: [begin, end) without the LF and without CR bytes.
struct Line {
    const char* data;
    uint32_t size;
};

// Reads lines from a NUL-terminated text.
class LineReader {
public:
    LineReader(const char* text, StringBuffer& scratch)
        : m_pos(text), m_end(text + std::strlen(text)), m_scratch(scratch) {}

    // False at the end of the text (or when memory for a line ran out: see failed()).
    bool next(Line& line) {
        if (m_pos >= m_end) return false;
        const char* lf = static_cast<const char*>(std::memchr(m_pos, '\n', static_cast<size_t>(m_end - m_pos)));
        const char* stop = lf ? lf : m_end;
        const char* begin = m_pos;
        m_pos = lf ? lf + 1 : m_end;
        const uint32_t size = static_cast<uint32_t>(stop - begin);
        const char* cr = static_cast<const char*>(std::memchr(begin, '\r', size));
        if (cr == nullptr) {
            line = {begin, size};
            return true;
        }
        if (cr + 1 == stop) {
            line = {begin, size - 1};
            return true;
        }
        m_scratch.clear();
        for (const char* p = begin; p < stop; ++p) {
            if (*p != '\r' && !m_scratch.appendChar(static_cast<uint8_t>(*p))) {
                m_failed = true;
                return false;
            }
        }
        line = {m_scratch.getString(), m_scratch.getSize()};
        return true;
    }
    bool failed() const { return m_failed; }

private:
    const char* m_pos;
    const char* m_end;
    StringBuffer& m_scratch;
    bool m_failed = false;
};

bool beginsWithBeginNoCase(const Line& l) {
    static const char kWord[] = "begin ";
    if (l.size < 6) return false;
    for (uint32_t i = 0; i < 6; ++i) {
        if (asciiLower(l.data[i]) != kWord[i]) return false;
    }
    return true;
}

// The octal mode as the C library's "begin %o" reads it: the lower-case word, any white
// space, an optional sign and at least one octal digit (the value wraps as an unsigned int).
bool scanMode(const Line& l, unsigned& mode) {
    if (l.size < 5 || std::memcmp(l.data, "begin", 5) != 0) return false;
    uint32_t i = 5;
    while (i < l.size && isScanSpace(l.data[i])) ++i;
    bool negative = false;
    if (i < l.size && (l.data[i] == '+' || l.data[i] == '-')) negative = l.data[i++] == '-';
    const uint32_t digits = i;
    unsigned value = 0;
    while (i < l.size && l.data[i] >= '0' && l.data[i] <= '7') value = value * 8u + static_cast<unsigned>(l.data[i++] - '0');
    if (i == digits) return false;
    mode = negative ? 0u - value : value;
    return true;
}

// The file name: after "begin", the blanks, the mode word and the blanks after it.
bool findFileName(const Line& l, uint32_t& start) {
    uint32_t i = 5;
    while (i < l.size && isBlank(l.data[i])) ++i;
    while (i < l.size && !isBlank(l.data[i])) ++i;
    if (i == l.size) return false;
    while (i < l.size && isBlank(l.data[i])) ++i;
    start = i;
    return true;
}

// A copy of the text trimmed of space, tab, CR and LF, or the fallback when that is empty.
bool trimmedOr(const char* text, const char* fallback, StringBuffer& out) {
    if (!out.append(text)) return false;
    out.trimWhitespace();
    return out.getSize() != 0 || out.append(fallback);
}

}  // namespace

bool Uu::uuEncode(const DataBuffer& bytes, const char* mode, const char* fileName, StringBuffer& out) {
    const uint32_t count = bytes.getSize();
    if (count == 0) return true;
    StringBuffer m, name;
    if (!trimmedOr(mode, "644", m) || !trimmedOr(fileName, "file.dat", name)) return false;
    const uint32_t startLength = out.getSize();
    // Every line: the length character, four characters per three bytes, CR LF.
    const uint64_t lines = (uint64_t{count} + kLineBytes - 1) / kLineBytes;
    const uint64_t total = 6 + m.getSize() + 1 + name.getSize() + 2 + lines * 3 + (uint64_t{count} + 2) / 3 * 4 + 8;
    uint32_t sum = 0;
    if (!addFits32(startLength, total + 1, sum) || !out.reserveExtra(static_cast<uint32_t>(total))) return false;
    bool ok = out.append("begin ") && out.appendSb(m) && out.appendChar(' ') && out.appendSb(name) &&
              out.append("\r\n");
    const uint8_t* p = bytes.getData();
    if (ok) {
        ChunkWriter<StringBuffer> w(out);
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = count - done < kLineBytes ? count - done : kLineBytes;
            char* o = w.room(64);
            *o++ = static_cast<char>(n + 32);
            const uint8_t* q = p + done;
            // Whole groups straight from the input; the last, short one padded with zero bytes.
            uint32_t g = 0;
            for (; g + 3 <= n; g += 3) o = uuGroup(o, q[g], q[g + 1], q[g + 2]);
            if (g < n) o = uuGroup(o, q[g], g + 1 < n ? q[g + 1] : 0u, 0u);
            *o++ = '\r';
            *o++ = '\n';
            w.advanceTo(o);
            done += n;
        }
        ok = w.finish();
    }
    ok = ok && out.append("`\r\nend\r\n");
    if (!ok) out.shorten(out.getSize() - startLength);
    return ok;
}

bool Uu::uuDecode(const char* text, DataBuffer& out, StringBuffer& modeOut, StringBuffer& fileNameOut) {
    modeOut.clear();
    fileNameOut.clear();
    if (text == nullptr) return false;
    LineReader reader(text, m_scratch);
    Line line{};
    bool found = false;
    while (!found && reader.next(line)) found = beginsWithBeginNoCase(line);
    if (!found) return false;
    unsigned mode = 0;
    uint32_t nameStart = 0;
    if (!scanMode(line, mode) || !findFileName(line, nameStart)) return false;
    char modeText[16];
    std::snprintf(modeText, sizeof modeText, "%o", mode);
    StringBuffer name;
    if (!name.appendBytes(line.data + nameStart, line.size - nameStart)) return false;

    const uint32_t startSize = out.getSize();
    ChunkWriter<DataBuffer> stage(out);
    while (reader.next(line)) {
        if (line.size == 0) continue;
        if (line.size >= 3 && std::memcmp(line.data, "end", 3) == 0) break;
        uint32_t n = uuValue(static_cast<uint8_t>(line.data[0]));
        if (n == 0) break;
        // A line gives at most 63 bytes (and a group writes three).
        uint8_t* o = stage.room(66);
        const uint8_t* c = reinterpret_cast<const uint8_t*>(line.data);
        const uint32_t made = n;
        const uint32_t groups = (n + 2) / 3;
        if (line.size >= 1 + 4 * groups) {
            // The whole line is there: every group writes three bytes (the last one's extra
            // bytes fall in the room beyond and are not counted).
            for (uint32_t g = 0, i = 1; g < groups; ++g, i += 4) {
                const uint32_t v0 = uuValue(c[i]), v1 = uuValue(c[i + 1]), v2 = uuValue(c[i + 2]), v3 = uuValue(c[i + 3]);
                o[3 * g] = static_cast<uint8_t>(v0 << 2 | v1 >> 4);
                o[3 * g + 1] = static_cast<uint8_t>(v1 << 4 | v2 >> 2);
                o[3 * g + 2] = static_cast<uint8_t>(v2 << 6 | v3);
            }
            stage.advance(made);
            continue;
        }
        // A short line: characters past its end count as 0.
        auto value = [&](uint32_t i) { return i < line.size ? uuValue(c[i]) : 0u; };
        uint32_t written = 0;
        for (uint32_t i = 1; n > 0; i += 4) {
            const uint32_t v0 = value(i), v1 = value(i + 1), v2 = value(i + 2), v3 = value(i + 3);
            const uint8_t group[3] = {static_cast<uint8_t>(v0 << 2 | v1 >> 4), static_cast<uint8_t>(v1 << 4 | v2 >> 2),
                                      static_cast<uint8_t>(v2 << 6 | v3)};
            const uint32_t take = n < 3 ? n : 3;
            std::memcpy(o + written, group, take);
            written += take;
            n -= take;
        }
        stage.advance(made);
    }
    const bool staged = stage.finish();
    if (!staged || reader.failed() || !modeOut.append(modeText)) {
        out.shorten(out.getSize() - startSize);
        return false;
    }
    fileNameOut.takeSb(name);
    return true;
}

}  // namespace quidlex
