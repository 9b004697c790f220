// What a conversion could not carry over, counted where it happened.
#pragma once

#include <cstdint>

namespace quidlex {

// A count of dropped items (bytes or characters) and the byte offset, in the input of the
// stage that dropped them, of the first one; -1 while nothing was dropped.
struct LossTally {
    uint32_t count = 0;
    int64_t first = -1;

    void note(uint64_t offset, uint32_t n = 1) {
        if (n == 0) return;
        if (first < 0 || static_cast<int64_t>(offset) < first) first = static_cast<int64_t>(offset);
        count = count + n < count ? UINT32_MAX : count + n;  // saturates rather than wraps
    }
};

// Everything a conversion between two code pages lost, by kind. Counts are of input bytes
// except unencodable, which counts characters (UTF-16 units, a surrogate pair as one).
struct ConversionLosses {
    uint32_t unmapped = 0;     // source bytes that the source code page does not map
    uint32_t illFormed = 0;    // bytes of ill-formed UTF-8, UTF-7 or UTF-32 sequences
    uint32_t cutOff = 0;       // bytes of a cut-off tail: half a UTF-16 unit, part of a UTF-32 value
    uint32_t unencodable = 0;  // characters the target has no form for (U+0000 in UTF-8 included)
    // The byte offset in the input (a byte-order mark included) of the first loss of any
    // kind; -1 when nothing was lost.
    int64_t firstLossOffset = -1;
    // A stage could not run: no converter for one of the code pages, or memory ran out (then
    // outOfMemory is set too). What was converted before is still appended.
    bool failed = false;
    bool outOfMemory = false;

    uint64_t total() const { return uint64_t{unmapped} + illFormed + cutOff + unencodable; }
    bool lossless() const { return total() == 0 && !failed; }
};

}  // namespace quidlex
