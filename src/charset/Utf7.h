// UTF-7 (RFC 2152) to and from UTF-16LE.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
struct LossTally;

namespace utf7 {

// UTF-16LE to UTF-7, appended to out; a leading U+FEFF is skipped and an odd last byte
// ignored. False only when memory ran out (out is then as it was).
bool encode(const uint8_t* utf16le, uint32_t len, DataBuffer& out);
// Whether encode writes the ASCII byte c as itself. Such a character closes any base64 run
// before it, so the encoder holds nothing after it: text encoded in pieces that each end with
// one gives the bytes of the whole (but for a U+FEFF that begins a later piece, which encode
// would skip).
bool writesDirectly(uint8_t c);
// encode without its fast paths: the reference every level is compared with.
bool encodeScalar(const uint8_t* utf16le, uint32_t len, DataBuffer& out);

// The forms of encode, each giving the same bytes: scalar (a unit at a time) and avx2 (units
// classified 32 at a time, direct pieces narrowed and the runs between them turned into
// characters twelve units at a time).
enum class EncodeLevel : uint8_t { scalar, avx2 };
// The fastest level this build runs on this processor, chosen once.
EncodeLevel bestEncodeLevel();
// encode at level; a level this processor does not run runs as the best one it does.
bool encodeAt(EncodeLevel level, const uint8_t* utf16le, uint32_t len, DataBuffer& out);

// UTF-7 to UTF-16LE, appended to out. Malformed input still decodes as far as it goes: a run
// that gives no unit or leaves bits that are not zero, and each byte above 0x7F (which is
// written as a unit), is counted in malformed with its offset. NUL bytes outside a run are
// dropped. False only when memory ran out (out is then as it was).
bool decode(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed);
// decode without its fast paths: the reference every level is compared with.
bool decodeScalar(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed);

// The forms of decode, each giving the same units and malformed counts and offsets: scalar (a
// byte at a time), sse2 (runs of 16 direct bytes widened at once, eight base64 bytes taken
// together), ssse3 (direct bytes widened 16 at a time up to the first byte that needs the
// step, base64 runs decoded 16 bytes at a time from their start by table lookups and shuffles)
// and avx2 (bytes classified 64 at a time, so that direct pieces and the short runs between
// them are found by bit operations, and decoded 32 bytes at a time).
enum class DecodeLevel : uint8_t { scalar, sse2, ssse3, avx2 };
// The fastest level this build runs on this processor, chosen once.
DecodeLevel bestDecodeLevel();
// decode at level; a level this processor does not run runs as the best one it does.
bool decodeAt(DecodeLevel level, const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed);

}  // namespace utf7
}  // namespace quidlex
