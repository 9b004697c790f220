// The block decoder of EUC-JP (code page 51932) to UTF-16LE and to UTF-8, in front of the
// double-byte decoder over the page's view (DoubleByteKernels::decodeScalar), which stays the
// reference it must match byte for byte, losses included.
//
// Most EUC-JP text is ASCII and JIS X 0208 codes, whose two bytes are both A1-FE. In a run of
// bytes A1-FE the codes therefore pair up from the run's first byte, so that the same borrow
// over the mask of those bytes that finds the pairs of the generic decoder finds them here.
// Blocks of 64 bytes go at a time: the first bytes of the pairs and the bytes after them are
// packed by compress; the pairs of the three commonest rows (hiragana, katakana, punctuation:
// three pairs in four of Japanese text) are looked up by permutes from those rows held in
// registers, and the rest gathered from a dense 94 x 94 table of units (17 KiB, which stays in
// the first-level cache where the page's 64K-entry flat table does not). The codes' first bytes
// are packed by compress and widened, and the pairs' units expanded into their places (which
// codes are pairs: pext of the pairs' mask by the codes' mask); to UTF-8 the UTF-8 forms are
// made from the units in the same registers and packed likewise, 16 codes a compress, without a
// UTF-16 step between. An all-ASCII block is widened or copied whole.
//
// A block with anything else (the kana prefix 8E, the byte 8F, bytes 80-A0 and FF, a run of
// A1-FE bytes of odd length, a cell without a unit, and on the way to UTF-8 a byte 00 or a
// surrogate) is done by the plain step of the reference, which notes the losses; on the way to
// UTF-8 a loss or a 00 stops the decoder, so that the caller's general route converts the text
// and reports what it lost.
//
// The vector form needs AVX-512 (F, BW, VL, VBMI2 with BMI2), chosen at run time; without it the
// page's generic loops (DoubleByteKernels) are the faster ones and are what runs.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
class DbcsDecodeTable;
class LogBase;
struct LossTally;

class EucJpBlockDecoder {
public:
    // plain: the page's generic block loops (DoubleByteKernels::decode) to UTF-16LE, and the
    // plain step alone to UTF-8; avx512: the vector form.
    enum class Level : uint8_t { plain, avx512 };

    // The highest form this build and processor run, found once.
    static Level best();
    static const char* name(Level level);

    // Decodes the bytes from p[i] up to p[end] (exclusive) of the n bytes at p of the table of
    // code page 51932, as DoubleByteKernels::decode does: UTF-16LE at o, which has room for
    // two bytes a byte plus two; i ends at end, or one past it when a pair begins at end - 1.
    // Returns the end of what was written; unmapped bytes are dropped and noted in lost.
    static uint8_t* toUtf16(Level level, const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                            uint32_t end, uint8_t* o, LossTally& lost);
    // toUtf16 at best().
    static uint8_t* toUtf16(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end,
                            uint8_t* o, LossTally& lost);

    // The same writing UTF-8 at o, which has room for three bytes a byte plus 64: the bytes
    // the UTF-16LE of toUtf16 gives encoded as UTF-8. Returns the end of what was written, or
    // null when the text holds a byte that is lost, a 00 or a unit that is a surrogate (what
    // was written and i are then of no use).
    static uint8_t* toUtf8(Level level, const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                           uint32_t end, uint8_t* o);

    // The n bytes of EUC-JP at p appended to out as UTF-8 by the vector form, in chunks. False,
    // with out as it was, when the text holds anything toUtf8 stops at, when the processor
    // lacks the vector form, the page's table is not at hand or memory ran out: the caller then
    // converts the text by its general route.
    static bool appendUtf8(const uint8_t* p, uint32_t n, DataBuffer& out, LogBase& log);
};

}  // namespace quidlex
