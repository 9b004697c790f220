// The automation array: an element size, one or more dimensions each with an element count and
// a lower bound, feature bits and the data in storage order (first index varies fastest).
// Arrays of variants (feature bit 0x0800) hold constructed Variant elements; arrays of strings
// (0x0100) BStr elements; arrays of objects (0x0400) one reference per element.
#pragma once

#include <cstdint>

#include "com/ComStatus.h"

namespace quidlex {

class Variant;

struct SafeArrayBound {
    uint32_t elements = 0;
    int32_t lowerBound = 0;
};

class SafeArray {
public:
    static constexpr uint16_t featureBstr = 0x0100;
    static constexpr uint16_t featureDispatch = 0x0400;
    static constexpr uint16_t featureVariant = 0x0800;
    static constexpr uint16_t maxDims = 64;

    // A zero-filled array of the element type (1, 2, 4, 8-byte numbers, boolean, date, string,
    // object, variant). Null for an unsupported type, dims 0 or above maxDims, a total byte size
    // past 32 bits, or memory failure.
    static SafeArray* create(uint16_t elementType, uint16_t dims, const SafeArrayBound* bounds);
    static SafeArray* createVector(uint16_t elementType, uint32_t count, int32_t lowerBound = 0);
    // A one-dimensional byte array (lower bound 0) holding a copy of n bytes.
    static SafeArray* createBytes(const uint8_t* p, uint32_t n);
    // An array of plain data with any element size and feature bits (0x0800 is refused here:
    // variant arrays come from create). elementSize 0 or dims 0 are allowed: such arrays
    // describe nothing and hold no data.
    static SafeArray* createRaw(uint32_t elementSize, uint16_t features, uint16_t dims,
                                const SafeArrayBound* bounds);
    static void destroy(SafeArray* a) noexcept;
    // Deep copy; null on memory failure.
    SafeArray* clone() const;

    uint16_t dims() const noexcept { return m_dims; }
    uint32_t elementSize() const noexcept { return m_elementSize; }
    uint16_t features() const noexcept { return m_features; }
    uint16_t elementType() const noexcept { return m_elementType; }  // 0 for raw arrays
    // Bound of dimension d (0 = first index); a zero bound for d out of range.
    SafeArrayBound bound(uint16_t d) const noexcept;
    uint32_t elementCount() const noexcept { return m_count; }
    uint32_t byteSize() const noexcept { return m_count * m_elementSize; }
    void* data() noexcept { return m_data; }
    const void* data() const noexcept { return m_data; }

    // Element access of a one-dimensional array by index (lower bound applied):
    // dispBadIndex outside the bounds, dispBadVarType for raw arrays, invalidArg for dims != 1.
    // getElement copies the element into out as a variant of the element type.
    QxStatus getElement(int32_t index, Variant* out) const;
    QxStatus putElement(int32_t index, const Variant& value);
    // Direct pointer to a variant element (arrays of variants only), or null.
    Variant* variantAt(uint32_t offset) noexcept;
    const Variant* variantAt(uint32_t offset) const noexcept;

    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;

private:
    SafeArray() = default;
    ~SafeArray() = default;
    void destroyElements() noexcept;

    uint16_t m_dims = 0;
    uint16_t m_features = 0;
    uint16_t m_elementType = 0;
    uint32_t m_elementSize = 0;
    uint32_t m_count = 0;
    SafeArrayBound* m_bounds = nullptr;
    uint8_t* m_data = nullptr;
};

}  // namespace quidlex
