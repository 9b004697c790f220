#include "charset/Utf7.h"

#include "charset/ConversionLosses.h"
#include "encoding/ChunkWriter.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"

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

template <bool Vector>
bool decodeWith(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    if (utf7 == nullptr) len = 0;
    ChunkWriter<DataBuffer> staged(out);
    bool inRun = false;
    uint32_t runStart = 0;   // offset of the "+" that opened the run
    bool anyBase64 = false;  // a base64 byte since the opening "+"
    bool anyUnit = false;    // a unit written by this run
    uint32_t bits = 0;
    uint32_t nBits = 0;
    auto putUnit = [&](uint32_t u) {
        staged.put(static_cast<uint8_t>(u));
        staged.put(static_cast<uint8_t>(u >> 8));
    };
    // Closes the open run at byte b (-1 for the end of the input); true when b was consumed.
    auto closeRun = [&](int b) -> bool {
        inRun = false;
        bool consumed = false;
        if (b == '-') {
            consumed = true;
            if (!anyBase64) {
                putUnit('+');
                anyUnit = true;
            }
        }
        // A run that gave no unit, or that leaves bits that are not zero, is malformed.
        if (!anyUnit || (bits & ((1u << nBits) - 1)) != 0) malformed.note(runStart);
        bits = 0;
        nBits = 0;
        return consumed;
    };
    for (uint32_t i = 0; i < len; ++i) {
#if QX_USE_SSE2
        if (Vector && !inRun) {
            // Outside a run, 16 bytes with no "+", NUL or byte above 0x7F are each one unit.
            while (len - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf7 + i));
                const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')),
                                                     _mm_cmpeq_epi8(v, _mm_setzero_si128()));
                if (_mm_movemask_epi8(_mm_or_si128(special, v)) != 0) break;
                uint8_t* d = staged.room(32);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
                staged.advance(32);
                i += 16;
            }
            if (i == len) break;
        }
#endif
        if (Vector && inRun) {
            // Eight base64 bytes are 48 bits: three units past the bits already held, which are
            // as many after them (fewer than 16).
            while (len - i >= 8) {
                uint64_t group = 0;
                int k = 0;
                for (; k < 8; ++k) {
                    const uint8_t c = utf7[i + k];
                    const int v = c < 0x80 ? kUtf7.base64[c] : -1;
                    if (v < 0) break;
                    group = (group << 6) | static_cast<uint64_t>(v);
                }
                if (k != 8) break;
                const uint64_t stream = (static_cast<uint64_t>(bits & ((1u << nBits) - 1)) << 48) | group;
                uint8_t* d = staged.room(6);
                for (int u = 0; u < 3; ++u) {
                    const uint32_t unit = static_cast<uint32_t>(stream >> (nBits + 32 - 16 * u)) & 0xFFFF;
                    d[2 * u] = static_cast<uint8_t>(unit);
                    d[2 * u + 1] = static_cast<uint8_t>(unit >> 8);
                }
                staged.advance(6);
                bits = static_cast<uint32_t>(stream) & 0x3FFFFFu;
                anyBase64 = true;
                anyUnit = true;
                i += 8;
            }
            if (i == len) break;
        }
        const uint8_t b = utf7[i];
        if (inRun) {
            const int v = b < 0x80 ? kUtf7.base64[b] : -1;
            if (v >= 0) {
                anyBase64 = true;
                bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0x3FFFFFu;
                nBits += 6;
                if (nBits >= 16) {
                    nBits -= 16;
                    putUnit((bits >> nBits) & 0xFFFF);
                    anyUnit = true;
                }
                continue;
            }
            if (closeRun(b)) continue;
        }
        if (b == '+') {
            inRun = true;
            runStart = i;
            anyBase64 = false;
            anyUnit = false;
            bits = 0;
            nBits = 0;
        } else if (b != 0) {
            if (b > 0x7F) malformed.note(i);  // written as a unit all the same
            putUnit(b);
        }
    }
    if (inRun) closeRun(-1);
    return staged.finish();
}

}  // namespace

bool decode(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    return decodeWith<true>(utf7, len, out, malformed);
}

bool decodeScalar(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    return decodeWith<false>(utf7, len, out, malformed);
}

}  // namespace quidlex::utf7
