/*
 * Turns the variant arguments of an automation call into the types a member declares, and runs the
 * checks of a call before its member is reached. invokeChecked refuses a bad call, finds the
 * binding in the class's table and hands over to that binding's invoker. invokeCoerced takes a
 * binding already chosen, lets arguments of the exact type through, sends the others to
 * coerceArgument and then calls the thunk. Coerced values live in scratch variants owned by
 * invokeCoerced, so the pointers given to the thunk hold only for that call.
 */
#include "com/DispatchObject.h"

#include <cmath>

namespace quidlex {

namespace {

// The integer value of an integral or boolean variant (by value). False for other types.
bool integerValue(const Variant& v, int64_t& out, bool& unsignedHuge) {
    unsignedHuge = false;
    switch (v.vt) {
        case vtype::i1: out = v.i1Val; return true;
        case vtype::ui1: out = v.ui1Val; return true;
        case vtype::i2: out = v.i2Val; return true;
        case vtype::ui2: out = v.ui2Val; return true;
        case vtype::i4: out = v.i4Val; return true;
        case vtype::ui4: out = v.ui4Val; return true;
        case vtype::i8: out = v.i8Val; return true;
        case vtype::ui8:
            // Values above INT64_MAX do not fit out, so out is clamped and unsignedHuge tells the
            // caller to refuse the value or to read ui8Val itself.
            if (v.ui8Val > static_cast<uint64_t>(INT64_MAX)) {
                unsignedHuge = true;
                out = INT64_MAX;
            } else {
                out = static_cast<int64_t>(v.ui8Val);
            }
            return true;
        case vtype::boolean: out = v.boolVal; return true;
        default: return false;
    }
}

// The floating value of a floating-point or date variant (by value).
bool floatingValue(const Variant& v, double& out) {
    switch (v.vt) {
        case vtype::r4: out = v.r4Val; return true;
        case vtype::r8: out = v.r8Val; return true;
        case vtype::date: out = v.dateVal; return true;
        default: return false;
    }
}

// Reads a scalar by-reference variant into a by-value one. False when the reference is null
// or the type has no by-value reading here.
bool readThrough(const Variant& ref, Variant& out) {
    if (!ref.byrefVal) return false;
    // The array bit stays in base, so a reference to an array matches no case and is refused.
    const uint16_t base = ref.vt & static_cast<uint16_t>(~vtype::byref);
    out.clear();
    switch (base) {
        case vtype::i1: out.i1Val = *ref.pi1Val; break;
        case vtype::ui1: out.ui1Val = *ref.pui1Val; break;
        case vtype::i2: out.i2Val = *ref.pi2Val; break;
        case vtype::ui2: out.ui2Val = *ref.pui2Val; break;
        case vtype::i4: out.i4Val = *ref.pi4Val; break;
        case vtype::ui4: out.ui4Val = *ref.pui4Val; break;
        case vtype::boolean: out.boolVal = *ref.pboolVal; break;
        case vtype::r8:
        // Relies on r8Val and dateVal sharing storage: the double is written once and vt, set at
        // the end, decides how it is read. The 64-bit integers below work the same way.
        case vtype::date: out.r8Val = *ref.pr8Val; break;
        case vtype::i8:
        case vtype::ui8: out.i8Val = *static_cast<const int64_t*>(ref.byrefVal); break;
        case vtype::r4: out.r4Val = *static_cast<const float*>(ref.byrefVal); break;
        default: return false;
    }
    // Set only after a value was stored, so a refused type leaves out cleared.
    out.vt = base;
    return true;
}

}  // namespace

QxStatus coerceArgument(const Variant& in, ValueType type, Variant& scratch, const Variant** use) {
    *use = &in;
    if (type == ValueType::variant) return status::ok;

    // One level of variant-by-reference, then scalar references read through.
    const Variant* v = &in;
    // Only one level is followed. A variant reference found inside another matches no case further
    // down and ends as dispTypeMismatch.
    if (v->vt == (vtype::byref | vtype::variant)) {
        if (!v->pvarVal) return status::dispTypeMismatch;
        v = v->pvarVal;
    }
    if (type == ValueType::string) {
        // No copy is made: *use points into the caller's variant, which must outlive the use of
        // the result.
        if (v->vt == vtype::bstr) {
            *use = v;
            return status::ok;
        }
        if (v->vt == (vtype::byref | vtype::bstr)) {
            if (!v->pbstrVal) return status::dispTypeMismatch;
            BStr copy(*v->pbstrVal);
            // A null copy of a non-null string means the allocation failed; a null source is a
            // valid null string and passes.
            if (copy.isNull() && !v->pbstrVal->isNull()) return status::outOfMemory;
            scratch.setBstr(std::move(copy));
            *use = &scratch;
            return status::ok;
        }
        if (v->vt == vtype::empty) {
            scratch.setBstr(BStr());
            *use = &scratch;
            return status::ok;
        }
        return status::dispTypeMismatch;
    }

    // Lives only until this function returns, so *use must never point at it; results below go to
    // scratch.
    Variant byValue;
    if (v->vt & vtype::byref) {
        if ((v->vt & vtype::array) || !readThrough(*v, byValue)) return status::dispTypeMismatch;
        v = &byValue;
    }

    int64_t iv = 0;
    bool huge = false;
    double dv = 0;
    if (type == ValueType::int32) {
        if (v->vt == vtype::empty) {
            scratch.setInt32(0);
        } else if (integerValue(*v, iv, huge)) {
            // For example, an i8 of 3000000000 is refused with dispOverflow, while a ui4 of 7
            // becomes the int32 7.
            if (huge || iv < INT32_MIN || iv > INT32_MAX) return status::dispOverflow;
            scratch.setInt32(static_cast<int32_t>(iv));
        } else if (floatingValue(*v, dv)) {
            // Fractions, infinities and NaN are a type mismatch, not an overflow: 2.5 stops here,
            // 3e9 passes and fails the range check next. Both checks must precede the cast, which
            // is undefined for a double outside int32.
            if (!std::isfinite(dv) || dv != std::trunc(dv)) return status::dispTypeMismatch;
            if (dv < INT32_MIN || dv > INT32_MAX) return status::dispOverflow;
            scratch.setInt32(static_cast<int32_t>(dv));
        } else {
            return status::dispTypeMismatch;
        }
        *use = &scratch;
        return status::ok;
    }

    if (type == ValueType::date) {
        if (v->vt == vtype::empty) {
            dv = 0;
        } else if (floatingValue(*v, dv)) {
        } else if (integerValue(*v, iv, huge)) {
            // With huge set, iv holds only the clamped INT64_MAX, so the real value is read from
            // ui8Val; v is then a ui8, either the argument or its copy in byValue.
            dv = huge ? static_cast<double>(v->ui8Val) : static_cast<double>(iv);
        } else {
            return status::dispTypeMismatch;
        }
        scratch = Variant::fromDate(dv);
        *use = &scratch;
        return status::ok;
    }
    return status::dispBadVarType;
}

namespace {

// True when an argument needs no coercion for a parameter type.
bool passesAsItIs(const Variant& v, ValueType type) noexcept {
    // Compares the whole type tag, so a by-reference i4 does not match int32 and takes the
    // coercion path. A parameter type not listed also goes there and is answered with
    // dispBadVarType.
    switch (type) {
        case ValueType::variant: return true;
        case ValueType::string: return v.vt == vtype::bstr;
        case ValueType::int32: return v.vt == vtype::i4;
        case ValueType::date: return v.vt == vtype::date;
        default: return false;
    }
}

}  // namespace

QxStatus invokeCoerced(void* impl, const MemberBinding& b, const Variant* args, Variant* result,
                       uint32_t* argErr) {
    // One slot per parameter, so paramCount must not exceed four; the loop does not check it. The
    // slots must stay alive until the thunk returns, because use may point into them.
    Variant scratch[4];
    const Variant* use[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < b.paramCount; ++i) {
        if (passesAsItIs(args[i], b.params[i])) {
            use[i] = &args[i];
            continue;
        }
        QxStatus s = coerceArgument(args[i], b.params[i], scratch[i], &use[i]);
        if (status::failed(s)) {
            // The zero-based position in args, written only when a coercion fails. The first
            // failure ends the call before the member runs.
            if (argErr) *argErr = i;
            return s;
        }
    }
    return b.thunk(impl, b, use, result);
}

QxStatus invokeChecked(void* impl, const BindingTable& table, int32_t dispId, uint16_t flags,
                       const Variant* args, uint32_t argCount, Variant* result, uint32_t* argErr) {
    // A null array is accepted when there are no arguments.
    if (argCount && !args) return status::pointer;
    const uint16_t known = invokeKind::method | invokeKind::propertyGet | invokeKind::propertyPut |
                           invokeKind::propertyPutRef;
    if (flags == 0 || (flags & ~known)) return status::invalidArg;
    // A put-by-reference reaches an ordinary put: no member takes an object.
    const uint16_t want = (flags & invokeKind::propertyPutRef) ? (flags | invokeKind::propertyPut)
                                                                : flags;
    // Flags of 8 alone become 12 in want, which finds a property put (4); without the added bit
    // the lookup would find nothing.
    const MemberBinding* b = table.find(dispId, want);
    if (!b) return status::dispMemberNotFound;
    // The count must match exactly, as there are no optional arguments here; invokeCoerced reads
    // args[i] up to paramCount relying on it.
    if (argCount != b->paramCount) return status::dispBadParamCount;
    // The invoker gets the caller's original flags, not the widened want.
    return b->invoke(impl, *b, flags, args, argCount, result, argErr);
}

}  // namespace quidlex
