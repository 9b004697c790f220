// The conversion loops of the double-byte code pages over their flat tables, each beside the
// plain loop over the direct-index view that it must match byte for byte (losses included).
//
// Decoding takes 64 bytes at a time: the bytes in the lead ranges give, by bit arithmetic, which
// bytes begin a code and which of those begin a pair, so that finding the next code waits on no
// load; each code is then one load from the flat table. Encoding takes 16 units at a time, each
// one load and one two-byte store, the output advancing by the code's length without a branch.
// All-ASCII blocks are widened or narrowed in one step. Where the processor has AVX-512 (with
// VBMI and VBMI2), no loop goes over the codes: decoding packs the codes' positions in a block
// by one compress, picks their two-byte keys by one permute and gathers their units; encoding
// takes 32 units at a time, gathers their codes and packs the bytes kept by one compress. A
// block with anything the flat step does not cover (a lead byte without its pair, an unmapped
// byte or unit) is done again by the plain loop, which notes the losses.
#pragma once

#include <cstdint>
#include <vector>

namespace quidlex {

class DbcsDecodeTable;
class EncodeTable;
struct LossTally;

class DoubleByteKernels {
public:
    // Decodes the bytes from p[i] up to p[end] (exclusive) of the n bytes at p, writing UTF-16LE
    // at o, which has room for two bytes a byte plus two; i ends at end, or one past it when a
    // pair begins at end - 1. Returns the end of what was written. Unmapped bytes are dropped
    // and noted in lost (byte offsets); 00 gives the unit 0000. The table needs a view.
    static uint8_t* decode(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end,
                           uint8_t* o, LossTally& lost);
    // The same, one code at a time through the view: the reference of decode.
    static uint8_t* decodeScalar(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                 uint32_t end, uint8_t* o, LossTally& lost);

    // The block loops of decode this processor runs, the one decode picks first ("avx512",
    // "bmi2", "sse2" or "plain"), so that the tests and the fuzz target compare each with
    // decodeScalar. Each needs a table with flat units.
    using DecodeLoop = uint8_t* (*)(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                    uint32_t end, uint8_t* o, LossTally& lost);
    struct NamedDecodeLoop {
        const char* name;
        DecodeLoop loop;
    };
    static std::vector<NamedDecodeLoop> decodeLoops();

    // Encodes the UTF-16LE units i up to end (exclusive) at p, writing at o, which has room for
    // two bytes a unit; i ends at end. Returns the end of what was written. Units without a
    // code are dropped and noted in lost (byte offsets); U+0000 gives the byte 00. The table
    // needs a view.
    static uint8_t* encode(const EncodeTable& table, const uint8_t* p, uint32_t& i, uint32_t end, uint8_t* o,
                           LossTally& lost);
    // The same, one unit at a time through the view: the reference of encode.
    static uint8_t* encodeScalar(const EncodeTable& table, const uint8_t* p, uint32_t& i, uint32_t end, uint8_t* o,
                                 LossTally& lost);

    // The block loops of encode this processor runs, the one encode picks first ("avx512",
    // "ssse3", "sse2" or "plain"), so that the tests and the fuzz target compare each with
    // encodeScalar. Each needs a table with flat codes.
    using EncodeLoop = uint8_t* (*)(const EncodeTable& table, const uint8_t* p, uint32_t& i, uint32_t end,
                                    uint8_t* o, LossTally& lost);
    struct NamedEncodeLoop {
        const char* name;
        EncodeLoop loop;
    };
    static std::vector<NamedEncodeLoop> encodeLoops();

    // Code page to code page in one pass, for text that loses nothing. composeFlat fills
    // composed (DbcsDecodeTable::kFlatEntries entries) from the flat tables of both pages:
    // entry b | t << 8 is the flat code (as in EncodeTable::flatCodes) of the unit that from's
    // flat entry gives, 0 where either page has none or the unit is a surrogate.
    static void composeFlat(const DbcsDecodeTable& from, const EncodeTable& to, uint16_t* composed);
    // Converts the bytes from p[i] up to p[end] (exclusive) of the n bytes at p through composed,
    // writing at o, which has room for two bytes a byte plus 128; i ends at end, or one past it
    // when a pair begins at end - 1. asciiKept: both pages keep 00-7F as they are. Returns the
    // end of what was written, or null at a code that would lose something (a miss in composed,
    // a lead byte last), after which the caller converts the text through the two halves.
    static uint8_t* transcode(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept, const uint8_t* p,
                              uint32_t n, uint32_t& i, uint32_t end, uint8_t* o);
    // The same, one code at a time: the reference of transcode.
    static uint8_t* transcodeScalar(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept,
                                    const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end, uint8_t* o);
    using TranscodeLoop = uint8_t* (*)(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept,
                                       const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end, uint8_t* o);
    struct NamedTranscodeLoop {
        const char* name;
        TranscodeLoop loop;
    };
    // The loops of transcode this processor runs ("avx512", "plain"), the one it picks first.
    static std::vector<NamedTranscodeLoop> transcodeLoops();

    // Of 64 bytes whose first begins a code, given bit k set when byte k is in the lead ranges:
    // bit k set when byte k is the second byte of a pair (a lead-range byte that begins a code
    // takes the byte after it, whatever that is). Bit 63 of leads & ~result tells whether the
    // last byte begins a pair, whose second byte is the 65th.
    static uint64_t secondBytes(uint64_t leads);
};

}  // namespace quidlex
