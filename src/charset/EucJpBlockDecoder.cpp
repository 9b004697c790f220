#include "charset/EucJpBlockDecoder.h"

#include <algorithm>
#include <bit>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Intrinsics.h"
#include "text/Simd.h"

#define QX_EUCJP_AVX512 QX_X86_INTRINSICS

namespace quidlex {

namespace {

constexpr uint32_t kCodePage = 51932;
constexpr uint8_t kFirst = 0xA1;  // the byte range of both bytes of a JIS X 0208 code
constexpr uint8_t kSpan = 0xFE - 0xA1;
constexpr uint32_t kRow = 94;
constexpr uint32_t kCells = kRow * kRow;
// Subtracted from lead * 94 + trail to give the cell of a pair.
constexpr uint32_t kPairBase = kFirst * kRow + kFirst;

inline bool inPairRange(uint8_t b) { return static_cast<uint8_t>(b - kFirst) <= kSpan; }

// The units of the pairs A1-FE A1-FE (entry (lead - A1) * 94 + trail - A1, 0 for none), built
// once from the page's view, and the rows of the commonest leads (hiragana, katakana,
// punctuation: three pairs in four of Japanese text), which the vector form looks up by permutes
// instead of loads.
struct Cells {
    static constexpr uint8_t kHeldLeads[3] = {0xA4, 0xA5, 0xA1};
    uint16_t units[kCells + 2];            // two more, for the four-byte reads of the gathers
    alignas(64) uint16_t heldRows[3][96];  // 94 units, then 0

    explicit Cells(const DbcsDecodeTable& table) : units(), heldRows() {
        const uint16_t* const* rows = table.rows();
        for (uint32_t lead = 0; lead < kRow; ++lead)
            for (uint32_t trail = 0; trail < kRow; ++trail)
                units[lead * kRow + trail] = rows[kFirst + lead][kFirst + trail];
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t trail = 0; trail < kRow; ++trail) heldRows[r][trail] = rows[kHeldLeads[r]][kFirst + trail];
    }
};

// The cells of the page, or null when its table has no view or does not keep ASCII as it is
// (00-7F then may begin pairs), for which the block step does not hold.
const Cells* cellsOf(const DbcsDecodeTable& table) {
    if (!table.hasView() || !table.isAsciiIdentity()) return nullptr;
    // Built once, from the first table with a view; every copy is built from the same stored text.
    static const Cells cells(table);
    return &cells;
}

// The bytes of a block of 64 at q (q[64] readable) that the block step reads.
struct BlockShape {
    uint64_t starts;  // bytes that begin a code (never 0: byte 0 does)
    uint64_t firsts;  // the first bytes of pairs
    bool clean;       // only 00-7F and runs of A1-FE pairs, the last pair's second byte maybe q[64]
};

// Fills shape from high (bytes 80 and up) and pairBytes (A1-FE) of the 64 bytes at q.
inline BlockShape shapeOf(const uint8_t* q, uint64_t high, uint64_t pairBytes) {
    BlockShape s;
    const uint64_t seconds = DoubleByteKernels::secondBytes(pairBytes);
    s.starts = ~seconds;
    s.firsts = pairBytes & ~seconds;
    // Every byte 80 and up is A1-FE, and the byte after every first byte too.
    s.clean = (high & ~pairBytes) == 0 && ((s.firsts << 1) & ~pairBytes) == 0 &&
              ((s.firsts >> 63) == 0 || inPairRange(q[64]));
    return s;
}

// The plain step to UTF-8 over the bytes i up to end (i may end one past): the units of the
// reference decoder, each written as UTF-8. Null at a loss, a 00 or a surrogate.
uint8_t* plainUtf8(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end, uint8_t* o) {
    // 64 bytes give at most 64 units, two bytes each, plus the room the decoder may use.
    constexpr uint32_t kPiece = 64;
    uint8_t units[2 * kPiece + 2];
    while (i < end) {
        const uint32_t stop = std::min(end, i + kPiece);
        LossTally lost;
        const uint32_t from = i;
        const uint8_t* const e = DoubleByteKernels::decodeScalar(table, p, n, i, stop, units, lost);
        if (lost.count != 0) {
            i = from;
            return nullptr;
        }
        for (const uint8_t* u = units; u < e; u += 2) {
            const uint32_t c = loadLe16(u);
            if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
                i = from;
                return nullptr;
            }
            if (c < 0x80) {
                *o++ = static_cast<uint8_t>(c);
            } else if (c < 0x800) {
                *o++ = static_cast<uint8_t>(0xC0 | c >> 6);
                *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
            } else {
                *o++ = static_cast<uint8_t>(0xE0 | c >> 12);
                *o++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
            }
        }
    }
    return o;
}

// The plain step to UTF-16LE (noting the losses) or to UTF-8 (null where it stopped).
template <bool kUtf16>
inline uint8_t* plainStep(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end,
                          uint8_t* o, LossTally& lost) {
    if constexpr (kUtf16)
        return DoubleByteKernels::decodeScalar(table, p, n, i, end, o, lost);
    else
        return plainUtf8(table, p, n, i, end, o);
}

// Whether a block of 64 bytes may be taken at i: its bytes and the one after it are there.
inline bool blockFits(uint32_t i, uint32_t end, uint32_t n) {
    return static_cast<uint64_t>(i) + 64 <= end && static_cast<uint64_t>(i) + 64 < n;
}

#if QX_EUCJP_AVX512
#define QX_EUCJP_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))

// The UTF-8 forms of the 16 codes from code `from` of a block, one 64-byte store: codes holds
// the codes' first bytes in order, pairs bit k set when code k is a pair, whose forms (pairs
// 0-15 in lo, 16-31 in hi) are expanded into their lanes among the ASCII bytes; the bytes of
// each form are kept by compress (a form's bytes are never 0; lanes past the codes are 0).
QX_EUCJP_AVX512_TARGET inline uint8_t* putForms(__m128i codes, uint64_t pairs, uint32_t count, uint32_t from,
                                                __m512i lo, __m512i hi, uint8_t* o) {
    const auto lanes = static_cast<__mmask16>(_bzhi_u32(0xFFFF, count - from));
    const auto pairsQ = static_cast<__mmask16>(pairs >> from);
    const uint64_t before = pairs & ((uint64_t{1} << from) - 1);
    const __m512i ascii = _mm512_maskz_cvtepu8_epi32(static_cast<__mmask16>(lanes & ~pairsQ), codes);
    // The pairs from pair `before` on (the lanes past the last pair are not taken).
    const __m512i next = _mm512_permutex2var_epi32(
        lo,
        _mm512_add_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                         _mm512_set1_epi32(static_cast<int>(_mm_popcnt_u64(before)))),
        hi);
    const __m512i forms = _mm512_mask_expand_epi32(ascii, pairsQ, next);
    const uint64_t kept = _mm512_test_epi8_mask(forms, forms);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, forms));
    return o + _mm_popcnt_u64(kept);
}

// The word lanes 0-31 in order.
QX_EUCJP_AVX512_TARGET inline __m512i lanes16() {
    return _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                            8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The UTF-8 forms of the units (none 0, none a surrogate) in the 32-bit lanes of w, their bytes
// from the low one up and the bytes past them 0.
QX_EUCJP_AVX512_TARGET inline __m512i utf8Forms(__m512i w) {
    const __m512i six = _mm512_set1_epi32(0x3F), trail = _mm512_set1_epi32(0x80);
    const __m512i last = _mm512_or_si512(_mm512_and_si512(w, six), trail);
    const __m512i middle = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(w, 6), six), trail);
    const __m512i three = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(w, 12), _mm512_set1_epi32(0xE0)),
                                          _mm512_or_si512(_mm512_slli_epi32(middle, 8), _mm512_slli_epi32(last, 16)));
    const __m512i two =
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(w, 6), _mm512_set1_epi32(0xC0)), _mm512_slli_epi32(last, 8));
    const __mmask16 one = _mm512_cmplt_epu32_mask(w, _mm512_set1_epi32(0x80));
    const __mmask16 upToTwo = _mm512_cmplt_epu32_mask(w, _mm512_set1_epi32(0x800));
    return _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(three, upToTwo, two), one, w);
}

// The held rows of Cells in registers: row r's units 0-31, 32-63 and 64-95.
struct HeldRows {
    __m512i part[3][3];
};

QX_EUCJP_AVX512_TARGET inline HeldRows heldRowsOf(const Cells& cells) {
    HeldRows h;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t k = 0; k < 3; ++k) h.part[r][k] = _mm512_load_si512(cells.heldRows[r] + 32 * k);
    return h;
}

// The units of the pairs of a clean block (first bytes at firsts, at most 32), in the order of
// the pairs, and the lanes they fill. The pairs of the held rows are looked up by permutes; the
// others are packed and gathered from the table, 8 or 16 at a time.
QX_EUCJP_AVX512_TARGET inline __m512i pairUnits(const Cells& cells, const HeldRows& held, __m512i v, __m512i next,
                                                uint64_t firsts, uint32_t& lanes) {
    const __m512i leads = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(firsts, v)));
    const __m512i trails = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(firsts, next)));
    lanes = _bzhi_u32(0xFFFFFFFFu, static_cast<uint32_t>(_mm_popcnt_u64(firsts)));
    const __m512i column = _mm512_sub_epi16(trails, _mm512_set1_epi16(kFirst));
    const __mmask32 upper = _mm512_cmpge_epu16_mask(column, _mm512_set1_epi16(64));
    __m512i units = _mm512_setzero_si512();
    __mmask32 rest = lanes;
    for (uint32_t r = 0; r < 3; ++r) {
        const __mmask32 inRow = _mm512_mask_cmpeq_epi16_mask(rest, leads, _mm512_set1_epi16(Cells::kHeldLeads[r]));
        // Columns 64-95 index the third part by their low five bits.
        const __m512i row = _mm512_mask_permutexvar_epi16(
            _mm512_permutex2var_epi16(held.part[r][0], column, held.part[r][1]), upper, column, held.part[r][2]);
        units = _mm512_mask_mov_epi16(units, inRow, row);
        rest &= ~inRow;
    }
    if (rest != 0) {
        const __m512i entries =
            _mm512_sub_epi16(_mm512_add_epi16(_mm512_mullo_epi16(leads, _mm512_set1_epi16(kRow)), trails),
                             _mm512_set1_epi16(static_cast<short>(kPairBase)));
        const __m512i packed = _mm512_maskz_compress_epi16(rest, entries);
        const uint32_t count = static_cast<uint32_t>(_mm_popcnt_u32(rest));
        __m512i gathered;
        if (count <= 8) {
            const __m256i g =
                _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), static_cast<__mmask8>(_bzhi_u32(0xFF, count)),
                                             _mm256_cvtepu16_epi32(_mm512_castsi512_si128(packed)), cells.units, 2);
            gathered = _mm512_castsi128_si512(_mm256_cvtepi32_epi16(g));
        } else {
            const __m512i g0 =
                _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(packed)), cells.units, 2);
            const __m512i g1 = count <= 16
                                   ? _mm512_setzero_si512()
                                   : _mm512_mask_i32gather_epi32(
                                         _mm512_setzero_si512(), static_cast<__mmask16>(_bzhi_u32(0xFFFF, count - 16)),
                                         _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(packed, 1)), cells.units, 2);
            gathered =
                _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(g0)), _mm512_cvtepi32_epi16(g1), 1);
        }
        units = _mm512_mask_expand_epi16(units, rest, gathered);
    }
    return units;
}

// Decodes the block of 64 bytes at q (q[64] readable) into w, which has room for 256 bytes:
// returns how many bytes it wrote, with taken the bytes it read (65 when a pair crosses its
// end), or -1 when the block is left to the plain step.
template <bool kUtf16>
QX_EUCJP_AVX512_TARGET inline int32_t blockAvx512(const Cells& cells, const HeldRows& held, const uint8_t* q,
                                                  uint8_t* w, uint32_t& taken) {
    const __m512i v = _mm512_loadu_si512(q);
    const uint64_t high = _mm512_movepi8_mask(v);
    taken = 64;
    if (high == 0) {
        if constexpr (kUtf16) {
            _mm512_storeu_si512(w, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
            _mm512_storeu_si512(w + 64, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)));
            return 128;
        } else if (_mm512_testn_epi8_mask(v, v) == 0) {
            _mm512_storeu_si512(w, v);
            return 64;
        }
    }
    const uint64_t pairBytes = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(kFirst))),
                                                      _mm512_set1_epi8(static_cast<char>(kSpan)));
    const BlockShape s = shapeOf(q, high, pairBytes);
    if (!s.clean) return -1;
    const __m512i next = _mm512_loadu_si512(q + 1);  // q[64] is inside the text
    uint32_t lanes = 0;
    const __m512i units = pairUnits(cells, held, v, next, s.firsts, lanes);
    // A cell without a unit, or (on the way to UTF-8) a surrogate or a 00 byte.
    __mmask32 stop = _mm512_testn_epi16_mask(units, units);
    if constexpr (!kUtf16) {
        stop |= _mm512_cmpeq_epi16_mask(_mm512_and_si512(units, _mm512_set1_epi16(static_cast<short>(0xF800))),
                                        _mm512_set1_epi16(static_cast<short>(0xD800)));
        if ((_mm512_testn_epi8_mask(v, v) & s.starts) != 0) return -1;
    }
    if ((stop & lanes) != 0) return -1;
    taken = 64 + static_cast<uint32_t>(s.firsts >> 63);
    // The codes' first bytes in order, and which codes are pairs.
    const __m512i codes = _mm512_maskz_compress_epi8(s.starts, v);
    const uint32_t count = static_cast<uint32_t>(_mm_popcnt_u64(s.starts));
    const uint64_t pairs = _pext_u64(s.firsts, s.starts);
    uint8_t* d = w;
    if constexpr (kUtf16) {
        // The codes' bytes widened, the pairs' units put in their lanes.
        const uint32_t pairsLow = static_cast<uint32_t>(pairs);
        const __m512i low =
            _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(codes)), pairsLow, units);
        _mm512_storeu_si512(d, low);
        if (count > 32) {
            const __m512i high = _mm512_mask_expand_epi16(
                _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(codes, 1)), static_cast<uint32_t>(pairs >> 32),
                _mm512_permutexvar_epi16(
                    _mm512_add_epi16(lanes16(), _mm512_set1_epi16(static_cast<short>(_mm_popcnt_u32(pairsLow)))),
                    units));
            _mm512_storeu_si512(d + 64, high);
        }
        d += 2 * count;
    } else {
        const __m512i lo = utf8Forms(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(units)));
        const __m512i hi = utf8Forms(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(units, 1)));
        d = putForms(_mm512_castsi512_si128(codes), pairs, count, 0, lo, hi, d);
        if (count > 16) d = putForms(_mm512_extracti32x4_epi32(codes, 1), pairs, count, 16, lo, hi, d);
        if (count > 32) d = putForms(_mm512_extracti32x4_epi32(codes, 2), pairs, count, 32, lo, hi, d);
        if (count > 48) d = putForms(_mm512_extracti32x4_epi32(codes, 3), pairs, count, 48, lo, hi, d);
    }
    return static_cast<int32_t>(d - w);
}

// 64 bytes at a time through blockAvx512, the blocks it leaves to the plain step. (Streaming
// stores for outputs larger than the caches, through a staging buffer, measured slower here.)
template <bool kUtf16>
QX_EUCJP_AVX512_TARGET uint8_t* blocksAvx512(const Cells& cells, const DbcsDecodeTable& table, const uint8_t* p,
                                             uint32_t n, uint32_t& iRef, uint32_t end, uint8_t* o, LossTally& lost) {
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    const HeldRows held = heldRowsOf(cells);
    while (blockFits(i, end, n)) {
        uint32_t taken = 0;
        const int32_t made = blockAvx512<kUtf16>(cells, held, p + i, o, taken);
        if (made >= 0) [[likely]] {
            o += made;
            i += taken;
            continue;
        }
        o = plainStep<kUtf16>(table, p, n, i, i + 64, o, lost);
        if (o == nullptr) return nullptr;
    }
    o = plainStep<kUtf16>(table, p, n, i, end, o, lost);
    iRef = i;
    return o;
}
#endif

EucJpBlockDecoder::Level detectLevel() {
#if QX_EUCJP_AVX512
    if (simd::hasAvx512()) return EucJpBlockDecoder::Level::avx512;
#endif
    // Without AVX-512 the page's generic loops are the faster ones.
    return EucJpBlockDecoder::Level::plain;
}

}  // namespace

EucJpBlockDecoder::Level EucJpBlockDecoder::best() {
    static const Level level = detectLevel();
    return level;
}

const char* EucJpBlockDecoder::name(Level level) {
    switch (level) {
        case Level::plain: return "plain";
        case Level::avx512: return "avx512";
    }
    return "?";
}

uint8_t* EucJpBlockDecoder::toUtf16(Level level, const DbcsDecodeTable& table, const uint8_t* p, uint32_t n,
                                    uint32_t& i, uint32_t end, uint8_t* o, LossTally& lost) {
    const Cells* const cells = cellsOf(table);
    if (cells == nullptr || level == Level::plain || level > best())
        return DoubleByteKernels::decode(table, p, n, i, end, o, lost);
#if QX_EUCJP_AVX512
    if (level == Level::avx512) return blocksAvx512<true>(*cells, table, p, n, i, end, o, lost);
#endif
    return DoubleByteKernels::decode(table, p, n, i, end, o, lost);
}

uint8_t* EucJpBlockDecoder::toUtf16(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                    uint32_t end, uint8_t* o, LossTally& lost) {
    return toUtf16(best(), table, p, n, i, end, o, lost);
}

uint8_t* EucJpBlockDecoder::toUtf8(Level level, const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                   uint32_t end, uint8_t* o) {
    const Cells* const cells = cellsOf(table);
    if (cells == nullptr || level == Level::plain || level > best()) return plainUtf8(table, p, n, i, end, o);
#if QX_EUCJP_AVX512
    LossTally unused;  // the block loop stops before any loss on the way to UTF-8
    if (level == Level::avx512) return blocksAvx512<false>(*cells, table, p, n, i, end, o, unused);
#endif
    return plainUtf8(table, p, n, i, end, o);
}

bool EucJpBlockDecoder::appendUtf8(const uint8_t* p, uint32_t n, DataBuffer& out, LogBase& log) {
    const UnicodeLookup* singleByte = nullptr;
    const DbcsDecodeTable* table = nullptr;
    // Without the vector form, the stepped route through UTF-16 (the generic loops and the
    // vector UTF-16 encoder) is the faster one.
    if (best() == Level::plain || !CodePageTables::acquireDecode(kCodePage, log, singleByte, table) ||
        table == nullptr || cellsOf(*table) == nullptr)
        return false;
    // A chunk's room stays bounded: three bytes a byte at most, plus the slack of the stores.
    constexpr uint32_t kChunk = 1u << 16;
    const uint32_t start = out.getSize();
    const Level level = best();
    // Room for text of pairs and ASCII at once when it can be had, so that the output does
    // not grow (and copy) chunk by chunk; each chunk makes its own room anyway.
    (void)out.room(n + n / 2 + 64);
    for (uint32_t i = 0; i < n;) {
        const uint32_t chunkEnd = n - i > kChunk ? i + kChunk : n;
        uint8_t* const o = out.room(3 * static_cast<uint64_t>(chunkEnd - i) + 64);
        uint8_t* const e = o == nullptr ? nullptr : toUtf8(level, *table, p, n, i, chunkEnd, o);
        if (e == nullptr) {
            out.shorten(out.getSize() - start);
            return false;
        }
        out.commitTo(e);
    }
    return true;
}

}  // namespace quidlex
