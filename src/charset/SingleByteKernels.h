// The inner loops of the single-byte code pages: bytes to UTF-16LE through the 256-entry decode
// table, UTF-16LE to one byte a unit through the encode view, and UTF-8 to one byte a character
// through the same view. Each comes in a plain scalar form, the reference that every vector form
// must match byte for byte, and in the vector forms the build and the processor offer: SSE2
// (every x86-64), and AVX2 and AVX-512 (BW and VBMI), chosen at run time where the processor
// reports them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quidlex {

class EncodeTable;
class UnicodeLookup;

class SingleByteKernels {
public:
    enum class Level : uint8_t { Scalar, Sse2, Avx2, Avx512 };

    // The fastest level this build runs on this processor, chosen once.
    static Level best();
    // Whether this build can run level on this processor.
    static bool runs(Level level);
    static const char* name(Level level);
    // Whether a conversion whose whole output is outputBytes long writes it past the caches:
    // from 8 MiB up, a good part of the last-level cache.
    static bool bypassesCache(uint64_t outputBytes) { return outputBytes >= (uint64_t{8} << 20); }

    // Writes the unit of each of the len bytes at in to out (2 * len bytes, little-endian); a
    // byte other than 00 that the table does not map gets the unit 0000. Returns false when
    // there was such a byte. A level that does not run here runs as the best one that does.
    // With bypassCache the output may be written past the caches: for outputs far larger than
    // the caches, which would only push out what is there, and spare the reads of the lines
    // written whole.
    static bool decode(Level level, const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* out,
                       bool bypassCache = false);
    static bool decode(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* out,
                       bool bypassCache = false) {
        return decode(best(), table, in, len, out, bypassCache);
    }

    // Whether encode serves the view: every code is a single byte (or the view is ISO 8859-1's).
    static bool encodes(const EncodeTable& table);
    // Writes the byte of each of the units UTF-16LE units at in to out (units bytes). Returns
    // false when a unit other than 0000 has no code; what was written is then to be redone by a
    // path that drops such units. Only for a view that encodes() serves. bypassCache as above.
    static bool encode(Level level, const EncodeTable& table, const uint8_t* in, size_t units, uint8_t* out,
                       bool bypassCache = false);
    static bool encode(const EncodeTable& table, const uint8_t* in, size_t units, uint8_t* out,
                       bool bypassCache = false) {
        return encode(best(), table, in, units, out, bypassCache);
    }

    // Writes the byte of each character of the len UTF-8 bytes at in to out (room for len bytes)
    // and sets written to their count, without a UTF-16 text between. False when the text holds
    // anything but ASCII and well-formed two- and three-byte sequences of characters the view
    // encodes (four-byte sequences, ill-formed bytes, encoded surrogates, a character without a
    // code): what was written is then to be redone by a path that reports such characters. Only
    // for a view that encodes() serves. The AVX2 level runs the SSE2 form here, and so does the
    // AVX-512 level without VBMI2.
    static bool fromUtf8(Level level, const EncodeTable& table, const uint8_t* in, size_t len, uint8_t* out,
                         size_t& written);
    static bool fromUtf8(const EncodeTable& table, const uint8_t* in, size_t len, uint8_t* out, size_t& written) {
        return fromUtf8(best(), table, in, len, out, written);
    }
};

}  // namespace quidlex
