#include "charset/CodePageConverter.h"

#include <bit>
#include <cstring>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EncodeTable.h"
#include "charset/EucJpBlockDecoder.h"
#include "charset/Gb18030Converter.h"
#include "charset/IsciiConverter.h"
#include "charset/HashConvert.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeLookup.h"
#include "encoding/ChunkWriter.h"
#include "log/LogBase.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"

namespace quidlex {

namespace {

// Input is converted in chunks so that the room reserved for the output stays bounded when
// the whole worst case cannot be had at once.
constexpr uint32_t kChunk = 1u << 16;

// Converts n input items chunk by chunk. Before each chunk, room for perItem output bytes per
// item plus slack is made; convert(i, chunkEnd, o) writes the chunk at o, advances i (a
// two-byte code may take it one past chunkEnd) and returns the end of what it wrote. When
// memory runs out the output is put back to its former length and the result is false.
template <typename Convert>
bool convertInChunks(DataBuffer& out, uint32_t n, uint32_t perItem, uint32_t slack, Convert convert) {
    const uint32_t startSize = out.getSize();
    // The whole worst case at once when it can be had (with the slack, so that the last chunk
    // does not grow it again); each chunk makes its own room anyway.
    (void)out.room(static_cast<uint64_t>(n) * perItem + slack);
    uint32_t i = 0;
    while (i < n) {
        uint32_t chunkEnd = (n - i > kChunk) ? i + kChunk : n;
        uint8_t* const start = out.room(static_cast<uint64_t>(chunkEnd - i) * perItem + slack);
        if (start == nullptr) {
            out.shorten(out.getSize() - startSize);
            return false;
        }
        out.commitTo(convert(i, chunkEnd, start));
    }
    return true;
}

// The per-character paths (the hash lookups) stage their output: few appends, and on a failed
// one the output is put back to its length before the conversion.
using Staged = ChunkWriter<DataBuffer>;

inline void putBytes(Staged& w, const uint8_t* bytes, uint32_t n) {
    std::memcpy(w.room(n), bytes, n);
    w.advance(n);
}

inline void putUnit(uint8_t*& o, uint16_t u) {
    storeLe16(o, u);
    o += 2;
}

uint16_t foldArabicDigit(uint16_t u) {
    if (u >= 0x0660 && u <= 0x0669) return static_cast<uint16_t>(u - 0x0630);
    if (u >= 0x06F0 && u <= 0x06F9) return static_cast<uint16_t>(u - 0x06C0);
    return u;
}

// Double-byte decoding through the view: at each position the 2-byte key, then the single
// byte (the view holds no longer keys). EUC-JP takes its own block decoder.
bool decodeDbcsView(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, DataBuffer& out, LossTally& lost,
                    bool eucJp) {
    // The double-byte pages with flat tables take the block loops; the loop below serves the rest.
    if (table.flatUnits() != nullptr) {
        return convertInChunks(out, n, 2, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
            if (eucJp) return EucJpBlockDecoder::toUtf16(table, p, n, i, chunkEnd, o, lost);
            return DoubleByteKernels::decode(table, p, n, i, chunkEnd, o, lost);
        });
    }
    const uint16_t* const* rows = table.rows();
    const uint16_t* singles = table.singles();
#if QX_USE_SSE2
    const bool asciiRuns = table.isAsciiIdentity();
#endif
    bool room = convertInChunks(out, n, 2, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
        while (i < chunkEnd) {
            const uint8_t b = p[i];
#if QX_USE_SSE2
            if (b < 0x80 && asciiRuns && chunkEnd - i >= 16) {
                // A run of ASCII bytes (spaces, digits, markup between the words) widened 16
                // at a time, up to the first byte from 0x80 up.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(v, zero));
                const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
                const uint32_t step = static_cast<uint32_t>(std::countr_zero(high | 0x10000u));
                i += step;
                o += 2 * step;
                continue;
            }
#endif
            // The row of a byte that begins no 2-byte key is all 0, so the pair's unit decides
            // without a test of the lead; a pair is the likely case here, and predicting it
            // lets the next step start before this lookup completes.
            if (i + 1 < n) {
                const uint16_t pair = rows[b][p[i + 1]];
                if (pair != 0) {
                    putUnit(o, pair);
                    i += 2;
                    continue;
                }
            }
            const uint16_t u = singles[b];
            if (u != 0 || b == 0) putUnit(o, u);
            else lost.note(i);
            ++i;
        }
        return o;
    });
    return room;
}

// Double-byte decoding through the hash: 2, 3, then 4 bytes, then the single byte.
bool decodeDbcsHash(const HashConvert& hash, const uint8_t* p, uint32_t n, DataBuffer& out, LossTally& lost) {
    Staged w(out);
    bool ascii = hash.asciiFlag() != 0;
    uint32_t i = 0;
    while (i < n) {
        uint32_t r = n - i;
        uint32_t vlen = 0;
        const uint8_t* v = nullptr;
        uint32_t used = 0;
        for (uint32_t k = 2; k <= 4 && k <= r && v == nullptr; ++k) {
            v = hash.lookup(p + i, k, vlen);
            if (v != nullptr) used = k;
        }
        if (v != nullptr) {
            putBytes(w, v, vlen);
            i += used;
            continue;
        }
        uint8_t b = p[i];
        if (b == 0 || (ascii && b < 0x80)) {
            uint8_t unit[2] = {b, 0};
            putBytes(w, unit, 2);
        } else {
            v = hash.lookup(p + i, 1, vlen);
            if (v != nullptr) {
                putBytes(w, v, vlen);
            } else {
                lost.note(i);
            }
        }
        ++i;
    }
    return w.finish();
}

bool encodeView(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out, LossTally& lost) {
    const uint16_t* const* pages = table.pages();
    // A view of single bytes writes at most a byte a unit (the two-byte store of the block loop
    // below may reach one past): no room for two, which took a 16 MiB text's output past the
    // size the heap keeps for reuse, so that each such conversion mapped its pages anew.
    const bool singleBytes = SingleByteKernels::encodes(table);
    bool room = convertInChunks(out, units, singleBytes ? 1 : 2, singleBytes ? 1 : 0,
                                [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
        if (singleBytes) {
            // One byte per unit: write them all, and redo the chunk only when a unit other
            // than 0000 had no entry.
            const uint32_t len = chunkEnd - i;
            if (SingleByteKernels::encode(table, p + 2 * static_cast<size_t>(i), len, o,
                                          SingleByteKernels::bypassesCache(units))) {
                i = chunkEnd;
                return o + len;
            }
        }
        // The double-byte pages with flat tables take the block loops.
        if (table.flatCodes() != nullptr) return DoubleByteKernels::encode(table, p, i, chunkEnd, o, lost);
#if QX_USE_SSE2
        if (table.isAsciiIdentity()) {
            // Blocks of 8 units below U+0080 are narrowed without lookups; the units of the
            // other blocks go one by one, the length of each code chosen without a branch.
            const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
            const __m128i zero = _mm_setzero_si128();
            while (chunkEnd - i >= 8) {
                const uint8_t* in = p + 2 * static_cast<size_t>(i);
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) == 0xFFFF) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
                    o += 8;
                    i += 8;
                    continue;
                }
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint32_t u = loadLe16(in + 2 * k);
                    const uint32_t c = pages[u >> 8][u & 0xFF];
                    if (c == 0 && u != 0) [[unlikely]] {
                        lost.note(2 * (static_cast<uint64_t>(i) + k));
                        continue;
                    }
                    // Two bytes, high first, for codes from 0x100 up; one byte otherwise.
                    const uint32_t two = static_cast<uint32_t>(c > 0xFF);
                    const uint32_t swapped = (c >> 8) | ((c & 0xFF) << 8);
                    storeLe16(o, static_cast<uint16_t>(c ^ ((c ^ swapped) & (0u - two))));
                    o += 1 + two;
                }
                i += 8;
            }
        }
#endif
        for (; i < chunkEnd; ++i) {
            uint16_t u = loadLe16(p + 2 * i);
            uint16_t c = pages[u >> 8][u & 0xFF];
            if (c != 0) {
                if (c < 0x100) {
                    *o++ = static_cast<uint8_t>(c);
                } else {
                    o[0] = static_cast<uint8_t>(c >> 8);
                    o[1] = static_cast<uint8_t>(c);
                    o += 2;
                }
            } else if (u == 0) {
                *o++ = 0;
            } else {
                lost.note(2 * static_cast<uint64_t>(i));
            }
        }
        return o;
    });
    return room;
}

bool encodeHash(const HashConvert& hash, bool fold, const uint8_t* p, uint32_t units, DataBuffer& out,
                LossTally& lost) {
    Staged w(out);
    bool ascii = hash.asciiFlag() != 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u = loadLe16(p + 2 * i);
        if (fold) u = foldArabicDigit(u);
        if (ascii && u >= 1 && u < 0x80) {
            uint8_t b = static_cast<uint8_t>(u);
            putBytes(w, &b, 1);
            continue;
        }
        uint8_t key[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        uint32_t vlen = 0;
        const uint8_t* v = hash.lookup(key, 2, vlen);
        if (v != nullptr) {
            putBytes(w, v, vlen);
        } else if (u == 0) {
            uint8_t zero = 0;
            putBytes(w, &zero, 1);
        } else {
            lost.note(2 * static_cast<uint64_t>(i));
        }
    }
    return w.finish();
}

}  // namespace

bool CodePageConverter::convertToUnicodeByLookup(const UnicodeLookup& table, const uint8_t* bytes, uint32_t length,
                                                 DataBuffer& out, LogBase& log) {
    LossTally lost;
    return convertToUnicodeByLookup(table, bytes, length, out, log, lost) && lost.count == 0;
}

bool CodePageConverter::convertToUnicodeByLookup(const UnicodeLookup& table, const uint8_t* bytes, uint32_t length,
                                                 DataBuffer& out, LogBase& log, LossTally& lost) {
    if (bytes == nullptr || length == 0) return true;
    LogContextExitor ctx(log, "convertToUnicodeByLookup", log.verboseLogging());
    const uint16_t* units = table.units();
    const bool bypassCache = SingleByteKernels::bypassesCache(2 * static_cast<uint64_t>(length));
    bool room = convertInChunks(out, length, 2, 0, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
        uint32_t len = chunkEnd - i;
        const uint8_t* in = bytes + i;
        // Write every unit, then redo the chunk dropping unmapped bytes only when there was one.
        if (SingleByteKernels::decode(table, in, len, o, bypassCache)) {
            o += 2 * static_cast<size_t>(len);
        } else {
            for (size_t k = 0; k < len; ++k) {
                uint8_t b = in[k];
                uint16_t u = units[b];
                if (u != 0 || b == 0) putUnit(o, u);
                else lost.note(static_cast<uint64_t>(i) + k);
            }
        }
        i = chunkEnd;
        return o;
    });
    return room;
}

bool CodePageConverter::toUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out,
                                  LogBase& log) {
    LossTally lost;
    return toUnicode(codePage, bytes, length, out, log, lost) && lost.count == 0;
}

bool CodePageConverter::toUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out, LogBase& log,
                                  LossTally& lost) {
    if (bytes == nullptr || length == 0) return true;
    bool verbose = log.verboseLogging();
    LogContextExitor ctx(log, "convertToUnicodeHC", verbose);
    if (verbose) {
        log.logDataLong("fromCodePage", codePage);
        log.logDataLong("inDataLen", static_cast<long>(length));
    }
    const CodePageInfo* info = CodePageTables::info(codePage);
    if (info != nullptr && info->kind == CodePageKind::Iscii) return IsciiConverter::decode(codePage, bytes, length, out, log, lost);
    return tableToUnicode(codePage, bytes, length, out, log, lost);
}

bool CodePageConverter::tableToUnicode(int codePage, const uint8_t* bytes, uint32_t length, DataBuffer& out,
                                       LogBase& log, LossTally& lost) {
    if (bytes == nullptr || length == 0) return true;
    const UnicodeLookup* singleByte = nullptr;
    const DbcsDecodeTable* table = nullptr;
    if (!CodePageTables::acquireDecode(codePage, log, singleByte, table)) return false;
    if (singleByte != nullptr) return convertToUnicodeByLookup(*singleByte, bytes, length, out, log, lost);
    if (table == nullptr) return false;
    if (CodePageTables::info(codePage)->kind == CodePageKind::Gb18030)
        return Gb18030Converter::decode(*table, bytes, length, out, lost);
    if (table->hasView()) return decodeDbcsView(*table, bytes, length, out, lost, codePage == 51932);
    return decodeDbcsHash(table->hash(), bytes, length, out, lost);
}

bool CodePageConverter::fromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out,
                                    LogBase& log) {
    LossTally lost;
    return fromUnicode(codePage, utf16le, length, out, log, lost) && lost.count == 0;
}

bool CodePageConverter::fromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out,
                                    LogBase& log, LossTally& lost) {
    if (utf16le == nullptr || length == 0) return true;
    bool verbose = log.verboseLogging();
    LogContextExitor ctx(log, "convertFromUnicodeHC", verbose);
    if (verbose) {
        log.logDataLong("toCodePage", codePage);
        log.logDataLong("inDataLen", static_cast<long>(length));
    }
    const CodePageInfo* info = CodePageTables::info(codePage);
    if (info != nullptr && info->kind == CodePageKind::Iscii) return IsciiConverter::encode(codePage, utf16le, length, out, log, lost);
    return tableFromUnicode(codePage, utf16le, length, out, log, lost);
}

bool CodePageConverter::tableFromUnicode(int codePage, const uint8_t* utf16le, uint32_t length, DataBuffer& out,
                                         LogBase& log, LossTally& lost) {
    if (utf16le == nullptr || length == 0) return true;
    const EncodeTable* table = CodePageTables::acquireEncode(codePage, log);
    if (table == nullptr) return false;
    uint32_t units = length / 2;
    if (CodePageTables::info(codePage)->kind == CodePageKind::Gb18030)
        return Gb18030Converter::encode(*table, utf16le, units, out, lost);
    if (table->hasView()) return encodeView(*table, utf16le, units, out, lost);
    return encodeHash(table->hash(), CodePageTables::foldsDigits(codePage), utf16le, units, out, lost);
}

}  // namespace quidlex
