// A hashed map from short byte strings to byte strings: the loaded form of a code-page
// mapping table. Keys are 1 to 4 bytes in practice (a byte, two code bytes or a UTF-16LE
// unit); values are the unit or the code bytes. A key inserted twice keeps both entries and
// lookups return the first one inserted.
#pragma once

#include <cstdint>

namespace quidlex {

class HashConvert {
public:
    HashConvert();
    virtual ~HashConvert();
    HashConvert(const HashConvert&) = delete;
    HashConvert& operator=(const HashConvert&) = delete;

    // Drops all entries and allocates n empty buckets (n = 0 is taken as 1). False when memory
    // runs out; the table is then left with no buckets (every lookup misses).
    bool setBucketCount(uint32_t n);
    // Appends key -> value at the end of its bucket, without looking for an existing key.
    // Keys of 1-255 bytes and values of 0-255 bytes; false for other lengths, when the
    // table has no buckets, or when memory runs out (the table is then unchanged).
    bool insert(const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t valueLen);
    // Removes every entry whose key equals the given one.
    void remove(const uint8_t* key, uint32_t keyLen);
    // The value of the first entry inserted with this key, and its length; null and length 0
    // when the key is absent. The pointer stays valid until the table next changes.
    const uint8_t* lookup(const uint8_t* key, uint32_t keyLen, uint32_t& valueLen) const;
    // For every entry key -> value of this table, in bucket order and within a bucket in
    // entry order, inserts value -> key into other. Entries whose value is empty are skipped.
    // False when an insertion failed.
    bool insertInverse(HashConvert& other) const;

    uint8_t asciiFlag() const { return m_asciiFlag; }
    void setAsciiFlag(uint8_t flag) { m_asciiFlag = flag; }
    uint32_t bucketCount() const { return m_bucketCount; }
    uint32_t entryCount() const { return m_entryCount; }
    // Longest key held; 0 when empty.
    uint32_t maxKeyLength() const { return m_maxKeyLen; }

    // Calls fn(key, keyLen, value, valueLen) for every entry in bucket order, then entry order.
    template <typename Fn>
    void forEachEntry(Fn&& fn) const {
        for (uint32_t b = 0; b < m_bucketCount; ++b) {
            const uint8_t* p = m_buckets[b].data;
            if (p == nullptr) continue;
            while (p[0] != 0) {
                const uint8_t* key = p + 1;
                uint32_t keyLen = p[0];
                uint32_t valueLen = key[keyLen];
                fn(key, keyLen, key + keyLen + 1, valueLen);
                p = key + keyLen + 1 + valueLen;
            }
        }
    }

    // Drops every entry and frees the buckets (the ASCII flag stays); every lookup then misses
    // and inserting fails until setBucketCount.
    void clear() { freeBuckets(); }
    // Frees the unused room at the end of every bucket block (after loading).
    void shrinkToFit();
    // Heap bytes held by the table (bucket array and bucket blocks).
    uint64_t memoryBytes() const;

private:
    // A bucket block: entries (key length, key, value length, value) ended by a key length 0.
    // used counts the bytes before that terminator.
    struct Bucket {
        uint8_t* data;
        uint32_t used;
        uint32_t capacity;
    };

    void freeBuckets();
    uint32_t bucketOf(const uint8_t* key, uint32_t keyLen) const;

    uint8_t m_asciiFlag;
    uint32_t m_bucketCount;
    Bucket* m_buckets;
    uint32_t m_entryCount;
    uint32_t m_maxKeyLen;
};

}  // namespace quidlex
