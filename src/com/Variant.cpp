#include "com/Variant.h"

#include <new>

#include "com/DispatchInterface.h"
#include "com/SafeArray.h"

namespace quidlex {

Variant::Variant(const Variant& other) : i8Val(0) { copyFrom(other); }

Variant::Variant(Variant&& other) noexcept : i8Val(0) {
    // The payload is plain data or one pointer (BStr is a single pointer): take it over bitwise.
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

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        clear();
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
    return *this;
}

void Variant::clear() noexcept {
    if (vt == vtype::bstr) {
        bstrVal.~BStr();
    } else if (vt == vtype::dispatch) {
        if (dispVal) dispVal->release();
    } else if ((vt & vtype::array) && !(vt & vtype::byref)) {
        SafeArray::destroy(arrayVal);
    }
    vt = vtype::empty;
    ui8Val = 0;
}

QxStatus Variant::copyFrom(const Variant& other) {
    if (this == &other) return status::ok;
    clear();
    if (other.vt == vtype::bstr) {
        new (&bstrVal) BStr();
        if (!other.bstrVal.isNull()) {
            BStr copy(other.bstrVal);
            if (copy.isNull()) {
                bstrVal.~BStr();
                ui8Val = 0;
                return status::outOfMemory;
            }
            bstrVal = std::move(copy);
        }
        vt = vtype::bstr;
        return status::ok;
    }
    if (other.vt == vtype::dispatch) {
        dispVal = other.dispVal;
        if (dispVal) dispVal->addRef();
        vt = other.vt;
        return status::ok;
    }
    if ((other.vt & vtype::array) && !(other.vt & vtype::byref)) {
        if (other.arrayVal) {
            SafeArray* copy = other.arrayVal->clone();
            if (!copy) return status::outOfMemory;
            arrayVal = copy;
        } else {
            arrayVal = nullptr;
        }
        vt = other.vt;
        return status::ok;
    }
    ui8Val = other.ui8Val;
    vt = other.vt;
    return status::ok;
}

Variant Variant::fromInt32(int32_t v) {
    Variant r;
    r.vt = vtype::i4;
    r.i4Val = v;
    return r;
}

Variant Variant::fromInt16(int16_t v) {
    Variant r;
    r.vt = vtype::i2;
    r.i2Val = v;
    return r;
}

Variant Variant::fromUInt8(uint8_t v) {
    Variant r;
    r.vt = vtype::ui1;
    r.ui1Val = v;
    return r;
}

Variant Variant::fromBool(bool v) {
    Variant r;
    r.vt = vtype::boolean;
    r.boolVal = v ? variantTrue : variantFalse;
    return r;
}

Variant Variant::fromDouble(double v) {
    Variant r;
    r.vt = vtype::r8;
    r.r8Val = v;
    return r;
}

Variant Variant::fromDate(double v) {
    Variant r;
    r.vt = vtype::date;
    r.dateVal = v;
    return r;
}

Variant Variant::fromBstr(BStr s) {
    Variant r;
    r.setBstr(std::move(s));
    return r;
}

Variant Variant::fromString(std::u16string_view s) {
    BStr b = BStr::fromUtf16(s);
    if (b.isNull()) return Variant();
    return fromBstr(std::move(b));
}

Variant Variant::fromDispatch(DispatchInterface* d) {
    Variant r;
    r.vt = vtype::dispatch;
    r.dispVal = d;
    if (d) d->addRef();
    return r;
}

Variant Variant::fromArray(SafeArray* a) {
    Variant r;
    r.setArray(a);
    return r;
}

Variant Variant::fromBytes(const uint8_t* p, uint32_t n) {
    SafeArray* a = SafeArray::createBytes(p, n);
    if (!a) return Variant();
    return fromArray(a);
}

Variant Variant::byReference(Variant* target) {
    Variant r;
    r.vt = vtype::byref | vtype::variant;
    r.pvarVal = target;
    return r;
}

Variant Variant::byReference(BStr* target) {
    Variant r;
    r.vt = vtype::byref | vtype::bstr;
    r.pbstrVal = target;
    return r;
}

Variant Variant::byReference(int32_t* target) {
    Variant r;
    r.vt = vtype::byref | vtype::i4;
    r.pi4Val = target;
    return r;
}

Variant Variant::byReference(SafeArray** target, uint16_t elementType) {
    Variant r;
    r.vt = static_cast<uint16_t>(vtype::byref | vtype::array | (elementType & vtype::typeMask));
    r.parrayVal = target;
    return r;
}

void Variant::setInt32(int32_t v) {
    clear();
    vt = vtype::i4;
    i4Val = v;
}

void Variant::setBool(bool v) {
    clear();
    vt = vtype::boolean;
    boolVal = v ? variantTrue : variantFalse;
}

void Variant::setBstr(BStr s) {
    clear();
    new (&bstrVal) BStr(std::move(s));
    vt = vtype::bstr;
}

void Variant::setArray(SafeArray* a) {
    clear();
    uint16_t elem = a ? a->elementType() : 0;
    if (a && elem == 0) elem = vtype::ui1;  // raw arrays are typed as bytes
    vt = static_cast<uint16_t>(vtype::array | elem);
    arrayVal = a;
}

BStr Variant::takeBstr() {
    if (vt != vtype::bstr) return BStr();
    BStr out(std::move(bstrVal));
    clear();
    return out;
}

const Variant& Variant::deref() const noexcept {
    if (vt == (vtype::byref | vtype::variant) && pvarVal) return *pvarVal;
    return *this;
}

}  // namespace quidlex
