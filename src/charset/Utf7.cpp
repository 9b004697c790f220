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

// The state of an encoding and its unit-at-a-time step, which every level shares.
class Encoder {
public:
    explicit Encoder(DataBuffer& out) : m_staged(out) {}

    void step(uint32_t u) {
        if (u < 0x80 && kUtf7.direct[u]) {
            if (m_inRun) closeRun();
            m_staged.put(static_cast<uint8_t>(u));
            return;
        }
        if (u == '+' && !m_inRun) {
            m_staged.put('+');
            m_staged.put('-');
            return;
        }
        if (!m_inRun) {
            m_staged.put('+');
            m_inRun = true;
        }
        m_bits = (m_bits << 16) | u;
        m_nBits += 16;
        while (m_nBits >= 6) {
            m_nBits -= 6;
            m_staged.put(static_cast<uint8_t>(kBase64Alphabet[(m_bits >> m_nBits) & 0x3F]));
        }
        m_bits &= (1u << m_nBits) - 1;
    }

    bool finish() {
        if (m_inRun) closeRun();
        return m_staged.finish();
    }

    ChunkWriter<DataBuffer>& staged() { return m_staged; }
    bool inRun() const { return m_inRun; }
    // Bits of the open run not yet written, which are fewer than 6.
    uint32_t heldBits() const { return m_nBits; }

private:
    void closeRun() {
        if (m_nBits != 0) {
            m_staged.put(static_cast<uint8_t>(kBase64Alphabet[(m_bits << (6 - m_nBits)) & 0x3F]));
            m_nBits = 0;
            m_bits = 0;
        }
        m_staged.put('-');
        m_inRun = false;
    }

    ChunkWriter<DataBuffer> m_staged;
    bool m_inRun = false;
    uint32_t m_bits = 0;   // pending bits, right-aligned
    uint32_t m_nBits = 0;  // how many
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

// Membership of a set of ASCII bytes through two 16-byte tables: a byte is outside the set
// exactly when high[its high nibble] & low[its low nibble] is not zero. High nibbles whose
// sixteen bytes are in the set at the same low nibbles share a bit; bytes above 0x7F are
// never in it.
struct NibbleSet {
    alignas(16) uint8_t low[16];
    alignas(16) uint8_t high[16];
    bool fits;  // at most eight kinds of high nibble
};

template <typename Member>
constexpr NibbleSet nibbleSetOf(Member member) {
    NibbleSet set{};
    set.fits = true;
    uint16_t rows[8] = {};  // the outside low nibbles of each bit's high nibbles
    int bits = 0;
    for (int h = 0; h < 16; ++h) {
        uint16_t row = 0;
        for (int l = 0; l < 16; ++l)
            if (h >= 8 || !member(h * 16 + l)) row = static_cast<uint16_t>(row | (1u << l));
        int bit = 0;
        while (bit < bits && rows[bit] != row) ++bit;
        if (bit == bits) {
            if (bits == 8) {
                set.fits = false;
                return set;
            }
            rows[bits++] = row;
        }
        set.high[h] = static_cast<uint8_t>(1u << bit);
        for (int l = 0; l < 16; ++l)
            if ((row >> l) & 1) set.low[l] = static_cast<uint8_t>(set.low[l] | (1u << bit));
    }
    return set;
}

constexpr NibbleSet kBase64Set = nibbleSetOf([](int c) { return kUtf7.base64[c] >= 0; });
constexpr NibbleSet kDirectSet = nibbleSetOf([](int c) { return kUtf7.direct[c]; });
static_assert(kBase64Set.fits && kDirectSet.fits);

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
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(table(kBase64Set.high), high), _mm_shuffle_epi8(table(kBase64Set.low), low));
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
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(table256(kBase64Set.high), high),
                                         _mm256_shuffle_epi8(table256(kBase64Set.low), low));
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

// For loops that write straight into the staging chunk from o (its end at end): makes sure
// that most bytes fit, handing over what was written when they do not.
inline void keepRoom(ChunkWriter<DataBuffer>& w, uint8_t*& o, uint8_t*& end, uint32_t most) {
    if (static_cast<uint32_t>(end - o) < most) {
        w.advanceTo(o);
        o = w.room(most);
        end = o + w.space();
    }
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
        keepRoom(w, o, end, kMost);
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

// ---------------------------------------------------------------------------------------------
// Encoding.

// Character minus sextet by sextet class: index 0 for 26-51, 1-10 for 52-61, 11 for 62, 12 for
// 63, 13 for 0-25.
alignas(16) constexpr int8_t kCharShift[16] = {'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                               '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                               '/' - 63, 'A' - 0,  0,        0};
static_assert(kBase64Alphabet[62] == '+' && kBase64Alphabet[63] == '/');

// Each 32-bit lane of the bits of six units (twelve bytes of a 16-byte lane, the units
// little-endian) gets the bytes b1 b0 b2 b1 of one group of three bytes of the big-endian
// stream: its low half b0 b1 and its high half b1 b2 read as 16-bit numbers.
alignas(16) constexpr int8_t kGroupSpread[16] = {0, 1, 3, 0, 5, 2, 4, 5, 6, 7, 9, 6, 11, 8, 10, 11};
alignas(16) constexpr int16_t kUnitLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7, 8, 9, 10, 11, 12, 13};

// The 32 characters of the first count (at most 12) of the twelve units at q, the rest taken
// as zero, written to d: six units to sixteen characters in each half.
QX_UTF7_AVX2 inline void base64CharsAvx2(const uint8_t* q, uint32_t count, uint8_t* d) {
    __m256i u = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12)), 1);
    u = _mm256_and_si256(u, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(count)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kUnitLanes))));
    const __m256i w = _mm256_shuffle_epi8(u, table256(kGroupSpread));
    // The first and third sextets of each group: bits 10-15 of the low half and 6-11 of the high
    // half, to bits 0-5 of bytes 0 and 2 as the high half of a product; the second and fourth:
    // bits 4-9 of the low half and 0-5 of the high half, to bits 8-13 (bytes 1 and 3).
    const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(w, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i second = _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i v = _mm256_or_si256(first, second);
    __m256i index = _mm256_subs_epu8(v, _mm256_set1_epi8(51));
    index = _mm256_or_si256(index, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), v), _mm256_set1_epi8(13)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_add_epi8(v, _mm256_shuffle_epi8(table256(kCharShift), index)));
}

// The 32 units at q as bytes (a unit above 0xFF becomes 0xFF or 0x00, neither direct).
QX_UTF7_AVX2 inline __m256i narrowAvx2(const uint8_t* q) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Which of the 32 bytes are written directly, one bit a byte.
QX_UTF7_AVX2 inline uint32_t directMask(__m256i c) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0F));
    const __m256i low = _mm256_and_si256(c, _mm256_set1_epi8(0x0F));
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(table256(kDirectSet.high), high),
                                         _mm256_shuffle_epi8(table256(kDirectSet.low), low));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
}

// Outside a run, from unit i while 64 units are left: direct units, "+" as "+-", and the runs
// of at most 24 units between them, written whole (the "+", the characters, the "-"). The
// units are classified 32 at a time; output and offset live in registers. Stops at the first
// unit of a longer run and returns its offset.
QX_UTF7_AVX2 uint32_t directAndShortRunsEncodeAvx2(const uint8_t* p, uint32_t i, uint32_t units, Encoder& enc) {
    // A window's output (five bytes for a run of one unit between direct ones) and the stores
    // past it.
    constexpr uint32_t kMost = 5 * 32 + 64;
    ChunkWriter<DataBuffer>& w = enc.staged();
    uint8_t* o = w.room(kMost);
    uint8_t* end = o + w.space();
    while (units - i >= 64) {
        keepRoom(w, o, end, kMost);
        const __m256i c = narrowAvx2(p + 2 * i);
        const uint64_t direct = directMask(c);
        const uint64_t plus = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'))));
        uint32_t at = 0;  // in the window
        while (at < 32) {
            // The direct units from at, narrowed again from there (32 more units are in).
            const uint32_t n = static_cast<uint32_t>(_tzcnt_u64(~(direct >> at)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), narrowAvx2(p + 2 * (i + at)));
            o += n;
            at += n;
            if (at == 32) break;
            if ((plus >> at) & 1) {
                o[0] = '+';
                o[1] = '-';
                o += 2;
                ++at;
                continue;
            }
            // A run: the units up to the next direct one.
            const uint32_t count = static_cast<uint32_t>(_tzcnt_u64(direct >> at));
            if (at + count >= 32) {
                // It may go on past the window: from its first unit in the next window, or, when
                // it began this one, by the long-run path.
                if (at == 0) {
                    w.advanceTo(o);
                    return i;
                }
                break;
            }
            if (count > 24) {
                w.advanceTo(o);
                return i + at;
            }
            *o++ = '+';
            base64CharsAvx2(p + 2 * (i + at), count, o);
            if (count > 12) base64CharsAvx2(p + 2 * (i + at + 12), count - 12, o + 32);
            o += (16 * count + 5) / 6;
            *o++ = '-';
            at += count;
        }
        i += at;
    }
    w.advanceTo(o);
    return i;
}

// Direct units and short runs as above; longer runs twelve units at a time while they last
// (32 characters, which leave no bits over), every other unit to the step.
QX_UTF7_AVX2 void encodeAvx2(const uint8_t* p, uint32_t i, uint32_t units, Encoder& enc) {
    for (;;) {
        if (!enc.inRun()) {
            if (units - i < 64) break;
            i = directAndShortRunsEncodeAvx2(p, i, units, enc);
            if (units - i < 64) break;
        } else if (enc.heldBits() == 0) {
            if (units - i < 32) break;
            if ((directMask(narrowAvx2(p + 2 * i)) & 0xFFF) == 0) {
                base64CharsAvx2(p + 2 * i, 12, enc.staged().room(32));
                enc.staged().advance(32);
                i += 12;
                continue;
            }
        }
        enc.step(load16<std::endian::little>(p + 2 * i));
        ++i;
    }
    for (; i < units; ++i) enc.step(load16<std::endian::little>(p + 2 * i));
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


EncodeLevel bestEncodeLevel() {
    static const EncodeLevel level = bestDecodeLevel() == DecodeLevel::avx2 ? EncodeLevel::avx2 : EncodeLevel::scalar;
    return level;
}

bool encodeAt(EncodeLevel level, const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    if (utf16le == nullptr) return true;
    const uint32_t units = len / 2;
    uint32_t i = 0;
    if (units != 0 && loadLe16(utf16le) == 0xFEFF) i = 1;
    Encoder enc(out);
    if (level > bestEncodeLevel()) level = bestEncodeLevel();
#if QX_UTF7_X86
    if (level == EncodeLevel::avx2) {
        encodeAvx2(utf16le, i, units, enc);
        return enc.finish();
    }
#endif
    for (; i < units; ++i) enc.step(loadLe16(utf16le + 2 * i));
    return enc.finish();
}

bool writesDirectly(uint8_t c) { return c < 0x80 && kUtf7.direct[c]; }

bool encode(const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    return encodeAt(bestEncodeLevel(), utf16le, len, out);
}

bool encodeScalar(const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    return encodeAt(EncodeLevel::scalar, utf16le, len, out);
}

}  // namespace quidlex::utf7
