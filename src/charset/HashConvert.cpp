/*
 * Stores each bucket as one packed byte block, so a table costs one small descriptor and at most
 * one allocation per bucket. A key is hashed to a bucket, and lookup then walks that block entry
 * by entry, using the stored lengths, until the zero key length that ends it. Insertion appends
 * and removal compacts in place, so entries keep their order. setBucketCount has to succeed before
 * insert can, and shrinkToFit can trim the blocks once filling is done.
 */
#include "charset/HashConvert.h"

#include <cstring>

#include "text/Alloc.h"

namespace quidlex {

HashConvert::HashConvert()
    : m_asciiFlag(0), m_bucketCount(0), m_buckets(nullptr), m_entryCount(0), m_maxKeyLen(0) {}

HashConvert::~HashConvert() { freeBuckets(); }

void HashConvert::freeBuckets() {
    if (m_buckets != nullptr) {
        for (uint32_t i = 0; i < m_bucketCount; ++i) freeBytes(m_buckets[i].data);
        freeBytes(m_buckets);
    }
    // Resetting the pointer and counts makes a repeated call harmless, as when the destructor runs
    // after clear().
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_entryCount = 0;
    m_maxKeyLen = 0;
}

bool HashConvert::setBucketCount(uint32_t n) {
    // The old table goes first, so every failure below leaves an empty table without buckets.
    freeBuckets();
    if (n == 0) n = 1;
    uint64_t bytes = static_cast<uint64_t>(n) * sizeof(Bucket);
    // allocBytes is given a 32-bit size; the product is formed in 64 bits so that a large n is
    // refused here instead of wrapping.
    if (bytes > UINT32_MAX) return false;
    Bucket* buckets = reinterpret_cast<Bucket*>(allocBytes(static_cast<uint32_t>(bytes)));
    if (buckets == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) buckets[i] = Bucket{nullptr, 0, 0};
    m_buckets = buckets;
    m_bucketCount = n;
    return true;
}

// The key bytes packed little-endian into 32 bits (only the first four count), modulo the
// bucket count.
uint32_t HashConvert::bucketOf(const uint8_t* key, uint32_t keyLen) const {
    uint32_t packed = 0;
    // Longer keys that share their first four bytes land in one bucket, where the full comparison
    // tells them apart. With 100 buckets, key 81 40 packs to 0x4081 = 16513 and goes to bucket 13.
    uint32_t n = keyLen < 4 ? keyLen : 4;
    for (uint32_t i = 0; i < n; ++i) packed |= static_cast<uint32_t>(key[i]) << (8 * i);
    return packed % m_bucketCount;
}

bool HashConvert::insert(const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t valueLen) {
    // Lengths must fit the one-byte fields of an entry, and a key length of 0 is reserved as the
    // block's terminator.
    if (m_buckets == nullptr || key == nullptr || keyLen == 0 || keyLen > 255 || valueLen > 255) return false;
    if (valueLen != 0 && value == nullptr) return false;
    Bucket& b = m_buckets[bucketOf(key, keyLen)];
    uint32_t entry = 2 + keyLen + valueLen;
    // Room for the entry and the terminating key length 0.
    uint32_t need = b.used + entry + 1;
    if (need > b.capacity) {
        // With 2-byte keys and values an entry takes 6 bytes: five fit in the first 32 (30 + 1),
        // and the sixth needs 37, so the block doubles to 64.
        uint32_t cap = b.capacity == 0 ? 32 : b.capacity * 2;
        if (cap < need) cap = need;
        uint8_t* block = allocBytes(cap);
        if (block == nullptr) return false;
        if (b.data != nullptr) {
            // The old terminator is not copied, because the new entry overwrites its place and a
            // new one is written after it.
            std::memcpy(block, b.data, b.used);
            freeBytes(b.data);
        }
        b.data = block;
        b.capacity = cap;
    }
    uint8_t* p = b.data + b.used;
    p[0] = static_cast<uint8_t>(keyLen);
    std::memcpy(p + 1, key, keyLen);
    p[1 + keyLen] = static_cast<uint8_t>(valueLen);
    if (valueLen != 0) std::memcpy(p + 2 + keyLen, value, valueLen);
    b.used += entry;
    b.data[b.used] = 0;
    ++m_entryCount;
    if (keyLen > m_maxKeyLen) m_maxKeyLen = keyLen;
    return true;
}

void HashConvert::remove(const uint8_t* key, uint32_t keyLen) {
    if (m_buckets == nullptr || key == nullptr || keyLen == 0 || keyLen > 255) return;
    Bucket& b = m_buckets[bucketOf(key, keyLen)];
    if (b.data == nullptr) return;
    uint32_t read = 0, write = 0;
    while (read < b.used) {
        uint32_t kl = b.data[read];
        uint32_t vl = b.data[read + 1 + kl];
        uint32_t size = 2 + kl + vl;
        bool same = kl == keyLen && std::memcmp(b.data + read + 1, key, keyLen) == 0;
        if (same) {
            --m_entryCount;
        } else {
            // Kept entries slide down over removed ones; source and destination may overlap, hence
            // memmove.
            if (write != read) std::memmove(b.data + write, b.data + read, size);
            write += size;
        }
        read += size;
    }
    b.used = write;
    b.data[b.used] = 0;
}

const uint8_t* HashConvert::lookup(const uint8_t* key, uint32_t keyLen, uint32_t& valueLen) const {
    valueLen = 0;
    if (m_buckets == nullptr || key == nullptr || keyLen == 0 || keyLen > 255) return nullptr;
    const uint8_t* p = m_buckets[bucketOf(key, keyLen)].data;
    if (p == nullptr) return nullptr;
    while (p[0] != 0) {
        uint32_t kl = p[0];
        uint32_t vl = p[1 + kl];
        if (kl == keyLen && std::memcmp(p + 1, key, keyLen) == 0) {
            valueLen = vl;
            // An empty value still gives a non-null pointer, so null means only that the key is
            // absent.
            return p + 2 + kl;
        }
        p += 2 + kl + vl;
    }
    return nullptr;
}

bool HashConvert::insertInverse(HashConvert& other) const {
    bool ok = true;
    forEachEntry([&](const uint8_t* key, uint32_t keyLen, const uint8_t* value, uint32_t valueLen) {
        // The walk cannot be stopped early, so after a failure the remaining entries are passed
        // over; those already inserted stay in other.
        if (ok && valueLen != 0) ok = other.insert(value, valueLen, key, keyLen);
    });
    return ok;
}

void HashConvert::shrinkToFit() {
    for (uint32_t i = 0; i < m_bucketCount; ++i) {
        Bucket& b = m_buckets[i];
        if (b.data == nullptr || b.capacity == b.used + 1) continue;
        // The extra byte keeps the terminator, without which lookups would run past the block.
        uint8_t* block = allocBytes(b.used + 1);
        if (block == nullptr) continue;  // keeping the larger block is harmless
        std::memcpy(block, b.data, b.used + 1);
        freeBytes(b.data);
        b.data = block;
        b.capacity = b.used + 1;
    }
}

uint64_t HashConvert::memoryBytes() const {
    uint64_t total = static_cast<uint64_t>(m_bucketCount) * sizeof(Bucket);
    for (uint32_t i = 0; i < m_bucketCount; ++i) total += m_buckets[i].capacity;
    return total;
}

}  // namespace quidlex
