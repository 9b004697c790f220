#include "encoding/Base64Kernels.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/ByteOrder.h"
#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#define QX_BASE64_X86 1
#include <immintrin.h>
#else
#define QX_BASE64_X86 0
#endif

namespace quidlex {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kMod[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// ---------------------------------------------------------------------------------------------
// Scalar tables.

// Two output characters for every 12-bit value.
using PairTable = std::array<std::array<char, 2>, 4096>;

constexpr PairTable makePairs(const char* alphabet) {
    PairTable t{};
    for (uint32_t v = 0; v < 4096; ++v) {
        t[v][0] = alphabet[v >> 6];
        t[v][1] = alphabet[v & 63];
    }
    return t;
}

constexpr PairTable kPairsStd = makePairs(kStd);
constexpr PairTable kPairsMod = makePairs(kMod);

// Per byte: 0-63 the value of an alphabet character, kStop for "=" and NUL, kSkip otherwise.
constexpr uint8_t kStop = 0x40;
constexpr uint8_t kSkip = 0x80;

constexpr std::array<uint8_t, 256> makeDecode() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kSkip;
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kStd[i])] = i;
    t['='] = kStop;
    t[0] = kStop;
    return t;
}

constexpr std::array<uint8_t, 256> kDecode = makeDecode();

// The four positions of a group of four characters, each table giving the character's bits
// already placed in the three output bytes (first byte lowest). Any byte that is not an
// alphabet character sets bit 24, which sends the group to the byte-by-byte path.
constexpr uint32_t kBad = 0x01000000u;

constexpr std::array<uint32_t, 256> makeQuad(int pos) {
    std::array<uint32_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t v = kDecode[c];
        if (v >= 64) {
            t[c] = kBad;
            continue;
        }
        switch (pos) {
        case 0: t[c] = v << 2; break;
        case 1: t[c] = (v >> 4) | ((v & 15) << 12); break;
        case 2: t[c] = ((v >> 2) << 8) | ((v & 3) << 22); break;
        default: t[c] = v << 16; break;
        }
    }
    return t;
}

constexpr std::array<uint32_t, 256> kQuad0 = makeQuad(0);
constexpr std::array<uint32_t, 256> kQuad1 = makeQuad(1);
constexpr std::array<uint32_t, 256> kQuad2 = makeQuad(2);
constexpr std::array<uint32_t, 256> kQuad3 = makeQuad(3);

inline uint32_t quad(const uint8_t* p) { return kQuad0[p[0]] | kQuad1[p[1]] | kQuad2[p[2]] | kQuad3[p[3]]; }

// ---------------------------------------------------------------------------------------------
// Scalar loops.

// Encodes the left bytes at p, the last group padded.
void encodeScalar(const uint8_t* p, uint32_t left, char* o, const PairTable& pairs) {
    // Two groups per step from one 8-byte load (so at least 8 bytes must remain).
    for (; left >= 8; left -= 6, p += 6, o += 8) {
        const uint64_t x = load64<std::endian::big>(p);
        const uint32_t a = static_cast<uint32_t>(x >> 40);
        const uint32_t b = static_cast<uint32_t>(x >> 16) & 0xFFFFFF;
        std::memcpy(o, pairs[a >> 12].data(), 2);
        std::memcpy(o + 2, pairs[a & 0xFFF].data(), 2);
        std::memcpy(o + 4, pairs[b >> 12].data(), 2);
        std::memcpy(o + 6, pairs[b & 0xFFF].data(), 2);
    }
    for (; left >= 3; left -= 3, p += 3, o += 4) {
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        std::memcpy(o, pairs[v >> 12].data(), 2);
        std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
    }
    if (left != 0) {
        const uint32_t v = (uint32_t{p[0]} << 16) | (left == 2 ? uint32_t{p[1]} << 8 : 0u);
        std::memcpy(o, pairs[v >> 12].data(), 2);
        o[2] = left == 2 ? pairs[v & 0xFFF][0] : '=';
        o[3] = '=';
    }
}

// No vector blocks: the scalar decoder alone.
uint32_t noBlocks(const uint8_t*, uint32_t, uint8_t*) { return 0; }

// The decoder. Blocks(p, left, o) decodes leading whole blocks of alphabet characters from p
// (left characters readable) into o and returns the characters it took (a multiple of four,
// giving three bytes each); it stops at the first block holding any other byte, which the
// scalar code below then takes group by group, and byte by byte where a group holds a byte
// outside the alphabet. After each such group the blocks are tried again.
template <uint32_t (*Blocks)(const uint8_t*, uint32_t, uint8_t*)>
uint32_t decodeWith(const uint8_t* in, uint32_t n, uint8_t* o) {
    uint8_t* const start = o;
    uint32_t i = 0;
    for (;;) {
        const uint32_t taken = Blocks(in + i, n - i, o);
        i += taken;
        o += taken / 4 * 3;
        // Whole groups of four alphabet characters. Each group is stored with 4 bytes, of
        // which the fourth is overwritten next or lies in the spare room.
        while (n - i >= 8) {
            const uint32_t x = quad(in + i);
            const uint32_t y = quad(in + i + 4);
            if ((x | y) & kBad) break;
            storeLe32(o, x);
            storeLe32(o + 3, y);
            o += 6;
            i += 8;
        }
        while (n - i >= 4) {
            const uint32_t x = quad(in + i);
            if (x & kBad) break;
            storeLe32(o, x);
            o += 3;
            i += 4;
        }
        // Byte by byte until a group is complete again, the text ends or a stop byte comes.
        uint32_t acc = 0;
        int have = 0;
        while (i < n) {
            const uint8_t v = kDecode[in[i++]];
            if (v < 64) {
                acc = (acc << 6) | v;
                if (++have == 4) break;
            } else if (v == kStop) {
                i = n;
                break;
            }
        }
        if (have == 4) {
            o[0] = static_cast<uint8_t>(acc >> 16);
            o[1] = static_cast<uint8_t>(acc >> 8);
            o[2] = static_cast<uint8_t>(acc);
            o += 3;
            continue;
        }
        // A partial group: two characters give one byte, three give two, one gives nothing.
        if (have == 2) {
            *o++ = static_cast<uint8_t>(acc >> 4);
        } else if (have == 3) {
            *o++ = static_cast<uint8_t>(acc >> 10);
            *o++ = static_cast<uint8_t>(acc >> 2);
        }
        return static_cast<uint32_t>(o - start);
    }
}

#if QX_BASE64_X86

// ---------------------------------------------------------------------------------------------
// Vector tables, built from the scalar ones so that both read the same alphabet.

// Classification of a character by its two nibbles: the character is outside the alphabet
// exactly when high[its high nibble] & low[its low nibble] is not zero. High nibbles whose
// sixteen characters are valid at the same low nibbles share a bit.
struct NibbleClasses {
    std::array<uint8_t, 16> high{};
    std::array<uint8_t, 16> low{};
    bool fits = true;
};

constexpr NibbleClasses makeNibbleClasses() {
    NibbleClasses c;
    std::array<uint16_t, 8> rows{};  // the invalid low nibbles of each bit's high nibbles
    int bits = 0;
    for (int h = 0; h < 16; ++h) {
        uint16_t row = 0;
        for (int l = 0; l < 16; ++l) {
            if (kDecode[static_cast<size_t>(h * 16 + l)] >= 64) row = static_cast<uint16_t>(row | (1u << l));
        }
        if (row == 0) continue;  // not reached for base64: no high nibble is valid throughout
        int bit = 0;
        while (bit < bits && rows[static_cast<size_t>(bit)] != row) ++bit;
        if (bit == bits) {
            // More than eight patterns cannot be told apart with one byte; base64 has five.
            if (bits == 8) {
                c.fits = false;
                return c;
            }
            rows[static_cast<size_t>(bits++)] = row;
        }
        c.high[static_cast<size_t>(h)] = static_cast<uint8_t>(1u << bit);
        for (int l = 0; l < 16; ++l) {
            if (row & (1u << l)) c.low[static_cast<size_t>(l)] |= static_cast<uint8_t>(1u << bit);
        }
    }
    return c;
}

constexpr NibbleClasses kClasses = makeNibbleClasses();
static_assert(kClasses.fits);

// Value minus character for the valid characters, indexed by the high nibble, with "/" (whose
// high nibble it shares with "+") moved to index 1.
constexpr std::array<int8_t, 16> makeDecodeShift() {
    std::array<int8_t, 16> t{};
    for (int c = 0; c < 128; ++c) {
        const uint8_t v = kDecode[static_cast<size_t>(c)];
        if (v >= 64) continue;
        const int index = c == '/' ? (c >> 4) - 1 : c >> 4;
        t[static_cast<size_t>(index)] = static_cast<int8_t>(v - c);
    }
    return t;
}

constexpr std::array<int8_t, 16> kDecodeShift = makeDecodeShift();

// Character minus value for the sextet classes of the encoder: index 0 for 26-51, 1-12 for
// 52-63 (the value minus 51), 13 for 0-25.
constexpr std::array<int8_t, 16> makeEncodeShift(const char* alphabet) {
    std::array<int8_t, 16> t{};
    for (int v = 0; v < 64; ++v) {
        const int index = v < 26 ? 13 : v <= 51 ? 0 : v - 51;
        t[static_cast<size_t>(index)] = static_cast<int8_t>(alphabet[v] - v);
    }
    return t;
}

constexpr std::array<int8_t, 16> kEncodeShiftStd = makeEncodeShift(kStd);
constexpr std::array<int8_t, 16> kEncodeShiftMod = makeEncodeShift(kMod);

template <typename T>
__m128i loadTable(const std::array<T, 16>& t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
}

// ---------------------------------------------------------------------------------------------
// SSSE3: 12 bytes to 16 characters and back.

// Each 32-bit lane holds the bytes b1 b0 b2 b1 of one group (from byte 0 up): its low 16 bits
// are b0 b1 and its high 16 bits b1 b2 read as big-endian numbers.
__attribute__((target("ssse3"))) inline __m128i sextets128(__m128i w) {
    // The first and third sextets: bits 10-15 of the low half and 6-11 of the high half,
    // moved down to bits 0-5 of bytes 0 and 2 by taking the high half of a multiplication.
    const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(w, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    // The second and fourth: bits 4-9 of the low half and 0-5 of the high half, moved up to
    // bits 8-13 (bytes 1 and 3) by a multiplication.
    const __m128i bd = _mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    return _mm_or_si128(ac, bd);
}

// The characters of sixteen sextets.
__attribute__((target("ssse3"))) inline __m128i characters128(__m128i v, __m128i shift) {
    __m128i index = _mm_subs_epu8(v, _mm_set1_epi8(51));
    index = _mm_or_si128(index, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), v), _mm_set1_epi8(13)));
    return _mm_add_epi8(v, _mm_shuffle_epi8(shift, index));
}

__attribute__((target("ssse3"))) uint32_t encodeBlocksSsse3(const uint8_t* p, uint32_t n, char* o, bool modified) {
    const __m128i shift = modified ? loadTable(kEncodeShiftMod) : loadTable(kEncodeShiftStd);
    const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    uint32_t i = 0;
    // Each 16-byte load uses its first 12 bytes.
    for (; n - i >= 16; i += 12, o += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i v = sextets128(_mm_shuffle_epi8(in, spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), characters128(v, shift));
    }
    return i;
}

// Whether any of the characters is outside the alphabet.
__attribute__((target("ssse3"))) inline bool anyInvalid128(__m128i c, __m128i& high) {
    high = _mm_and_si128(_mm_srli_epi32(c, 4), _mm_set1_epi8(0x0F));
    const __m128i low = _mm_and_si128(c, _mm_set1_epi8(0x0F));
    const __m128i bad =
        _mm_and_si128(_mm_shuffle_epi8(loadTable(kClasses.high), high), _mm_shuffle_epi8(loadTable(kClasses.low), low));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF;
}

__attribute__((target("ssse3"))) uint32_t decodeBlocksSsse3(const uint8_t* p, uint32_t n, uint8_t* o) {
    const __m128i gather = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    uint32_t i = 0;
    for (; n - i >= 16; i += 16, o += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i high;
        if (anyInvalid128(c, high)) break;
        const __m128i index = _mm_add_epi8(high, _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
        const __m128i v = _mm_add_epi8(c, _mm_shuffle_epi8(loadTable(kDecodeShift), index));
        // Pairs of sextets to 12-bit values, pairs of those to the 24 bits of each group.
        const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        // Writes 16 bytes, of which the last 4 are overwritten next or lie in the spare room.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(groups, gather));
    }
    return i;
}

// ---------------------------------------------------------------------------------------------
// AVX2: 24 bytes to 32 characters and back, each 128-bit half as the SSSE3 code.

__attribute__((target("avx2"))) inline __m256i broadcast(__m128i x) { return _mm256_broadcastsi128_si256(x); }

__attribute__((target("avx2"))) inline __m256i encodeBlock256(__m256i in, __m256i spread, __m256i shift) {
    const __m256i w = _mm256_shuffle_epi8(in, spread);
    const __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(w, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i v = _mm256_or_si256(ac, bd);
    __m256i index = _mm256_subs_epu8(v, _mm256_set1_epi8(51));
    index = _mm256_or_si256(index, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), v), _mm256_set1_epi8(13)));
    return _mm256_add_epi8(v, _mm256_shuffle_epi8(shift, index));
}

__attribute__((target("avx2"))) uint32_t encodeBlocksAvx2(const uint8_t* p, uint32_t n, char* o, bool modified) {
    if (n < 28) return 0;
    const __m256i shift = broadcast(modified ? loadTable(kEncodeShiftMod) : loadTable(kEncodeShiftStd));
    // The groups of the low half start at byte 0 of the first block and at byte 4 of the
    // later ones, which are loaded from 4 bytes before the block; the high half's always
    // start at its byte 0.
    const __m256i spreadFirst = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                                 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i spread = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i first = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), encodeBlock256(first, spreadFirst, shift));
    uint32_t i = 24;
    o += 32;
    // Each load covers the 4 bytes before the block and the block's 24, so 28 bytes from
    // the block on must be readable.
    for (; n - i >= 28; i += 24, o += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), encodeBlock256(in, spread, shift));
    }
    return i;
}

__attribute__((target("avx2"))) uint32_t decodeBlocksAvx2(const uint8_t* p, uint32_t n, uint8_t* o) {
    const __m256i highClass = broadcast(loadTable(kClasses.high));
    const __m256i lowClass = broadcast(loadTable(kClasses.low));
    const __m256i shiftTable = broadcast(loadTable(kDecodeShift));
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    uint32_t i = 0;
    for (; n - i >= 32; i += 32, o += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
        const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(highClass, high),
                                             _mm256_shuffle_epi8(lowClass, _mm256_and_si256(c, nibble)));
        if (!_mm256_testz_si256(bad, bad)) break;
        const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
        const __m256i v = _mm256_add_epi8(c, _mm256_shuffle_epi8(shiftTable, index));
        const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), pack);
        // Writes 32 bytes, of which the last 8 are overwritten next or lie in the spare room.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
    }
    return i;
}

// For each set of characters to keep among eight (bit k for character k): the positions of
// those characters in order, then 0x80 (a byte shuffle gives 0 there), and their number.
struct KeepTable {
    std::array<std::array<uint8_t, 8>, 256> order{};
    std::array<uint8_t, 256> count{};
};

constexpr KeepTable makeKeepTable() {
    KeepTable t;
    for (uint32_t m = 0; m < 256; ++m) {
        uint8_t k = 0;
        for (uint8_t b = 0; b < 8; ++b) {
            if (m & (1u << b)) t.order[m][k++] = b;
        }
        t.count[m] = k;
        for (uint8_t j = k; j < 8; ++j) t.order[m][j] = 0x80;
    }
    return t;
}

constexpr KeepTable kKeep = makeKeepTable();

// Writes the characters of c whose bits are set in keep, in order, to out and returns their
// number; out must have 8 writable bytes past the last one kept.
__attribute__((target("avx2"))) inline uint32_t appendKept(__m256i c, uint32_t keep, uint8_t* out) {
    const __m128i halves[2] = {_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1)};
    uint32_t k = 0;
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t m = (keep >> (8 * q)) & 0xFF;
        __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeep.order[m].data()));
        // The odd eighths lie in the upper half of their 16 bytes.
        if (q & 1) order = _mm_add_epi8(order, _mm_set1_epi8(8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_shuffle_epi8(halves[q >> 1], order));
        k += kKeep.count[m];
    }
    return k;
}

// Alphabet characters gathered before they are decoded, a stage at a time.
constexpr uint32_t kStage = 2048;

// Decodes text holding bytes outside the alphabet (line breaks, mostly) in two passes per
// stage: the alphabet characters up to the first stop byte are gathered into a buffer, 32
// bytes at a time, and the whole groups gathered are then decoded by the block loop. The
// characters of an unfinished group wait for the next stage; at the end they make the
// partial group, as in the scalar code.
__attribute__((target("avx2"))) uint32_t decodeGatheredAvx2(const uint8_t* in, uint32_t n, uint8_t* o) {
    uint8_t* const start = o;
    // A stage, what a last 32-byte block adds, and 8 bytes for the last 8-byte store.
    alignas(32) uint8_t buf[kStage + 32 + 8];
    const __m256i highClass = broadcast(loadTable(kClasses.high));
    const __m256i lowClass = broadcast(loadTable(kClasses.low));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    uint32_t k = 0;  // characters in buf
    uint32_t i = 0;
    bool done = false;
    while (!done) {
        while (k < kStage && n - i >= 32) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
            const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(highClass, high),
                                                 _mm256_shuffle_epi8(lowClass, _mm256_and_si256(c, nibble)));
            uint32_t keep = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
            i += 32;
            if (keep == 0xFFFFFFFFu) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + k), c);
                k += 32;
                continue;
            }
            const uint32_t stops = static_cast<uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('=')), _mm256_cmpeq_epi8(c, _mm256_setzero_si256()))));
            if (stops != 0) {
                // Only the characters before the first stop byte count, and nothing after it.
                keep &= (1u << std::countr_zero(stops)) - 1;
                done = true;
            }
            k += appendKept(c, keep, buf + k);
            if (done) break;
        }
        if (!done && k < kStage) {
            // Fewer than 32 bytes left: byte by byte.
            for (; i < n; ++i) {
                const uint8_t v = kDecode[in[i]];
                if (v < 64) {
                    buf[k++] = in[i];
                } else if (v == kStop) {
                    break;
                }
            }
            done = true;
        }
        // Every character in buf is in the alphabet, so the block loop takes all whole blocks.
        const uint32_t whole = k / 4 * 4;
        uint32_t j = decodeBlocksAvx2(buf, whole, o);
        o += j / 4 * 3;
        for (; j < whole; j += 4, o += 3) storeLe32(o, quad(buf + j));
        k -= whole;
        std::memmove(buf, buf + whole, k);
    }
    if (k >= 2) {
        const uint32_t acc = (uint32_t{kDecode[buf[0]]} << 12) | (uint32_t{kDecode[buf[1]]} << 6) |
                             (k == 3 ? uint32_t{kDecode[buf[2]]} : 0u);
        *o++ = static_cast<uint8_t>(acc >> 10);
        if (k == 3) *o++ = static_cast<uint8_t>(acc >> 2);
    }
    return static_cast<uint32_t>(o - start);
}

// Blocks of alphabet characters straight from the text; from the first block holding any
// other byte on, the gathering decoder.
__attribute__((target("avx2"))) uint32_t decodeAvx2(const uint8_t* in, uint32_t n, uint8_t* o) {
    const uint32_t taken = decodeBlocksAvx2(in, n, o);
    const uint32_t made = taken / 4 * 3;
    return made + decodeGatheredAvx2(in + taken, n - taken, o + made);
}

#endif  // QX_BASE64_X86

Base64Kernels::Level detectLevel() {
#if QX_BASE64_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Base64Kernels::Level::avx2;
    if (__builtin_cpu_supports("ssse3")) return Base64Kernels::Level::ssse3;
#endif
    return Base64Kernels::Level::scalar;
}

}  // namespace

Base64Kernels::Level Base64Kernels::bestLevel() {
    static const Level level = detectLevel();
    return level;
}

void Base64Kernels::encode(const uint8_t* bytes, uint32_t count, char* out, bool modified, Level level) {
    uint32_t done = 0;
#if QX_BASE64_X86
    // A level above what the processor runs falls back to the best one it does.
    if (level > bestLevel()) level = bestLevel();
    if (level == Level::avx2) {
        done = encodeBlocksAvx2(bytes, count, out, modified);
    } else if (level == Level::ssse3) {
        done = encodeBlocksSsse3(bytes, count, out, modified);
    }
#else
    (void)level;
#endif
    encodeScalar(bytes + done, count - done, out + done / 3 * 4, modified ? kPairsMod : kPairsStd);
}

uint32_t Base64Kernels::decode(const uint8_t* text, uint32_t count, uint8_t* out, Level level) {
#if QX_BASE64_X86
    if (level > bestLevel()) level = bestLevel();
    if (level == Level::avx2) return decodeAvx2(text, count, out);
    if (level == Level::ssse3) return decodeWith<decodeBlocksSsse3>(text, count, out);
#else
    (void)level;
#endif
    return decodeWith<noBlocks>(text, count, out);
}

}  // namespace quidlex
