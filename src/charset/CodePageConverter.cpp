#include "charset/CodePageConverter.h"

#include <bit>
#include <cstring>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/Gb18030Converter.h"
#include "charset/IsciiConverter.h"
#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"
#include "encoding/ChunkWriter.h"
#include "log/LogBase.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"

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
    // The whole worst case at once when it can be had; each chunk makes its own room anyway.
    (void)out.room(static_cast<uint64_t>(n) * perItem);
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
// byte (the view holds no longer keys).
bool decodeDbcsView(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, DataBuffer& out, LossTally& lost) {
    const uint16_t* const* rows = table.rows();
    const uint16_t* singles = table.singles();
    const uint8_t* lead = table.leadFlags();
    bool room = convertInChunks(out, n, 2, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
        while (i < chunkEnd) {
            uint8_t b = p[i];
            if (lead[b] && i + 1 < n) {
                uint16_t u = rows[b][p[i + 1]];
                if (u != 0) {
                    putUnit(o, u);
                    i += 2;
                    continue;
                }
            }
            uint16_t u = singles[b];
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
    bool room = convertInChunks(out, units, 2, 0, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
        if (table.isLatin1Identity() || table.singleBytesOnly()) {
            // One byte per unit: write them all, and redo the chunk only when a unit other
            // than 0000 had no entry.
            size_t len = chunkEnd - i;
            const uint8_t* in = p + 2 * static_cast<size_t>(i);
            uint32_t bad = 0;
            if (table.isLatin1Identity()) {
                for (size_t k = 0; k < len; ++k) {
                    uint16_t u = loadLe16(in + 2 * k);
                    o[k] = static_cast<uint8_t>(u);
                    bad |= u;
                }
                bad >>= 8;
            } else {
                // An entry of 0 for a unit other than 0000 is a miss: (c - 1) & ~(u - 1)
                // has its top bit set exactly then.
                size_t k = 0;
                for (; k + 4 <= len; k += 4) {
                    uint32_t u0 = loadLe16(in + 2 * k), u1 = loadLe16(in + 2 * k + 2);
                    uint32_t u2 = loadLe16(in + 2 * k + 4), u3 = loadLe16(in + 2 * k + 6);
                    uint32_t c0 = pages[u0 >> 8][u0 & 0xFF], c1 = pages[u1 >> 8][u1 & 0xFF];
                    uint32_t c2 = pages[u2 >> 8][u2 & 0xFF], c3 = pages[u3 >> 8][u3 & 0xFF];
                    o[k] = static_cast<uint8_t>(c0);
                    o[k + 1] = static_cast<uint8_t>(c1);
                    o[k + 2] = static_cast<uint8_t>(c2);
                    o[k + 3] = static_cast<uint8_t>(c3);
                    bad |= ((c0 - 1) & ~(u0 - 1)) | ((c1 - 1) & ~(u1 - 1)) | ((c2 - 1) & ~(u2 - 1)) |
                           ((c3 - 1) & ~(u3 - 1));
                }
                for (; k < len; ++k) {
                    uint32_t u = loadLe16(in + 2 * k);
                    uint32_t c = pages[u >> 8][u & 0xFF];
                    o[k] = static_cast<uint8_t>(c);
                    bad |= (c - 1) & ~(u - 1);
                }
                bad &= 0x80000000u;
            }
            if (bad == 0) {
                i = chunkEnd;
                return o + len;
            }
        }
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
    bool room = convertInChunks(out, length, 2, 0, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* o) {
        uint32_t len = chunkEnd - i;
        const uint8_t* in = bytes + i;
        if (table.isIdentity()) {
            for (size_t k = 0; k < len; ++k) storeLe16(o + 2 * k, in[k]);
            o += 2 * static_cast<size_t>(len);
        } else {
            // Write every unit, then redo the chunk dropping unmapped bytes only when there
            // was one (bit 16 of its tagged entry).
            const uint32_t* tagged = table.tagged();
            uint32_t bad = 0;
            size_t k = 0;
            for (; k + 4 <= len; k += 4) {
                uint32_t e0 = tagged[in[k]], e1 = tagged[in[k + 1]], e2 = tagged[in[k + 2]], e3 = tagged[in[k + 3]];
                storeLe16(o + 2 * k, static_cast<uint16_t>(e0));
                storeLe16(o + 2 * k + 2, static_cast<uint16_t>(e1));
                storeLe16(o + 2 * k + 4, static_cast<uint16_t>(e2));
                storeLe16(o + 2 * k + 6, static_cast<uint16_t>(e3));
                bad |= e0 | e1 | e2 | e3;
            }
            for (; k < len; ++k) {
                uint32_t e = tagged[in[k]];
                storeLe16(o + 2 * k, static_cast<uint16_t>(e));
                bad |= e;
            }
            if ((bad >> 16) == 0) {
                o += 2 * static_cast<size_t>(len);
            } else {
                for (k = 0; k < len; ++k) {
                    uint8_t b = in[k];
                    uint16_t u = units[b];
                    if (u != 0 || b == 0) putUnit(o, u);
                    else lost.note(static_cast<uint64_t>(i) + k);
                }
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
    if (table->hasView()) return decodeDbcsView(*table, bytes, length, out, lost);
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
