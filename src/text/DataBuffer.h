// A growable raw byte buffer without terminator. It owns its block, or borrows a caller's
// memory (borrowData) until the first operation that needs more room copies the bytes into
// an owned block. Sizes are 32-bit; every growing operation returns false (or 0) when memory
// runs out or the result would pass 4 GiB, and leaves the buffer exactly as it was.
#pragma once

#include <cstdint>

#include "text/QuidlexObject.h"

namespace quidlex {

class LogBase;
class StringBuffer;
class XString;

class DataBuffer : public QuidlexObject {
public:
    DataBuffer();
    ~DataBuffer() override;

    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // ---- access and storage ----
    uint8_t* getData() { return m_data; }  // may be null
    const uint8_t* getData() const { return m_data; }
    uint32_t getSize() const { return m_length; }
    uint32_t getCapacity() const { return m_capacity; }
    bool isBorrowed() const { return m_borrowed; }
    // Pointer to the byte at index, or null when the index is negative, >= the length, or
    // there is no block.
    uint8_t* getDataAt(int64_t index);
    const uint8_t* getDataAt(int64_t index) const;

    // Length 0; a borrowed block is forgotten, an owned block stays allocated.
    void clear();
    // Frees an owned block; no block, length and capacity 0.
    void clearAndFree();
    // Forgets the block without freeing it (after another object took it).
    void detach();
    // n = 0: true. When the capacity is below n, reallocates to exactly n bytes.
    [[nodiscard]] bool ensureCapacity(uint32_t n);
    // Removes min(n, length) bytes from the end.
    void shorten(uint32_t n);
    // The length becomes n, but never more than the capacity.
    void setSize(uint32_t n);
    // Frees an owned block, then owns the given block (from allocBytes) with
    // length = capacity = size.
    void takeData(uint8_t* block, uint32_t size);
    // Frees an owned block, then refers to the caller's memory with length = capacity = size.
    // The caller keeps the memory alive while the buffer refers to it; the buffer never writes
    // to it: growing and the in-place transformations first copy it into an owned block.
    void borrowData(const void* memory, uint32_t size);
    // Frees an owned block and takes the other's block, length, capacity and borrowed flag;
    // the other is detached.
    void takeDb(DataBuffer& other);

    // ---- appending ----
    // Null bytes or count 0: true. Grows by the append policy when the room is too small.
    [[nodiscard]] bool append(const void* bytes, uint32_t count);
    // The contents of a StringBuffer without its terminator; an empty one: true.
    [[nodiscard]] bool appendSb(const StringBuffer& sb);
    [[nodiscard]] bool appendDb(const DataBuffer& db);
    // When full, reallocates to length + 10000 bytes.
    [[nodiscard]] bool appendByte(uint8_t b);
    // count copies of b; when they do not fit, reallocates to length + count + 10000 bytes.
    [[nodiscard]] bool appendByteN(uint8_t b, uint32_t count);
    // Appends the UTF-8 form of a 16-bit code (1 to 3 bytes; surrogate codes are encoded as
    // they are). Returns the number of bytes written, 0 on failure. When the bytes do not
    // fit, reallocates to length + 20000.
    [[nodiscard]] uint32_t appendUtf8Char(uint16_t code);
    // Appends the units of a zero-terminated string and its terminating zero unit;
    // null appends the zero unit alone.
    [[nodiscard]] bool appendUtf16Z(const uint16_t* text);
    [[nodiscard]] bool appendUtf32Z(const uint32_t* text);

    // Room for n more bytes at the end, to be written in place: the address just past the
    // contents, or null when memory runs out or the size would pass 4 GiB (the buffer is then
    // as it was). Grows by at least half the current size, so that a text built by repeated
    // calls costs time linear in its length; a borrowed block is first copied into an owned
    // one. What is written there becomes contents with commit.
    [[nodiscard]] uint8_t* room(uint64_t n);
    // Adds the n bytes written after room to the contents (never past the capacity).
    void commit(uint32_t n);
    // The same, given the end of what was written at the address room returned.
    void commitTo(const uint8_t* end) { commit(static_cast<uint32_t>(end - (m_data + m_length))); }

    // ---- in-place transformations ----
    // Each returns false only when a borrowed block had to be copied and memory ran out
    // (then nothing changed).
    // Every byte equal to from becomes to.
    [[nodiscard]] bool replaceByte(uint8_t from, uint8_t to);
    // Takes the contents as 16-bit units in host byte order and removes every unit equal to
    // unit; the length becomes 2 x the units kept (an odd trailing byte is dropped).
    // Unit 0 or fewer than 2 bytes: nothing.
    [[nodiscard]] bool removeUtf16Unit(uint16_t unit);
    // Every 16-bit unit equal to from becomes to; nothing when either is 0 or fewer than
    // 2 bytes are held.
    [[nodiscard]] bool replaceUtf16Unit(uint16_t from, uint16_t to);
    // Exchanges the two bytes of every complete 16-bit unit; an odd trailing byte stays.
    [[nodiscard]] bool swapByteOrder16();
    // Appends two upper-case hexadecimal digits per byte to sb, in chunks of at most 500
    // characters. False when sb could not grow.
    [[nodiscard]] bool encodeHexTo(StringBuffer& sb) const;

    // ---- files ----
    // Replaces the contents with the whole file (log context "loadFileX"). The block is
    // exactly the file's size plus 32 zero bytes, so that the contents can be read as text
    // ended by a NUL of any character width; length = size, capacity = size + 32. An empty
    // file leaves the buffer empty and without block. False (logged) when the file cannot be
    // opened or measured, is 4 GiB or larger, memory runs out, or it cannot be read whole
    // (the length then stays at the size, the unread bytes zero).
    bool loadFileX(XString& path, LogBase& log);
    // The same with the path as UTF-8 text; a null log logs nothing.
    bool loadFile(const char* utf8Path, LogBase* log);

private:
    void checkMarker() const;
    // Moves the contents into a new owned block of exactly newCapacity bytes, then appends
    // extraCount bytes from extra (which may point into the current block).
    // tentative: the caller tries a smaller block when this one cannot be had, so its failure
    // is not counted as a failed allocation (tryAllocBytes).
    bool reallocate(uint32_t newCapacity, const void* extra = nullptr, uint32_t extraCount = 0,
                    bool tentative = false);
    // Makes a borrowed block owned before writing to it.
    bool makeWritable();

    uint8_t m_marker;
    bool m_borrowed;
    uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_capacity;
};

}  // namespace quidlex
