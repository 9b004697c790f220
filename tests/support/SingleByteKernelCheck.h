// Runs every level of the single-byte kernels that this machine offers over the same input, with
// the output kept in the caches and written past them where a kernel offers both, and compares
// each with the scalar level: the result and every byte written must be the same. Shared by the
// kernel tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "charset/EncodeTable.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeLookup.h"

namespace quidlex::support {

inline constexpr SingleByteKernels::Level kSingleByteLevels[] = {
    SingleByteKernels::Level::Scalar, SingleByteKernels::Level::Sse2, SingleByteKernels::Level::Avx2,
    SingleByteKernels::Level::Avx512};

// The name of the first level (and store) that differs from the scalar decode of in[0..n), or "".
inline std::string singleByteDecodeMismatch(const UnicodeLookup& table, const uint8_t* in, size_t n) {
    std::vector<uint8_t> want(2 * n);
    const bool wantOk = SingleByteKernels::decode(SingleByteKernels::Level::Scalar, table, in, n, want.data());
    for (SingleByteKernels::Level level : kSingleByteLevels) {
        if (!SingleByteKernels::runs(level)) continue;
        for (bool bypass : {false, true}) {
            for (size_t at : {0, 2, 34}) {  // output starts at several places of a 64-byte line
                std::vector<uint8_t> got(at + 2 * n, 0xEE);
                if (SingleByteKernels::decode(level, table, in, n, got.data() + at, bypass) != wantOk ||
                    !std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(at)))
                    return std::string(SingleByteKernels::name(level)) + (bypass ? " past the caches" : "");
            }
        }
    }
    return "";
}

// The same for the encode of the n UTF-16LE units at units.
inline std::string singleByteEncodeMismatch(const EncodeTable& table, const uint8_t* units, size_t n) {
    std::vector<uint8_t> want(n);
    const bool wantOk = SingleByteKernels::encode(SingleByteKernels::Level::Scalar, table, units, n, want.data());
    for (SingleByteKernels::Level level : kSingleByteLevels) {
        if (!SingleByteKernels::runs(level)) continue;
        for (bool bypass : {false, true}) {
            for (size_t at : {0, 1, 33}) {
                std::vector<uint8_t> got(at + n, 0xEE);
                if (SingleByteKernels::encode(level, table, units, n, got.data() + at, bypass) != wantOk ||
                    !std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(at)))
                    return std::string(SingleByteKernels::name(level)) + (bypass ? " past the caches" : "");
            }
        }
    }
    return "";
}

// The same for UTF-8 to the page's bytes: every level must give the scalar level's result, and
// when that is true the same count and bytes (what a false result leaves written is not used).
inline std::string singleByteFromUtf8Mismatch(const EncodeTable& table, const uint8_t* utf8, size_t n) {
    std::vector<uint8_t> want(n + 1);
    size_t wantCount = 0;
    const bool wantOk = SingleByteKernels::fromUtf8(SingleByteKernels::Level::Scalar, table, utf8, n, want.data(), wantCount);
    for (SingleByteKernels::Level level : kSingleByteLevels) {
        if (!SingleByteKernels::runs(level)) continue;
        for (size_t at : {0, 1, 33}) {
            std::vector<uint8_t> got(at + n + 1, 0xEE);
            size_t count = 0;
            const bool ok = SingleByteKernels::fromUtf8(level, table, utf8, n, got.data() + at, count);
            if (ok != wantOk || (ok && (count != wantCount ||
                                        !std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(count),
                                                    got.begin() + static_cast<std::ptrdiff_t>(at)))))
                return SingleByteKernels::name(level);
        }
    }
    return "";
}

}  // namespace quidlex::support
