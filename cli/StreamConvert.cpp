#include "StreamConvert.h"

#include <cstring>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "charset/Japanese.h"
#include "charset/Korean.h"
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
// goes through with a letter in front, whose converted form is then taken off again. The
// losses' offset is one in p.
bool engineConvert(int from, int to, const uint8_t* p, uint32_t n, DataBuffer& out, quidlex::ConversionLosses& losses) {
    EncodingConvert conv;
    quidlex::LogNull log;
    int named = 0;
    if (isUnicodeForm(from) && EncodingConvert::leadingByteOrderMark(from, p, n, named) > 0) {
        const std::string in = letterA(from), outA = letterA(to);
        std::string withLetter = in;
        withLetter.append(reinterpret_cast<const char*>(p), n);
        DataBuffer converted;
        // The losses say what the verdict would; memory running out is the only failure here.
        (void)conv.convertCounted(from, to, reinterpret_cast<const uint8_t*>(withLetter.data()),
                            static_cast<uint32_t>(withLetter.size()), converted, losses, log);
        if (losses.firstLossOffset >= 0)
            losses.firstLossOffset = losses.firstLossOffset >= static_cast<int64_t>(in.size())
                                         ? losses.firstLossOffset - static_cast<int64_t>(in.size())
                                         : 0;
        uint32_t skip = 0;
        if (!outA.empty() && converted.getSize() >= outA.size() &&
            std::memcmp(converted.getData(), outA.data(), outA.size()) == 0)
            skip = static_cast<uint32_t>(outA.size());
        return out.append(converted.getData() + skip, converted.getSize() - skip) && !losses.outOfMemory;
    }
    (void)conv.convertCounted(from, to, p, n, out, losses, log);  // the losses carry the verdict
    return !losses.outOfMemory;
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
    // ISO-2022: a line end after which the decoder is back in its first state.
    if (cp == 50225) return quidlex::Korean::cleanLineEnd(p, static_cast<uint32_t>(n));
    if (isStateful(cp)) return quidlex::Japanese::cleanLineEnd(p, static_cast<uint32_t>(n));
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

// The input as UTF-16LE; the engine copies UTF-16LE to itself as it is, so an odd last byte
// is cut here.
bool StreamConverter::toPivot(const uint8_t* p, uint32_t n, DataBuffer& pivot, quidlex::ConversionLosses& losses) {
    if (m_fromCp != kUtf16Le) return engineConvert(m_fromCp, kUtf16Le, p, n, pivot, losses);
    if (n % 2 != 0) {
        losses.cutOff += 1;
        if (losses.firstLossOffset < 0) losses.firstLossOffset = n - 1;
    }
    return pivot.append(p, n & ~1u);
}

// UTF-16LE text to the target; U+0000, which the engine's UTF-8 output drops, is kept: the
// text is cut at every U+0000 and a NUL byte written in its place.
bool StreamConverter::encodePivot(const DataBuffer& pivot, DataBuffer& out, quidlex::ConversionLosses& losses) {
    const uint8_t* u = pivot.getData();
    const uint32_t size = pivot.getSize();
    if (m_toCp != kUtf8) return size == 0 || engineConvert(kUtf16Le, m_toCp, u, size, out, losses);
    uint32_t start = 0;
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        if (u[i] != 0 || u[i + 1] != 0) continue;
        // A run of U+0000 becomes as many NUL bytes in one step.
        uint32_t end = i + 2;
        while (end + 1 < size && u[end] == 0 && u[end + 1] == 0) end += 2;
        if ((i > start && !engineConvert(kUtf16Le, kUtf8, u + start, i - start, out, losses)) ||
            !out.appendByteN(0, (end - i) / 2))
            return false;
        start = end;
        i = end - 2;
    }
    return size <= start || engineConvert(kUtf16Le, kUtf8, u + start, size - start, out, losses);
}

bool StreamConverter::convertExactly(const uint8_t* p, uint32_t n, DataBuffer& out, quidlex::ConversionLosses& losses) {
    if (n == 0) return true;
    // The same charset both ways is checked: decoded, and copied when nothing was lost.
    if (m_fromCp == m_toCp) {
        DataBuffer pivot;
        if (!toPivot(p, n, pivot, losses)) return false;
        if (losses.lossless()) return out.append(p, n);
        quidlex::ConversionLosses again;
        return !m_drop || encodePivot(pivot, out, again);
    }
    // UTF-8 targets go through UTF-16 so that U+0000 survives.
    if (m_toCp == kUtf8) {
        DataBuffer pivot;
        quidlex::ConversionLosses none;
        return toPivot(p, n, pivot, losses) && encodePivot(pivot, out, none);
    }
    // ISO-2022-KR output starts with its designation once: a later piece's is taken off.
    if (m_toCp == 50225) {
        DataBuffer piece;
        if (!engineConvert(m_fromCp, m_toCp, p, n, piece, losses)) return false;
        static const uint8_t kDesignation[4] = {0x1B, 0x24, 0x29, 0x43};
        uint32_t skip = 0;
        if (m_designated && piece.getSize() >= 4 && std::memcmp(piece.getData(), kDesignation, 4) == 0) skip = 4;
        if (piece.getSize() > 0) m_designated = true;
        return out.append(piece.getData() + skip, piece.getSize() - skip);
    }
    return engineConvert(m_fromCp, m_toCp, p, n, out, losses);
}

bool StreamConverter::convertPiece(const uint8_t* p, uint32_t n, bool final, DataBuffer& out) {
    quidlex::ConversionLosses losses;
    const uint32_t before = out.getSize();
    const bool designatedBefore = m_designated;
    if (!convertExactly(p, n, out, losses)) {
        m_problem.found = true;  // memory ran out: a failure without a position
        return false;
    }
    if (losses.lossless()) return true;
    if (m_drop) {
        m_dropped += losses.total();
        return true;
    }
    // Something does not convert: keep only the output of what comes before it.
    out.shorten(out.getSize() - before);
    m_designated = designatedBefore;
    const uint32_t good = locate(p, n, final, losses);
    m_designated = designatedBefore;
    quidlex::ConversionLosses ignored;
    // What comes before the first bad character converts without loss; only memory can fail
    // here, and the piece fails either way.
    (void)convertExactly(p, good, out, ignored);
    return false;
}

uint32_t StreamConverter::locate(const uint8_t* p, uint32_t n, bool final, const quidlex::ConversionLosses& losses) {
    m_problem.found = true;
    uint32_t pos = losses.firstLossOffset >= 0 && losses.firstLossOffset < n ? static_cast<uint32_t>(losses.firstLossOffset) : 0;
    // The stateful encodings say whether they lost something, not where: the first line that
    // does not convert on its own is the place.
    if (isStateful(m_fromCp) || isStateful(m_toCp)) {
        pos = 0;
        while (pos < n) {
            uint32_t end = pos;
            while (end < n && p[end] != 0x0A) ++end;
            if (end < n) ++end;
            DataBuffer scratch;
            quidlex::ConversionLosses line;
            if (!convertExactly(p + pos, end - pos, scratch, line) || !line.lossless()) break;
            pos = end;
        }
    }
    // The offending character: the shortest run of 1 to 4 bytes from pos that decodes whole.
    uint32_t len = 1;
    for (uint32_t k = 1; k <= 4 && pos + k <= n; ++k) {
        DataBuffer scratch;
        quidlex::ConversionLosses one;
        if (toPivot(p + pos, k, scratch, one) && one.lossless() && scratch.getSize() > 0) {
            len = k;
            m_problem.unmappable = true;  // it decodes: the target is what lacks it
            break;
        }
    }
    const uint32_t left = n - pos;
    uint32_t cp = 0;
    m_problem.atEnd = !m_problem.unmappable && final &&
                      (losses.cutOff > 0 ||
                       (m_fromCp == kUtf8 && quidlex::utf8::decode(p + pos, left, cp) == quidlex::utf8::kCutShort) ||
                       (left == 1 && p[pos] >= 0x80 && quidlex::CodePageTables::isDoubleByte(m_fromCp)));
    if (m_problem.atEnd) len = left;
    m_problem.offset = m_consumed + pos;
    m_problem.bytes.assign(reinterpret_cast<const char*>(p + pos), len < left ? len : left);
    return pos;
}

}  // namespace qxcli
