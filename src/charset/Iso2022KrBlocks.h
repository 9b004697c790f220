// What the ISO-2022-KR block decoder and block encoder share: the x86 intrinsics, compiled
// where QX_KR_BLOCKS is 1 (SSE2 builds on x86-64, not QX_NO_SIMD), and the byte-shuffle tables
// that pack the bytes kept of four 32-bit lanes to the front of a 16-byte register.
#pragma once

#include <cstdint>

#include "text/Intrinsics.h"

#define QX_KR_BLOCKS QX_X86_INTRINSICS

namespace quidlex::iso2022 {

// For each 8-bit index, the byte shuffle that packs the kept bytes of four 32-bit lanes to the
// front (unused shuffle bytes are 0x80, which give zero) and how many bytes that is.
struct LanePacks {
    alignas(16) uint8_t rows[256][16];
    uint8_t lengths[256];
};

// The table in which keptBytes(index, lane) gives the bytes of the lane (bit b for byte b, in
// 0-15) that the index keeps.
template <typename KeptBytes>
constexpr LanePacks makeLanePacks(KeptBytes keptBytes) {
    LanePacks t{};
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t n = 0;
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const uint32_t kept = keptBytes(index, lane);
            for (uint32_t b = 0; b < 4; ++b)
                if ((kept >> b) & 1u) t.rows[index][n++] = static_cast<uint8_t>(4 * lane + b);
        }
        t.lengths[index] = static_cast<uint8_t>(n);
        while (n < 16) t.rows[index][n++] = 0x80;
    }
    return t;
}

}  // namespace quidlex::iso2022
