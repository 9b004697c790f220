// The automation variant: a 16-bit type code (vt) plus a value. A variant owns what it holds:
// a string (type 8), one reference of an object (type 9) and an array (array bit 0x2000) are
// released by clear() and by the destructor, and copied deeply by copyFrom / the copy
// constructor (strings and arrays duplicated, objects given one more reference). A by-reference
// variant (bit 0x4000) points at storage it does not own; copying it copies the pointer.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "com/BStr.h"
#include "com/ComStatus.h"

namespace quidlex {

class DispatchInterface;
class SafeArray;

// Type codes.
namespace vtype {
inline constexpr uint16_t empty = 0;
inline constexpr uint16_t null = 1;
inline constexpr uint16_t i2 = 2;
inline constexpr uint16_t i4 = 3;
inline constexpr uint16_t r4 = 4;
inline constexpr uint16_t r8 = 5;
inline constexpr uint16_t cy = 6;
inline constexpr uint16_t date = 7;
inline constexpr uint16_t bstr = 8;
inline constexpr uint16_t dispatch = 9;
inline constexpr uint16_t error = 10;
inline constexpr uint16_t boolean = 11;
inline constexpr uint16_t variant = 12;
inline constexpr uint16_t unknown = 13;
inline constexpr uint16_t i1 = 16;
inline constexpr uint16_t ui1 = 17;
inline constexpr uint16_t ui2 = 18;
inline constexpr uint16_t ui4 = 19;
inline constexpr uint16_t i8 = 20;
inline constexpr uint16_t ui8 = 21;
inline constexpr uint16_t array = 0x2000;
inline constexpr uint16_t byref = 0x4000;
inline constexpr uint16_t typeMask = 0x0FFF;
inline constexpr uint16_t arrayOfVariants = array | variant;              // 0x200C
inline constexpr uint16_t refArrayOfVariants = byref | array | variant;   // 0x600C
inline constexpr uint16_t byteArray = array | ui1;                        // 0x2011
}  // namespace vtype

// Automation booleans as stored in a type-11 variant.
inline constexpr int16_t variantTrue = -1;
inline constexpr int16_t variantFalse = 0;

class Variant {
public:
    uint16_t vt = vtype::empty;
    union {
        int8_t i1Val;
        uint8_t ui1Val;
        int16_t i2Val;
        uint16_t ui2Val;
        int32_t i4Val;
        uint32_t ui4Val;
        int64_t i8Val;
        uint64_t ui8Val;
        float r4Val;
        double r8Val;
        double dateVal;
        int16_t boolVal;
        int32_t errorVal;
        int64_t cyVal;
        BStr bstrVal;                 // vt 8, owned
        DispatchInterface* dispVal;   // vt 9, one reference owned (may be null)
        SafeArray* arrayVal;          // array bit set, owned (may be null)
        // By-reference forms (bit 0x4000): pointers to storage the variant does not own.
        void* byrefVal;
        Variant* pvarVal;             // 0x400C
        BStr* pbstrVal;               // 0x4008
        DispatchInterface** pdispVal; // 0x4009
        SafeArray** parrayVal;        // 0x6000 | element type
        int8_t* pi1Val;
        uint8_t* pui1Val;
        int16_t* pi2Val;
        uint16_t* pui2Val;
        int32_t* pi4Val;
        uint32_t* pui4Val;
        int16_t* pboolVal;
        double* pr8Val;
    };

    Variant() noexcept : i8Val(0) {}
    // Deep copy; on memory failure the copy is empty (use copyFrom to see the status).
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept : i8Val(0) { takeFrom(other); }
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            clear();
            takeFrom(other);
        }
        return *this;
    }
    ~Variant() {
        if (ownsValue()) releaseValue();
    }

    // Releases the value and makes the variant empty (type 0).
    void clear() noexcept {
        if (ownsValue()) releaseValue();
        vt = vtype::empty;
        ui8Val = 0;
    }
    // Deep copy of other into this variant (released first). outOfMemory leaves it empty.
    QxStatus copyFrom(const Variant& other);

    static Variant fromInt32(int32_t v);
    static Variant fromInt16(int16_t v);
    static Variant fromUInt8(uint8_t v);
    static Variant fromBool(bool v);       // type 11: -1 or 0
    static Variant fromDouble(double v);   // type 5
    static Variant fromDate(double v);     // type 7
    static Variant fromBstr(BStr s);       // type 8 (a null BStr stays null)
    static Variant fromString(std::u16string_view s);  // type 8; empty on memory failure
    static Variant fromDispatch(DispatchInterface* d);  // type 9, adds a reference
    static Variant fromArray(SafeArray* a);             // array bit | element type; takes it
    static Variant fromBytes(const uint8_t* p, uint32_t n);  // 0x2011; empty on failure
    static Variant byReference(Variant* target);        // 0x400C
    static Variant byReference(BStr* target);           // 0x4008
    static Variant byReference(int32_t* target);        // 0x4003
    static Variant byReference(SafeArray** target, uint16_t elementType);  // 0x6000 | type

    void setInt32(int32_t v) noexcept { setPlain(vtype::i4, v); }
    void setBool(bool v) noexcept { setPlain(vtype::boolean, v ? variantTrue : variantFalse); }
    void setBstr(BStr s);
    void setArray(SafeArray* a);  // takes ownership
    // Hands the string out (type 8 only; otherwise a null BStr) and leaves the variant empty.
    BStr takeBstr();

    uint16_t baseType() const noexcept { return vt & vtype::typeMask; }
    bool isByRef() const noexcept { return (vt & vtype::byref) != 0; }
    bool isArray() const noexcept { return (vt & vtype::array) != 0; }
    // Follows one level of variant-by-reference (0x400C); otherwise this variant itself.
    const Variant& deref() const noexcept;

private:
    // True when the variant owns what it holds: a string, an object reference or an array.
    // Every such type code is at least that of a string, so the plain types below it (the
    // numbers a call returns most often) are told apart with one comparison.
    bool ownsValue() const noexcept {
        return vt >= vtype::bstr &&
               (vt == vtype::bstr || vt == vtype::dispatch ||
                (vt & (vtype::array | vtype::byref)) == vtype::array);
    }
    // Replaces the value with a plain one of that type. The payload is written in one store
    // (the value in its first bytes, the rest zero, as clearing and then setting the field
    // leaves it), so that a copy of the whole payload right after reads what was stored
    // instead of waiting on two overlapping stores.
    template <class T>
    void setPlain(uint16_t type, T v) noexcept {
        static_assert(sizeof(T) <= sizeof(uint64_t));
        if (ownsValue()) releaseValue();
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        vt = type;
        ui8Val = bits;
    }
    // Frees the owned value (ownsValue); the fields are left for the caller to reset.
    void releaseValue() noexcept;
    // Takes other's value over (this variant holds nothing yet); other is left empty.
    void takeFrom(Variant& other) noexcept {
        // The payload is plain data or one pointer (BStr is a single pointer): take it over
        // as it is.
        vt = other.vt;
        if (vt == vtype::bstr) {
            new (&bstrVal) BStr(std::move(other.bstrVal));
            other.bstrVal.~BStr();
        } else {
            ui8Val = other.ui8Val;
        }
        other.vt = vtype::empty;
        other.ui8Val = 0;
    }
};

}  // namespace quidlex
