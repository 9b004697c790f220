/*
 * Builds, copies and releases variants, with vt as the single record of which union field is live
 * and whether it is owned. The setters and copyFrom() release the old value before storing the new
 * one, while the factories start from an empty variant. copyFrom() sets vt only once the payload
 * is complete, so a failed copy stays empty.
 */
#include "com/Variant.h"

#include <new>

#include "com/DispatchInterface.h"
#include "com/SafeArray.h"

namespace quidlex {

namespace {

// A variant of that type holding a plain value (a number or a pointer it does not own) in
// the given field.
template <class T>
Variant withValue(uint16_t type, T Variant::*field, T value) noexcept {
    Variant r;
    r.vt = type;
    r.*field = value;
    return r;
}

}  // namespace

// vt starts as empty, so the clear() in copyFrom() finds nothing to release; the status is dropped
// here.
Variant::Variant(const Variant& other) : i8Val(0) { copyFrom(other); }

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

// Call only when ownsValue() is true: the last branch takes whatever is neither string nor object
// for an array, so a plain number would be destroyed as a pointer.
void Variant::releaseValue() noexcept {
    if (vt == vtype::bstr) {
        bstrVal.~BStr();
    } else if (vt == vtype::dispatch) {
        if (dispVal) dispVal->release();
    } else {
        SafeArray::destroy(arrayVal);
    }
}

QxStatus Variant::copyFrom(const Variant& other) {
    if (this == &other) return status::ok;
    clear();
    if (other.vt == vtype::bstr) {
        new (&bstrVal) BStr();
        if (!other.bstrVal.isNull()) {
            BStr copy(other.bstrVal);
            // The source is not null here, so a null copy means the allocation failed; vt is still
            // empty from clear().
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
    // Type 0x2011 is cloned here; 0x6011 has the by-reference bit and falls through to the plain
    // copy of its pointer.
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

Variant Variant::fromInt32(int32_t v) { return withValue(vtype::i4, &Variant::i4Val, v); }
Variant Variant::fromInt16(int16_t v) { return withValue(vtype::i2, &Variant::i2Val, v); }
Variant Variant::fromUInt8(uint8_t v) { return withValue(vtype::ui1, &Variant::ui1Val, v); }
Variant Variant::fromBool(bool v) {
    return withValue(vtype::boolean, &Variant::boolVal, v ? variantTrue : variantFalse);
}
Variant Variant::fromDouble(double v) { return withValue(vtype::r8, &Variant::r8Val, v); }
Variant Variant::fromDate(double v) { return withValue(vtype::date, &Variant::dateVal, v); }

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
    return withValue<Variant*>(vtype::byref | vtype::variant, &Variant::pvarVal, target);
}
Variant Variant::byReference(BStr* target) {
    return withValue<BStr*>(vtype::byref | vtype::bstr, &Variant::pbstrVal, target);
}
Variant Variant::byReference(int32_t* target) {
    return withValue<int32_t*>(vtype::byref | vtype::i4, &Variant::pi4Val, target);
}
Variant Variant::byReference(SafeArray** target, uint16_t elementType) {
    // The mask strips flag bits from elementType: 0x2011 becomes 0x11, which gives type 0x6011.
    return withValue<SafeArray**>(
        static_cast<uint16_t>(vtype::byref | vtype::array | (elementType & vtype::typeMask)),
        &Variant::parrayVal, target);
}

void Variant::setBstr(BStr s) {
    clear();
    new (&bstrVal) BStr(std::move(s));
    vt = vtype::bstr;
}

void Variant::setArray(SafeArray* a) {
    clear();
    uint16_t elem = a ? a->elementType() : 0;
    // Without this a raw array would get the bare type 0x2000; it becomes 0x2011. A null array
    // does keep 0x2000.
    if (a && elem == 0) elem = vtype::ui1;  // raw arrays are typed as bytes
    vt = static_cast<uint16_t>(vtype::array | elem);
    arrayVal = a;
}

BStr Variant::takeBstr() {
    if (vt != vtype::bstr) return BStr();
    BStr out(std::move(bstrVal));
    // The moved-from BStr is still a live object; as vt is still 8, clear() runs its destructor
    // before zeroing the payload.
    clear();
    return out;
}

const Variant& Variant::deref() const noexcept {
    if (vt == (vtype::byref | vtype::variant) && pvarVal) return *pvarVal;
    return *this;
}

}  // namespace quidlex
