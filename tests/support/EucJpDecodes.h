// What the EUC-JP block decoder's tests and its fuzz target share: the reference (the page's
// one-code-at-a-time decoder over the whole text, and its units as UTF-8) and a level run over
// the text in pieces, each piece written into exactly the room the decoder promises, so that the
// sanitizers see any store past it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EucJpBlockDecoder.h"
#include "charset/UnicodeKernels.h"
#include "text/DataBuffer.h"

namespace quidlex::support {

struct EucJpDecoded {
    std::vector<uint8_t> out;
    LossTally lost;
    bool stopped = false;  // to UTF-8: the decoder gave up
};

// The view's decoder over the whole text, to UTF-16LE.
inline EucJpDecoded eucJpReference16(const DbcsDecodeTable& table, const uint8_t* in, uint32_t n) {
    EucJpDecoded r;
    r.out.resize(2 * static_cast<size_t>(n) + 2);
    uint32_t i = 0;
    r.out.resize(static_cast<size_t>(DoubleByteKernels::decodeScalar(table, in, n, i, n, r.out.data(), r.lost) -
                                     r.out.data()));
    return r;
}

// Those units as UTF-8, or stopped when the reference lost a byte, gave 0000 or a surrogate.
// False only when memory ran out.
inline bool eucJpReference8(const EucJpDecoded& units, EucJpDecoded& r) {
    r = EucJpDecoded{};
    r.stopped = units.lost.count != 0;
    for (size_t k = 0; k < units.out.size(); k += 2) {
        const uint32_t c = units.out[k] | units.out[k + 1] << 8;
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) r.stopped = true;
    }
    if (r.stopped) return true;
    DataBuffer b;
    LossTally zeros;
    if (!unicode::utf16ToUtf8<std::endian::little>(units.out.data(), static_cast<uint32_t>(units.out.size() / 2), b,
                                                   zeros))
        return false;
    r.out.assign(b.getData(), b.getData() + b.getSize());
    return true;
}

// The level over the n bytes at in, in pieces ending at cuts (those past the last end or the
// text are skipped) and at n.
inline EucJpDecoded eucJpInPieces(EucJpBlockDecoder::Level level, const DbcsDecodeTable& table, const uint8_t* in,
                                  uint32_t n, bool utf16, const std::vector<uint32_t>& cuts) {
    EucJpDecoded r;
    std::vector<uint32_t> ends = cuts;
    ends.push_back(n);
    uint32_t i = 0;
    for (uint32_t e : ends) {
        if (e <= i || e > n) continue;
        std::vector<uint8_t> room(utf16 ? 2 * static_cast<size_t>(e - i) + 2 : 3 * static_cast<size_t>(e - i) + 64);
        uint8_t* end = utf16 ? EucJpBlockDecoder::toUtf16(level, table, in, n, i, e, room.data(), r.lost)
                             : EucJpBlockDecoder::toUtf8(level, table, in, n, i, e, room.data());
        if (end == nullptr) {
            r.stopped = true;
            r.out.clear();
            return r;
        }
        r.out.insert(r.out.end(), room.data(), end);
    }
    return r;
}

}  // namespace quidlex::support
