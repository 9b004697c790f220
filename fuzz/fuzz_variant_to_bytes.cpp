// Builds a nested variant (arrays of variants, references, objects, strings, numbers) from the
// input and turns it into bytes. Checks: no crash or leak, the same variant gives the same bytes
// twice, a top-level string sets wasString, and the bytes survive bytesToVariant and back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "com/Bridge.h"
#include "com/DispatchInterface.h"
#include "com/SafeArray.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

// Decodes the input into a variant tree, converts the tree to bytes twice and aborts on any
// difference, then sends the bytes through an array and back. Reader supplies the choices, and
// readVariant and readArray call each other to build the tree. What by-reference variants and
// objects point at is kept in an Arena, which must outlive the tree. Spent input reads as zeros,
// which select an empty variant, so building always comes to an end.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint8_t byte() { return m_i < m_n ? m_p[m_i++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(byte()) << (8 * k);
        return v;
    }
    bool more() const { return m_i < m_n; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
};

// A dispatch object whose invoke answer is set by m_mode: failure, itself, or m_value. References
// are only counted; release() never deletes, because the arena's deque owns the object.
class FuzzObject : public DispatchInterface {
public:
    uint32_t addRef() override { return ++m_refs; }
    uint32_t release() override { return --m_refs; }
    QxStatus getIdOfName(std::u16string_view, int32_t*) override { return status::dispUnknownName; }
    QxStatus invoke(int32_t, uint16_t, const Variant*, uint32_t, Variant* result, uint32_t*) override {
        if (m_mode == 0) return status::fail;
        // The answer is the same object again, so code that keeps asking for a plain value gets no
        // further and needs a limit of its own.
        if (m_mode == 1) *result = Variant::fromDispatch(this);
        else *result = m_value;
        return status::ok;
    }
    const InterfaceInfo* typeInfo() const override { return nullptr; }

    int m_mode = 0;
    Variant m_value;
    uint32_t m_refs = 1;
};

// Owns everything that by-reference variants and objects point at.
struct Arena {
    // Deques, because push_back leaves the addresses of existing elements unchanged. Pointers to
    // back() are stored in variants while later reads go on adding elements; a vector would move
    // them.
    std::deque<Variant> variants;
    std::deque<BStr> strings;
    std::deque<SafeArray*> arrays;
    std::deque<DispatchInterface*> objectSlots;
    std::deque<FuzzObject> objects;
    ~Arena() {
        // Values first, while every object they may refer to is still alive.
        for (FuzzObject& o : objects) o.m_value.clear();
        variants.clear();
        for (SafeArray* a : arrays) SafeArray::destroy(a);
    }
};

BStr readString(Reader& r) {
    // Zero to seven units of any value, so zero units and unpaired surrogates can occur.
    const uint32_t n = r.byte() % 8;
    std::u16string s;
    for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(r.byte() | (r.byte() << 8)));
    return BStr::fromUtf16(s);
}

SafeArray* readArray(Reader& r, Arena& arena, int depth);

Variant readVariant(Reader& r, Arena& arena, int depth) {
    // From depth 7 on only the leaf kinds 0 to 9 are drawn, which bounds the recursion. An array
    // uses two levels: a variant at depth 0 holds an array read at depth 1, whose elements are
    // read at depth 2.
    const uint8_t kind = depth > 6 ? r.byte() % 10 : r.byte() % 20;
    Variant v;
    switch (kind) {
        case 0: return v;
        case 1: return Variant::fromString(readString(r).view());
        case 2: v.vt = vtype::i1; v.i1Val = static_cast<int8_t>(r.byte()); return v;
        case 3: return Variant::fromUInt8(r.byte());
        case 4: return Variant::fromBool(r.byte() & 1);
        case 5: v.vt = r.byte() & 1 ? vtype::i2 : vtype::ui2; v.ui2Val = static_cast<uint16_t>(r.u32()); return v;
        case 6: v.vt = r.byte() & 1 ? vtype::i4 : vtype::ui4; v.ui4Val = r.u32(); return v;
        case 7: return Variant::fromDouble(static_cast<double>(r.u32()));
        case 8: v.vt = static_cast<uint16_t>(r.u32()); v.i8Val = 0; return v;  // any type code, null payload
        case 9: {
            v.vt = vtype::bstr;  // null string
            return v;
        }
        case 10:
        case 11: {
            SafeArray* a = readArray(r, arena, depth + 1);
            if (a) return Variant::fromArray(a);
            return v;
        }
        case 12: {
            arena.strings.push_back(readString(r));
            return Variant::byReference(&arena.strings.back());
        }
        case 13: {
            // The nested variant is read in full before the push, so anything it adds to the arena
            // comes earlier and back() is this one.
            arena.variants.push_back(readVariant(r, arena, depth + 1));
            return Variant::byReference(&arena.variants.back());
        }
        case 14: {
            SafeArray* a = readArray(r, arena, depth + 1);
            // The arena destroys this array, since the variant returned only refers to its slot. A
            // failed creation still takes a slot, giving a reference to a null array pointer.
            arena.arrays.push_back(a);
            return Variant::byReference(&arena.arrays.back(), a ? a->elementType() : vtype::variant);
        }
        case 15:
        case 16: {
            arena.objects.emplace_back();
            // Keep this reference: the nested read below may add more objects, after which back()
            // would name a different one.
            FuzzObject& o = arena.objects.back();
            o.m_mode = r.byte() % 3;
            if (o.m_mode == 2) o.m_value = readVariant(r, arena, depth + 1);
            if (kind == 15) return Variant::fromDispatch(&o);
            arena.objectSlots.push_back(&o);
            v.vt = vtype::byref | vtype::dispatch;
            v.pdispVal = &arena.objectSlots.back();
            return v;
        }
        case 17: {
            // A by-reference type with any of the base codes 0 to 63 and a null pointer.
            v.vt = static_cast<uint16_t>(vtype::byref | (r.byte() & 0x3F));
            v.byrefVal = nullptr;
            return v;
        }
        default: {
            SafeArray* a = readArray(r, arena, depth + 1);
            if (a) return Variant::fromArray(a);
            return v;
        }
    }
}

SafeArray* readArray(Reader& r, Arena& arena, int depth) {
    const uint8_t kind = r.byte() % 5;
    const uint16_t dims = static_cast<uint16_t>(1 + r.byte() % 3);
    SafeArrayBound bounds[3];
    for (uint16_t d = 0; d < dims; ++d) {
        // At most 3 elements in each of at most 3 dimensions, so 27 in all, and a zero makes the
        // array empty. Lower bounds run from -128 to 127.
        bounds[d].elements = r.byte() % 4;
        bounds[d].lowerBound = static_cast<int8_t>(r.byte());
    }
    switch (kind) {
        case 0: {
            SafeArray* a = SafeArray::create(vtype::variant, dims, bounds);
            if (!a) return nullptr;
            // variantAt takes a flat index, so this loop fills arrays of every dimension count.
            for (uint32_t i = 0; i < a->elementCount(); ++i) *a->variantAt(i) = readVariant(r, arena, depth + 1);
            return a;
        }
        case 1: {
            SafeArray* a = SafeArray::create(vtype::bstr, dims, bounds);
            // putElement is given a single index counted from the lower bound, so only
            // one-dimensional arrays are filled; with a lower bound of -2, three elements sit at
            // -2, -1 and 0.
            if (!a || dims != 1) return a;
            for (uint32_t i = 0; i < a->elementCount(); ++i)
                a->putElement(bounds[0].lowerBound + static_cast<int32_t>(i), Variant::fromString(readString(r).view()));
            return a;
        }
        case 2: {
            SafeArray* a = SafeArray::createRaw(r.byte() % 5, 0, static_cast<uint16_t>(r.byte() % 3), bounds);
            // The sizes drawn above can be zero; data() is then not touched.
            if (a && a->byteSize())
                for (uint32_t i = 0; i < a->byteSize(); ++i) static_cast<uint8_t*>(a->data())[i] = r.byte();
            return a;
        }
        default: {
            const uint16_t types[] = {vtype::ui1, vtype::i2, vtype::i4};
            SafeArray* a = SafeArray::create(types[r.byte() % 3], dims, bounds);
            if (a)
                for (uint32_t i = 0; i < a->byteSize(); ++i) static_cast<uint8_t*>(a->data())[i] = r.byte();
            return a;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Arena arena;
    // Declared after the arena, so it is destroyed before the storage its references point into.
    Variant v = readVariant(r, arena, 0);

    DataBuffer first, second;
    bool wasString = false, wasString2 = false;
    variantToBytes(first, v, &wasString);
    variantToBytes(second, v, &wasString2);
    if (first.getSize() != second.getSize() || wasString != wasString2) std::abort();
    // The size test keeps memcmp away from the data pointer of an empty buffer.
    if (first.getSize() && std::memcmp(first.getData(), second.getData(), first.getSize()) != 0) std::abort();
    if (v.vt == vtype::bstr && !wasString) std::abort();

    Variant array;
    if (bytesToVariant(first, &array)) {
        DataBuffer back;
        // Starts true so that the conversion has to write false: an array of bytes must not be
        // reported as a string, and a flag left untouched fails too.
        bool again = true;
        variantToBytes(back, array, &again);
        if (again || back.getSize() != first.getSize()) std::abort();
        if (back.getSize() && std::memcmp(back.getData(), first.getData(), back.getSize()) != 0) std::abort();
    }
    v.clear();
    return 0;
}
