#include "charset/Utf7.h"

#include "charset/ConversionLosses.h"
#include "encoding/ChunkWriter.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quidlex::utf7 {

namespace {

// The characters written directly, and the base64 value of each ASCII byte.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Utf7Tables {
    bool direct[128];
    int8_t base64[128];
};

constexpr Utf7Tables makeUtf7Tables() {
    Utf7Tables t{};
    for (int i = 0; i < 128; ++i) {
        t.direct[i] = false;
        t.base64[i] = -1;
    }
    const char directChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";
    for (int i = 0; directChars[i] != 0; ++i) t.direct[static_cast<unsigned char>(directChars[i])] = true;
    for (int i = 0; i < 64; ++i) t.base64[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

constexpr Utf7Tables kUtf7 = makeUtf7Tables();

}  // namespace

bool encode(const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    if (utf16le == nullptr) return true;
    const uint32_t units = len / 2;
    uint32_t i = 0;
    if (units != 0 && loadLe16(utf16le) == 0xFEFF) i = 1;
    ChunkWriter<DataBuffer> staged(out);
    bool inRun = false;
    uint32_t bits = 0;   // pending bits, right-aligned
    uint32_t nBits = 0;  // how many
    auto closeRun = [&]() {
        if (nBits != 0) {
            staged.put(static_cast<uint8_t>(kBase64Alphabet[(bits << (6 - nBits)) & 0x3F]));
            nBits = 0;
            bits = 0;
        }
        staged.put('-');
        inRun = false;
    };
    for (; i < units; ++i) {
        const uint32_t u = loadLe16(utf16le + 2 * i);
        if (u < 0x80 && kUtf7.direct[u]) {
            if (inRun) closeRun();
            staged.put(static_cast<uint8_t>(u));
            continue;
        }
        if (u == '+' && !inRun) {
            staged.put('+');
            staged.put('-');
            continue;
        }
        if (!inRun) {
            staged.put('+');
            inRun = true;
        }
        bits = (bits << 16) | u;
        nBits += 16;
        while (nBits >= 6) {
            nBits -= 6;
            staged.put(static_cast<uint8_t>(kBase64Alphabet[(bits >> nBits) & 0x3F]));
        }
        bits &= (1u << nBits) - 1;
    }
    if (inRun) closeRun();
    return staged.finish();
}

namespace {

// The state of a decoding and its byte-at-a-time step, which every level shares: the fast
// levels take the common pieces (runs of direct bytes, base64 runs from their start) in
// blocks and hand every other byte to step().
class Decoder {
public:
    Decoder(DataBuffer& out, LossTally& malformed) : m_staged(out), m_malformed(malformed) {}

    // Takes the byte b at offset i.
    void step(uint8_t b, uint32_t i) {
        if (m_inRun) {
            const int v = b < 0x80 ? kUtf7.base64[b] : -1;
            if (v >= 0) {
                takeSextet(static_cast<uint32_t>(v));
                return;
            }
            if (closeRun(b)) return;
        }
        if (b == '+') {
            m_inRun = true;
            m_runStart = i;
            m_anyBase64 = false;
            m_anyUnit = false;
            m_bits = 0;
            m_nBits = 0;
        } else if (b != 0) {
            if (b > 0x7F) m_malformed.note(i);  // written as a unit all the same
            putUnit(b);
        }
    }

    bool finish() {
        if (m_inRun) closeRun(-1);
        return m_staged.finish();
    }

    ChunkWriter<DataBuffer>& staged() { return m_staged; }
    bool inRun() const { return m_inRun; }
    // Bits held in the open run, which are fewer than 16.
    uint32_t heldBits() const { return m_nBits; }

    // Eight base64 bytes (48 bits, three units past the bits held, which are as many after
    // them) taken together; false, with nothing taken, when one of them is not base64.
    bool takeEight(const uint8_t* p) {
        uint64_t group = 0;
        for (int k = 0; k < 8; ++k) {
            const uint8_t c = p[k];
            const int v = c < 0x80 ? kUtf7.base64[c] : -1;
            if (v < 0) return false;
            group = (group << 6) | static_cast<uint64_t>(v);
        }
        const uint64_t stream = (static_cast<uint64_t>(m_bits & ((1u << m_nBits) - 1)) << 48) | group;
        uint8_t* d = m_staged.room(6);
        for (int u = 0; u < 3; ++u) store16<std::endian::little>(d + 2 * u, static_cast<uint32_t>(stream >> (m_nBits + 32 - 16 * u)));
        m_staged.advance(6);
        m_bits = static_cast<uint32_t>(stream) & 0x3FFFFFu;
        m_anyBase64 = true;
        m_anyUnit = true;
        return true;
    }

    // Records a block of base64 bytes decoded by a fast level into units units, from a run
    // holding no bits, that leaves held bits (fewer than 16), of which some are set when
    // heldSet. Unless held is zero the run ends at the next byte, where only whether they are
    // zero counts.
    void tookBlock(uint32_t units, bool heldSet, uint32_t held) {
        m_anyBase64 = true;
        m_anyUnit = m_anyUnit || units != 0;
        m_bits = heldSet ? 1 : 0;
        m_nBits = held;
    }

private:
    void putUnit(uint32_t u) {
        m_staged.put(static_cast<uint8_t>(u));
        m_staged.put(static_cast<uint8_t>(u >> 8));
    }

    void takeSextet(uint32_t v) {
        m_anyBase64 = true;
        m_bits = ((m_bits << 6) | v) & 0x3FFFFFu;
        m_nBits += 6;
        if (m_nBits >= 16) {
            m_nBits -= 16;
            putUnit((m_bits >> m_nBits) & 0xFFFF);
            m_anyUnit = true;
        }
    }

    // Closes the open run at byte b (-1 for the end of the input); true when b was consumed.
    bool closeRun(int b) {
        m_inRun = false;
        bool consumed = false;
        if (b == '-') {
            consumed = true;
            if (!m_anyBase64) {
                putUnit('+');
                m_anyUnit = true;
            }
        }
        // A run that gave no unit, or that leaves bits that are not zero, is malformed.
        if (!m_anyUnit || (m_bits & ((1u << m_nBits) - 1)) != 0) m_malformed.note(m_runStart);
        m_bits = 0;
        m_nBits = 0;
        return consumed;
    }

    ChunkWriter<DataBuffer> m_staged;
    LossTally& m_malformed;
    bool m_inRun = false;
    uint32_t m_runStart = 0;   // offset of the "+" that opened the run
    bool m_anyBase64 = false;  // a base64 byte since the opening "+"
    bool m_anyUnit = false;    // a unit written by this run
    uint32_t m_bits = 0;       // the last bits taken, right-aligned; the low m_nBits are held
    uint32_t m_nBits = 0;
};

#if QX_USE_SSE2
// Outside a run: the bytes that are not one unit each ("+", NUL, above 0x7F).
inline uint32_t specialBytes(__m128i v) {
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(special, v)));
}

// Runs of 16 direct bytes widened at once, eight base64 bytes taken together.
void decodeSse2(const uint8_t* p, uint32_t len, Decoder& dec) {
    for (uint32_t i = 0; i < len; ++i) {
        if (!dec.inRun()) {
            while (len - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (specialBytes(v) != 0) break;
                uint8_t* d = dec.staged().room(32);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
                dec.staged().advance(32);
                i += 16;
            }
        } else {
            while (len - i >= 8 && dec.takeEight(p + i)) i += 8;
        }
        if (i == len) break;
        dec.step(p[i], i);
    }
}
#endif

#if QX_USE_SSE2 && defined(__x86_64__)
#define QX_UTF7_X86 1

// Base64 bytes to sextets through nibble tables: a byte is outside the alphabet exactly when
// kInvalidLow[its low nibble] & kInvalidHigh[its high nibble] is not zero (high nibbles 2 to 7
// each have one bit, set in the low nibbles that are not base64 there; the rest have 0x10,
// set in every low nibble).
alignas(16) constexpr uint8_t kInvalidLow[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
alignas(16) constexpr uint8_t kInvalidHigh[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
// Value minus byte by high nibble, "/" (whose high nibble "+" shares) moved to index 1.
alignas(16) constexpr int8_t kShift[16] = {0, 63 - '/', 62 - '+', 52 - '0', 0 - 'A', 0 - 'A', 26 - 'a', 26 - 'a',
                                           0, 0, 0, 0, 0, 0, 0, 0};
// The twelve bytes of the bits of 16 sextets, as packed into four 24-bit lanes (the stream's
// bytes 2 1 0 of each lane), taken a unit at a time as little-endian units.
alignas(16) constexpr int8_t kUnitOrder[16] = {1, 2, 6, 0, 4, 5, 9, 10, 14, 8, 12, 13, -1, -1, -1, -1};
alignas(16) constexpr int8_t kLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

static_assert(kShift[2] + '+' == 62 && kShift[1] + '/' == 63);

__attribute__((target("ssse3"))) inline __m128i table(const void* t) {
    return _mm_load_si128(static_cast<const __m128i*>(t));
}

// What a block of base64 bytes at the start of a run (or after a whole number of blocks of
// it, so that no bits are held before it) decoded to.
struct Block {
    uint32_t count;  // base64 bytes before the first byte that is not one (0 to the block size)
    uint32_t units;  // units written
    uint32_t held;   // bits left over, fewer than 16
    bool heldSet;    // whether any of them is set
};

// The block of count sextets whose bits (zero after the count-th) were written as units, of
// which the units in nonZero (two bits a unit, from the first) are not zero.
inline Block blockOf(uint32_t count, uint64_t nonZero) {
    const uint32_t units = count * 3 / 8;
    const uint32_t held = count * 6 - units * 16;
    // The bits held are the high ones of the unit after the last whole one, and every later
    // unit is zero.
    return {count, units, held, (nonZero >> (2 * units)) != 0};
}

void take(Decoder& dec, const Block& b) {
    if (b.count == 0) return;
    dec.staged().advance(2 * b.units);
    dec.tookBlock(b.units, b.heldSet, b.held);
}

// Decodes the base64 bytes that begin the 16 bytes at p into units at d (16 bytes of room).
__attribute__((target("ssse3"))) inline Block base64Ssse3(const uint8_t* p, uint8_t* d) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(c, 4), _mm_set1_epi8(0x0F));
    const __m128i low = _mm_and_si128(c, _mm_set1_epi8(0x0F));
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(table(kInvalidHigh), high), _mm_shuffle_epi8(table(kInvalidLow), low));
    const uint32_t good = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())));
    const uint32_t count = static_cast<uint32_t>(__builtin_ctz(~good));  // bit 16 of ~good is set
    const __m128i index = _mm_add_epi8(high, _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    __m128i v = _mm_add_epi8(c, _mm_shuffle_epi8(table(kShift), index));
    // The bytes after the run give no bits.
    v = _mm_and_si128(v, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), table(kLanes)));
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i units = _mm_shuffle_epi8(groups, table(kUnitOrder));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), units);
    const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())));
    return blockOf(count, ~zero & 0xFFFFu);
}

// Direct bytes widened 16 at a time up to the first byte that is not one unit, and base64
// runs decoded 16 bytes at a time from their start; every other byte to the step. Starts at
// offset i.
__attribute__((target("ssse3"))) void decodeSsse3(const uint8_t* p, uint32_t i, uint32_t len, Decoder& dec) {
    while (len - i >= 16) {
        if (!dec.inRun()) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            uint8_t* d = dec.staged().room(32);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
            const uint32_t n = static_cast<uint32_t>(__builtin_ctz(specialBytes(v) | 0x10000));
            dec.staged().advance(2 * n);
            i += n;
            if (n == 16) continue;
        } else if (dec.heldBits() == 0) {
            const Block b = base64Ssse3(p + i, dec.staged().room(16));
            take(dec, b);
            i += b.count;
            if (b.count == 16) continue;
        }
        dec.step(p[i], i);
        ++i;
    }
    for (; i < len; ++i) dec.step(p[i], i);
}

#define QX_UTF7_AVX2 __attribute__((target("avx2,bmi")))

QX_UTF7_AVX2 inline __m256i table256(const void* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i*>(t)));
}

// Which of the 32 bytes at c are base64 bytes, one bit a byte; high holds their high nibbles.
QX_UTF7_AVX2 inline uint32_t base64Mask(__m256i c, __m256i& high) {
    high = _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0F));
    const __m256i low = _mm256_and_si256(c, _mm256_set1_epi8(0x0F));
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(table256(kInvalidHigh), high),
                                         _mm256_shuffle_epi8(table256(kInvalidLow), low));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
}

// Writes the units of the first count (below 33) of the base64 bytes c, whose high nibbles
// are high, to d (32 bytes of room): 24 bytes of bits, 12 units.
QX_UTF7_AVX2 inline Block unitsAvx2(__m256i c, __m256i high, uint32_t count, uint8_t* d) {
    const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
    __m256i v = _mm256_add_epi8(c, _mm256_shuffle_epi8(table256(kShift), index));
    const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    v = _mm256_and_si256(v, _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(count)), lanes));
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    // Twelve bytes of units in each half, moved together.
    const __m256i units = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, table256(kUnitOrder)),
                                                      _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), units);
    const uint32_t zero = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(units, _mm256_setzero_si256())));
    return blockOf(count, ~zero);
}

// base64Ssse3 on 32 bytes.
QX_UTF7_AVX2 inline Block base64Avx2(const uint8_t* p, uint8_t* d) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high;
    const uint32_t good = base64Mask(c, high);
    return unitsAvx2(c, high, static_cast<uint32_t>(_tzcnt_u64(~static_cast<uint64_t>(good))), d);
}

// Widens the 32 bytes at p to units at d (64 bytes of room).
QX_UTF7_AVX2 inline void widenAvx2(const uint8_t* p, uint8_t* d) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_cvtepu8_epi16(lo));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_cvtepu8_epi16(hi));
}

// The bytes of a 64-byte window, one bit each, by kind.
struct Window {
    uint64_t stops;   // not one unit outside a run: "+", NUL, above 0x7F
    uint64_t plus;    // "+"
    uint64_t base64;  // base64 bytes
    uint64_t dash;    // "-"
};

QX_UTF7_AVX2 inline Window windowAt(const uint8_t* p) {
    Window w{};
    for (int half = 0; half < 2; ++half) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
        const __m256i stops = _mm256_or_si256(_mm256_or_si256(plus, c), _mm256_cmpeq_epi8(c, _mm256_setzero_si256()));
        __m256i high;
        const auto bits = [half](int mask) { return static_cast<uint64_t>(static_cast<uint32_t>(mask)) << (32 * half); };
        w.stops |= bits(_mm256_movemask_epi8(stops));
        w.plus |= bits(_mm256_movemask_epi8(plus));
        w.base64 |= bits(static_cast<int>(base64Mask(c, high)));
        w.dash |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('-'))));
    }
    return w;
}

// Outside a run, from offset i while 96 bytes are left: direct bytes, and the runs shorter
// than 33 base64 bytes that follow them, closed by "-" (taken) or by any other byte (left as
// a direct byte). The bytes are classified 64 at a time, so that finding where each piece
// ends takes a few bit operations rather than a load and a compare; output and offset live in
// registers. Stops, outside a run, at the first byte it leaves to the step ("+" before a run
// of more than 32 base64 bytes or before no base64 byte, NUL, bytes above 0x7F) and returns its
// offset.
QX_UTF7_AVX2 uint32_t directAndShortRunsAvx2(const uint8_t* p, uint32_t i, uint32_t len, Decoder& dec,
                                              LossTally& malformed) {
    // A window's units (at most one a byte) and the stores past them of its last piece.
    constexpr uint32_t kMost = 2 * 64 + 64;
    ChunkWriter<DataBuffer>& w = dec.staged();
    uint8_t* o = w.room(kMost);
    uint8_t* end = o + w.space();
    while (len - i >= 96) {
        if (static_cast<uint32_t>(end - o) < kMost) {
            w.advanceTo(o);
            o = w.room(kMost);
            end = o + w.space();
        }
        const Window win = windowAt(p + i);
        uint32_t at = 0;  // in the window
        for (;;) {
            // The direct bytes from at to the next stop (or the window's end), 32 at a time;
            // the stores read up to 32 bytes past the window, which 96 bytes left allow.
            const uint32_t n = static_cast<uint32_t>(_tzcnt_u64(win.stops >> at)) < 64 - at
                                   ? static_cast<uint32_t>(_tzcnt_u64(win.stops >> at))
                                   : 64 - at;
            for (uint32_t k = 0; k < n; k += 32) widenAvx2(p + i + at + k, o + 2 * k);
            o += 2 * n;
            at += n;
            if (at == 64) break;
            if (((win.plus >> at) & 1) == 0) {
                w.advanceTo(o);
                return i + at;
            }
            // The base64 bytes of the run within the window.
            const uint32_t run = at + 1;
            const uint32_t count = run < 64 ? static_cast<uint32_t>(_tzcnt_u64(~(win.base64 >> run))) : 0;
            if (count > 32) {
                w.advanceTo(o);
                return i + at;
            }
            // The run may go on past the window: the next window begins at its "+" (which is
            // past the first 31 bytes of this one).
            if (run + count >= 64) break;
            if (count == 0) {
                w.advanceTo(o);
                return i + at;
            }
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + run));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0F));
            const Block b = unitsAvx2(c, high, count, o);
            // As in the step: a run is malformed when it gave no unit or holds bits that are set.
            if (b.units == 0 || b.heldSet) malformed.note(i + at);
            o += 2 * b.units;
            at = run + count;
            at += static_cast<uint32_t>((win.dash >> at) & 1);
            if (at == 64) break;
        }
        i += at;
    }
    w.advanceTo(o);
    return i;
}

// Direct bytes and short runs as above; runs of 32 base64 bytes or more 32 at a time, every
// other byte to the step; the last bytes go to decodeSsse3.
QX_UTF7_AVX2 void decodeAvx2(const uint8_t* p, uint32_t len, Decoder& dec, LossTally& malformed) {
    uint32_t i = 0;
    for (;;) {
        if (!dec.inRun()) {
            if (len - i < 96) break;
            i = directAndShortRunsAvx2(p, i, len, dec, malformed);
            if (len - i < 96) break;
        } else {
            if (len - i < 32) break;
            if (dec.heldBits() == 0) {
                const Block b = base64Avx2(p + i, dec.staged().room(32));
                take(dec, b);
                i += b.count;
                if (b.count == 32) continue;
            }
        }
        dec.step(p[i], i);
        ++i;
    }
    decodeSsse3(p, i, len, dec);
}

#else
#define QX_UTF7_X86 0
#endif

DecodeLevel detectLevel() {
#if QX_UTF7_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) return DecodeLevel::avx2;
    if (__builtin_cpu_supports("ssse3")) return DecodeLevel::ssse3;
#endif
#if QX_USE_SSE2
    return DecodeLevel::sse2;
#else
    return DecodeLevel::scalar;
#endif
}

}  // namespace

DecodeLevel bestDecodeLevel() {
    static const DecodeLevel level = detectLevel();
    return level;
}

bool decodeAt(DecodeLevel level, const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    if (utf7 == nullptr) len = 0;
    Decoder dec(out, malformed);
    // A level above what this processor runs falls back to the best one it does.
    if (level > bestDecodeLevel()) level = bestDecodeLevel();
    switch (level) {
#if QX_UTF7_X86
        case DecodeLevel::avx2: decodeAvx2(utf7, len, dec, malformed); break;
        case DecodeLevel::ssse3: decodeSsse3(utf7, 0, len, dec); break;
#endif
#if QX_USE_SSE2
        case DecodeLevel::sse2: decodeSse2(utf7, len, dec); break;
#endif
        default:
            for (uint32_t i = 0; i < len; ++i) dec.step(utf7[i], i);
            break;
    }
    return dec.finish();
}

bool decode(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    return decodeAt(bestDecodeLevel(), utf7, len, out, malformed);
}

bool decodeScalar(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    return decodeAt(DecodeLevel::scalar, utf7, len, out, malformed);
}

}  // namespace quidlex::utf7
