#include "charset/Utf8ToDoubleByte.h"

#include <bit>

#include "charset/EncodeTable.h"
#include "charset/Utf8ShortChar.h"
#include "text/ByteOrder.h"
#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#include <immintrin.h>
#define QX_U8DB_X86 1
// The compiler's own vector headers leave the lanes of some conversions undefined on purpose,
// which GCC then reports as maybe uninitialised once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace quidlex {

namespace {

using utf8short::kNoChar;
using utf8short::nextChar;

// The characters from p[i] while they begin before stop, each through the flat codes: stops
// early at the first one the pass does not take.
inline uint8_t* takeFlat(const uint16_t* flat, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t stop, uint8_t* o) {
    while (i < stop) {
        uint32_t at = i;
        const uint32_t u = nextChar(p, at, n);
        if (u == kNoChar) break;
        const uint16_t c = flat[u];
        if (c == 0 && u != 0) break;  // no code in the page
        storeLe16(o, c);              // a one-byte code is followed by a 00 that the next overwrites
        o += c > 0xFF ? 2 : 1;
        i = at;
    }
    return o;
}

uint8_t* encodePlain(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint8_t* o) {
    return takeFlat(table.flatCodes(), p, n, i, n, o);
}

#if defined(QX_U8DB_X86)
// Blocks of 16 bytes on a page that keeps ASCII: a block of ASCII is copied; otherwise the block
// is stored as it is, its ASCII bytes up to the first other byte kept, and the characters from
// there up to the next ASCII byte taken one at a time.
uint8_t* encodeSse2(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& iRef, uint8_t* o) {
    const uint16_t* const flat = table.flatCodes();
    uint32_t i = iRef;
    if (table.isAsciiIdentity()) {
        while (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const auto high = static_cast<uint32_t>(_mm_movemask_epi8(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            if (high == 0) {
                i += 16;
                o += 16;
                continue;
            }
            const auto ascii = static_cast<uint32_t>(std::countr_zero(high));
            i += ascii;
            o += ascii;
            uint32_t run = i + 1;  // the non-ASCII bytes from i
            while (run < n && p[run] >= 0x80) ++run;
            o = takeFlat(flat, p, n, i, run, o);
            if (i < run) break;  // a character the pass does not take
        }
    }
    iRef = i;
    return takeFlat(flat, p, n, iRef, n, o);
}
#endif

#if defined(QX_U8DB_X86) && defined(__GNUC__)
#define QX_U8DB_AVX512 1
#define QX_U8DB_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi2")))

bool runsAvx512() { return simd::hasAvx512() && __builtin_cpu_supports("avx512vbmi2"); }

// Blocks of up to 64 bytes on a page that keeps ASCII. A block ends at the last character it
// holds whole (a lead in one of the last two positions waits for the next block) and before its
// seventeenth non-ASCII character, so that one gather of 16 looks up all of its codes: a gather
// costs about the same whatever lanes it reads, and CJK text has 15-25 non-ASCII characters in
// 64 bytes. The trail bytes must lie exactly where the leads before them say, and no byte may
// be C0, C1 or F0-FF. The first three bytes of each non-ASCII character are packed into lanes by
// one compress each (the block and the two bytes after it are read: 66 bytes), the code points
// made from them and their codes gathered from the flat table. The codes' first bytes go back to
// the leads' positions and their second bytes to the positions after them by one expand each;
// the ASCII bytes, the leads and the second bytes of the two-byte codes are kept, packed by one
// compress. A block that fails a test is taken one character at a time up to the character the
// pass stops at, or through the block.
QX_U8DB_AVX512_TARGET uint8_t* encodeAvx512(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& iRef,
                                            uint8_t* o) {
    const uint16_t* const flat = table.flatCodes();
    uint32_t i = iRef;
    if (!table.isAsciiIdentity()) return takeFlat(flat, p, n, iRef, n, o);
    const __m512i trailEnd = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i lead2Low = _mm512_set1_epi8(static_cast<char>(0xC2));
    const __m512i lead2Span = _mm512_set1_epi8(0xDF - 0xC2);
    const __m512i topNibble = _mm512_set1_epi8(static_cast<char>(0xF0));
    const __m512i lead3 = _mm512_set1_epi8(static_cast<char>(0xE0));
    const __m512i six = _mm512_set1_epi32(0x3F);
    while (n - i >= 66) {
        _mm_prefetch(reinterpret_cast<const char*>(p + i) + 2048, _MM_HINT_NTA);
        const __m512i v = _mm512_loadu_si512(p + i);
        const uint64_t high = _mm512_movepi8_mask(v);
        if (high == 0) {
            _mm512_storeu_si512(o, v);
            o += 64;
            i += 64;
            continue;
        }
        const uint64_t trails = _mm512_mask_cmplt_epu8_mask(high, v, trailEnd);
        const uint64_t leads2 = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, lead2Low), lead2Span);
        const uint64_t leads3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, topNibble), lead3);
        // A sequence that would end past the block waits for the next one.
        const uint64_t cut = (leads2 & (uint64_t{1} << 63)) | (leads3 & (uint64_t{3} << 62));
        uint32_t length = cut != 0 ? static_cast<uint32_t>(std::countr_zero(cut)) : 64;
        uint64_t window = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
        uint64_t leads = (leads2 | leads3) & window;
        // Where the trail bytes must be; one past the window is a sequence cut by it.
        const uint64_t expected = (leads << 1) | ((leads3 & window) << 2);
        const uint64_t others = high & ~trails & ~leads2 & ~leads3;
        bool taken = ((((trails ^ expected) | others) & window) | (expected & ~window)) == 0;
        if (taken) {
            if (std::popcount(leads) > 16) {
                length = static_cast<uint32_t>(std::countr_zero(_pdep_u64(uint64_t{1} << 16, leads)));
                window = (uint64_t{1} << length) - 1;
                leads &= window;
            }
            const auto count = static_cast<uint32_t>(std::popcount(leads));
            const __mmask16 lanes = static_cast<__mmask16>((1u << count) - 1);
            const __m512i b0 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads, v)));
            const __m512i b1 = _mm512_and_si512(
                _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads, _mm512_loadu_si512(p + i + 1)))),
                six);
            const __m512i b2 = _mm512_and_si512(
                _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(leads, _mm512_loadu_si512(p + i + 2)))),
                six);
            // Two bytes: five bits of the lead and six of the trail; three: four, six and six.
            const __mmask16 three = _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xE0));
            const __m512i cp2 = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(b0, _mm512_set1_epi32(0x1F)), 6), b1);
            const __m512i cp3 = _mm512_or_si512(
                _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(b0, _mm512_set1_epi32(0x0F)), 12),
                                _mm512_slli_epi32(b1, 6)),
                b2);
            const __m512i cps = _mm512_mask_mov_epi32(cp2, three, cp3);
            // A three-byte sequence below U+0800 is overlong; one of U+D800-U+DFFF a surrogate.
            const __mmask16 bad =
                _mm512_mask_cmplt_epu32_mask(three, cps, _mm512_set1_epi32(0x800)) |
                _mm512_mask_cmpeq_epi32_mask(three, _mm512_and_si512(cps, _mm512_set1_epi32(0xF800)),
                                             _mm512_set1_epi32(0xD800));
            // A four-byte read whose low half is the entry (the table ends in two spare entries).
            const __m512i codes = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, cps, flat, 2);
            const __mmask16 miss = _mm512_mask_testn_epi32_mask(lanes, codes, _mm512_set1_epi32(0xFFFF));
            taken = ((bad | miss) & lanes) == 0;
            if (taken) {
                const __mmask16 two = _mm512_mask_test_epi32_mask(lanes, codes, _mm512_set1_epi32(0xFF00));
                const uint64_t seconds = _pdep_u64(two, leads) << 1;
                const __m512i first = _mm512_zextsi128_si512(_mm512_cvtepi32_epi8(codes));
                const __m512i second = _mm512_zextsi128_si512(_mm512_cvtepi32_epi8(_mm512_srli_epi32(codes, 8)));
                __m512i bytes = _mm512_mask_expand_epi8(v, leads, first);
                bytes = _mm512_mask_expand_epi8(bytes, leads << 1, second);
                const uint64_t keep = (window & ~high) | leads | seconds;
                _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, bytes));
                o += std::popcount(keep);
                i += length;
                continue;
            }
        }
        const uint32_t stop = i + length;
        o = takeFlat(flat, p, n, i, stop, o);
        if (i < stop) break;  // a character the pass does not take
    }
    iRef = i;
    return takeFlat(flat, p, n, iRef, n, o);
}
#endif

}  // namespace

bool Utf8ToDoubleByte::serves(const EncodeTable& table) { return table.hasView() && table.flatCodes() != nullptr; }

uint8_t* Utf8ToDoubleByte::encodeScalar(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                        uint8_t* o) {
    while (i < n) {
        uint32_t at = i;
        const uint32_t u = nextChar(p, at, n);
        if (u == kNoChar) break;
        const uint16_t c = table.code(static_cast<uint16_t>(u));
        if (c >= 0x100) {
            o[0] = static_cast<uint8_t>(c >> 8);
            o[1] = static_cast<uint8_t>(c);
            o += 2;
        } else if (c != 0 || u == 0) {
            *o++ = static_cast<uint8_t>(c);
        } else {
            break;  // no code in the page
        }
        i = at;
    }
    return o;
}

bool Utf8ToDoubleByte::blocksRun() {
#if defined(QX_U8DB_AVX512)
    static const bool runs = runsAvx512();
    return runs;
#else
    return false;
#endif
}

std::vector<Utf8ToDoubleByte::NamedLoop> Utf8ToDoubleByte::loops() {
    std::vector<NamedLoop> loops;
#if defined(QX_U8DB_AVX512)
    if (runsAvx512()) loops.push_back({"avx512", encodeAvx512});
#endif
#if defined(QX_U8DB_X86)
    loops.push_back({"sse2", encodeSse2});
#endif
    loops.push_back({"plain", encodePlain});
    return loops;
}

uint8_t* Utf8ToDoubleByte::encode(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint8_t* o) {
    // Chosen once, for this processor.
    static const Loop loop = loops().front().loop;
    return loop(table, p, n, i, o);
}

}  // namespace quidlex
