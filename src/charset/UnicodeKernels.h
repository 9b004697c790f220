// The conversion kernels between UTF-8, UTF-16 and UTF-32, with the byte order of the UTF-16
// and UTF-32 side as a template parameter (instantiated for little and big endian). Each
// appends to out and returns false only when memory runs out or the size would pass 4 GiB
// (out is then as it was); what it drops is counted in a LossTally with the byte offset, in
// its input, of the first item dropped.
#pragma once

#include <bit>
#include <cstdint>

#include "charset/Utf8ToUtf16Simd.h"

namespace quidlex {

class DataBuffer;
struct LossTally;

namespace unicode {

// UTF-8 to UTF-16: ill-formed, overlong and cut-short sequences lose one byte at a time (each
// counted in illFormed); encoded surrogates give their unit; U+0000 is kept.
template <std::endian Order>
bool utf8ToUtf16(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed);

// utf8ToUtf16 with the given block kernel (see Utf8ToUtf16Simd.h; null for the byte-at-a-time
// decoder alone) in place of the one chosen for the processor, for the tests that run each.
template <std::endian Order>
bool utf8ToUtf16With(Utf8BlockDecoder blocks, const uint8_t* utf8, uint32_t len, DataBuffer& out,
                     LossTally& illFormed);

// utf8ToUtf16 in little-endian order into d, which has room for two bytes a byte plus 64 (a
// byte gives at most one unit): the same units and drops, without the pass that sizes the
// output. Returns the end of what was written. For callers that decode text in small steps
// into a buffer of their own.
uint8_t* utf8ToUtf16leInto(const uint8_t* utf8, uint32_t len, uint8_t* d, LossTally& illFormed);

// units UTF-16 units to UTF-8: a surrogate pair becomes one four-byte sequence, a lone
// surrogate its three-byte form, U+0000 is dropped (counted in zeros, offsets in bytes).
template <std::endian Order>
bool utf16ToUtf8(const uint8_t* utf16, uint32_t units, DataBuffer& out, LossTally& zeros);

// UTF-8 to UTF-32: as utf8ToUtf16, one value a character.
template <std::endian Order>
bool utf8ToUtf32(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed);

// units UTF-16LE units to UTF-32: pairs joined, lone surrogates and U+0000 kept as values.
template <std::endian Order>
bool utf16leToUtf32(const uint8_t* utf16le, uint32_t units, DataBuffer& out);

// count UTF-32 values to UTF-8: values from 0x110000 up become U+FFFD (four input bytes each
// counted in illFormed); surrogate values take their three-byte form, 0 the byte 00.
template <std::endian Order>
bool utf32ToUtf8(const uint8_t* utf32, uint32_t count, DataBuffer& out, LossTally& illFormed);

// count UTF-32 values to UTF-16LE when every value is a character (below 0x110000, not a
// surrogate; 0 included): what the UTF-8 route gives for them, in one pass. notPlain, with
// nothing appended, when a value is not one.
enum class Utf32Narrowed { done, notPlain, noMemory };
template <std::endian Order>
Utf32Narrowed utf32ToUtf16le(const uint8_t* utf32, uint32_t count, DataBuffer& out);

// The plain loops of the UTF-32 kernels above: the reference their faster forms (steps
// through the vector UTF-16 kernels, vector widening) must match byte for byte and loss for
// loss; the tests and the fuzz targets compare them.
template <std::endian Order>
bool utf8ToUtf32Scalar(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed);
template <std::endian Order>
bool utf16leToUtf32Scalar(const uint8_t* utf16le, uint32_t units, DataBuffer& out);
template <std::endian Order>
bool utf32ToUtf8Scalar(const uint8_t* utf32, uint32_t count, DataBuffer& out, LossTally& illFormed);

// Appends len bytes (even) of 16-bit units with the two bytes of each exchanged.
bool appendSwapped16(const uint8_t* units, uint32_t len, DataBuffer& out);

}  // namespace unicode
}  // namespace quidlex
