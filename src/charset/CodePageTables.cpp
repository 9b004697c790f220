#include "charset/CodePageTables.h"

#include <atomic>
#include <cstring>
#include <new>

#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "charset/QuidlexBzip2.h"
#include "charset/CodePageRegistryData.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/ByteOrder.h"

namespace quidlex {

namespace {

constexpr const CodePageInfo* kCodePages = kCodePageRegistry;
constexpr uint32_t kCodePageCount = kCodePageRegistryCount;

bool decodesDoubleByte(const CodePageInfo& info) { return info.kind != CodePageKind::Single; }

int supported[kCodePageCount] = {};

// Cache slots, one per code page and direction; zero-initialised before any code runs.
std::atomic<UnicodeLookup*> g_singleByteDecode[kCodePageCount];
std::atomic<DbcsDecodeTable*> g_doubleByteDecode[kCodePageCount];
std::atomic<EncodeTable*> g_encode[kCodePageCount];

int indexOf(int codePage) {
    uint32_t lo = 0, hi = kCodePageCount;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (kCodePages[mid].codePage < codePage) lo = mid + 1;
        else hi = mid;
    }
    return (lo < kCodePageCount && kCodePages[lo].codePage == codePage) ? static_cast<int>(lo) : -1;
}

// Whether the table of the other direction than the one being built is still to be built.
bool otherDirectionEmpty(int codePage, bool encode) {
    int idx = indexOf(codePage);
    if (idx < 0) return false;
    if (!encode) return g_encode[idx].load(std::memory_order_acquire) == nullptr;
    return decodesDoubleByte(kCodePages[idx]) ? g_doubleByteDecode[idx].load(std::memory_order_acquire) == nullptr
                                      : g_singleByteDecode[idx].load(std::memory_order_acquire) == nullptr;
}

// Publishes built into slot unless another thread got there first; returns the survivor.
template <typename T>
T* publish(std::atomic<T*>& slot, T* built) {
    T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return built;
    }
    delete built;
    return expected;
}

// Base64 with the standard alphabet, read the way the library's base64 decoder reads text: a
// NUL byte or "=" ends it, every byte outside the alphabet (line breaks, spaces, anything
// else) is skipped, and a lone final character gives nothing. Returns a block from allocBytes
// and its length; status Corrupt when nothing decodes.
int8_t base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

CodePageTables::UnpackStatus decodeBase64(const char* text, uint32_t len, uint8_t*& out, uint32_t& outLen) {
    out = nullptr;
    outLen = 0;
    uint32_t end = 0;
    uint64_t digits = 0;
    for (; end < len && text[end] != 0 && text[end] != '='; ++end) {
        if (base64Value(static_cast<uint8_t>(text[end])) >= 0) ++digits;
    }
    const uint32_t size = static_cast<uint32_t>(digits * 6 / 8);
    if (size == 0) return CodePageTables::UnpackStatus::Corrupt;
    uint8_t* block = allocBytes(size);
    if (block == nullptr) return CodePageTables::UnpackStatus::OutOfMemory;
    uint32_t bits = 0, nbits = 0, o = 0;
    for (uint32_t i = 0; i < end; ++i) {
        int8_t v = base64Value(static_cast<uint8_t>(text[i]));
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            block[o++] = static_cast<uint8_t>(bits >> nbits);
        }
    }
    out = block;
    outLen = o;
    return CodePageTables::UnpackStatus::Loaded;
}

// Largest unpacked table accepted from a header; the largest real table is well under
// 1 MiB, so a bigger length can only come from a damaged text.
constexpr uint32_t kMaxTableData = 8u << 20;


// Delta format: (byte delta, unit delta) triples ended by a byte delta 0, then
// (code delta, unit delta) pairs ended by a code delta 0; running values start at 0 and wrap.
bool loadDelta(const uint8_t* p, uint32_t n, HashConvert& t, bool encode) {
    uint32_t i = 0;
    uint8_t runByte = 0;
    uint16_t runUnit = 0;
    while (i < n) {
        uint8_t byteDelta = p[i];
        if (byteDelta == 0) {
            ++i;
            break;
        }
        if (n - i < 3) return true;
        runByte = static_cast<uint8_t>(runByte + byteDelta);
        runUnit = static_cast<uint16_t>(runUnit + loadLe16(p + i + 1));
        i += 3;
        uint8_t unit[2] = {static_cast<uint8_t>(runUnit), static_cast<uint8_t>(runUnit >> 8)};
        bool ok = encode ? t.insert(unit, 2, &runByte, 1) : t.insert(&runByte, 1, unit, 2);
        if (!ok) return false;
    }
    uint16_t runCode = 0;
    runUnit = 0;
    while (n - i >= 2) {
        uint16_t codeDelta = loadLe16(p + i);
        if (codeDelta == 0) break;
        if (n - i < 4) return true;
        runCode = static_cast<uint16_t>(runCode + codeDelta);
        runUnit = static_cast<uint16_t>(runUnit + loadLe16(p + i + 2));
        i += 4;
        uint8_t code[2] = {static_cast<uint8_t>(runCode >> 8), static_cast<uint8_t>(runCode)};
        uint8_t unit[2] = {static_cast<uint8_t>(runUnit), static_cast<uint8_t>(runUnit >> 8)};
        bool ok = encode ? t.insert(unit, 2, code, 2) : t.insert(code, 2, unit, 2);
        if (!ok) return false;
    }
    return true;
}

// Patch format (encode direction): units to remove ended by 0000; (byte, unit) triples ended
// by a byte 00; (code high byte first, unit) quadruples ended by a code 0000. Each addition
// first removes what the unit had.
bool applyPatch(const uint8_t* p, uint32_t n, HashConvert& t) {
    uint32_t i = 0;
    while (n - i >= 2) {
        const uint8_t* unit = p + i;
        i += 2;
        if (unit[0] == 0 && unit[1] == 0) break;
        t.remove(unit, 2);
    }
    while (i < n) {
        uint8_t byte = p[i];
        if (byte == 0) {
            ++i;
            break;
        }
        if (n - i < 3) return true;
        const uint8_t* unit = p + i + 1;
        i += 3;
        t.remove(unit, 2);
        if (!t.insert(unit, 2, &byte, 1)) return false;
    }
    while (n - i >= 2) {
        const uint8_t* code = p + i;
        if (code[0] == 0 && code[1] == 0) break;
        if (n - i < 4) return true;
        const uint8_t* unit = p + i + 2;
        i += 4;
        t.remove(unit, 2);
        if (!t.insert(unit, 2, code, 2)) return false;
    }
    return true;
}

using UnpackStatus = CodePageTables::UnpackStatus;

// Decodes and decompresses a table text into its table data (a block from allocBytes, null
// for empty data).
UnpackStatus unpackText(const char* text, uint32_t textLen, uint8_t*& dataOut, uint32_t& dataLenOut) {
    dataOut = nullptr;
    dataLenOut = 0;
    if (text == nullptr || textLen < 2) return UnpackStatus::Corrupt;
    uint8_t* decoded = nullptr;
    uint32_t decodedLen = 0;
    UnpackStatus st = decodeBase64(text + 1, textLen - 1, decoded, decodedLen);
    if (st != UnpackStatus::Loaded) return st;

    uint8_t* data = nullptr;
    uint32_t dataLen = 0;
    if (text[0] == 'x') {
        data = decoded;
        dataLen = decodedLen;
        decoded = nullptr;
    } else if (decodedLen >= 8) {
        uint32_t magic = loadLe32(decoded);
        uint32_t length = loadLe32(decoded + 4);
        if (magic != 0xB394A7E1u || length > kMaxTableData) {
            freeBytes(decoded);
            return UnpackStatus::Corrupt;
        }
        if (length != 0) {
            uint32_t room = length + 20;
            data = allocBytes(room);
            if (data == nullptr) {
                freeBytes(decoded);
                return UnpackStatus::OutOfMemory;
            }
            QuidlexBzip2 bz;
            dataLen = room;
            if (decodedLen == 8 || !bz.decompress(decoded + 8, decodedLen - 8, data, &dataLen)) {
                freeBytes(data);
                freeBytes(decoded);
                return UnpackStatus::Corrupt;
            }
        }
    }
    freeBytes(decoded);
    dataOut = data;
    dataLenOut = dataLen;
    return UnpackStatus::Loaded;
}

// Loads table data into target in the requested direction and sets its ASCII flag.
UnpackStatus loadTableData(const uint8_t* data, uint32_t dataLen, HashConvert& target, bool encode) {
    bool ok = true;
    if (dataLen >= 1) target.setAsciiFlag(data[0] == 'a' ? 1 : 0);
    if (dataLen >= 2) {
        if (data[1] == 'd') {
            if (encode) ok = applyPatch(data + 2, dataLen - 2, target);
        } else {
            ok = loadDelta(data + 2, dataLen - 2, target, encode);
        }
    }
    return ok ? UnpackStatus::Loaded : UnpackStatus::OutOfMemory;
}

// The table data this thread unpacked last, kept for the other direction of the same code
// page (one text builds both), so that a code page used both ways is decompressed once. It is
// kept only while that other table is still to be built, handed over when it is, and replaced
// by the next text this thread unpacks. Per thread: nothing here is shared, and the tables are
// published exactly as without it.
struct UnpackedData {
    int codePage = 0;
    uint8_t* data = nullptr;
    uint32_t len = 0;
    UnpackedData() = default;
    UnpackedData(const UnpackedData&) = delete;
    UnpackedData& operator=(const UnpackedData&) = delete;
    ~UnpackedData() { freeBytes(data); }
};
thread_local UnpackedData t_lastUnpacked;

// The stored text of a code page (or its patch text), unpacked into target.
UnpackStatus unpackStored(int codePage, bool patch, HashConvert& target, bool encode) {
    UnpackedData& last = t_lastUnpacked;
    if (!patch && last.data != nullptr && last.codePage == codePage) {
        uint8_t* data = last.data;
        uint32_t dataLen = last.len;
        last.data = nullptr;
        last.len = 0;
        UnpackStatus st = loadTableData(data, dataLen, target, encode);
        freeBytes(data);
        return st;
    }
    uint32_t len = 0;
    char* text = CodePageTables::storedText(codePage, patch, len);
    if (text == nullptr && len != 0) return UnpackStatus::OutOfMemory;
    uint8_t* data = nullptr;
    uint32_t dataLen = 0;
    UnpackStatus st = unpackText(text, len, data, dataLen);
    freeBytes(text);
    if (st != UnpackStatus::Loaded) return st;
    st = loadTableData(data, dataLen, target, encode);
    if (!patch && st == UnpackStatus::Loaded && data != nullptr && otherDirectionEmpty(codePage, encode)) {
        freeBytes(last.data);
        last.codePage = codePage;
        last.data = data;
        last.len = dataLen;
    } else {
        freeBytes(data);
    }
    return st;
}

// A table whose view answers every lookup no longer needs its hash (most of its memory); a
// table whose view could not be allocated keeps the hash, and the converters look codes up in
// it instead.
template <typename T>
void releaseHashBehindView(T& table) {
    if (table.hasView()) table.hash().clear();
}

// The decode table of a patched code page: the inverse of its encode table's hash, so that it
// decodes exactly the pairs that it encodes (with the codes that only decode included).
DbcsDecodeTable* buildInverseDecode(const CodePageInfo& info, const HashConvert& encodeHash) {
    DbcsDecodeTable* table = new (std::nothrow) DbcsDecodeTable();
    if (table == nullptr) return nullptr;
    bool ok = table->hash().setBucketCount(info.decodeBuckets) && encodeHash.insertInverse(table->hash());
    if (!ok) {
        delete table;
        return nullptr;
    }
    table->hash().setAsciiFlag(encodeHash.asciiFlag());
    table->hash().shrinkToFit();
    table->buildView();
    if (info.kind == CodePageKind::Double) table->buildFlat();
    return table;
}

}  // namespace

CodePageTables::UnpackStatus CodePageTables::unpackTableStatus(const char* text, uint32_t textLen,
                                                               HashConvert& target, bool encode) {
    uint8_t* data = nullptr;
    uint32_t dataLen = 0;
    UnpackStatus st = unpackText(text, textLen, data, dataLen);
    if (st == UnpackStatus::Loaded) st = loadTableData(data, dataLen, target, encode);
    freeBytes(data);
    return st;
}

bool CodePageTables::unpackTable(const char* text, uint32_t textLen, HashConvert& target, bool encode, LogBase&) {
    return unpackTableStatus(text, textLen, target, encode) == UnpackStatus::Loaded;
}

char* CodePageTables::storedText(int codePage, bool patch, uint32_t& length) {
    length = 0;
    uint32_t count = 0;
    const StoredTableText* texts = storedTableTexts(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (texts[i].codePage != codePage || texts[i].patch != patch) continue;
        uint64_t total = 0;
        for (const char* const* p = texts[i].pieces; *p != nullptr; ++p) total += std::strlen(*p);
        if (total == 0 || total > UINT32_MAX - 1) return nullptr;
        length = static_cast<uint32_t>(total);
        char* block = reinterpret_cast<char*>(allocBytes(length + 1));
        if (block == nullptr) return nullptr;
        uint32_t o = 0;
        for (const char* const* p = texts[i].pieces; *p != nullptr; ++p) {
            size_t n = std::strlen(*p);
            std::memcpy(block + o, *p, n);
            o += static_cast<uint32_t>(n);
        }
        block[o] = 0;
        return block;
    }
    return nullptr;
}

UnicodeLookup* CodePageTables::buildSingleByteDecode(int codePage) {
    int idx = indexOf(codePage);
    if (idx < 0) return nullptr;
    HashConvert temp;
    if (!temp.setBucketCount(kCodePages[idx].decodeBuckets)) return nullptr;
    if (unpackStored(codePage, false, temp, false) == UnpackStatus::OutOfMemory) return nullptr;
    UnicodeLookup* table = new (std::nothrow) UnicodeLookup();
    if (table == nullptr) return nullptr;
    table->fillFromDecodeHash(temp);
    return table;
}

EncodeTable* CodePageTables::buildEncode(int codePage) {
    int idx = indexOf(codePage);
    if (idx < 0) return nullptr;
    EncodeTable* table = new (std::nothrow) EncodeTable();
    if (table == nullptr) return nullptr;
    const CodePageInfo& info = kCodePages[idx];
    bool ok = table->hash().setBucketCount(info.encodeBuckets);
    if (ok && info.patchOf != 0) {
        // The base table with this code page's differences patched in (10001 Mac Japanese:
        // the Shift-JIS table).
        ok = unpackStored(info.patchOf, false, table->hash(), true) != UnpackStatus::OutOfMemory &&
             unpackStored(codePage, true, table->hash(), true) != UnpackStatus::OutOfMemory;
    } else if (ok) {
        ok = unpackStored(codePage, false, table->hash(), true) != UnpackStatus::OutOfMemory;
    }
    if (!ok) {
        delete table;
        return nullptr;
    }
    table->hash().shrinkToFit();
    table->buildView(info.foldDigits);
    if (info.kind == CodePageKind::Double) table->buildFlat();
    return table;
}

DbcsDecodeTable* CodePageTables::buildDoubleByteDecode(int codePage, LogBase&) {
    int idx = indexOf(codePage);
    if (idx < 0 || !decodesDoubleByte(kCodePages[idx])) return nullptr;
    const CodePageInfo& info = kCodePages[idx];
    if (info.patchOf != 0) {
        // From an encode table of its own: the published one keeps no hash once its view exists.
        EncodeTable* enc = buildEncode(codePage);
        DbcsDecodeTable* table = enc == nullptr ? nullptr : buildInverseDecode(info, enc->hash());
        delete enc;
        return table;
    }
    DbcsDecodeTable* table = new (std::nothrow) DbcsDecodeTable();
    if (table == nullptr) return nullptr;
    if (!table->hash().setBucketCount(info.decodeBuckets) ||
        unpackStored(codePage, false, table->hash(), false) == UnpackStatus::OutOfMemory) {
        delete table;
        return nullptr;
    }
    table->hash().shrinkToFit();
    table->buildView();
    if (info.kind == CodePageKind::Double) table->buildFlat();
    return table;
}

void CodePageTables::loadDecodeTable(int codePage, LogBase& log) {
    const UnicodeLookup* singleByte = nullptr;
    const DbcsDecodeTable* doubleByte = nullptr;
    acquireDecode(codePage, log, singleByte, doubleByte);
}

void CodePageTables::loadEncodeTable(int codePage, LogBase& log) { acquireEncode(codePage, log); }

bool CodePageTables::acquireDecode(int codePage, LogBase& log, const UnicodeLookup*& singleByte,
                                   const DbcsDecodeTable*& doubleByte) {
    singleByte = nullptr;
    doubleByte = nullptr;
    int idx = indexOf(codePage);
    if (idx < 0) return false;
    if (decodesDoubleByte(kCodePages[idx])) {
        doubleByte = g_doubleByteDecode[idx].load(std::memory_order_acquire);
        if (doubleByte == nullptr && kCodePages[idx].patchOf != 0 &&
            g_encode[idx].load(std::memory_order_acquire) == nullptr) {
            // Loading the encode table builds this one from its hash on the way.
            acquireEncode(codePage, log);
            doubleByte = g_doubleByteDecode[idx].load(std::memory_order_acquire);
        }
        if (doubleByte == nullptr) {
            DbcsDecodeTable* built = buildDoubleByteDecode(codePage, log);
            if (built != nullptr) {
                releaseHashBehindView(*built);
                doubleByte = publish(g_doubleByteDecode[idx], built);
            }
        }
    } else {
        singleByte = g_singleByteDecode[idx].load(std::memory_order_acquire);
        if (singleByte == nullptr) {
            UnicodeLookup* built = buildSingleByteDecode(codePage);
            if (built != nullptr) singleByte = publish(g_singleByteDecode[idx], built);
        }
    }
    return true;
}

const EncodeTable* CodePageTables::acquireEncode(int codePage, LogBase&) {
    int idx = indexOf(codePage);
    if (idx < 0) return nullptr;
    const EncodeTable* table = g_encode[idx].load(std::memory_order_acquire);
    if (table == nullptr) {
        EncodeTable* built = buildEncode(codePage);
        if (built == nullptr) return nullptr;
        const CodePageInfo& info = kCodePages[idx];
        if (info.patchOf != 0 && g_doubleByteDecode[idx].load(std::memory_order_acquire) == nullptr) {
            // The decode table is the inverse of this hash: build it before the hash goes.
            DbcsDecodeTable* decode = buildInverseDecode(info, built->hash());
            if (decode != nullptr) {
                releaseHashBehindView(*decode);
                publish(g_doubleByteDecode[idx], decode);
            }
        }
        releaseHashBehindView(*built);
        table = publish(g_encode[idx], built);
    }
    return table;
}

const UnicodeLookup* CodePageTables::singleByteDecodeTable(int codePage) {
    int idx = indexOf(codePage);
    return idx < 0 ? nullptr : g_singleByteDecode[idx].load(std::memory_order_acquire);
}

const DbcsDecodeTable* CodePageTables::doubleByteDecodeTable(int codePage) {
    int idx = indexOf(codePage);
    return idx < 0 ? nullptr : g_doubleByteDecode[idx].load(std::memory_order_acquire);
}

const EncodeTable* CodePageTables::encodeTable(int codePage) {
    int idx = indexOf(codePage);
    return idx < 0 ? nullptr : g_encode[idx].load(std::memory_order_acquire);
}

bool CodePageTables::isSupported(int codePage) { return indexOf(codePage) >= 0; }

bool CodePageTables::isDoubleByte(int codePage) {
    int idx = indexOf(codePage);
    return idx >= 0 && decodesDoubleByte(kCodePages[idx]);
}

bool CodePageTables::foldsDigits(int codePage) {
    int idx = indexOf(codePage);
    return idx >= 0 && kCodePages[idx].foldDigits;
}

const CodePageInfo* CodePageTables::info(int codePage) {
    int idx = indexOf(codePage);
    return idx < 0 ? nullptr : &kCodePages[idx];
}

const int* CodePageTables::supportedCodePages(uint32_t& count) {
    static const int* list = [] {
        for (uint32_t i = 0; i < kCodePageCount; ++i) supported[i] = kCodePages[i].codePage;
        return supported;
    }();
    count = kCodePageCount;
    return list;
}

uint32_t CodePageTables::decodeBucketCount(int codePage) {
    int idx = indexOf(codePage);
    return idx < 0 ? 0 : kCodePages[idx].decodeBuckets;
}

uint32_t CodePageTables::encodeBucketCount(int codePage) {
    int idx = indexOf(codePage);
    return idx < 0 ? 0 : kCodePages[idx].encodeBuckets;
}

uint64_t CodePageTables::loadedMemoryBytes(int codePage) {
    uint64_t total = 0;
    if (const UnicodeLookup* sb = singleByteDecodeTable(codePage)) total += sizeof(*sb);
    if (const DbcsDecodeTable* db = doubleByteDecodeTable(codePage)) total += db->memoryBytes();
    if (const EncodeTable* enc = encodeTable(codePage)) total += enc->memoryBytes();
    return total;
}

}  // namespace quidlex
