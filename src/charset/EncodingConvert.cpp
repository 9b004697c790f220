#include "charset/EncodingConvert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "charset/CharsetNames.h"
#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EucJpBlockDecoder.h"
#include "charset/EncodeTable.h"
#include "charset/UnicodeLookup.h"
#include "charset/MacArabic.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeKernels.h"
#include "charset/Utf8ToDoubleByte.h"
#include "charset/Utf7.h"
#include "charset/Japanese.h"
#include "charset/HzGb2312.h"
#include "charset/Korean.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"
#include "text/StringBuffer.h"
#include "text/Utf8.h"

namespace quidlex {

namespace {

constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;
constexpr int kCpUtf7 = 65000;
constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf32Le = 65005;
constexpr int kCpUtf32Be = 65006;
constexpr int kCpMacArabic = 10004;
constexpr int kCpShiftJis = 932;
constexpr int kCpKorean = 949;
constexpr int kCpIso2022Kr = 50225;

// ISO-2022-JP and its two variants, all three converted alike.
constexpr bool isIso2022Jp(int cp) { return cp == 50220 || cp == 50221 || cp == 50222; }
constexpr int kCpHz = 52936;
constexpr int kCpGb2312 = 20936;

// A code page converted by a byte-level transcoder in front of a table code page.
struct Transcoder {
    int tableCp;
    // Transcoder bytes to the table code page and back; what they drop is counted in dropped
    // (with the offset of the first in their input).
    bool (*decode)(const uint8_t* bytes, uint32_t len, DataBuffer& out, LossTally& dropped);
    bool (*encode)(const uint8_t* bytes, uint32_t len, DataBuffer& out, LossTally& dropped);
    // One pass between UTF-8 and the transcoded form for text that needs none of the repairs:
    // true when it did the whole conversion (null when there is none).
    bool (*decodeToUtf8)(const uint8_t* bytes, uint32_t len, DataBuffer& out, LogBase& log);
    bool (*encodeFromUtf8)(const uint8_t* utf8, uint32_t len, DataBuffer& out, LogBase& log);
    // The same between UTF-16LE and the transcoded form.
    bool (*decodeToUtf16)(const uint8_t* bytes, uint32_t len, DataBuffer& out, LogBase& log);
    bool (*encodeFromUtf16)(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log);
    const char* note;  // logged when verbose, on the way in
};

// A transcoder that tells only whether it dropped something: a drop counts once, at the start.
inline bool wholeVerdict(bool ok, LossTally& dropped) {
    if (!ok && dropped.count == 0) {
        dropped.count = 1;
        dropped.first = 0;
    }
    return ok;
}

const Transcoder* transcoderOf(int cp) {
    static const Transcoder iso2022Jp = {
        kCpShiftJis,
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LossTally& d) { return Japanese().decodeIso2022Jp(p, n, o, &d); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LossTally& d) { return Japanese().encodeIso2022Jp(p, n, o, &d); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Japanese().decodeIso2022JpToUtf8(p, n, o, l); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Japanese().encodeUtf8ToIso2022Jp(p, n, o, l); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Japanese().decodeIso2022JpToUtf16(p, n, o, l); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Japanese().encodeUtf16ToIso2022Jp(p, n, o, l); },
        "Converting from iso-2022-*"};
    static const Transcoder iso2022Kr = {
        kCpKorean,
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LossTally& d) { return Korean().decodeIso2022Kr(p, n, o, &d); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LossTally& d) { return Korean().encodeIso2022Kr(p, n, o, &d); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Korean().decodeIso2022KrToUtf8(p, n, o, l); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Korean().encodeUtf8ToIso2022Kr(p, n, o, l); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Korean().decodeIso2022KrToUtf16(p, n, o, l); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LogBase& l) { return Korean().encodeUtf16ToIso2022Kr(p, n, o, l); },
        nullptr};
    static const Transcoder hz = {
        kCpGb2312,
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LossTally& d) { return wholeVerdict(HzGb2312().decodeHz(p, n, o), d); },
        [](const uint8_t* p, uint32_t n, DataBuffer& o, LossTally& d) { return wholeVerdict(HzGb2312().encodeHz(p, n, o), d); },
        nullptr, nullptr, nullptr, nullptr, nullptr};
    if (isIso2022Jp(cp)) return &iso2022Jp;
    if (cp == kCpIso2022Kr) return &iso2022Kr;
    if (cp == kCpHz) return &hz;
    return nullptr;
}

constexpr auto kLittle = std::endian::little;
constexpr auto kBig = std::endian::big;

void noteFirstLoss(ConversionLosses& losses, int64_t at) {
    if (losses.firstLossOffset < 0 || at < losses.firstLossOffset) losses.firstLossOffset = at;
}

// Adds the losses of a stage whose offsets cannot be traced back to the input: its counts, and
// a first loss at the start of the input.
void mergeLossesAtStart(ConversionLosses& losses, const ConversionLosses& stage) {
    auto add = [](uint32_t& into, uint32_t more) {
        const uint64_t sum = uint64_t{into} + more;
        into = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    };
    add(losses.unmapped, stage.unmapped);
    add(losses.illFormed, stage.illFormed);
    add(losses.cutOff, stage.cutOff);
    add(losses.unencodable, stage.unencodable);
    losses.failed = losses.failed || stage.failed;
    losses.outOfMemory = losses.outOfMemory || stage.outOfMemory;
    if (stage.firstLossOffset >= 0) noteFirstLoss(losses, 0);
}

// Adds what a stage dropped to one count of the losses; base moves the stage's offset of its
// first drop to an offset in the conversion's input.
void addLoss(ConversionLosses& losses, uint32_t ConversionLosses::*count, const LossTally& dropped, int64_t base) {
    if (dropped.count == 0) return;
    const uint64_t sum = uint64_t{losses.*count} + dropped.count;
    losses.*count = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    noteFirstLoss(losses, base + dropped.first);
}

// A trailing part of a code unit (odd UTF-16 byte, 1 to 3 bytes after the last UTF-32 value):
// counted, and cut from len.
void cutPartialUnit(uint32_t unit, uint32_t& len, int64_t base, ConversionLosses& losses) {
    const uint32_t partial = len % unit;
    if (partial == 0) return;
    len -= partial;
    LossTally cut;
    cut.note(len, partial);
    addLoss(losses, &ConversionLosses::cutOff, cut, base);
}

bool isUtf16(int cp) { return cp == kCpUtf16Le || cp == kCpUtf16Be; }
bool isUtf32(int cp) { return cp == kCpUtf32Le || cp == kCpUtf32Be; }

// The source of a conversion after its byte-order mark, to find where in the input the
// character behind a pivot unit began, for a loss that the second half of the pivot reports.
struct Source {
    int codePage;         // as the mark left it: the byte order of UTF-16 and UTF-32 is decided
    const uint8_t* data;  // after the mark (the Mac Arabic step applied)
    uint32_t len;
    int64_t base;  // length of the mark

    // Decodes the first n bytes the way the first half did: the units they give, and whether
    // anything was dropped.
    uint64_t unitsOfPrefix(uint32_t n, bool& lossy, LogBase& log) const {
        DataBuffer scratch;
        LossTally dropped;
        if (codePage == kCpUtf7) utf7::decode(data, n, scratch, dropped);
        else CodePageConverter::toUnicode(codePage, data, n, scratch, log, dropped);
        lossy = dropped.count != 0;
        return scratch.getSize() / 2;
    }

    // The input offset of the character that gave pivot unit k; limit bounds the search (the
    // first-half loss offset, when there is one before).
    int64_t offsetOfUnit(uint64_t k, uint32_t limit, LogBase& log) const {
        if (isUtf16(codePage)) return base + 2 * static_cast<int64_t>(k);
        uint64_t units = 0;
        if (codePage == kCpUtf8) {
            for (uint32_t i = 0; i < len;) {
                uint32_t cp;
                const int n = utf8::decode(data + i, len - i, cp);
                if (n <= 0) {
                    ++i;
                    continue;
                }
                units += cp >= 0x10000 ? 2 : 1;
                if (units > k) return base + i;
                i += static_cast<uint32_t>(n);
            }
            return base + len;
        }
        if (isUtf32(codePage)) {
            for (uint32_t i = 0; i + 4 <= len; i += 4) {
                const uint32_t v = codePage == kCpUtf32Be ? loadBe32(data + i) : loadLe32(data + i);
                units += v >= 0x10000 && v < 0x110000 ? 2 : 1;
                if (units > k) return base + i;
            }
            return base + len;
        }
        // Code pages and UTF-7: the shortest prefix that gives more than k units ends with the
        // character; it begins after the longest shorter prefix that decodes without a drop
        // (a prefix that cuts a character in two leaves part of it undecodable).
        uint32_t lo = 1, hi = limit;
        bool lossy = false;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (unitsOfPrefix(mid, lossy, log) > k) hi = mid;
            else lo = mid + 1;
        }
        for (uint32_t back = 1; back <= 4 && back <= lo; ++back) {
            unitsOfPrefix(lo - back, lossy, log);
            if (!lossy) return base + (lo - back);
        }
        return base + lo - 1;
    }
};

// The decoding half: UTF-8 or a code page to UTF-16LE. False when it could not run.
bool decodeToPivot(int fromCp, const uint8_t* data, uint32_t len, DataBuffer& pivot, ConversionLosses& losses,
                   int64_t base, LogBase& log) {
    LossTally dropped;
    bool ran;
    if (fromCp == kCpUtf8) {
        LogContextExitor ctx(log, "convertToUnicode", log.verboseLogging());
        ran = unicode::utf8ToUtf16<kLittle>(data, len, pivot, dropped);
        addLoss(losses, &ConversionLosses::illFormed, dropped, base);
    } else {
        ran = CodePageConverter::toUnicode(fromCp, data, len, pivot, log, dropped);
        addLoss(losses, &ConversionLosses::unmapped, dropped, base);
    }
    if (!ran) losses.failed = true;
    return ran;
}

// The encoding half: UTF-16LE to UTF-8 or a code page. The offset of a character the target
// lacks is moved to the input through source; firstHalfLoss is the input offset of the first
// half's first loss (-1 for none), which bounds the search.
void encodeFromPivot(int toCp, const uint8_t* pivot, uint32_t len, DataBuffer& out, ConversionLosses& losses,
                     const Source& source, LogBase& log) {
    LossTally lacked;
    bool ran;
    if (toCp == kCpUtf8) {
        LogContextExitor ctx(log, "convertFromUnicode", log.verboseLogging());
        ran = unicode::utf16ToUtf8<kLittle>(pivot, len / 2, out, lacked);
    } else {
        ran = CodePageConverter::fromUnicode(toCp, pivot, len, out, log, lacked);
    }
    if (!ran) losses.failed = true;
    if (lacked.count == 0) return;
    const int64_t firstHalf = losses.firstLossOffset;
    const uint64_t unit = static_cast<uint64_t>(lacked.first) / 2;
    int64_t at;
    if (firstHalf >= 0 && !isUtf16(source.codePage) && source.codePage != kCpUtf8 && !isUtf32(source.codePage)) {
        // Only a character before the first half's loss can come first; the prefix up to that
        // loss decodes cleanly, which the search needs.
        const uint32_t limit = static_cast<uint32_t>(firstHalf - source.base);
        bool lossy = false;
        at = source.unitsOfPrefix(limit, lossy, log) > unit ? source.offsetOfUnit(unit, limit, log) : firstHalf;
    } else {
        at = source.offsetOfUnit(unit, source.len, log);
    }
    const uint64_t sum = uint64_t{losses.unencodable} + lacked.count;
    losses.unencodable = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    noteFirstLoss(losses, at);
}

// UTF-16BE to UTF-8 without a byte-swapped copy.
void encodeBigEndianUtf16(const uint8_t* units, uint32_t len, DataBuffer& out, ConversionLosses& losses,
                          const Source& source, LogBase& log) {
    LogContextExitor ctx(log, "convertFromUnicode", log.verboseLogging());
    LossTally zeros;
    if (!unicode::utf16ToUtf8<kBig>(units, len / 2, out, zeros)) losses.failed = true;
    addLoss(losses, &ConversionLosses::unencodable, zeros, source.base);
}

// The source with its byte-order mark stripped; the mark decides the byte order of UTF-16/32.
Source stripMark(int fromCp, const uint8_t* data, uint32_t len) {
    Source source{fromCp, data, len, 0};
    const uint32_t mark = EncodingConvert::leadingByteOrderMark(fromCp, data, len, source.codePage);
    source.data = data + mark;
    source.len = len - mark;
    source.base = mark;
    return source;
}

// A source in the form the pivot takes: UTF-16LE (form 1200), UTF-8 (65001), a code page, or
// UTF-16BE (1201) kept as it is when it goes straight to UTF-8.
struct Normalised {
    int form = 0;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    DataBuffer buffer;  // holds p when the source had to be rewritten
};

// UTF-16 loses a partial last unit and big-endian units are swapped (unless they go to UTF-8,
// whose kernel reads them as they are); UTF-32 becomes UTF-8, UTF-7 becomes UTF-16LE. False
// when nothing is left to convert or memory ran out.
bool normaliseSource(const Source& source, int toCp, Normalised& text, ConversionLosses& losses) {
    const int fromCp = source.codePage;
    text.form = fromCp;
    text.p = source.data;
    text.n = source.len;
    if (isUtf16(fromCp)) {
        cutPartialUnit(2, text.n, source.base, losses);
        if (fromCp == kCpUtf16Be && toCp != kCpUtf8) {
            if (!unicode::appendSwapped16(text.p, text.n, text.buffer)) {
                losses.failed = true;
                return false;
            }
            text.p = text.buffer.getData();
            text.form = kCpUtf16Le;
        }
    } else if (isUtf32(fromCp)) {
        cutPartialUnit(4, text.n, source.base, losses);
        LossTally bad;
        const bool ran = fromCp == kCpUtf32Be ? unicode::utf32ToUtf8<kBig>(text.p, text.n / 4, text.buffer, bad)
                                              : unicode::utf32ToUtf8<kLittle>(text.p, text.n / 4, text.buffer, bad);
        addLoss(losses, &ConversionLosses::illFormed, bad, source.base);
        if (!ran) {
            losses.failed = true;
            return false;
        }
        text.p = text.buffer.getData();
        text.n = text.buffer.getSize();
        text.form = kCpUtf8;
    } else if (fromCp == kCpUtf7) {
        LossTally malformed;
        if (!utf7::decode(text.p, text.n, text.buffer, malformed)) {
            losses.failed = true;
            return false;
        }
        addLoss(losses, &ConversionLosses::illFormed, malformed, source.base);
        text.p = text.buffer.getData();
        text.n = text.buffer.getSize();
        text.form = kCpUtf16Le;
    }
    return text.n != 0;
}

// Source bytes decoded per step of the stepped route: the UTF-16 of a step stays in the
// first-level cache between the two halves, where a whole-text pivot would be written to and
// read back from memory.
constexpr uint32_t kStepBytes = 8192;

// Where a step of a source may end so that the decoder starts afresh at the next one, giving
// the units it would give within the whole text.
enum class StepCut {
    anywhere,     // single-byte pages: every byte is a character
    afterLowByte, // the lead/trail pages: a byte below 0x30 is never a lead nor a trail
    beforeLead,   // UTF-8: a byte that is no trail byte begins a character and ends none
    beforeNewline, // UTF-7: a line feed is no base64 byte, so a run it closes ends with the step
    never,        // pages whose decoder keeps state (ISCII scripts, T.61 diacritics)
};

StepCut stepCutOf(int form) {
    if (form == kCpUtf8) return StepCut::beforeLead;
    if (form == kCpUtf7) return StepCut::beforeNewline;
    const CodePageInfo* info = CodePageTables::info(form);
    if (info == nullptr) return StepCut::never;
    if (info->kind == CodePageKind::Single) return StepCut::anywhere;
    switch (form) {
        case 932: case 936: case 949: case 950: case 20936: case 51932: case 54936:
            return StepCut::afterLowByte;
        default:
            return StepCut::never;
    }
}

// Whether a target encodes each unit (or surrogate pair) on its own, so that steps encoded
// apart give the bytes of the whole text: UTF-8 and the table pages, not ISCII (whose encoder
// announces a change of script once).
bool encodesUnitsApart(int toCp) {
    if (toCp == kCpUtf8) return true;
    const CodePageInfo* info = CodePageTables::info(toCp);
    return info != nullptr && info->kind != CodePageKind::Iscii;
}

bool allowsCut(StepCut cut, const uint8_t* p, uint32_t at) {
    switch (cut) {
        case StepCut::anywhere: return true;
        case StepCut::afterLowByte: return p[at - 1] < 0x30;
        case StepCut::beforeLead: return (p[at] & 0xC0) != 0x80;
        case StepCut::beforeNewline: return p[at] == '\n';
        case StepCut::never: return false;
    }
    return false;
}

// The end of the step that begins at `at` in n bytes: about kStepBytes on, at the last place
// the cut allows before that, else the first after it, else the end of the text.
uint32_t stepEnd(StepCut cut, const uint8_t* p, uint32_t at, uint32_t n) {
    if (n - at <= kStepBytes) return n;
    const uint32_t target = at + kStepBytes;
    for (uint32_t e = target; e > at; --e)
        if (allowsCut(cut, p, e)) return e;
    for (uint32_t e = target + 1; e < n; ++e)
        if (allowsCut(cut, p, e)) return e;
    return n;
}

// One single-byte code page to another through one table of 256 entries composed from the two
// (decode, then encode each byte's unit), for text whose every byte maps to one byte: the bytes
// the two halves give. False, with out as it was, for any other pair or text.
bool singleBytePair(int fromCp, int toCp, const uint8_t* p, uint32_t n, DataBuffer& out, LogBase& log) {
    const CodePageInfo* from = CodePageTables::info(fromCp);
    const CodePageInfo* to = CodePageTables::info(toCp);
    if (from == nullptr || to == nullptr || from->kind != CodePageKind::Single || to->kind != CodePageKind::Single ||
        n < 256)
        return false;
    const UnicodeLookup* decode = nullptr;
    const DbcsDecodeTable* unused = nullptr;
    if (!CodePageTables::acquireDecode(fromCp, log, decode, unused) || decode == nullptr) return false;
    const EncodeTable* encode = CodePageTables::acquireEncode(toCp, log);
    if (encode == nullptr || !encode->hasView()) return false;
    // The byte each byte becomes, or 0x100 when it does not map to exactly one byte.
    uint16_t composed[256];
    for (uint32_t b = 0; b < 256; ++b) {
        const uint16_t u = decode->unit(static_cast<uint8_t>(b));
        const uint16_t c = encode->code(u);
        const bool decoded = u != 0 || b == 0;
        const bool encoded = c != 0 || u == 0;
        composed[b] = decoded && encoded && c < 0x100 ? c : 0x100;
    }
    uint8_t* const o = out.room(n);
    if (o == nullptr) return false;
    uint32_t i = 0;
#if QX_USE_SSE2
    // Runs of 16 ASCII bytes are copied when both pages keep ASCII as it is.
    if ((decode->isAsciiIdentity() || decode->isIdentity()) && (encode->isAsciiIdentity() || encode->isLatin1Identity())) {
        while (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
                i += 16;
                continue;
            }
            uint16_t bad = 0;
            for (const uint32_t stop = i + 16; i < stop; ++i) {
                const uint16_t c = composed[p[i]];
                o[i] = static_cast<uint8_t>(c);
                bad |= c;
            }
            if (bad > 0xFF) return false;
        }
    }
#endif
    uint16_t bad = 0;
    for (; i < n; ++i) {
        const uint16_t c = composed[p[i]];
        o[i] = static_cast<uint8_t>(c);
        bad |= c;
    }
    if (bad > 0xFF) return false;
    out.commit(n);
    return true;
}

// Whether the text's first 4 KiB are mostly ASCII and U+0080-U+00FF: the one pass below takes
// those in vector blocks but any other character one at a time, so that Cyrillic, Greek or
// Central European text runs several times faster through the vector UTF-16 kernels of the
// stepped route. Counts the lead bytes: C2 and C3 start U+0080-U+00FF, C4 and up the rest.
bool mostlyLatin1(const uint8_t* p, uint32_t n) {
    const uint32_t sample = std::min<uint32_t>(n, 4096);
    uint32_t latin1 = 0, other = 0;
    for (uint32_t i = 0; i < sample; ++i) {
        latin1 += (p[i] == 0xC2 || p[i] == 0xC3) ? 1u : 0u;
        other += (p[i] >= 0xC4) ? 1u : 0u;
    }
    return 2 * other <= latin1;
}

// UTF-8 to a single-byte code page in one pass, without UTF-16 between, for text whose every
// character the page encodes as one byte: the bytes the two halves give. False, with out as it
// was, for any other pair or text (the stepped and whole-text routes then convert it).
bool utf8ToSingleByte(int fromForm, int toCp, const uint8_t* p, uint32_t n, DataBuffer& out, LogBase& log) {
    if (fromForm != kCpUtf8) return false;
    const CodePageInfo* to = CodePageTables::info(toCp);
    if (to == nullptr || to->kind != CodePageKind::Single) return false;
    const EncodeTable* encode = CodePageTables::acquireEncode(toCp, log);
    if (encode == nullptr || !SingleByteKernels::encodes(*encode)) return false;
    if (!mostlyLatin1(p, n)) return false;
    uint8_t* const o = out.room(n);  // a byte a character at most
    if (o == nullptr) return false;
    size_t written = 0;
    if (!SingleByteKernels::fromUtf8(*encode, p, n, o, written)) return false;
    out.commit(static_cast<uint32_t>(written));
    return true;
}

// Text from this length up has a composed table built for its pair of double-byte pages: below
// it, building the table (65536 entries) would cost more than the one pass saves. A table kept
// from the last conversion serves any text that takes the steps.
constexpr uint32_t kComposeBytes = 65536;

// The composed table of the last pair of double-byte pages converted on this thread, kept for
// the next conversion between them.
struct ComposedPair {
    int fromCp = 0;
    int toCp = 0;
    uint16_t* table = nullptr;
    ComposedPair() = default;
    ComposedPair(const ComposedPair&) = delete;
    ComposedPair& operator=(const ComposedPair&) = delete;
    ~ComposedPair() { freeBytes(table); }
};

// The composed table for the pair, kept or built for a text of n bytes; null when there is
// none for such a text or memory ran out.
const uint16_t* composedTable(int fromCp, int toCp, const DbcsDecodeTable& from, const EncodeTable& to, uint32_t n) {
    thread_local ComposedPair kept;
    if (kept.table != nullptr && kept.fromCp == fromCp && kept.toCp == toCp) return kept.table;
    if (n < kComposeBytes) return nullptr;
    auto* table = reinterpret_cast<uint16_t*>(tryAllocBytes(DbcsDecodeTable::kFlatEntries * sizeof(uint16_t)));
    if (table == nullptr) return nullptr;
    DoubleByteKernels::composeFlat(from, to, table);
    freeBytes(kept.table);
    kept.table = table;
    kept.fromCp = fromCp;
    kept.toCp = toCp;
    return table;
}

// One double-byte page to another in one pass through a table composed from the two (each
// code's unit's code), for text that loses nothing: the bytes the two halves give. False, with
// out as it was, for any other pair or text.
bool doubleBytePair(int fromCp, int toCp, const uint8_t* p, uint32_t n, DataBuffer& out, LogBase& log) {
    const CodePageInfo* fromInfo = CodePageTables::info(fromCp);
    const CodePageInfo* toInfo = CodePageTables::info(toCp);
    if (n <= kStepBytes || fromInfo == nullptr || toInfo == nullptr || fromInfo->kind != CodePageKind::Double ||
        toInfo->kind != CodePageKind::Double)
        return false;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* from = nullptr;
    if (!CodePageTables::acquireDecode(fromCp, log, single, from) || from == nullptr || from->flatUnits() == nullptr)
        return false;
    const EncodeTable* to = CodePageTables::acquireEncode(toCp, log);
    if (to == nullptr || to->flatCodes() == nullptr) return false;
    const uint16_t* const composed = composedTable(fromCp, toCp, *from, *to, n);
    if (composed == nullptr) return false;
    uint8_t* const o = out.room(2 * static_cast<uint64_t>(n) + 128);
    if (o == nullptr) return false;
    uint32_t i = 0;
    uint8_t* const e =
        DoubleByteKernels::transcode(*from, composed, from->isAsciiIdentity() && to->isAsciiIdentity(), p, n, i, n, o);
    if (e == nullptr) return false;
    out.commitTo(e);
    return true;
}

// A step of UTF-8 decoded into the (empty) pivot, without sizing the output first: a byte gives
// at most one unit. The `ahead` bytes after the step (the next step) are asked for first with
// the non-temporal hint: they arrive while this step is decoded and, on a long text, stream
// past the second-level cache instead of pushing the encoder's table out of it. False when
// memory ran out.
bool utf8StepToPivot(const uint8_t* p, uint32_t n, uint32_t ahead, DataBuffer& pivot, LossTally& dropped) {
    uint8_t* const d = pivot.room(2 * static_cast<uint64_t>(n) + 64);
    if (d == nullptr) return false;
    for (uint32_t k = 0; k < ahead; k += 64) __builtin_prefetch(p + n + k, 0, 0);
    pivot.commitTo(unicode::utf8ToUtf16leInto(p, n, d, dropped));
    return true;
}

// The text from `from` on (a place the cut allows), both halves a step at a time through a
// small UTF-16LE buffer, appended to out, for text that loses nothing. False, with out as it
// was, when a step lost something or could not run.
bool stepsFrom(const Normalised& text, uint32_t from, StepCut cut, int toCp, DataBuffer& out, LogBase& log) {
    const uint32_t start = out.getSize();
    DataBuffer pivot;
    if (!pivot.ensureCapacity(2 * kStepBytes + 64)) return false;
    for (uint32_t at = from; at < text.n;) {
        const uint32_t end = stepEnd(cut, text.p, at, text.n);
        pivot.clear();
        LossTally dropped, lacked;
        const uint32_t ahead = std::min(kStepBytes, text.n - end);
        bool ran = text.form == kCpUtf8   ? utf8StepToPivot(text.p + at, end - at, ahead, pivot, dropped)
                   : text.form == kCpUtf7 ? utf7::decode(text.p + at, end - at, pivot, dropped)
                                          : CodePageConverter::toUnicode(text.form, text.p + at, end - at, pivot, log, dropped);
        const uint32_t units = pivot.getSize() / 2;
        // A surrogate pair is encoded as one character: a step must not end between its halves.
        if (end < text.n && units != 0 && (loadLe16(pivot.getData() + 2 * (units - 1)) & 0xFC00) == 0xD800)
            ran = false;
        if (ran && dropped.count == 0 && units != 0) {
            ran = toCp == kCpUtf8 ? unicode::utf16ToUtf8<kLittle>(pivot.getData(), units, out, lacked)
                                  : CodePageConverter::fromUnicode(toCp, pivot.getData(), 2 * units, out, log, lacked);
        }
        if (!ran || dropped.count != 0 || lacked.count != 0) {
            out.shorten(out.getSize() - start);
            return false;
        }
        at = end;
    }
    return true;
}

// The whole text a step at a time, for text that loses nothing. False, with out as it was,
// otherwise: the whole-text route then converts it again, for its loss report (offsets,
// counts) and for what it keeps.
bool routeInSteps(const Normalised& text, int toCp, DataBuffer& out, LogBase& log) {
    const StepCut cut = stepCutOf(text.form);
    if (cut == StepCut::never || text.n <= kStepBytes || !encodesUnitsApart(toCp)) return false;
    // UTF-8 to a double-byte page never writes more bytes than it reads: the output is sized
    // once (with the room a step's encoder asks for beyond what it writes) instead of growing a
    // step at a time.
    const CodePageInfo* to = CodePageTables::info(toCp);
    const uint64_t sized = uint64_t{out.getSize()} + text.n + 2 * kStepBytes + 64;
    if (text.form == kCpUtf8 && to != nullptr && to->kind == CodePageKind::Double && sized <= UINT32_MAX &&
        !out.ensureCapacity(static_cast<uint32_t>(sized)))
        return false;
    return stepsFrom(text, 0, cut, toCp, out, log);
}

// UTF-8 to a double-byte page in one pass into an output sized once (a character never takes
// more bytes in the page than in UTF-8), for text that loses nothing: the bytes the two halves
// give. The pass stops at a character it does not take (a four-byte or ill-formed sequence, one
// without a code), from which the steps convert the rest. False, with out as it was, otherwise.
// ran is set once the pass has begun: a false after that means something was lost (or memory
// ran out in the steps), and the whole-text route converts the text again, since the other
// routes would only meet the same loss.
bool utf8ToDoubleByte(const Normalised& text, int toCp, DataBuffer& out, LogBase& log, bool& ran) {
    if (text.form != kCpUtf8 || !Utf8ToDoubleByte::blocksRun()) return false;
    const CodePageInfo* to = CodePageTables::info(toCp);
    if (to == nullptr || to->kind != CodePageKind::Double) return false;
    const EncodeTable* table = CodePageTables::acquireEncode(toCp, log);
    if (table == nullptr || !Utf8ToDoubleByte::serves(*table)) return false;
    const uint32_t start = out.getSize();
    uint8_t* const o = out.room(static_cast<uint64_t>(text.n) + Utf8ToDoubleByte::kRoomAfter);
    if (o == nullptr) return false;
    ran = true;
    uint32_t i = 0;
    out.commitTo(Utf8ToDoubleByte::encode(*table, text.p, text.n, i, o));
    if (i == text.n || stepsFrom(text, i, StepCut::beforeLead, toCp, out, log)) return true;
    out.shorten(out.getSize() - start);
    return false;
}

// Whether a step of UTF-8 going to UTF-7 may end at `at`: after an ASCII character that UTF-7
// writes directly (the encoder then holds nothing, as at the start of a step) and before a
// byte other than EF (so that no later step begins with U+FEFF, which the encoder skips at
// the start of what it is given).
bool utf7CutsAt(const uint8_t* p, uint32_t at) { return utf7::writesDirectly(p[at - 1]) && p[at] != 0xEF; }

// UTF-8 (after its mark) to UTF-7 a step at a time through a small UTF-16LE buffer, for text
// that loses nothing; steps end where utf7CutsAt allows, about kStepBytes apart, so that they
// give the bytes of the whole text (a text without such a place is one step). False, with out
// as it was, when a step dropped something or memory ran out: the whole-text route then
// converts it.
bool utf8ToUtf7InSteps(const uint8_t* p, uint32_t n, DataBuffer& out) {
    if (n <= kStepBytes) return false;
    const uint32_t start = out.getSize();
    DataBuffer pivot;
    if (!pivot.ensureCapacity(2 * kStepBytes + 64)) return false;
    for (uint32_t at = 0; at < n;) {
        uint32_t end = n;
        if (n - at > kStepBytes) {
            uint32_t e = at + kStepBytes;
            while (e > at && !utf7CutsAt(p, e)) --e;
            if (e == at)
                for (e = at + kStepBytes + 1; e < n && !utf7CutsAt(p, e); ++e) {}
            end = e;
        }
        pivot.clear();
        LossTally dropped;
        if (!utf8StepToPivot(p + at, end - at, std::min(kStepBytes, n - end), pivot, dropped) || dropped.count != 0 ||
            !utf7::encode(pivot.getData(), pivot.getSize(), out)) {
            out.shorten(out.getSize() - start);
            return false;
        }
        at = end;
    }
    return true;
}

// Routes the normalised text to the target through the UTF-16LE pivot: one half when either
// side is UTF-16LE (or UTF-16BE goes to UTF-8), both halves otherwise.
void routeThroughPivot(const Normalised& text, int toCp, DataBuffer& out, ConversionLosses& losses,
                       const Source& source, LogBase& log) {
    if (text.form == kCpUtf16Be) {
        encodeBigEndianUtf16(text.p, text.n, out, losses, source, log);
        return;
    }
    if (text.form == kCpUtf16Le) {
        if (toCp == kCpUtf16Le) {
            if (!out.append(text.p, text.n)) losses.failed = true;
            return;
        }
        encodeFromPivot(toCp, text.p, text.n, out, losses, source, log);
        return;
    }
    if (toCp == kCpUtf16Le) {
        decodeToPivot(text.form, text.p, text.n, out, losses, source.base, log);
        return;
    }
    if (text.form == kCpUtf8 && toCp == kCpUtf8) {
        if (!out.append(text.p, text.n)) losses.failed = true;
        return;
    }
    if (log.verboseLogging()) {
        log.logInfo(text.form == kCpUtf8 ? "Converting from utf-8 using utf-16 as a pivot table..."
                    : toCp == kCpUtf8    ? "Converting to utf-8 using utf-16 as a pivot table..."
                                         : "Converting by using utf-16 as a pivot table...");
    }
    bool ranOnePass = false;
    if (!log.verboseLogging() &&
        (singleBytePair(text.form, toCp, text.p, text.n, out, log) ||
         utf8ToSingleByte(text.form, toCp, text.p, text.n, out, log) ||
         utf8ToDoubleByte(text, toCp, out, log, ranOnePass) ||
         (!ranOnePass &&
          (doubleBytePair(text.form, toCp, text.p, text.n, out, log) ||
           (text.form == 51932 && toCp == kCpUtf8 && EucJpBlockDecoder::appendUtf8(text.p, text.n, out, log)) ||
           routeInSteps(text, toCp, out, log)))))
        return;
    // A first half that could not run (no converter for the source, or no memory) converted
    // none of a non-empty input: there is nothing for the second half.
    DataBuffer pivot;
    if (!decodeToPivot(text.form, text.p, text.n, pivot, losses, source.base, log) && pivot.getSize() == 0) return;
    encodeFromPivot(toCp, pivot.getData(), pivot.getSize(), out, losses, source, log);
}

// UTF-16 whose mark (or none) leaves it little-endian, to UTF-32 without a copy of the units:
// false, with nothing done, for big-endian text (which the pivot swaps first).
bool pivotFreeUtf16(int fromCp, const uint8_t* data, uint32_t len, bool big, DataBuffer& out, ConversionLosses& losses,
                    LogBase& log, bool& ran) {
    const Source source = stripMark(fromCp, data, len);
    if (source.codePage != kCpUtf16Le) return false;
    LogContextExitor ctx(log, "convert_a", log.verboseLogging());
    uint32_t n = source.len;
    cutPartialUnit(2, n, source.base, losses);
    ran = big ? unicode::utf16leToUtf32<kBig>(source.data, n / 2, out)
              : unicode::utf16leToUtf32<kLittle>(source.data, n / 2, out);
    return true;
}

// UTF-32 to UTF-8 or UTF-16LE straight into out: the UTF-8 kernel writes out itself; UTF-16LE
// is narrowed in one pass when every value is a character, which gives the units the UTF-8
// route would. False, with nothing done, for any other pair or value.
bool utf32Direct(const Source& source, int toCp, DataBuffer& out, ConversionLosses& losses) {
    if (!isUtf32(source.codePage) || source.len < 4 || (toCp != kCpUtf8 && toCp != kCpUtf16Le)) return false;
    const bool big = source.codePage == kCpUtf32Be;
    const uint32_t count = source.len / 4;
    if (toCp == kCpUtf16Le) {
        const unicode::Utf32Narrowed made = big ? unicode::utf32ToUtf16le<kBig>(source.data, count, out)
                                                : unicode::utf32ToUtf16le<kLittle>(source.data, count, out);
        if (made == unicode::Utf32Narrowed::notPlain) return false;
        if (made == unicode::Utf32Narrowed::noMemory) losses.failed = true;
    } else {
        LossTally bad;
        const bool ran = big ? unicode::utf32ToUtf8<kBig>(source.data, count, out, bad)
                             : unicode::utf32ToUtf8<kLittle>(source.data, count, out, bad);
        addLoss(losses, &ConversionLosses::illFormed, bad, source.base);
        if (!ran) losses.failed = true;
    }
    uint32_t n = source.len;
    cutPartialUnit(4, n, source.base, losses);
    return true;
}

}  // namespace

EncodingConvert::~EncodingConvert() = default;

// ---------------------------------------------------------------------------------------
// Byte-order marks

namespace {

struct ByteOrderMark {
    int codePage;
    uint32_t length;
    uint8_t bytes[4];
};

// UTF-32LE's mark comes before UTF-16LE's, whose two bytes begin it.
constexpr ByteOrderMark kMarks[] = {
    {kCpUtf32Le, 4, {0xFF, 0xFE, 0x00, 0x00}}, {kCpUtf32Be, 4, {0x00, 0x00, 0xFE, 0xFF}},
    {kCpUtf16Le, 2, {0xFF, 0xFE}},             {kCpUtf16Be, 2, {0xFE, 0xFF}},
    {kCpUtf8, 3, {0xEF, 0xBB, 0xBF}},
};

// The Unicode form a code page belongs to (8, 16 or 32), or 0 for the others.
constexpr int unicodeFamily(int codePage) {
    switch (codePage) {
        case kCpUtf8: return 8;
        case kCpUtf16Le: case kCpUtf16Be: return 16;
        case kCpUtf32Le: case kCpUtf32Be: return 32;
        default: return 0;
    }
}

bool hasMark(const ByteOrderMark& m, const uint8_t* data, uint32_t len) {
    return data != nullptr && len >= m.length && std::memcmp(data, m.bytes, m.length) == 0;
}

}  // namespace

uint32_t EncodingConvert::detectByteOrderMark(const uint8_t* data, uint32_t len, int& codePage) {
    codePage = 0;
    for (const ByteOrderMark& m : kMarks) {
        if (hasMark(m, data, len)) {
            codePage = m.codePage;
            return m.length;
        }
    }
    return 0;
}

const uint8_t* EncodingConvert::byteOrderMarkOf(int codePage, uint32_t& length) {
    for (const ByteOrderMark& m : kMarks) {
        if (m.codePage == codePage) {
            length = m.length;
            return m.bytes;
        }
    }
    length = 0;
    return nullptr;
}

uint32_t EncodingConvert::leadingByteOrderMark(int codePage, const uint8_t* data, uint32_t len, int& effective) {
    effective = codePage;
    const int family = unicodeFamily(codePage);
    if (family == 0) return 0;
    for (const ByteOrderMark& m : kMarks) {
        if (unicodeFamily(m.codePage) == family && hasMark(m, data, len)) {
            effective = m.codePage;
            return m.length;
        }
    }
    return 0;
}

bool EncodingConvert::appendByteOrderMark(int codePage, DataBuffer& out) {
    static const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    static const uint8_t kUtf16LeMark[] = {0xFF, 0xFE};
    static const uint8_t kUtf16BeMark[] = {0xFE, 0xFF};
    switch (codePage) {
        case kCpUtf8: return out.append(kUtf8Mark, 3);
        case kCpUtf16Le: return out.append(kUtf16LeMark, 2);
        case kCpUtf16Be: return out.append(kUtf16BeMark, 2);
        default: return true;
    }
}

// ---------------------------------------------------------------------------------------
// The frame

bool EncodingConvert::EncConvert(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                 LogBase& log) {
    ConversionLosses losses;
    return convertCounted(fromCp, toCp, data, len, out, losses, log);
}

bool EncodingConvert::convertCounted(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                     ConversionLosses& losses, LogBase& log) {
    losses = ConversionLosses();
    const uint64_t allocFailures = allocFailureCount();
    convertInto(fromCp, toCp, data, len, out, losses, log);
    if (allocFailureCount() != allocFailures) {
        losses.outOfMemory = true;
        losses.failed = true;
    }
    return losses.lossless();
}

void EncodingConvert::convertInto(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                  ConversionLosses& losses, LogBase& log) {
    const bool verbose = log.verboseLogging();
    LogContextExitor ctx(log, "EncConvert", verbose);
    if (verbose) {
        log.logDataLong("fromCodePage", fromCp);
        log.logDataLong("toCodePage", toCp);
    }
    if (data == nullptr) len = 0;
    if (toCp == 0) toCp = fromCp;
    if (fromCp == 0) fromCp = toCp;
    if (fromCp == toCp) {
        if (!out.append(data, len)) losses.failed = true;
        return;
    }

    // Mac Arabic: a transformed copy stands for the input from here on.
    DataBuffer macArabicCopy;
    if (fromCp == kCpMacArabic && len != 0) {
        if (!macArabicCopy.append(data, len)) {
            losses.failed = true;
            return;
        }
        reorderMacArabic(macArabicCopy.getData(), len);
        data = macArabicCopy.getData();
    }

    // ---- Transcoded sources (ISO-2022-JP to Shift-JIS 932, ISO-2022-KR to 949, HZ to 20936):
    // decoded to the table code page, then converted from there. What the decoder drops is
    // placed in the input; a loss of the stages behind it, whose offsets are in the
    // intermediate text, at the start of the input.
    if (const Transcoder* source = transcoderOf(fromCp)) {
        if (verbose && source->note != nullptr) log.logInfo(source->note);
        // Clean text goes to UTF-8 or UTF-16LE in one pass with the same result; the rest takes the steps.
        if (toCp == kCpUtf8 && source->decodeToUtf8 != nullptr && source->decodeToUtf8(data, len, out, log)) return;
        if (toCp == kCpUtf16Le && source->decodeToUtf16 != nullptr && source->decodeToUtf16(data, len, out, log)) return;
        DataBuffer scratch;
        LossTally dropped;
        (void)source->decode(data, len, scratch, dropped);
        addLoss(losses, &ConversionLosses::illFormed, dropped, 0);
        if (scratch.getSize() == 0) return;
        if (toCp == source->tableCp) {
            if (!out.appendDb(scratch)) losses.failed = losses.outOfMemory = true;
            return;
        }
        ConversionLosses second;
        convertInto(source->tableCp, toCp, scratch.getData(), scratch.getSize(), out, second, log);
        mergeLossesAtStart(losses, second);
        return;
    }
    // ---- Transcoded targets: the text is made the table code page first, then encoded.
    if (const Transcoder* target = transcoderOf(toCp)) {
        if (fromCp == kCpUtf8 && target->encodeFromUtf8 != nullptr && target->encodeFromUtf8(data, len, out, log)) return;
        if (fromCp == kCpUtf16Le && target->encodeFromUtf16 != nullptr &&
            target->encodeFromUtf16(data, len, out, log)) {
            return;
        }
        DataBuffer scratch;
        convertInto(fromCp, target->tableCp, data, len, scratch, losses, log);
        if (scratch.getSize() == 0) return;
        // The encoder's offsets are in the intermediate text: its drops count at the start.
        LossTally dropped;
        (void)target->encode(scratch.getData(), scratch.getSize(), out, dropped);
        if (dropped.count != 0) dropped.first = 0;
        addLoss(losses, &ConversionLosses::unencodable, dropped, 0);
        return;
    }
    // ---- end of the transcoded steps.

    // Every target takes what the first half produced, whatever that half lost.
    switch (toCp) {
        case kCpUtf7: {
            if (fromCp == kCpUtf8 && !log.verboseLogging()) {
                const Source source = stripMark(fromCp, data, len);
                if (source.codePage == kCpUtf8 && utf8ToUtf7InSteps(source.data, source.len, out)) return;
            }
            DataBuffer utf16;
            pivotInto(fromCp, kCpUtf16Le, data, len, utf16, losses, log);
            if (!utf7::encode(utf16.getData(), utf16.getSize(), out)) losses.failed = true;
            return;
        }
        case kCpUtf32Le:
        case kCpUtf32Be: {
            const bool big = toCp == kCpUtf32Be;
            bool ran;
            if (fromCp == kCpUtf8 || isUtf32(fromCp)) {
                // Through UTF-8, which keeps encoded surrogates as the values they name. A UTF-8
                // source is read in place, after its mark.
                int marked = fromCp;
                const uint32_t base = fromCp == kCpUtf8 ? leadingByteOrderMark(fromCp, data, len, marked) : 0;
                DataBuffer utf8;
                const uint8_t* text = data + base;
                uint32_t textLen = len - base;
                if (fromCp != kCpUtf8) {
                    pivotInto(fromCp, kCpUtf8, data, len, utf8, losses, log);
                    text = utf8.getData();
                    textLen = utf8.getSize();
                }
                LogContextExitor pivotCtx(log, "convert_a", verbose && fromCp == kCpUtf8 && textLen != 0);
                LossTally dropped;
                ran = big ? unicode::utf8ToUtf32<kBig>(text, textLen, out, dropped)
                          : unicode::utf8ToUtf32<kLittle>(text, textLen, out, dropped);
                addLoss(losses, &ConversionLosses::illFormed, dropped, base);
            } else if (isUtf16(fromCp) && len != 0 && pivotFreeUtf16(fromCp, data, len, big, out, losses, log, ran)) {
                // UTF-16LE read in place.
            } else {
                DataBuffer utf16;
                pivotInto(fromCp, kCpUtf16Le, data, len, utf16, losses, log);
                const uint32_t units = utf16.getSize() / 2;
                ran = big ? unicode::utf16leToUtf32<kBig>(utf16.getData(), units, out)
                          : unicode::utf16leToUtf32<kLittle>(utf16.getData(), units, out);
            }
            if (!ran) losses.failed = true;
            return;
        }
        case kCpUtf16Be: {
            if (fromCp == kCpUtf8) {
                // Decoded straight into the big-endian form.
                int marked = fromCp;
                const uint32_t mark = leadingByteOrderMark(fromCp, data, len, marked);
                LogContextExitor pivotCtx(log, "convert_a", verbose);
                LossTally dropped;
                if (!unicode::utf8ToUtf16<kBig>(data + mark, len - mark, out, dropped)) losses.failed = true;
                addLoss(losses, &ConversionLosses::illFormed, dropped, mark);
                return;
            }
            DataBuffer utf16;
            pivotInto(fromCp, kCpUtf16Le, data, len, utf16, losses, log);
            if (!unicode::appendSwapped16(utf16.getData(), utf16.getSize(), out)) losses.failed = true;
            return;
        }
        default:
            pivotInto(fromCp, toCp, data, len, out, losses, log);
            return;
    }
}

// ---------------------------------------------------------------------------------------
// The pivot step: strip the mark, normalise the source, route through UTF-16LE

bool EncodingConvert::convert_a(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                LogBase& log) {
    ConversionLosses losses;
    pivotInto(fromCp, toCp, data, len, out, losses, log);
    return losses.lossless();
}

void EncodingConvert::pivotInto(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                ConversionLosses& losses, LogBase& log) {
    if (data == nullptr || len == 0) return;
    LogContextExitor ctx(log, "convert_a", log.verboseLogging());
    const Source source = stripMark(fromCp, data, len);
    if (source.len == 0) return;
    // UTF-16 to itself still goes on: the mark may have asked for the other byte order, and
    // an odd last byte is cut.
    if (fromCp == toCp && !isUtf16(fromCp)) {
        if (!out.append(source.data, source.len)) losses.failed = true;
        return;
    }
    if (utf32Direct(source, toCp, out, losses)) return;
    if (source.codePage == kCpUtf7 && toCp != kCpUtf16Le && !log.verboseLogging()) {
        // UTF-7 to UTF-8 or a code page a step at a time, for text that loses nothing.
        Normalised utf7Text;
        utf7Text.form = kCpUtf7;
        utf7Text.p = source.data;
        utf7Text.n = source.len;
        if (routeInSteps(utf7Text, toCp, out, log)) return;
    }
    Normalised text;
    if (!normaliseSource(source, toCp, text, losses)) return;
    routeThroughPivot(text, toCp, out, losses, source, log);
}

// ---------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16LE

bool EncodingConvert::convertToUnicode(const uint8_t* utf8, uint32_t len, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "convertToUnicode", log.verboseLogging());
    LossTally dropped;
    return unicode::utf8ToUtf16<kLittle>(utf8, len, out, dropped);
}

bool EncodingConvert::convertFromUnicode(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "convertFromUnicode", log.verboseLogging());
    if (utf16le == nullptr || len == 0) return true;
    LossTally zeros;
    return unicode::utf16ToUtf8<kLittle>(utf16le, len / 2, out, zeros) && (len & 1u) == 0;
}

// ---------------------------------------------------------------------------------------
// Code-page converters

bool EncodingConvert::convertToUnicodeHC(int codePage, const uint8_t* data, uint32_t len, DataBuffer& out,
                                         LogBase& log) {
    return CodePageConverter::toUnicode(codePage, data, len, out, log);
}

bool EncodingConvert::convertFromUnicodeHC(int codePage, const uint8_t* utf16le, uint32_t len, DataBuffer& out,
                                           LogBase& log) {
    return CodePageConverter::fromUnicode(codePage, utf16le, len, out, log);
}

// ---------------------------------------------------------------------------------------
// UTF-32

bool EncodingConvert::isLegalUtf8(const uint8_t* bytes, uint32_t len) {
    if (bytes == nullptr || len < 1 || len > 4) return false;
    const uint8_t lead = bytes[0];
    if (len >= 4 && (bytes[3] < 0x80 || bytes[3] > 0xBF)) return false;
    if (len >= 3 && (bytes[2] < 0x80 || bytes[2] > 0xBF)) return false;
    if (len >= 2) {
        const uint8_t second = bytes[1];
        if (second > 0xBF) return false;
        switch (lead) {
            case 0xE0: if (second < 0xA0) return false; break;
            case 0xF0: if (second < 0x90) return false; break;
            // A second byte below 0x80 is no trail byte, after 0xF4 as after any lead.
            case 0xF4: if (second < 0x80 || second > 0x8F) return false; break;
            default: if (second < 0x80) return false; break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2) return false;
    return lead <= 0xF4;
}

bool EncodingConvert::utf8ToUtf32(bool bigEndian, const DataBuffer& utf8, DataBuffer& out) {
    return utf8ToUtf32(bigEndian, utf8.getData(), utf8.getSize(), out);
}

bool EncodingConvert::utf8ToUtf32(bool bigEndian, const uint8_t* utf8, uint32_t len, DataBuffer& out) {
    LossTally dropped;
    const bool ran = bigEndian ? unicode::utf8ToUtf32<kBig>(utf8, len, out, dropped)
                               : unicode::utf8ToUtf32<kLittle>(utf8, len, out, dropped);
    return ran && dropped.count == 0;
}

bool EncodingConvert::utf32ToUtf8(const uint8_t* utf32le, uint32_t numValues, DataBuffer& out) {
    if (utf32le == nullptr || numValues == 0) return false;
    LossTally bad;
    return unicode::utf32ToUtf8<kLittle>(utf32le, numValues, out, bad) && bad.count == 0;
}

// ---------------------------------------------------------------------------------------
// UTF-7

bool EncodingConvert::utf16ToUtf7(const DataBuffer& utf16le, DataBuffer& out) {
    return utf16ToUtf7(utf16le.getData(), utf16le.getSize(), out);
}

bool EncodingConvert::utf16ToUtf7(const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    return utf7::encode(utf16le, len, out);
}

bool EncodingConvert::utf7ToUtf16(const DataBuffer& utf7, DataBuffer& out) {
    return utf7ToUtf16(utf7.getData(), utf7.getSize(), out);
}

bool EncodingConvert::utf7ToUtf16(const uint8_t* utf7, uint32_t len, DataBuffer& out) {
    LossTally malformed;
    return utf7::decode(utf7, len, out, malformed) && malformed.count == 0;
}

// ---------------------------------------------------------------------------------------
// Mac Arabic

void EncodingConvert::reorderMacArabic(uint8_t* bytes, uint32_t len) { quidlex::reorderMacArabic(bytes, len); }

// ---------------------------------------------------------------------------------------
// By-name forms

bool EncodingConvert::hasConverter(int codePage) {
    switch (codePage) {
        case kCpUtf16Le: case kCpUtf16Be: case kCpUtf7: case kCpUtf8: case kCpUtf32Le: case kCpUtf32Be:
        case 50220: case 50221: case 50222: case 50225:  // ISO-2022-JP and -KR
        case kCpHz:
            return true;
        default:
            return CodePageTables::isSupported(codePage);
    }
}

bool EncodingConvert::convertFromCharset(const char* charset, int toCp, const uint8_t* data, uint32_t len,
                                         DataBuffer& out, LogBase& log) {
    // A name that cannot be copied must not fall back to the empty name (the ANSI code page).
    StringBuffer name;
    if (!name.append(charset)) return false;
    return convertFromCharset(name, toCp, data, len, out, log);
}

bool EncodingConvert::convertFromCharset(StringBuffer& charset, int toCp, const uint8_t* data, uint32_t len,
                                         DataBuffer& out, LogBase& log) {
    const int fromCp = CharsetNames::charsetToCodePage(charset);
    if (fromCp == 0) return false;
    return EncConvert(fromCp, toCp, data, len, out, log);
}

bool EncodingConvert::convertToCharset(int fromCp, const char* charset, const uint8_t* data, uint32_t len,
                                       DataBuffer& out, LogBase& log) {
    StringBuffer name;
    if (!name.append(charset)) return false;
    return convertToCharset(fromCp, name, data, len, out, log);
}

bool EncodingConvert::convertToCharset(int fromCp, StringBuffer& charset, const uint8_t* data, uint32_t len,
                                       DataBuffer& out, LogBase& log) {
    const int toCp = CharsetNames::charsetToCodePage(charset);
    if (toCp == 0) return false;
    return EncConvert(fromCp, toCp, data, len, out, log);
}

bool EncodingConvert::convertToCharsetWithBom(int fromCp, StringBuffer& charset, const uint8_t* data, uint32_t len,
                                              DataBuffer& out, LogBase& log) {
    const int toCp = CharsetNames::charsetToCodePage(charset);
    if (toCp == 0) return false;
    return convertWithBom(fromCp, toCp, data, len, out, log);
}

bool EncodingConvert::convertWithBom(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                     LogBase& log) {
    if (toCp == 0) toCp = fromCp;
    const bool markOk = appendByteOrderMark(toCp, out);
    const bool ok = EncConvert(fromCp, toCp, data, len, out, log);
    return markOk && ok;
}

}  // namespace quidlex
