#include "charset/Japanese.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "charset/StagedBlock.h"
#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

#include "charset/generated/IbmExtensionTable.inc"

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

constexpr uint32_t kIbmCells = 4 * 94;
constexpr uint32_t kStageBytes = 200;

// The full-width Shift-JIS code of each half-width katakana byte A1-DF (the JIS X 0201 to
// JIS X 0208 katakana correspondence).
constexpr uint16_t kFullWidthKana[0xDF - 0xA1 + 1] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,  // A1-A8 。「」、・ヲァィ
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,  // A9-B0 ゥェォャュョッー
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,  // B1-B8 アイウエオカキク
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,  // B9-C0 ケコサシスセソタ
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,  // C1-C8 チツテトナニヌネ
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,  // C9-D0 ノハヒフヘホマミ
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,  // D1-D8 ムメモヤユヨラリ
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,          // D9-DF ルレロワン゛゜
};

// A Shift-JIS double-byte code as its JIS X 0208 pair (both bytes modulo 256).
inline void sjisToJis(uint8_t lead, uint8_t trail, uint8_t& first, uint8_t& second) {
    const unsigned offset = lead <= 0x9F ? 0x70 : 0xB0;
    first = static_cast<uint8_t>(2u * lead - 2u * offset - (trail <= 0x9E ? 1u : 0u));
    second = static_cast<uint8_t>(trail < 0x80 ? trail - 0x1Fu : trail <= 0x9E ? trail - 0x20u : trail - 0x7Eu);
}

// A JIS X 0208 pair as its Shift-JIS code (both bytes modulo 256).
inline void jisToSjis(uint8_t first, uint8_t second, uint8_t& lead, uint8_t& trail) {
    lead = static_cast<uint8_t>(((first + 1u) >> 1) + (first <= 0x5E ? 0x70u : 0xB0u));
    trail = static_cast<uint8_t>(second + ((first & 1u) == 0 ? 0x7Eu : second < 0x60 ? 0x1Fu : 0x20u));
}

// The JIS X 0208 pair of an IBM extension code (lead FA-FC) that has one; false for the
// others (the codes whose characters 932 encodes elsewhere, and codes outside the range).
inline bool ibmToJis(uint8_t lead, uint8_t trail, uint8_t& first, uint8_t& second) {
    struct Range {
        uint8_t lead, low, high, first;
        int delta;
    };
    static constexpr Range kRanges[] = {
        {0xFA, 0x40, 0x49, 0x7C, +0x31}, {0xFA, 0x55, 0x57, 0x7C, +0x27}, {0xFA, 0x5C, 0x7E, 0x79, -0x3B},
        {0xFA, 0x80, 0xBA, 0x79, -0x3C}, {0xFA, 0xBB, 0xFC, 0x7A, -0x9A}, {0xFB, 0x40, 0x5B, 0x7A, +0x23},
        {0xFB, 0x5C, 0x7E, 0x7B, -0x3B}, {0xFB, 0x80, 0xBA, 0x7B, -0x3C}, {0xFB, 0xBB, 0xFC, 0x7C, -0x9A},
        {0xFC, 0x40, 0x4B, 0x7C, +0x23},
    };
    for (const Range& r : kRanges) {
        if (r.lead == lead && trail >= r.low && trail <= r.high) {
            first = r.first;
            second = static_cast<uint8_t>(trail + r.delta);
            return true;
        }
    }
    return false;
}

// A Shift-JIS trail byte.
inline bool isSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

}  // namespace

const char* Japanese::ibmExtensionText() { return kIbmExtensionBase64; }

const uint8_t* Japanese::ibmExtensionTable() {
    static uint8_t table[2 * kIbmCells];
    static std::atomic<bool> ready{false};
    static std::mutex guard;
    if (ready.load(std::memory_order_acquire)) return table;
    std::lock_guard<std::mutex> lock(guard);
    if (!ready.load(std::memory_order_relaxed)) {
        DataBuffer decoded;
        if (!ContentCoding::decodeBase64(kIbmExtensionBase64, sizeof(kIbmExtensionBase64) - 1, decoded) ||
            decoded.getSize() != sizeof(table)) {
            return nullptr;
        }
        std::memcpy(table, decoded.getData(), sizeof(table));
        ready.store(true, std::memory_order_release);
    }
    return table;
}

bool Japanese::decodeIso2022Jp(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    enum class Mode { ascii, jis, kana };
    Mode mode = Mode::ascii;
    bool shiftedOut = false;  // half-width katakana entered by SO, left by SI
    uint32_t dropped = 0;
    const uint8_t* ibm = nullptr;
    StagedBlock<kStageBytes> staged(out);
    uint32_t i = 0;
    while (i < len) {
        const uint8_t b = in[i++];
        if (shiftedOut && b == kSi) {
            mode = Mode::ascii;
            shiftedOut = false;
            continue;
        }
        if (b == kEsc) {
            // Repeated ESC bytes count as one; an escape sequence that the end cuts short ends
            // the text.
            const uint32_t start = i - 1;
            while (i < len && in[i] == kEsc) ++i;
            if (i == len) {
                dropped += i - start;
                break;
            }
            const uint8_t x = in[i++];
            if (x != 0x24 && x != 0x28) {
                dropped += i - start;
                continue;
            }
            if (i == len) {
                dropped += i - start;
                break;
            }
            const uint8_t y = in[i++];
            uint32_t meant = 3;
            if (x == 0x24 && (y == 0x40 || y == 0x42)) mode = Mode::jis;
            else if (x == 0x28 && (y == 0x42 || y == 0x4A)) mode = Mode::ascii;
            else if (x == 0x28 && y == 0x49) mode = Mode::kana;
            else meant = 0;
            dropped += i - start - meant;
            continue;
        }
        if (b == kCr || b == kLf) {
            if (mode == Mode::jis) mode = Mode::ascii;
            staged.put(b);
            continue;
        }
        if (mode == Mode::jis) {
            if (i == len) {
                ++dropped;
                break;
            }
            const uint8_t c = in[i++];
            if (b >= 0x79 && b <= 0x7C && c >= 0x21 && c <= 0x7E) {
                if (ibm == nullptr) ibm = ibmExtensionTable();
                if (ibm != nullptr) {
                    const uint32_t k = 2 * ((b - 0x79u) * 94 + (c - 0x21u));
                    staged.put2(ibm[k], ibm[k + 1]);
                    continue;
                }
                // Without the table (no memory for it) the plain Shift-JIS form stands in: 932
                // decodes the NEC-selected rows ED-EE to the same characters.
            }
            uint8_t lead, trail;
            jisToSjis(b, c, lead, trail);
            staged.put2(lead, trail);
            continue;
        }
        if (mode == Mode::kana) {
            staged.put(static_cast<uint8_t>(b + 0x80));
            continue;
        }
        if (b == kSo) {
            mode = Mode::kana;
            shiftedOut = true;
            continue;
        }
        staged.put(b);
    }
    return staged.finish() && dropped == 0;
}

bool Japanese::encodeIso2022Jp(const uint8_t* in, uint32_t len, DataBuffer& out) {
    if (in == nullptr || len == 0) return true;
    bool jis = false;
    uint32_t dropped = 0;
    StagedBlock<kStageBytes> staged(out);
    // Writes a JIS X 0208 pair, switching to JIS X 0208 first when needed.
    auto putJis = [&](uint8_t first, uint8_t second) {
        uint8_t* d = staged.room(5);
        uint32_t n = 0;
        if (!jis) {
            d[0] = kEsc;
            d[1] = 0x24;
            d[2] = 0x42;
            n = 3;
            jis = true;
        }
        d[n] = first;
        d[n + 1] = second;
        staged.advance(n + 2);
    };
    auto leave = [&]() {
        if (jis) {
            staged.put3(kEsc, 0x28, 0x42);
            jis = false;
        }
    };
    uint32_t i = 0;
    while (i < len) {
        const uint8_t c = in[i++];
        if (c < 0x80) {
            leave();
            staged.put(c);
            continue;
        }
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
            if (i == len) {
                ++dropped;
                break;
            }
            const uint8_t t = in[i++];
            if (t >= 0x40 && t <= 0xFC) {
                uint8_t first, second;
                sjisToJis(c, t, first, second);
                putJis(first, second);
            } else {
                // Not a Shift-JIS pair: both bytes are copied as they are.
                staged.put2(c, t);
            }
            continue;
        }
        if (c >= 0xFA && c <= 0xFC) {
            if (i == len) {
                ++dropped;
                break;
            }
            uint8_t first, second;
            if (ibmToJis(c, in[i], first, second)) {
                ++i;
                putJis(first, second);
            } else if (isSjisTrail(in[i])) {
                // No JIS X 0208 form: the pair is dropped whole.
                ++i;
                dropped += 2;
            } else {
                // A lead without a trail: the next byte is read on its own.
                ++dropped;
            }
            continue;
        }
        if (c >= 0xA1 && c <= 0xDF) {
            uint16_t code = kFullWidthKana[c - 0xA1];
            if (i < len && in[i] == 0xDE && ((c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE) || c == 0xB3)) {
                ++i;
                const uint8_t trail = static_cast<uint8_t>(code);
                if (code == 0x8345) code = 0x8394;
                else if ((trail >= 0x4A && trail <= 0x67) || (trail >= 0x6E && trail <= 0x7A)) ++code;
            } else if (i < len && in[i] == 0xDF && c >= 0xCA && c <= 0xCE) {
                ++i;
                const uint8_t trail = static_cast<uint8_t>(code);
                if (trail >= 0x6E && trail <= 0x7A) code = static_cast<uint16_t>(code + 2);
            }
            uint8_t first, second;
            sjisToJis(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), first, second);
            putJis(first, second);
            continue;
        }
        // 80, A0, F0-F9 and FD-FF.
        if (!jis || c < 0x81) {
            leave();
            staged.put(c);
            continue;
        }
        if (i == len) {
            ++dropped;
            break;
        }
        uint8_t first, second;
        sjisToJis(c, in[i++], first, second);
        staged.put2(first, second);
    }
    leave();
    return staged.finish() && dropped == 0;
}

}  // namespace quidlex
