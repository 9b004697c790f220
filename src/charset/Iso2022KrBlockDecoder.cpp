#include "charset/Iso2022KrBlockDecoder.h"

#include "charset/Iso2022KrBlocks.h"

namespace quidlex {

namespace {

#if QX_KR_BLOCKS

constexpr uint64_t kEvenBits = 0x5555555555555555ull;
constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;

// Of the bytes at the bits of pairBytes, runs of them each starting a pair at its first byte:
// the first byte of every pair. A run starting at an even bit has its pairs at the even bits.
inline uint64_t pairFirsts(uint64_t pairBytes) {
    const uint64_t starts = pairBytes & ~(pairBytes << 1);
    // Adding a run's start carries through the run and clears it.
    const uint64_t evenRuns = pairBytes & ~(pairBytes + (starts & kEvenBits));
    return (evenRuns & kEvenBits) | (pairBytes & ~evenRuns & kOddBits);
}

// What a block hands to the next: the state after it, and the first bytes of the next that it
// read (the second byte of a pair across the edge, the rest of a designation), low bits set.
struct BlockState {
    bool shifted;
    uint64_t taken;
};

// Bit k for byte k of a block: ESC, SO, SI, the designation ESC $ ) C starting there, a byte
// in 21-7E, a byte in 01-7F.
struct ByteMasks {
    uint64_t esc, so, si, designations, graphic, text;
};

// The bytes of a block that give a unit, read from its masks.
struct BlockShape {
    uint64_t firsts;  // the first byte of each pair, whose second is the byte after it
    uint64_t kept;    // the unshifted bytes that are not SO, SI or designations, and firsts
    BlockState next;  // the state after the block
};

// Reads the block of m entered in state s; false when it holds anything other than SO, SI,
// designations, unshifted bytes of 01-7F except ESC and shifted runs of 21-7E bytes of even
// length (the last pair's second byte may be the next block's first).
inline bool shapeBlock(const ByteMasks& m, const BlockState& s, BlockShape& shape) {
    const uint64_t resets = m.si | m.designations;
    // The state before each byte, as the carries of ~resets + so + shifted: SO makes a carry,
    // SI and the designation stop one, every other byte passes it on.
    unsigned long long sum = 0;
    const bool shiftedAfter = _addcarry_u64(s.shifted, ~resets, m.so, &sum) != 0;
    const uint64_t inSet = sum ^ ~resets ^ m.so;
    const uint64_t designations = m.designations;
    const uint64_t controls = m.so | resets | (designations << 1) | (designations << 2) | (designations << 3) | s.taken;
    const uint64_t pairBytes = inSet & ~controls;
    const uint64_t plainBytes = ~inSet & ~controls;
    if (((pairBytes & ~m.graphic) | (plainBytes & ~(m.text & ~m.esc))) != 0) return false;
    const uint64_t firsts = pairFirsts(pairBytes);
    // Every pair has its second byte (a run of odd length ends in a first byte); that of a pair
    // at byte 63 is byte 64, which the table lookup checks.
    if (((firsts << 1) & ~pairBytes) != 0) return false;
    shape.firsts = firsts;
    shape.kept = plainBytes | firsts;
    shape.next.shifted = shiftedAfter;
    shape.next.taken = (firsts >> 63) | (designations >> 61) | (designations >> 62) | (designations >> 63);
    return true;
}

#define QX_KR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))

// The first count of 32 lanes (count at most 32), without a branch.
QX_KR_AVX512 inline uint32_t firstLanes(uint32_t count) { return _bzhi_u32(0xFFFFFFFFu, count); }

// The units of a block at their bytes, found by decodeBlock.
struct BlockUnits {
    __m512i low, high;  // the units of bytes 0-31 and 32-63, one a byte
    uint64_t kept;      // the bytes that give a unit: unshifted ones and the first of a pair
};

// Decodes the 64 bytes at p (67 readable) entered in state s, and sets s to the state after
// them; false, with s as it was, when the block holds anything the block step leaves to the
// one-pass step.
QX_KR_AVX512 inline bool decodeBlock(const uint8_t* p, BlockState& s, const uint16_t* pairUnits, BlockUnits& b) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    ByteMasks m;
    m.esc = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x1B));
    m.designations = m.esc & _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8(0x24)) &
                     _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 2), _mm512_set1_epi8(0x29)) &
                     _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 3), _mm512_set1_epi8(0x43));
    m.so = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x0E));
    m.si = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x0F));
    m.graphic = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x21)), _mm512_set1_epi8(0x7E - 0x21));
    m.text = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(1)), _mm512_set1_epi8(0x7E));
    BlockShape shape;
    if (!shapeBlock(m, s, shape)) return false;
    const uint64_t firsts = shape.firsts;
    // Each pair's unit, gathered 16 at a time, in the order of the pairs.
    const __m512i firstBytes = _mm512_maskz_compress_epi8(firsts, v);
    const __m512i secondBytes = _mm512_maskz_compress_epi8(firsts, next);
    const uint32_t pairs = static_cast<uint32_t>(__builtin_popcountll(firsts));
    const uint32_t lanes = firstLanes(pairs);
    const __mmask16 lanes0 = static_cast<__mmask16>(lanes), lanes1 = static_cast<__mmask16>(lanes >> 16);
    const __m512i index0 = _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(firstBytes)), 8),
                                           _mm512_cvtepu8_epi32(_mm512_castsi512_si128(secondBytes)));
    const __m512i index1 =
        _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(firstBytes, 1)), 8),
                        _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(secondBytes, 1)));
    // Two bytes a unit: the low half of each 32-bit load (a first byte is at most 7E, so the
    // load stays inside the table).
    const __m512i units0 = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes0, index0, pairUnits, 2);
    const __m512i units1 = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes1, index1, pairUnits, 2);
    const __m512i units = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(units0)),
                                             _mm512_cvtepi32_epi16(units1), 1);
    // A pair the table lacks.
    if ((_mm512_testn_epi16_mask(units, units) & lanes) != 0) return false;
    // The units at the first bytes of their pairs, the plain bytes widened.
    const uint32_t firstsLow = static_cast<uint32_t>(firsts);
    const __m512i highUnits =
        _mm512_permutexvar_epi16(_mm512_add_epi16(_mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                                                                   17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                                                   2, 1, 0),
                                                  _mm512_set1_epi16(static_cast<short>(__builtin_popcount(firstsLow)))),
                                 units);
    b.low = _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)), firstsLow, units);
    b.high = _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)),
                                      static_cast<uint32_t>(firsts >> 32), highUnits);
    b.kept = shape.kept;
    s = shape.next;
    return true;
}

// Puts the UTF-8 forms of the units in the 32-bit lanes of w that valid marks, with one 64-byte
// store.
QX_KR_AVX512 inline uint8_t* putUtf8x16(__m512i w, __mmask16 valid, uint8_t* d) {
    const __mmask16 one = _mm512_cmplt_epu32_mask(w, _mm512_set1_epi32(0x80));
    const __mmask16 two = static_cast<__mmask16>(_mm512_cmplt_epu32_mask(w, _mm512_set1_epi32(0x800)) & ~one);
    const __m512i low6 = _mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi32(0x3F)), _mm512_set1_epi32(0x80));
    const __m512i mid6 =
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(w, 6), _mm512_set1_epi32(0x3F)), _mm512_set1_epi32(0x80));
    const __m512i three = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(w, 12), _mm512_set1_epi32(0xE0)),
                                          _mm512_or_si512(_mm512_slli_epi32(mid6, 8), _mm512_slli_epi32(low6, 16)));
    const __m512i twoBytes = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(w, 6), _mm512_set1_epi32(0xC0)),
                                             _mm512_slli_epi32(low6, 8));
    const __m512i forms = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(three, two, twoBytes), one, w);
    __m512i lengths = _mm512_mask_mov_epi32(_mm512_set1_epi32(0x00FFFFFF), two, _mm512_set1_epi32(0xFFFF));
    lengths = _mm512_maskz_mov_epi32(valid, _mm512_mask_mov_epi32(lengths, one, _mm512_set1_epi32(0xFF)));
    const uint64_t kept = _mm512_test_epi8_mask(lengths, lengths);
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept, forms));
    return d + __builtin_popcountll(kept);
}

// The UTF-8 forms of the first count units of u (at most 32).
QX_KR_AVX512 inline uint8_t* putUtf8x32(__m512i u, uint32_t count, uint8_t* d) {
    const uint32_t lanes = firstLanes(count);
    d = putUtf8x16(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(u)), static_cast<__mmask16>(lanes), d);
    return putUtf8x16(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u, 1)), static_cast<__mmask16>(lanes >> 16), d);
}

// The block step to UTF-16LE or to UTF-8: the units of each block compressed, written as they
// are or as UTF-8. The UTF-8 stores reach 160 bytes past d, for which 128 bytes of input leave
// room.
template <bool kUtf16>
QX_KR_AVX512 const uint8_t* blocksAvx512(const uint8_t* p, const uint8_t* pe, uint8_t*& dRef, bool& shifted,
                                         const uint16_t* pairUnits) {
    uint8_t* d = dRef;
    BlockUnits b;
    BlockState s = {shifted, 0};
    while (pe - p >= (kUtf16 ? 67 : 128) && decodeBlock(p, s, pairUnits, b)) {
        const uint32_t keptLow = static_cast<uint32_t>(b.kept), keptHigh = static_cast<uint32_t>(b.kept >> 32);
        const uint32_t countLow = static_cast<uint32_t>(__builtin_popcount(keptLow));
        const uint32_t countHigh = static_cast<uint32_t>(__builtin_popcount(keptHigh));
        const __m512i low = _mm512_maskz_compress_epi16(keptLow, b.low);
        const __m512i high = _mm512_maskz_compress_epi16(keptHigh, b.high);
        if constexpr (kUtf16) {
            _mm512_storeu_si512(d, low);
            d += 2 * countLow;
            _mm512_storeu_si512(d, high);
            d += 2 * countHigh;
        } else {
            d = putUtf8x32(low, countLow, d);
            d = putUtf8x32(high, countHigh, d);
        }
        p += 64;
    }
    dRef = d;
    shifted = s.shifted;
    return p + __builtin_popcountll(s.taken);
}

#undef QX_KR_AVX512

// The AVX2 form: the same masks from two 32-byte halves; the bytes widened and the kept units
// packed eight at a time by a byte shuffle from a table, then each pair's unit stored over its
// place, one table load each; to UTF-8, those units are then encoded eight at a time, packed
// by a byte shuffle from a table.
#define QX_KR_AVX2 __attribute__((target("avx2,popcnt")))

// For each set of eight 16-bit lanes (bit k for lane k), the byte shuffle that packs them to
// the front.
struct PackShuffles {
    alignas(16) uint8_t rows[256][16];
};

constexpr PackShuffles makePackShuffles() {
    PackShuffles t{};
    for (uint32_t lanes = 0; lanes < 256; ++lanes) {
        uint32_t n = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            if (((lanes >> k) & 1) == 0) continue;
            t.rows[lanes][n++] = static_cast<uint8_t>(2 * k);
            t.rows[lanes][n++] = static_cast<uint8_t>(2 * k + 1);
        }
        while (n < 16) t.rows[lanes][n++] = 0x80;
    }
    return t;
}

constexpr PackShuffles kPackShuffles = makePackShuffles();

// Bit k set where byte k of the 64 bytes lo, hi is marked in the byte masks lo, hi.
QX_KR_AVX2 inline uint64_t bitsOf(__m256i lo, __m256i hi) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32);
}

// Bit k set where byte k of the 64 bytes at p is c.
QX_KR_AVX2 inline uint64_t bytesEqual(const uint8_t* p, char c) {
    const __m256i cs = _mm256_set1_epi8(c);
    return bitsOf(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), cs),
                  _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), cs));
}

// Bit k set where byte k of lo, hi is in low..low + span.
QX_KR_AVX2 inline uint64_t bytesWithin(__m256i lo, __m256i hi, char low, char span) {
    const __m256i lows = _mm256_set1_epi8(low), spans = _mm256_set1_epi8(span);
    const __m256i a = _mm256_sub_epi8(lo, lows), b = _mm256_sub_epi8(hi, lows);
    return bitsOf(_mm256_cmpeq_epi8(_mm256_min_epu8(a, spans), a), _mm256_cmpeq_epi8(_mm256_min_epu8(b, spans), b));
}

// Reads the masks of the 64 bytes at p (67 readable), its halves lo and hi, entered in state s.
QX_KR_AVX2 inline bool shapeAvx2(const uint8_t* p, __m256i lo, __m256i hi, const BlockState& s, BlockShape& shape) {
    ByteMasks m;
    m.esc = bytesEqual(p, 0x1B);
    m.designations = m.esc & bytesEqual(p + 1, 0x24) & bytesEqual(p + 2, 0x29) & bytesEqual(p + 3, 0x43);
    m.so = bytesEqual(p, 0x0E);
    m.si = bytesEqual(p, 0x0F);
    m.graphic = bytesWithin(lo, hi, 0x21, 0x7E - 0x21);
    m.text = bytesWithin(lo, hi, 1, 0x7E);
    return shapeBlock(m, s, shape);
}

// Puts the units of the block lo, hi at p of shape at d (room for 144 bytes): the kept bytes
// widened and packed, then each pair's unit over the place of its first byte, which is the
// number of kept bytes before it. Returns the end of them, or null for a pair the table lacks.
QX_KR_AVX2 inline uint8_t* putUnitsAvx2(const uint8_t* p, __m256i lo, __m256i hi, const BlockShape& shape,
                                        const uint16_t* pairUnits, uint8_t* d) {
    uint8_t* const start = d;
    const __m128i quarters[4] = {_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1),
                                 _mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1)};
    for (uint32_t q = 0; q < 4; ++q) {
        const __m256i units = _mm256_cvtepu8_epi16(quarters[q]);
        const uint32_t kept = static_cast<uint32_t>(shape.kept >> (16 * q));
        const uint32_t low8 = kept & 0xFF, high8 = (kept >> 8) & 0xFF;
        const __m128i a = _mm_shuffle_epi8(_mm256_castsi256_si128(units),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.rows[low8])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        d += 2 * __builtin_popcount(low8);
        const __m128i b = _mm_shuffle_epi8(_mm256_extracti128_si256(units, 1),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.rows[high8])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), b);
        d += 2 * __builtin_popcount(high8);
    }
    bool lacking = false;
    for (uint64_t f = shape.firsts; f != 0; f &= f - 1) {
        const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(f));
        const uint32_t place = static_cast<uint32_t>(__builtin_popcountll(shape.kept & ((uint64_t{1} << k) - 1)));
        const uint16_t unit = pairUnits[(uint32_t{p[k]} << 8) | p[k + 1]];
        lacking |= unit == 0;
        start[2 * place] = static_cast<uint8_t>(unit);
        start[2 * place + 1] = static_cast<uint8_t>(unit >> 8);
    }
    return lacking ? nullptr : d;
}

// For four UTF-8 forms in 32-bit lanes of 0-3 bytes each, with bit k of the index's low
// nibble set when form k has one or three bytes and of its high nibble when it has two or
// three: the byte shuffle that packs the forms to the front, and their length.
constexpr iso2022::LanePacks kUtf8Packs = iso2022::makeLanePacks([](uint32_t index, uint32_t k) {
    const uint32_t length = ((index >> k) & 1) + 2 * ((index >> (4 + k)) & 1);
    return (1u << length) - 1;
});

// Puts the UTF-8 forms of the count UTF-16LE units at u (read in eights, so up to 14 bytes
// past them) at d, with 16-byte stores. Returns the end of them.
QX_KR_AVX2 inline uint8_t* putUtf8Avx2(const uint8_t* u, uint32_t count, uint8_t* d) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low6 = _mm256_set1_epi32(0x3F), trail = _mm256_set1_epi32(0x80);
    for (uint32_t i = 0; i < count; i += 8) {
        const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * i)));
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - i)), lanes);
        const __m256i one = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), w);
        const __m256i upToTwo = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), w);
        const __m256i last = _mm256_or_si256(_mm256_and_si256(w, low6), trail);
        const __m256i middle = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 6), low6), trail);
        const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(w, 12), _mm256_set1_epi32(0xE0)),
                                              _mm256_or_si256(_mm256_slli_epi32(middle, 8), _mm256_slli_epi32(last, 16)));
        const __m256i two =
            _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(w, 6), _mm256_set1_epi32(0xC0)), _mm256_slli_epi32(last, 8));
        const __m256i forms = _mm256_blendv_epi8(_mm256_blendv_epi8(three, two, upToTwo), w, one);
        // One or three bytes: not two; two or three: not one.
        const __m256i oddLength = _mm256_and_si256(valid, _mm256_or_si256(one, _mm256_xor_si256(upToTwo, valid)));
        const __m256i longer = _mm256_andnot_si256(one, valid);
        const uint32_t odd = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(oddLength)));
        const uint32_t more = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(longer)));
        const uint32_t index0 = (odd & 0xF) | ((more & 0xF) << 4), index1 = (odd >> 4) | ((more >> 4) << 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_shuffle_epi8(_mm256_castsi256_si128(forms),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8Packs.rows[index0]))));
        d += kUtf8Packs.lengths[index0];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_shuffle_epi8(_mm256_extracti128_si256(forms, 1),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8Packs.rows[index1]))));
        d += kUtf8Packs.lengths[index1];
    }
    return d;
}

// The block step to UTF-16LE, or to UTF-8 through the units of each block in a buffer. The
// UTF-8 stores reach 16 bytes past the forms, for which 128 bytes of input leave room.
template <bool kUtf16>
QX_KR_AVX2 const uint8_t* blocksAvx2(const uint8_t* p, const uint8_t* pe, uint8_t*& dRef, bool& shifted,
                                     const uint16_t* pairUnits) {
    uint8_t* d = dRef;
    BlockState s = {shifted, 0};
    alignas(32) uint8_t units[2 * 64 + 32];
    while (pe - p >= (kUtf16 ? 67 : 128)) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        BlockShape shape;
        if (!shapeAvx2(p, lo, hi, s, shape)) break;
        // A pair the table lacks leaves the block to the one-pass step, which writes over what
        // was put at d.
        uint8_t* const end = putUnitsAvx2(p, lo, hi, shape, pairUnits, kUtf16 ? d : units);
        if (end == nullptr) break;
        if constexpr (kUtf16) {
            d = end;
        } else {
            d = putUtf8Avx2(units, static_cast<uint32_t>(end - units) / 2, d);
        }
        s = shape.next;
        p += 64;
    }
    dRef = d;
    shifted = s.shifted;
    return p + __builtin_popcountll(s.taken);
}

#undef QX_KR_AVX2

#endif  // QX_KR_BLOCKS

KrBlockLevel detectLevel() {
#if QX_KR_BLOCKS
    if (simd::hasAvx512()) return KrBlockLevel::avx512;
    if (simd::hasAvx2()) return KrBlockLevel::avx2;
#endif
    return KrBlockLevel::plain;
}

}  // namespace

KrBlockLevel Iso2022KrBlockDecoder::hostLevel() {
    static const KrBlockLevel level = detectLevel();
    return level;
}

namespace {

// The block step of the form level to UTF-16LE or to UTF-8; none above the host's.
template <bool kUtf16>
const uint8_t* blocksAt(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& shifted,
                        const uint16_t* pairUnits) {
    if (pairUnits == nullptr || level > Iso2022KrBlockDecoder::hostLevel()) return p;
#if QX_KR_BLOCKS
    if (level == KrBlockLevel::avx2) return blocksAvx2<kUtf16>(p, pe, d, shifted, pairUnits);
    if (level == KrBlockLevel::avx512) {
        return blocksAvx512<kUtf16>(p, pe, d, shifted, pairUnits);
    }
#else
    (void)pe;
    (void)d;
    (void)shifted;
#endif
    return p;
}

}  // namespace

const uint8_t* Iso2022KrBlockDecoder::toUtf16(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d,
                                              bool& shifted, const uint16_t* pairUnits) {
    return blocksAt<true>(level, p, pe, d, shifted, pairUnits);
}

const uint8_t* Iso2022KrBlockDecoder::toUtf8(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d,
                                             bool& shifted, const uint16_t* pairUnits) {
    return blocksAt<false>(level, p, pe, d, shifted, pairUnits);
}

}  // namespace quidlex
