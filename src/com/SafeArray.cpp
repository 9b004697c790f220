/*
 * Creates, copies, reads and destroys automation arrays whose elements live in one flat byte
 * block. createRaw makes the checks and allocations, and create builds on it by recording the
 * element type and constructing the elements that need it. That type then decides how clone,
 * destroyElements, getElement and putElement treat a slot: as a Variant, a BStr, a counted object
 * reference or plain bytes. Raw arrays have type 0, so they are copied as bytes and refused by
 * element access.
 */
#include "com/SafeArray.h"

#include <cstring>
#include <new>

#include "com/BStr.h"
#include "com/DispatchInterface.h"
#include "com/Variant.h"
#include "text/Alloc.h"

namespace quidlex {

namespace {

// Element size and feature bits of a supported element type; size 0 when unsupported.
uint32_t elementSizeOf(uint16_t type, uint16_t& features) {
    features = 0;
    switch (type) {
        case vtype::i1:
        case vtype::ui1: return 1;
        case vtype::i2:
        case vtype::ui2:
        case vtype::boolean: return 2;
        case vtype::i4:
        case vtype::ui4:
        case vtype::r4:
        case vtype::error: return 4;
        case vtype::i8:
        case vtype::ui8:
        case vtype::r8:
        case vtype::date:
        case vtype::cy: return 8;
        case vtype::bstr: features = SafeArray::featureBstr; return sizeof(BStr);
        case vtype::dispatch: features = SafeArray::featureDispatch; return sizeof(DispatchInterface*);
        case vtype::variant: features = SafeArray::featureVariant; return sizeof(Variant);
        default: return 0;
    }
}

}  // namespace

// All three feature bits that stand for managed elements are refused, since memory from here is
// only zeroed and has no element type by which destroyElements could release anything.
SafeArray* SafeArray::createRaw(uint32_t elementSize, uint16_t features, uint16_t dims,
                                const SafeArrayBound* bounds) {
    if (features & (featureVariant | featureBstr | featureDispatch)) return nullptr;
    if (dims > maxDims || (dims && !bounds)) return nullptr;
    uint64_t count = dims ? 1 : 0;
    for (uint16_t d = 0; d < dims; ++d) {
        // Checked after every factor, so the 64-bit product cannot wrap: both operands fit in 32
        // bits. Two dimensions of 65536 give 4294967296, one past the limit, and are refused. A
        // dimension with no elements makes the count 0.
        count *= bounds[d].elements;
        if (count > UINT32_MAX) return nullptr;
    }
    uint64_t bytes = count * elementSize;
    if (bytes > UINT32_MAX) return nullptr;
    SafeArray* a = new (std::nothrow) SafeArray();
    if (!a) return nullptr;
    a->m_dims = dims;
    a->m_features = features;
    a->m_elementSize = elementSize;
    a->m_count = static_cast<uint32_t>(count);
    if (dims) {
        a->m_bounds = new (std::nothrow) SafeArrayBound[dims];
        if (!a->m_bounds) {
            delete a;
            return nullptr;
        }
        for (uint16_t d = 0; d < dims; ++d) a->m_bounds[d] = bounds[d];
    }
    // With no bytes to hold, m_data stays null and the array is still valid; the other methods
    // rely on the count or a null test before they touch it.
    if (bytes) {
        a->m_data = allocBytes(static_cast<uint32_t>(bytes));
        if (!a->m_data) {
            delete[] a->m_bounds;
            delete a;
            return nullptr;
        }
        std::memset(a->m_data, 0, static_cast<size_t>(bytes));
    }
    return a;
}

SafeArray* SafeArray::create(uint16_t elementType, uint16_t dims, const SafeArrayBound* bounds) {
    uint16_t features = 0;
    uint32_t size = elementSizeOf(elementType, features);
    if (size == 0 || dims == 0) return nullptr;
    // Features are passed as 0 because createRaw refuses the managed bits; the real ones are set
    // once the memory exists.
    SafeArray* a = createRaw(size, 0, dims, bounds);
    if (!a) return nullptr;
    a->m_features = features;
    a->m_elementType = elementType;
    // The type must be recorded before this loop, because variantAt returns null for any other
    // type. Object arrays need no construction: their zeroed slots are read as null references.
    if (elementType == vtype::variant) {
        for (uint32_t i = 0; i < a->m_count; ++i) new (a->variantAt(i)) Variant();
    } else if (elementType == vtype::bstr) {
        for (uint32_t i = 0; i < a->m_count; ++i) new (a->m_data + i * sizeof(BStr)) BStr();
    }
    return a;
}

SafeArray* SafeArray::createVector(uint16_t elementType, uint32_t count, int32_t lowerBound) {
    SafeArrayBound b{count, lowerBound};
    return create(elementType, 1, &b);
}

SafeArray* SafeArray::createBytes(const uint8_t* p, uint32_t n) {
    if (!p && n) return nullptr;
    SafeArray* a = createVector(vtype::ui1, n, 0);
    if (a && n) std::memcpy(a->m_data, p, n);
    return a;
}

// Ends the lifetime of the elements but leaves the block itself to destroy, which must call this
// first. Null object slots are skipped.
void SafeArray::destroyElements() noexcept {
    if (!m_data) return;
    if (m_elementType == vtype::variant) {
        for (uint32_t i = 0; i < m_count; ++i) variantAt(i)->~Variant();
    } else if (m_elementType == vtype::bstr) {
        for (uint32_t i = 0; i < m_count; ++i)
            reinterpret_cast<BStr*>(m_data + i * sizeof(BStr))->~BStr();
    } else if (m_elementType == vtype::dispatch) {
        for (uint32_t i = 0; i < m_count; ++i) {
            DispatchInterface* d;
            std::memcpy(&d, m_data + i * sizeof(d), sizeof(d));
            if (d) d->release();
        }
    }
}

void SafeArray::destroy(SafeArray* a) noexcept {
    if (!a) return;
    a->destroyElements();
    freeBytes(a->m_data);
    delete[] a->m_bounds;
    delete a;
}

SafeArray* SafeArray::clone() const {
    SafeArray* c;
    // Typed arrays go through create so that every slot of the copy is already constructed. This
    // lets the loops below assign into the slots, and lets destroy clean up a copy abandoned
    // halfway.
    if (m_elementType != 0) {
        c = create(m_elementType, m_dims, m_bounds);
    } else {
        c = createRaw(m_elementSize, m_features, m_dims, m_bounds);
    }
    if (!c) return nullptr;
    c->m_features = m_features;
    if (m_elementType == vtype::variant) {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (c->variantAt(i)->copyFrom(*variantAt(i)) != status::ok) {
                destroy(c);
                return nullptr;
            }
        }
    } else if (m_elementType == vtype::bstr) {
        for (uint32_t i = 0; i < m_count; ++i) {
            const BStr& src = *reinterpret_cast<const BStr*>(m_data + i * sizeof(BStr));
            BStr& dst = *reinterpret_cast<BStr*>(c->m_data + i * sizeof(BStr));
            // A null source string is skipped, as the new slot already holds a default BStr; only
            // a failed assign counts as running out of memory.
            if (!src.isNull() && !dst.assign(src.data(), src.length())) {
                destroy(c);
                return nullptr;
            }
        }
    } else if (m_data) {
        std::memcpy(c->m_data, m_data, byteSize());
        // The byte copy duplicated the pointers without counting them, so each non-null one gets a
        // reference of its own for the copy to release later.
        if (m_elementType == vtype::dispatch) {
            for (uint32_t i = 0; i < m_count; ++i) {
                DispatchInterface* d;
                std::memcpy(&d, m_data + i * sizeof(d), sizeof(d));
                if (d) d->addRef();
            }
        }
    }
    return c;
}

SafeArrayBound SafeArray::bound(uint16_t d) const noexcept {
    if (d >= m_dims) return SafeArrayBound{};
    return m_bounds[d];
}

Variant* SafeArray::variantAt(uint32_t offset) noexcept {
    if (m_elementType != vtype::variant || offset >= m_count) return nullptr;
    return reinterpret_cast<Variant*>(m_data + static_cast<size_t>(offset) * sizeof(Variant));
}

const Variant* SafeArray::variantAt(uint32_t offset) const noexcept {
    if (m_elementType != vtype::variant || offset >= m_count) return nullptr;
    return reinterpret_cast<const Variant*>(m_data + static_cast<size_t>(offset) * sizeof(Variant));
}

// Each branch leaves out with its own copy or reference, not a view into the array.
QxStatus SafeArray::getElement(int32_t index, Variant* out) const {
    if (!out) return status::pointer;
    if (m_dims != 1) return status::invalidArg;
    if (m_elementType == 0) return status::dispBadVarType;
    // Worked out in 64 bits, since index minus lower bound can exceed 32-bit range. With lower
    // bound 5 and three elements, index 7 gives offset 2, while 4 gives -1 and 8 gives 3, both
    // refused.
    int64_t off = static_cast<int64_t>(index) - m_bounds[0].lowerBound;
    if (off < 0 || off >= static_cast<int64_t>(m_count)) return status::dispBadIndex;
    const uint32_t o = static_cast<uint32_t>(off);
    const uint8_t* p = m_data + static_cast<size_t>(o) * m_elementSize;
    if (m_elementType == vtype::variant) return out->copyFrom(*variantAt(o));
    if (m_elementType == vtype::bstr) {
        const BStr& s = *reinterpret_cast<const BStr*>(p);
        BStr copy(s);
        // A null copy means failure only when the source was not null; a null element is a valid
        // result.
        if (!s.isNull() && copy.isNull()) return status::outOfMemory;
        out->setBstr(std::move(copy));
        return status::ok;
    }
    if (m_elementType == vtype::dispatch) {
        DispatchInterface* d;
        std::memcpy(&d, p, sizeof(d));
        *out = Variant::fromDispatch(d);
        return status::ok;
    }
    // What out held is cleared before its value bytes are overwritten, and the type is set last.
    // Only m_elementSize bytes are copied, at most 8 for the types that get here.
    out->clear();
    std::memcpy(&out->ui8Val, p, m_elementSize);
    out->vt = m_elementType;
    return status::ok;
}

QxStatus SafeArray::putElement(int32_t index, const Variant& value) {
    if (m_dims != 1) return status::invalidArg;
    if (m_elementType == 0) return status::dispBadVarType;
    int64_t off = static_cast<int64_t>(index) - m_bounds[0].lowerBound;
    if (off < 0 || off >= static_cast<int64_t>(m_count)) return status::dispBadIndex;
    const uint32_t o = static_cast<uint32_t>(off);
    uint8_t* p = m_data + static_cast<size_t>(o) * m_elementSize;
    if (m_elementType == vtype::variant) return variantAt(o)->copyFrom(value);
    // Nothing is converted: an i2 value put into an i4 array is a type mismatch. Only variant
    // arrays, handled above, take values of other types.
    if (value.vt != m_elementType) return status::dispTypeMismatch;
    if (m_elementType == vtype::bstr) {
        BStr& dst = *reinterpret_cast<BStr*>(p);
        if (value.bstrVal.isNull()) {
            dst.clear();
            return status::ok;
        }
        return dst.assign(value.bstrVal.data(), value.bstrVal.length()) ? status::ok
                                                                        : status::outOfMemory;
    }
    if (m_elementType == vtype::dispatch) {
        DispatchInterface* old;
        std::memcpy(&old, p, sizeof(old));
        // The new reference is taken before the old one is released, so storing the object that is
        // already there cannot drop its last reference. The old one goes only after the slot holds
        // the new pointer.
        if (value.dispVal) value.dispVal->addRef();
        std::memcpy(p, &value.dispVal, sizeof(value.dispVal));
        if (old) old->release();
        return status::ok;
    }
    std::memcpy(p, &value.ui8Val, m_elementSize);
    return status::ok;
}

}  // namespace quidlex
