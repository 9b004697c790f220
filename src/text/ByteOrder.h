// Byte order of the host and loads and stores of 16-, 32- and 64-bit values in a stated byte
// order from and to unaligned bytes. On a host of the same order a load or store is one
// memcpy, which compilers turn into a single move.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quidlex {

constexpr bool isLittleEndianHost() { return std::endian::native == std::endian::little; }
constexpr bool isBigEndianHost() { return std::endian::native == std::endian::big; }

constexpr uint16_t byteSwap16(uint16_t x) { return static_cast<uint16_t>((x >> 8) | (x << 8)); }
constexpr uint32_t byteSwap32(uint32_t x) { return __builtin_bswap32(x); }
constexpr uint64_t byteSwap64(uint64_t x) { return __builtin_bswap64(x); }

constexpr uint16_t byteSwap(uint16_t x) { return byteSwap16(x); }
constexpr uint32_t byteSwap(uint32_t x) { return byteSwap32(x); }
constexpr uint64_t byteSwap(uint64_t x) { return byteSwap64(x); }

// sizeof(T) bytes at p as a value stored in the byte order Order.
template <typename T, std::endian Order>
inline T loadAs(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return Order == std::endian::native ? v : byteSwap(v);
}

template <std::endian Order>
inline uint16_t load16(const uint8_t* p) { return loadAs<uint16_t, Order>(p); }
template <std::endian Order>
inline uint32_t load32(const uint8_t* p) { return loadAs<uint32_t, Order>(p); }
template <std::endian Order>
inline uint64_t load64(const uint8_t* p) { return loadAs<uint64_t, Order>(p); }

// Writes the low 16 bits of v to d..d+1 in the byte order Order.
template <std::endian Order>
inline void store16(uint8_t* d, uint32_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    if (Order != std::endian::native) u = byteSwap16(u);
    std::memcpy(d, &u, 2);
}

// Writes v to d..d+3 in the byte order Order.
template <std::endian Order>
inline void store32(uint8_t* d, uint32_t v) {
    if (Order != std::endian::native) v = byteSwap32(v);
    std::memcpy(d, &v, 4);
}

inline uint16_t loadLe16(const uint8_t* p) { return load16<std::endian::little>(p); }
inline uint32_t loadLe32(const uint8_t* p) { return load32<std::endian::little>(p); }
inline uint16_t loadBe16(const uint8_t* p) { return load16<std::endian::big>(p); }
inline uint32_t loadBe32(const uint8_t* p) { return load32<std::endian::big>(p); }
inline void storeLe16(uint8_t* d, uint32_t v) { store16<std::endian::little>(d, v); }
inline void storeLe32(uint8_t* d, uint32_t v) { store32<std::endian::little>(d, v); }
inline void storeBe16(uint8_t* d, uint32_t v) { store16<std::endian::big>(d, v); }
inline void storeBe32(uint8_t* d, uint32_t v) { store32<std::endian::big>(d, v); }

}  // namespace quidlex
