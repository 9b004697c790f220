// The wide UTF-8 -> UTF-16 block kernel: 32 bytes at a time with AVX2, chosen at run time when
// the processor has it. It takes only blocks that are plainly well formed (ASCII, two- and
// three-byte sequences, none overlong) and leaves every other block to the byte-at-a-time
// decoder, which alone drops and counts ill-formed bytes; so the results are those of that
// decoder whichever path runs.
#pragma once

#include <bit>
#include <cstdint>

namespace quidlex::unicode {

// Decodes whole 32-byte blocks from p (at a character boundary) into d while each block holds
// only well-formed one- to three-byte sequences, and stops before the first block that holds
// anything else or when fewer than 34 bytes are left. p ends at a character boundary: past the
// last sequence decoded. d advances past the units written; the kernel may store up to 16
// bytes beyond that, inside the room a full decode needs (the caller's slack covers them).
using Utf8BlockDecoder = void (*)(const uint8_t*& p, const uint8_t* end, uint8_t*& d);

// The block kernel for output in the byte order Order, or null where the processor or the
// build has no wide vectors (the byte-at-a-time decoder then does all the work). Chosen once.
template <std::endian Order>
Utf8BlockDecoder utf8BlockDecoder();

// Counts the UTF-16 units that n UTF-8 bytes give at most: one for each byte that is not a
// trail byte, two for a four-byte lead.
using Utf8UnitCounter = uint64_t (*)(const uint8_t* p, uint32_t n);

// The wide counter, or null where the processor or the build has none. Chosen once.
Utf8UnitCounter utf8UnitCounter();

}  // namespace quidlex::unicode
