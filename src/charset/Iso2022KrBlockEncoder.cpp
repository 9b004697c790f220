#include "charset/Iso2022KrBlockEncoder.h"

#include <algorithm>
#include <bit>

#include "charset/Iso2022KrBlocks.h"
#include "charset/Utf8ToUtf16Simd.h"

namespace quidlex {

namespace {

#if QX_KR_BLOCKS

using iso2022::kBlockRoom;

constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
// A block: 16 UTF-16 units, 32 bytes.
constexpr int64_t kBlockBytes = 32;

// Every unit of a block becomes a four-byte slot: the shift byte that goes before it when its
// class differs from the unit before (SO before a pair, SI before ASCII), then its own one or
// two bytes, then a byte never kept. A pair's slot is [SO, first, second, 0], an ASCII unit's
// [SI, unit, 0, 0]; the bytes kept are packed together.

// The plain step over the units [u, ue), for the few units of a slice after its last whole
// block on the way from UTF-8. False at a unit without a pair (u is left at it).
bool encodeUnits(const uint8_t*& u, const uint8_t* ue, uint8_t*& d, bool& shifted, const uint16_t* pairs) {
    for (; u < ue; u += 2) {
        const uint32_t unit = static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8);
        if (unit < 0x80) {
            if (shifted) *d++ = kSi;
            shifted = false;
            *d++ = static_cast<uint8_t>(unit);
            continue;
        }
        const uint16_t pair = pairs[unit];
        if (pair == 0) return false;
        if (!shifted) *d++ = kSo;
        shifted = true;
        d = iso2022::putPair(d, pair);
    }
    return true;
}

// The byte shuffles of the AVX2 step for four slots (16 bytes), by an index whose bits 0-3
// tell which slots keep their shift byte and bits 4-7 which slots hold a pair; with the number
// of bytes kept. Unused shuffle bytes are 0x80 (they give zero).
constexpr iso2022::LanePacks kPack = iso2022::makeLanePacks([](uint32_t index, uint32_t slot) {
    return ((index >> slot) & 1u) | 2u | (((index >> (4 + slot)) & 1u) << 2);
});

#define QX_KR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt")))
#define QX_KR_AVX2 __attribute__((target("avx2,popcnt")))

// 16 units a block: classes as mask bits, the pairs by one gather (of four bytes at each unit's
// entry, the low two its pair), the slots blended by class, the kept bytes (a mask spread from
// the class bits and their changes) packed by one compress and stored whole.
QX_KR_AVX512 bool fromUtf16Avx512(const uint8_t*& pRef, const uint8_t* pe, uint8_t*& dRef, const uint8_t* end,
                                  bool& shifted, const uint16_t* pairs) {
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    uint32_t before = shifted ? 1u : 0u;  // 1 when the unit before the block has a pair
    bool taken = true;
    const __m512i asciiTop = _mm512_set1_epi32(0x7F);
    const __m512i lastUnit = _mm512_set1_epi32(0xFFFF);
    const __m512i firstByte = _mm512_set1_epi32(0xFF00);
    const __m512i secondByte = _mm512_set1_epi32(0xFF);
    const __m512i so = _mm512_set1_epi32(kSo);
    const __m512i si = _mm512_set1_epi32(kSi);
    // The masked forms of the widening and the shifts (all lanes): the plain forms start from
    // an undefined register that GCC warns about.
    const __mmask16 kAll = 0xFFFF;
    while (pe - p >= kBlockBytes && end - d >= kBlockRoom) {
        const __m512i u = _mm512_maskz_cvtepu16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const __mmask16 high = _mm512_cmpgt_epu32_mask(u, asciiTop);
        // U+FFFF is not looked up (its four bytes would pass the table's end); it has no pair.
        const __mmask16 looked = high & _mm512_cmpneq_epu32_mask(u, lastUnit);
        const __m512i pair = _mm512_and_si512(
                _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), looked, u, pairs, 2), lastUnit);
        if (_mm512_test_epi32_mask(pair, pair) != high) {
            taken = false;
            break;
        }
        const __m512i pairSlot = _mm512_or_si512(
                _mm512_or_si512(_mm512_and_si512(pair, firstByte), _mm512_maskz_slli_epi32(kAll, _mm512_and_si512(pair, secondByte), 16)),
                so);
        const __m512i asciiSlot = _mm512_or_si512(_mm512_maskz_slli_epi32(kAll, u, 8), si);
        const __m512i slots = _mm512_mask_blend_epi32(high, asciiSlot, pairSlot);
        const uint32_t classes = high;
        const uint32_t changes = classes ^ ((classes << 1) | before);
        const uint64_t keep = _pdep_u64(changes, 0x1111111111111111ull) | 0x2222222222222222ull |
                              _pdep_u64(classes, 0x4444444444444444ull);
        _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keep, slots));
        d += _mm_popcnt_u64(keep);
        before = classes >> 15;
        p += kBlockBytes;
    }
    pRef = p;
    dRef = d;
    shifted = before != 0;
    return taken;
}

// Four slots (one 128-bit lane) packed by their shuffle and stored whole.
QX_KR_AVX2 inline uint8_t* putSlots(__m128i slots, uint32_t changes, uint32_t classes, uint8_t* d) {
    const uint32_t index = (changes & 15u) | ((classes & 15u) << 4);
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.rows[index]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(slots, shuffle));
    return d + kPack.lengths[index];
}

// The same 16 units a block in two halves of eight: two gathers, and the slots packed four at
// a time by byte shuffles from kPack.
QX_KR_AVX2 bool fromUtf16Avx2(const uint8_t*& pRef, const uint8_t* pe, uint8_t*& dRef, const uint8_t* end,
                              bool& shifted, const uint16_t* pairs) {
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    uint32_t before = shifted ? 1u : 0u;
    bool taken = true;
    const int* const table = reinterpret_cast<const int*>(pairs);
    const __m256i asciiTop = _mm256_set1_epi32(0x7F);
    const __m256i lastUnit = _mm256_set1_epi32(0xFFFF);
    const __m256i firstByte = _mm256_set1_epi32(0xFF00);
    const __m256i secondByte = _mm256_set1_epi32(0xFF);
    const __m256i so = _mm256_set1_epi32(kSo);
    const __m256i si = _mm256_set1_epi32(kSi);
    const __m256i zero = _mm256_setzero_si256();
    while (pe - p >= kBlockBytes && end - d >= kBlockRoom) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i u0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(raw));
        const __m256i u1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(raw, 1));
        const __m256i high0 = _mm256_cmpgt_epi32(u0, asciiTop);
        const __m256i high1 = _mm256_cmpgt_epi32(u1, asciiTop);
        // U+FFFF is not looked up, as above.
        const __m256i looked0 = _mm256_andnot_si256(_mm256_cmpeq_epi32(u0, lastUnit), high0);
        const __m256i looked1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(u1, lastUnit), high1);
        const __m256i pair0 = _mm256_and_si256(_mm256_mask_i32gather_epi32(zero, table, u0, looked0, 2), lastUnit);
        const __m256i pair1 = _mm256_and_si256(_mm256_mask_i32gather_epi32(zero, table, u1, looked1, 2), lastUnit);
        const __m256i missing = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi32(pair0, zero), high0),
                                                _mm256_and_si256(_mm256_cmpeq_epi32(pair1, zero), high1));
        if (!_mm256_testz_si256(missing, missing)) {
            taken = false;
            break;
        }
        const __m256i pairSlot0 = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(pair0, firstByte), _mm256_slli_epi32(_mm256_and_si256(pair0, secondByte), 16)),
                so);
        const __m256i pairSlot1 = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(pair1, firstByte), _mm256_slli_epi32(_mm256_and_si256(pair1, secondByte), 16)),
                so);
        const __m256i slots0 = _mm256_blendv_epi8(_mm256_or_si256(_mm256_slli_epi32(u0, 8), si), pairSlot0, high0);
        const __m256i slots1 = _mm256_blendv_epi8(_mm256_or_si256(_mm256_slli_epi32(u1, 8), si), pairSlot1, high1);
        const uint32_t classes = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(high0))) |
                                 (static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(high1))) << 8);
        const uint32_t changes = classes ^ ((classes << 1) | before);
        d = putSlots(_mm256_castsi256_si128(slots0), changes, classes, d);
        d = putSlots(_mm256_extracti128_si256(slots0, 1), changes >> 4, classes >> 4, d);
        d = putSlots(_mm256_castsi256_si128(slots1), changes >> 8, classes >> 8, d);
        d = putSlots(_mm256_extracti128_si256(slots1, 1), changes >> 12, classes >> 12, d);
        before = (classes >> 15) & 1u;
        p += kBlockBytes;
    }
    pRef = p;
    dRef = d;
    shifted = before != 0;
    return taken;
}

// The UTF-8 slice widened at a time: its units fit in a buffer on the stack, and it is long
// enough that the UTF-8 block decoder has whole blocks to take (it leaves 36 bytes).
constexpr int64_t kSliceBytes = 2048;
constexpr int64_t kShortestSlice = 128;

// From UTF-8 through the UTF-16 block step Blocks: each slice is widened, its whole blocks
// encoded by Blocks and its last few units by encodeUnits. A slice with a unit without a pair
// is taken back (output and state as before it) and left, with the rest of the text, to the
// plain step, as is a slice whose first block the decoder does not take.
template <iso2022::BlockStep Blocks>
bool fromUtf8(const uint8_t*& pRef, const uint8_t* pe, uint8_t*& dRef, const uint8_t* end, bool& shifted,
              const uint16_t* pairs) {
    static const unicode::Utf8BlockDecoder widen = unicode::utf8BlockDecoder<std::endian::little>();
    if (widen == nullptr) return false;
    // Each byte gives at most one unit; the decoder may store 16 bytes past its units.
    alignas(64) uint8_t units[2 * kSliceBytes + 32];
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    bool state = shifted;
    bool taken = true;
    for (;;) {
        // n bytes give at most 2n bytes of output (SI and the byte for an ASCII byte, SO and a
        // pair for a sequence of two or three bytes), and Blocks wants kBlockRoom past what it writes.
        const int64_t n = std::min({static_cast<int64_t>(pe - p), kSliceBytes, (end - d - kBlockRoom) / 2});
        if (n < kShortestSlice) break;
        const uint8_t* q = p;
        uint8_t* w = units;
        widen(q, p + n, w);
        if (q == p) {
            taken = false;
            break;
        }
        const uint8_t* u = units;
        uint8_t* const sliceOut = d;
        const bool sliceState = state;
        if (!Blocks(u, w, d, end, state, pairs) || !encodeUnits(u, w, d, state, pairs)) {
            d = sliceOut;
            state = sliceState;
            taken = false;
            break;
        }
        p = q;
    }
    pRef = p;
    dRef = d;
    shifted = state;
    return taken;
}

using simd::hasAvx2;
using simd::hasAvx512;

constexpr Iso2022KrBlockEncoder::Level kAvx512 = {"avx512", &fromUtf16Avx512, &fromUtf8<&fromUtf16Avx512>};
constexpr Iso2022KrBlockEncoder::Level kAvx2 = {"avx2", &fromUtf16Avx2, &fromUtf8<&fromUtf16Avx2>};

#endif  // QX_KR_BLOCKS

}  // namespace

const Iso2022KrBlockEncoder::Level* Iso2022KrBlockEncoder::chosen() {
#if QX_KR_BLOCKS
    static const Level* const level = hasAvx512() ? &kAvx512 : hasAvx2() ? &kAvx2 : nullptr;
    return level;
#else
    return nullptr;
#endif
}

std::vector<Iso2022KrBlockEncoder::Level> Iso2022KrBlockEncoder::levels() {
    std::vector<Level> all;
#if QX_KR_BLOCKS
    if (hasAvx512()) all.push_back(kAvx512);
    if (hasAvx2()) all.push_back(kAvx2);
#endif
    return all;
}

}  // namespace quidlex
