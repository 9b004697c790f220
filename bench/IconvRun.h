// One glibc iconv conversion of a whole input, as the benchmarks time it.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <vector>

namespace quidlex::bench {

// Resets cd, converts all of in into out and returns the bytes written.
inline size_t iconvOnce(iconv_t cd, const std::vector<uint8_t>& in, std::vector<char>& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    return out.size() - dstLeft;
}

}  // namespace quidlex::bench
