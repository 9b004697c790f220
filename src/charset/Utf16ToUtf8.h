// The UTF-16 to UTF-8 encoder behind unicode::utf16ToUtf8, in one form per instruction set:
// the plain scalar loop, SSE2 (every x86-64), AVX2 and AVX-512 (BW and VBMI2; each chosen at
// run time when the processor has it). Every form gives the same bytes and the same loss count; the tests and the fuzz
// target run each form the host can run and compare them with the scalar one.
#pragma once

#include <bit>
#include <cstdint>

namespace quidlex {

class DataBuffer;
struct LossTally;

namespace unicode {

// The forms of the encoder, each using the instructions of the ones before it.
enum class Utf16ToUtf8Level : uint8_t { scalar, sse2, avx2, avx512 };

// The highest form this build and processor run, found once.
Utf16ToUtf8Level hostUtf16ToUtf8Level();

// utf16ToUtf8 (UnicodeKernels.h) with the form level, lowered to hostUtf16ToUtf8Level() when
// it is above it.
template <std::endian Order>
bool utf16ToUtf8At(Utf16ToUtf8Level level, const uint8_t* utf16, uint32_t units, DataBuffer& out,
                   LossTally& zeros);

}  // namespace unicode
}  // namespace quidlex
