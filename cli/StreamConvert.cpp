#include "StreamConvert.h"

#include <cstring>

#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/Utf8.h"

using quidlex::DataBuffer;
using quidlex::EncodingConvert;

namespace qxcli {

namespace {

constexpr int kUtf16Le = 1200, kUtf16Be = 1201, kUtf7 = 65000, kUtf8 = 65001, kUtf32Le = 65005, kUtf32Be = 65006;

bool isUnicodeForm(int cp) {
    return cp == kUtf16Le || cp == kUtf16Be || cp == kUtf7 || cp == kUtf8 || cp == kUtf32Le || cp == kUtf32Be;
}

// The targets whose converters end a text at U+0000: the pivot is cut there and the target's
// NUL written between the pieces, so that the command stays binary-safe.
bool endsTextAtNul(int cp) { return cp != kUtf16Le && cp != kUtf16Be && cp != kUtf32Le && cp != kUtf32Be; }

// The mark of a Unicode form, as the output's first bytes.
std::string markOf(int cp) {
    switch (cp) {
        case kUtf8: return "\xEF\xBB\xBF";
        case kUtf16Le: return "\xFF\xFE";
        case kUtf16Be: return "\xFE\xFF";
        case kUtf32Le: return std::string("\xFF\xFE\0\0", 4);
        case kUtf32Be: return std::string("\0\0\xFE\xFF", 4);
        default: return "";
    }
}

size_t lastLineEnd(int cp, const uint8_t* p, size_t n) {
    if (cp == kUtf16Le || cp == kUtf16Be) {
        for (size_t i = n & ~size_t(1); i >= 2; i -= 2) {
            const bool lf = cp == kUtf16Le ? (p[i - 2] == 0x0A && p[i - 1] == 0) : (p[i - 2] == 0 && p[i - 1] == 0x0A);
            if (lf) return i;
        }
        return 0;
    }
    if (cp == kUtf32Le || cp == kUtf32Be) {
        for (size_t i = n & ~size_t(3); i >= 4; i -= 4) {
            const uint8_t* u = p + i - 4;
            const bool lf = cp == kUtf32Le ? (u[0] == 0x0A && u[1] == 0 && u[2] == 0 && u[3] == 0)
                                           : (u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 0x0A);
            if (lf) return i;
        }
        return 0;
    }
    for (size_t i = n; i > 0; --i)
        if (p[i - 1] == 0x0A) return i;
    return 0;
}

// The letter A in a charset: what is put in front of a piece that starts like a mark.
std::string letterA(int cp) {
    switch (cp) {
        case kUtf8: case kUtf7: return "A";
        case kUtf16Le: return std::string("A\0", 2);
        case kUtf16Be: return std::string("\0A", 2);
        case kUtf32Le: return std::string("A\0\0\0", 4);
        case kUtf32Be: return std::string("\0\0\0A", 4);
        default: {
            EncodingConvert conv;
            quidlex::LogNull log;
            DataBuffer out;
            const uint8_t a[2] = {'A', 0};
            if (!conv.EncConvert(kUtf16Le, cp, a, 2, out, log)) return std::string();
            return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
        }
    }
}

// Converts with the engine, keeping a byte-order mark at the head of the data as text: the
// engine takes a mark at the head of Unicode input for a mark, so a piece that starts like one
// goes through with a letter in front, whose converted form is then taken off again.
bool engineConvert(int from, int to, const uint8_t* p, uint32_t n, DataBuffer& out, bool& lossless) {
    EncodingConvert conv;
    quidlex::LogNull log;
    int named = 0;
    if (isUnicodeForm(from) && EncodingConvert::leadingByteOrderMark(from, p, n, named) > 0) {
        const std::string in = letterA(from), outA = letterA(to);
        std::string withLetter = in;
        withLetter.append(reinterpret_cast<const char*>(p), n);
        DataBuffer converted;
        lossless = conv.EncConvert(from, to, reinterpret_cast<const uint8_t*>(withLetter.data()),
                                   static_cast<uint32_t>(withLetter.size()), converted, log);
        uint32_t skip = 0;
        if (!outA.empty() && converted.getSize() >= outA.size() &&
            std::memcmp(converted.getData(), outA.data(), outA.size()) == 0)
            skip = static_cast<uint32_t>(outA.size());
        return out.append(converted.getData() + skip, converted.getSize() - skip);
    }
    lossless = conv.EncConvert(from, to, p, n, out, log);
    return true;
}

}  // namespace

bool isStateful(int cp) { return cp == 50220 || cp == 50221 || cp == 50222 || cp == 50225; }

size_t StreamConverter::safePrefix(int cp, const uint8_t* p, size_t n, bool final) {
    if (final) return n;
    switch (cp) {
        case kUtf8:
            for (size_t k = 1; k <= 3 && k <= n; ++k) {
                const uint8_t b = p[n - k];
                if ((b & 0xC0) == 0x80) continue;  // a trail byte: look further back
                if (b >= 0xC0) {
                    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                    if (k < need) return n - k;
                }
                break;
            }
            return n;
        case kUtf16Le:
        case kUtf16Be: {
            size_t m = n & ~size_t(1);
            if (m >= 2) {
                const unsigned unit = cp == kUtf16Le ? (p[m - 2] | (p[m - 1] << 8)) : ((p[m - 2] << 8) | p[m - 1]);
                if (unit >= 0xD800 && unit <= 0xDBFF) m -= 2;
            }
            return m;
        }
        case kUtf32Le:
        case kUtf32Be:
            return n & ~size_t(3);
        case kUtf7:
            return lastLineEnd(cp, p, n);
        default:
            break;
    }
    if (isStateful(cp)) return lastLineEnd(cp, p, n);
    if (quidlex::CodePageTables::isDoubleByte(cp)) {
        // Bytes below 0x30 are single characters in every double-byte code page (no lead or
        // trail byte is that small), so a cut right after one is safe.
        for (size_t i = n; i > 0; --i)
            if (p[i - 1] < 0x30) return i;
        return 0;
    }
    return n;
}

StreamConverter::StreamConverter(int fromCp, int toCp, bool dropInvalid, MarkMode marks)
    : m_fromCp(fromCp), m_toCp(toCp), m_drop(dropInvalid), m_marks(marks) {}

bool StreamConverter::feed(std::string& pending, bool final, DataBuffer& out) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pending.data());
    size_t n = pending.size();
    if (!m_started) {
        if (n < 4 && !final) return true;  // a mark may still be coming
        m_started = true;
        int effective = m_fromCp;
        const uint32_t mark = EncodingConvert::leadingByteOrderMark(
            m_fromCp, p, static_cast<uint32_t>(n < 4 ? n : 4), effective);
        m_fromCp = effective;
        const bool writeMark = m_marks == MarkMode::add || (m_marks == MarkMode::keep && mark > 0);
        const std::string targetMark = writeMark ? markOf(m_toCp) : std::string();
        if (!out.append(targetMark.data(), static_cast<uint32_t>(targetMark.size()))) return false;
        pending.erase(0, mark);
        m_consumed += mark;
        p = reinterpret_cast<const uint8_t*>(pending.data());
        n = pending.size();
    }
    // A line of a stateful encoding or a run without a safe cut may grow the carry; past this
    // much the block is cut at a character boundary all the same.
    constexpr size_t kMaxCarry = size_t(64) << 20;
    const bool lineCut = isStateful(m_toCp) || m_toCp == kUtf7;
    size_t cut = safePrefix(m_fromCp, p, n, final);
    if (lineCut && !final) cut = lastLineEnd(m_fromCp, p, cut);
    if (cut == 0 && n > kMaxCarry) {
        cut = safePrefix(isStateful(m_fromCp) || m_fromCp == kUtf7 ? 0 : m_fromCp, p, n, false);
        if (cut == 0) cut = n;
    }
    if (cut == 0) return true;
    const bool ok = convertPiece(p, static_cast<uint32_t>(cut), final && cut == n, out);
    if (ok) {
        m_consumed += cut;
        pending.erase(0, cut);
    }
    return ok;
}

bool StreamConverter::decodeToPivot(const uint8_t* p, uint32_t n, DataBuffer& pivot, bool& lossless) {
    lossless = true;
    if (m_fromCp == kUtf16Le) {
        lossless = n % 2 == 0;
        return pivot.append(p, n & ~1u);
    }
    return engineConvert(m_fromCp, kUtf16Le, p, n, pivot, lossless);
}

bool StreamConverter::encodeFromPivot(const uint8_t* p, uint32_t n, DataBuffer& out, bool& lossless) {
    lossless = true;
    if (m_toCp == kUtf16Le) return out.append(p, n);
    if (!endsTextAtNul(m_toCp)) return engineConvert(kUtf16Le, m_toCp, p, n, out, lossless);
    // Cut at every U+0000 and write the target's NUL byte in its place.
    uint32_t start = 0;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        if (p[i] != 0 || p[i + 1] != 0) continue;
        bool pieceOk = true;
        if (i > start && !engineConvert(kUtf16Le, m_toCp, p + start, i - start, out, pieceOk)) return false;
        lossless = lossless && pieceOk;
        if (!out.appendByte(0)) return false;
        start = i + 2;
    }
    bool lastOk = true;
    if (n > start && !engineConvert(kUtf16Le, m_toCp, p + start, n - start, out, lastOk)) return false;
    lossless = lossless && lastOk;
    return true;
}

bool StreamConverter::convertPiece(const uint8_t* p, uint32_t n, bool final, DataBuffer& out) {
    bool lossless = true;
    const uint32_t before = out.getSize();
    if (!convertExactly(p, n, out, lossless)) {
        m_problem.found = true;  // memory ran out: a failure without a position
        return false;
    }
    if (lossless) return true;
    if (m_drop) {
        ++m_dropped;
        return true;
    }
    // Something does not convert: find the first character that does not, and keep only the
    // output of what comes before it.
    out.shorten(out.getSize() - before);
    const uint32_t good = locate(p, n, final);
    bool ignored = true;
    // What comes before the first bad character converts without loss; only memory can fail
    // here, and the piece fails either way.
    (void)convertExactly(p, good, out, ignored);
    return false;
}

bool StreamConverter::convertExactly(const uint8_t* p, uint32_t n, DataBuffer& out, bool& lossless) {
    DataBuffer pivot;
    bool decoded = true, encoded = true;
    const bool ok = decodeToPivot(p, n, pivot, decoded) && encodeFromPivot(pivot.getData(), pivot.getSize(), out, encoded);
    lossless = decoded && encoded;
    return ok;
}

uint32_t StreamConverter::locate(const uint8_t* p, uint32_t n, bool final) {
    m_problem.found = true;
    auto fail = [&](uint32_t pos, uint32_t len, bool unmappable) {
        m_problem.offset = m_consumed + pos;
        m_problem.unmappable = unmappable;
        m_problem.bytes.assign(reinterpret_cast<const char*>(p + pos), len < n - pos ? len : n - pos);
        return pos;
    };
    uint32_t pos = 0;
    // A stateful source is walked line by line (its lines convert on their own); any other
    // source character by character, a character being the shortest run of 1 to 4 bytes that
    // decodes without loss.
    if (isStateful(m_fromCp) || m_fromCp == kUtf7) {
        while (pos < n) {
            const size_t end = pos + [&] {
                for (uint32_t i = pos; i < n; ++i)
                    if (p[i] == 0x0A) return i + 1 - pos;
                return n - pos;
            }();
            DataBuffer scratch;
            bool lossless = true;
            if (!convertExactly(p + pos, static_cast<uint32_t>(end - pos), scratch, lossless) || !lossless)
                return fail(pos, 4, false);
            pos = static_cast<uint32_t>(end);
        }
        return pos;
    }
    while (pos < n) {
        bool advanced = false;
        for (uint32_t len = 1; len <= 4 && pos + len <= n; ++len) {
            DataBuffer pivot, scratch;
            bool decoded = true, encoded = true;
            // A character decodes to at least one unit; nothing at all is no character.
            if (!decodeToPivot(p + pos, len, pivot, decoded) || !decoded || pivot.getSize() == 0) continue;
            if (!encodeFromPivot(pivot.getData(), pivot.getSize(), scratch, encoded) || !encoded)
                return fail(pos, len, true);
            pos += len;
            advanced = true;
            break;
        }
        if (advanced) continue;
        const uint32_t left = n - pos;
        uint32_t cp = 0;
        m_problem.atEnd = final && ((m_fromCp == kUtf8 && quidlex::utf8::decode(p + pos, left, cp) == quidlex::utf8::kCutShort) ||
                                    ((m_fromCp == kUtf16Le || m_fromCp == kUtf16Be) && left < 2) ||
                                    ((m_fromCp == kUtf32Le || m_fromCp == kUtf32Be) && left < 4) ||
                                    (left == 1 && p[pos] >= 0x80 && quidlex::CodePageTables::isDoubleByte(m_fromCp)));
        return fail(pos, m_problem.atEnd ? left : 1, false);
    }
    return pos;
}

}  // namespace qxcli
