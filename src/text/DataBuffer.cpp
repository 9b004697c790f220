/*
 * Keeps a growable run of bytes that is either owned (heap block, freed here) or borrowed (someone
 * else's memory, only read). Writers first make sure the block is owned and large enough, mostly
 * through reallocate, which copies the content to a new block and thereby ends a borrow. m_length
 * never passes m_capacity, and the bytes between them are spare room. Pointers into the block
 * become stale once a call replaces it. File loading fills a fresh block and hands it over with
 * takeData.
 */
#include "text/DataBuffer.h"

#include <cstdlib>
#include <cstring>

#include "files/FileSys.h"
#include "files/QuidlexHandle.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/StringBuffer.h"
#include "text/Utf8.h"
#include "text/XString.h"

namespace quidlex {

namespace {

constexpr uint8_t kMarker = 0xDB;

// At least half the current size: past the fixed steps below, a buffer grows geometrically,
// so that building a large output by appends costs time linear in its size.
uint64_t atLeastHalf(uint32_t size, uint64_t extra) { return extra < size / 2 ? size / 2 : extra; }

// Extra room for an append of n bytes to a buffer of size bytes: large buffers grow in large
// steps, so that building big conversions and files costs few reallocations.
uint64_t appendExtra(uint32_t size, uint32_t n) {
    // The first step that the size has reached and that exceeds n is used. At size 9,000,000 and n
    // = 100 that is 8,000,000, as half the size is less; at size 30,000,000 half the size,
    // 15,000,000, beats the step of 12,000,000.
    static constexpr uint32_t kSteps[] = {12000000, 8000000, 4000000, 3000000, 2000000,
                                          1000000,  100000,  50000};
    for (uint32_t step : kSteps) {
        if (n < step && size >= step) return atLeastHalf(size, step);
    }
    if (n < 20000) return 20000;
    // A large piece on a smaller buffer gets no reserve: size 1,000 and n = 30,000 lead to a
    // capacity of exactly 31,000.
    return n;
}

// a + b, but at most UINT32_MAX: the reserve above the needed size may be trimmed near 4 GiB.
uint32_t saturatingAdd(uint32_t a, uint64_t b) {
    // Capping is harmless only because callers have already checked that the size they need fits
    // 32 bits.
    uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

const uint8_t kZeros[4] = {0, 0, 0, 0};

}  // namespace

DataBuffer::DataBuffer()
    : m_marker(kMarker), m_borrowed(false), m_data(nullptr), m_length(0), m_capacity(0) {}

DataBuffer::~DataBuffer() {
    checkMarker();
    if (!m_borrowed) freeBytes(m_data);
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_marker = 0;
}

// The constructor sets the marker, so a mismatch means this is not a live, intact object; the
// process stops before its pointers are used.
void DataBuffer::checkMarker() const {
    if (m_marker != kMarker) std::abort();
}

// Moves the content to a new block of newCapacity bytes and appends extraCount bytes from extra.
// newCapacity must be at least m_length + extraCount, which is not checked here. On failure the
// buffer is unchanged. With tentative set, a failure is not counted by allocFailureCount, so it is
// meant for callers that have a smaller request to fall back on.
bool DataBuffer::reallocate(uint32_t newCapacity, const void* extra, uint32_t extraCount,
                            bool tentative) {
    uint8_t* block = tentative ? tryAllocBytes(newCapacity) : allocBytes(newCapacity);
    if (block == nullptr) return false;
    if (m_length != 0) std::memcpy(block, m_data, m_length);
    // The extra bytes may lie inside the old block, which is still alive here.
    if (extraCount != 0) std::memcpy(block + m_length, extra, extraCount);
    if (!m_borrowed) freeBytes(m_data);
    m_data = block;
    m_capacity = newCapacity;
    m_borrowed = false;
    m_length += extraCount;
    return true;
}

bool DataBuffer::makeWritable() {
    if (!m_borrowed) return true;
    // An empty borrow is simply dropped: reallocate(0) would report failure, because a request for
    // 0 bytes yields null.
    if (m_length == 0) {
        m_data = nullptr;
        m_capacity = 0;
        m_borrowed = false;
        return true;
    }
    return reallocate(m_length);
}

// The index must lie below the length, not the capacity; index == m_length already gives null.
uint8_t* DataBuffer::getDataAt(int64_t index) {
    if (index < 0 || m_data == nullptr || index >= static_cast<int64_t>(m_length)) return nullptr;
    return m_data + index;
}

const uint8_t* DataBuffer::getDataAt(int64_t index) const {
    return const_cast<DataBuffer*>(this)->getDataAt(index);
}

// An owned block is kept for reuse with its capacity, while a borrowed one is let go.
void DataBuffer::clear() {
    checkMarker();
    m_length = 0;
    if (m_borrowed) {
        m_data = nullptr;
        m_capacity = 0;
        m_borrowed = false;
    }
}

void DataBuffer::clearAndFree() {
    checkMarker();
    if (!m_borrowed) freeBytes(m_data);
    detach();
}

// Forgets the block without freeing it. Whoever calls this must have freed it or passed it on, as
// clearAndFree and takeDb do.
void DataBuffer::detach() {
    checkMarker();
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_borrowed = false;
}

// n is the total capacity wanted, not room beyond the current length; nothing changes the length
// here.
bool DataBuffer::ensureCapacity(uint32_t n) {
    checkMarker();
    if (n == 0) return true;
    // Room asked for is room to write in: a borrowed block becomes an owned copy first.
    if (m_borrowed) return reallocate(n > m_capacity ? n : m_capacity);
    if (m_capacity < n) return reallocate(n);
    return true;
}

// Gives a place to write at least n bytes after the content; the length grows only when commit is
// called with the number actually written. The pointer holds until the block is next replaced.
// Null means the size would pass 32 bits or memory ran out, with the content kept.
uint8_t* DataBuffer::room(uint64_t n) {
    checkMarker();
    if (n == 0) n = 1;  // a pointer into a block, even for nothing to write
    const uint64_t need = uint64_t{m_length} + n;
    if (need > UINT32_MAX) return nullptr;
    if (m_borrowed || need > m_capacity) {
        // Length 1,000 in a full block with n = 100 needs 1,100 but asks for 1,500. With n = 600
        // both are 1,600, so there is no second try and the first one counts as a real failure.
        const uint64_t grown = uint64_t{m_length} + atLeastHalf(m_length, n);
        const uint32_t want = grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
        // The generous size first; when that cannot be had, exactly what is needed. The first
        // try is tentative: when the exact size can be had, nothing was lost.
        if (!reallocate(want, nullptr, 0, want != need) &&
            (want == need || !reallocate(static_cast<uint32_t>(need))))
            return nullptr;
    }
    return m_data + m_length;
}

// Counts past the free room are cut, which keeps the length within the capacity.
void DataBuffer::commit(uint32_t n) {
    checkMarker();
    const uint32_t room = m_capacity - m_length;
    m_length += n < room ? n : room;
}

void DataBuffer::shorten(uint32_t n) {
    checkMarker();
    m_length -= (n < m_length ? n : m_length);
}

// Raising the length does not initialise anything: the added bytes are whatever the block holds
// there.
void DataBuffer::setSize(uint32_t n) {
    checkMarker();
    m_length = n < m_capacity ? n : m_capacity;
}

// Takes ownership of a block that must come from the heap that freeBytes serves. The whole size
// counts as content, and a null block leaves the buffer empty. Passing the block already held does
// not free it.
void DataBuffer::takeData(uint8_t* block, uint32_t size) {
    checkMarker();
    if (!m_borrowed && m_data != block) freeBytes(m_data);
    m_data = block;
    m_length = m_capacity = (block == nullptr ? 0 : size);
    m_borrowed = false;
}

// The memory must outlive the borrow, which lasts until the buffer is cleared, given another block
// or turned into an owned copy by a write.
void DataBuffer::borrowData(const void* memory, uint32_t size) {
    checkMarker();
    if (!m_borrowed && m_data != memory) freeBytes(m_data);
    // The block is only read while borrowed; every write goes to an owned copy.
    m_data = static_cast<uint8_t*>(const_cast<void*>(memory));
    m_length = m_capacity = (memory == nullptr ? 0 : size);
    m_borrowed = memory != nullptr;
}

void DataBuffer::takeDb(DataBuffer& other) {
    checkMarker();
    other.checkMarker();
    // Without this exit the final detach would drop the buffer's own content.
    if (&other == this) return;
    if (!m_borrowed && m_data != other.m_data) freeBytes(m_data);
    m_data = other.m_data;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    // A borrow is handed on as a borrow, so the original memory must now outlive this buffer.
    m_borrowed = other.m_borrowed;
    other.detach();
}

// Null or empty input counts as success. On failure the old content stays whole.
bool DataBuffer::append(const void* bytes, uint32_t count) {
    checkMarker();
    if (bytes == nullptr || count == 0) return true;
    uint32_t needed;
    if (!addFits32(m_length, count, needed)) return false;
    if (needed <= m_capacity && !m_borrowed) {
        uint8_t* dst = m_data + m_length;
        const uint8_t* src = static_cast<const uint8_t*>(bytes);
        if (count <= 16) {
            // Short pieces (the usual output of a converter) are cheaper copied inline.
            for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
        } else {
            std::memmove(dst, src, count);  // the source may lie inside this block
        }
        m_length = needed;
        return true;
    }
    // Two sizes are tried: 10 bytes into an empty buffer ask for 20,000 and, if that is refused,
    // for 410. Only the second refusal is counted as an allocation failure.
    if (reallocate(saturatingAdd(m_length, appendExtra(m_length, count)), bytes, count, true)) return true;
    return reallocate(saturatingAdd(m_length, uint64_t{count} + 400), bytes, count);
}

bool DataBuffer::appendSb(const StringBuffer& sb) {
    checkMarker();
    if (sb.getSize() == 0) return true;
    return append(sb.getString(), sb.getSize());
}

bool DataBuffer::appendDb(const DataBuffer& db) {
    checkMarker();
    db.checkMarker();
    if (db.m_length == 0) return true;
    return append(db.m_data, db.m_length);
}

bool DataBuffer::appendByte(uint8_t b) {
    checkMarker();
    if (m_length < m_capacity && !m_borrowed) {
        m_data[m_length++] = b;
        return true;
    }
    // At the 32-bit limit the capped capacity could not hold one more byte.
    if (m_length == UINT32_MAX) return false;
    return reallocate(saturatingAdd(m_length, atLeastHalf(m_length, 10000)), &b, 1);
}

bool DataBuffer::appendByteN(uint8_t b, uint32_t count) {
    checkMarker();
    if (count == 0) return true;
    uint32_t needed;
    if (!addFits32(m_length, count, needed)) return false;
    if (needed > m_capacity || m_borrowed) {
        // The content is moved first and the new bytes are filled in below, so m_length rises only
        // after they are written.
        if (!reallocate(saturatingAdd(needed, atLeastHalf(m_length, 10000)))) return false;
    }
    std::memset(m_data + m_length, b, count);
    m_length = needed;
    return true;
}

// Returns the number of bytes added, 3 for U+20AC for example, or 0 when the buffer could not
// grow. A 16-bit code needs at most three bytes.
uint32_t DataBuffer::appendUtf8Char(uint16_t code) {
    checkMarker();
    uint8_t bytes[3];
    const uint32_t n = utf8::encode(code, bytes);
    uint32_t needed;
    if (!addFits32(m_length, n, needed)) return 0;
    if (needed <= m_capacity && !m_borrowed) {
        std::memcpy(m_data + m_length, bytes, n);
        m_length = needed;
        return n;
    }
    return reallocate(saturatingAdd(m_length, atLeastHalf(m_length, 20000)), bytes, n) ? n : 0;
}

namespace {

// Byte size of a zero-terminated string of Unit, terminator included; false past 4 GiB.
template <typename Unit>
bool zeroTerminatedSize(const Unit* text, uint32_t& bytes) {
    // Counting in 64 bits keeps the size from wrapping before the limit check. Two UTF-16 units
    // plus the terminator give (2 + 1) * 2 = 6 bytes. On false, bytes is not set.
    uint64_t units = 0;
    while (text[units] != 0) ++units;
    uint64_t size = (units + 1) * sizeof(Unit);
    if (size > UINT32_MAX) return false;
    bytes = static_cast<uint32_t>(size);
    return true;
}

}  // namespace

// The terminator is appended as part of the content, and null text adds the terminator alone.
// Units are copied in the host's byte order.
bool DataBuffer::appendUtf16Z(const uint16_t* text) {
    checkMarker();
    if (text == nullptr) return append(kZeros, 2);
    uint32_t bytes = 0;
    return zeroTerminatedSize(text, bytes) && append(text, bytes);
}

bool DataBuffer::appendUtf32Z(const uint32_t* text) {
    checkMarker();
    if (text == nullptr) return append(kZeros, 4);
    uint32_t bytes = 0;
    return zeroTerminatedSize(text, bytes) && append(text, bytes);
}

bool DataBuffer::replaceByte(uint8_t from, uint8_t to) {
    checkMarker();
    if (m_data == nullptr || from == to) return true;
    // Searching before makeWritable spares a borrowed buffer the copy when nothing matches. The
    // position is kept as an index because the copy moves m_data.
    uint8_t* first = static_cast<uint8_t*>(std::memchr(m_data, from, m_length));
    if (first == nullptr) return true;
    uint32_t start = static_cast<uint32_t>(first - m_data);
    if (!makeWritable()) return false;
    for (uint32_t i = start; i < m_length; ++i) {
        if (m_data[i] == from) m_data[i] = to;
    }
    return true;
}

// Closes the gaps in place: units A B A C without A become B C, and the length falls from 8 to 4.
// An odd trailing byte is dropped once there is at least one full unit; unit 0 removes nothing.
bool DataBuffer::removeUtf16Unit(uint16_t unit) {
    checkMarker();
    if (unit == 0 || m_length < 2) return true;
    uint32_t units = m_length / 2;
    // Units are read and written with memcpy: a borrowed block need not be aligned.
    uint32_t first = 0;
    for (; first < units; ++first) {
        uint16_t u;
        std::memcpy(&u, m_data + 2 * first, 2);
        if (u == unit) break;
    }
    if (first == units) {
        m_length = units * 2;  // only the odd trailing byte goes
        return true;
    }
    if (!makeWritable()) return false;
    // kept never runs ahead of i, so a write cannot destroy a unit that is still to be read.
    uint32_t kept = first;
    for (uint32_t i = first + 1; i < units; ++i) {
        uint16_t u;
        std::memcpy(&u, m_data + 2 * i, 2);
        if (u != unit) {
            std::memcpy(m_data + 2 * kept, &u, 2);
            ++kept;
        }
    }
    m_length = kept * 2;
    return true;
}

// Works on whole units, and an odd trailing byte stays as it is. Zero as either unit changes
// nothing.
bool DataBuffer::replaceUtf16Unit(uint16_t from, uint16_t to) {
    checkMarker();
    if (from == 0 || to == 0 || m_length < 2 || from == to) return true;
    uint32_t units = m_length / 2;
    bool writable = !m_borrowed;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t u;
        std::memcpy(&u, m_data + 2 * i, 2);
        if (u != from) continue;
        // The copy is put off until the first match, so a borrowed buffer without one stays
        // borrowed.
        if (!writable) {
            if (!makeWritable()) return false;
            writable = true;
        }
        std::memcpy(m_data + 2 * i, &to, 2);
    }
    return true;
}

bool DataBuffer::swapByteOrder16() {
    checkMarker();
    if (m_length < 2) return true;
    if (!makeWritable()) return false;
    // Clearing the lowest bit leaves an odd last byte alone: length 5 swaps only the first 4
    // bytes.
    uint32_t end = m_length & ~1u;
    for (uint32_t i = 0; i < end; i += 2) {
        uint8_t t = m_data[i];
        m_data[i] = m_data[i + 1];
        m_data[i + 1] = t;
    }
    return true;
}

bool DataBuffer::encodeHexTo(StringBuffer& sb) const {
    checkMarker();
    if (m_data == nullptr) return true;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    static constexpr uint32_t kChunkChars = 500;
    char chunk[kChunkChars + 1];
    uint32_t used = 0;
    uint32_t appended = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        chunk[used++] = kDigits[m_data[i] >> 4];
        chunk[used++] = kDigits[m_data[i] & 0x0F];
        // A chunk holds 250 bytes as 500 digits. The even size means a pair never straddles two
        // chunks; 501 bytes go out as 500, 500 and 2 characters.
        if (used == kChunkChars || i + 1 == m_length) {
            chunk[used] = 0;
            if (!sb.append(chunk)) {
                sb.shorten(appended);  // the text goes in whole or not at all
                return false;
            }
            appended += used;
            used = 0;
        }
    }
    return true;
}

// ---- files ----

bool DataBuffer::loadFileX(XString& path, LogBase& log) {
    checkMarker();
    LogContextExitor ctx(log, "loadFileX");
    // The old content goes before the file is opened, so it is lost even when opening fails.
    clearAndFree();
    QuidlexHandle file;
    if (!file.openForRead(path, log)) {
        log.logError("Failed to open for read.");
        return false;
    }
    const int64_t size = file.getFileSize64(log);
    if (size < 0) {
        log.logError("Failed to get file size.");
        return false;
    }
    // An empty file succeeds with no block at all, so the zero tail described below does not exist
    // then.
    if (size == 0) return true;
    if ((static_cast<uint64_t>(size) >> 32) != 0) {
        log.logError("Out of memory for data buffer");
        log.logDataInt64("fileSize", static_cast<uint64_t>(size));
        return false;
    }
    constexpr uint32_t kTailZeros = 32;
    const uint32_t n = static_cast<uint32_t>(size);
    uint32_t capacity = 0;
    // A size that fits 32 bits alone but not with the tail also ends in the out-of-memory branch.
    uint8_t* block = addFits32(n, kTailZeros, capacity) ? allocBytes(capacity) : nullptr;
    if (block == nullptr) {
        log.logError("Out of memory");
        log.logDataUint("fileSize", n);
        return false;
    }
    // The data part is filled by the read; only what the read leaves is zeroed.
    uint32_t numRead = 0;
    bool eof = false;
    bool ok = file.readBytes(block, n, numRead, eof, log);
    // A 100-byte file gets a 132-byte block, with zeros in bytes 100 to 131. If only 60 bytes were
    // read, the zeros start at byte 60.
    std::memset(block + numRead, 0, capacity - numRead);
    takeData(block, capacity);
    // takeData counted the tail as content; this takes it out again but leaves it in the capacity.
    // The length is the file size even after a failed or short read.
    m_length = n;
    if (!ok) {
        XString cwd;
        FileSys::getCurrentDir(cwd);
        log.logDataX("path", path);
        log.logDataX("current_dir", cwd);
    } else if (numRead != n) {
        log.logDataLong("fileSize", static_cast<long>(n));
        log.logDataLong("numBytesRead", static_cast<long>(numRead));
        log.logError("Failed to read the entire file (2)");
        ok = false;
    }
    file.closeHandle();
    return ok;
}

bool DataBuffer::loadFile(const char* utf8Path, LogBase* log) {
    XString path;
    // Only a non-empty path that cannot be converted stops here, and it empties the buffer just as
    // loadFileX would. A null or empty path goes on to loadFileX.
    if (!path.setFromUtf8(utf8Path) && utf8Path && *utf8Path) {
        clearAndFree();
        return false;
    }
    LogNull none;
    return loadFileX(path, log ? *log : none);
}

}  // namespace quidlex
