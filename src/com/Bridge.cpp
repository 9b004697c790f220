#include "com/Bridge.h"

#include <bit>
#include <cstring>

#include "charset/EncodingConvert.h"
#include "com/DispatchInterface.h"
#include "com/SafeArray.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

namespace {

constexpr int kUtf16HostCodePage = isLittleEndianHost() ? 1200 : 1201;

// Nesting deeper than this (objects returning objects, references into arrays of references)
// yields nothing, so that a cyclic value ends instead of exhausting the stack.
constexpr int kMaxDepth = 32;

bool appendLe16(DataBuffer& out, uint16_t v) {
    uint8_t b[2];
    storeLe16(b, v);
    return out.append(b, 2);
}

bool appendLe32(DataBuffer& out, uint32_t v) {
    uint8_t b[4];
    storeLe32(b, v);
    return out.append(b, 4);
}

// The string's units as little-endian bytes, no terminator.
bool appendUnits(DataBuffer& out, const BStr& s) {
    const uint32_t n = s.length();
    if (n == 0) return true;
    if (n > UINT32_MAX / 2) return false;
    if constexpr (isLittleEndianHost()) {
        return out.append(s.data(), n * 2);
    } else {
        if (!out.ensureCapacity(out.getSize() + n * 2)) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!appendLe16(out, static_cast<uint16_t>(s.data()[i]))) return false;
        return true;
    }
}

bool convertVariant(DataBuffer& out, const Variant& v, bool* wasString, int depth);

// An element of an array of variants goes through all the rules on its own; its wasString
// is not passed on.
bool elementRule(DataBuffer& out, const Variant& element, int depth) {
    bool ignored = false;
    return convertVariant(out, element, &ignored, depth + 1);
}

// The default member (identifier 0) of an object, fetched as a method or property get.
bool objectRule(DataBuffer& out, DispatchInterface* obj, bool* wasString, int depth) {
    if (!obj) return true;
    Variant result;
    const QxStatus st = obj->invoke(0, invokeKind::method | invokeKind::propertyGet, nullptr, 0,
                                    &result, nullptr);
    if (status::failed(st)) return true;
    return convertVariant(out, result, wasString, depth + 1);
}

// Every element of an array of variants, strings or objects, in storage order.
bool elementsInOrder(DataBuffer& out, const SafeArray& a, int depth) {
    const uint32_t count = a.elementCount();
    const uint8_t* base = static_cast<const uint8_t*>(a.data());
    for (uint32_t i = 0; i < count; ++i) {
        bool ok = true;
        if (const Variant* e = a.variantAt(i)) {
            ok = elementRule(out, *e, depth);
        } else if (a.elementType() == vtype::bstr) {
            const BStr* s = reinterpret_cast<const BStr*>(base + static_cast<size_t>(i) * sizeof(BStr));
            ok = appendUnits(out, *s);
        } else if (a.elementType() == vtype::dispatch) {
            DispatchInterface* d = nullptr;
            std::memcpy(&d, base + static_cast<size_t>(i) * sizeof(d), sizeof(d));
            bool ignored = false;
            ok = objectRule(out, d, &ignored, depth + 1);
        }
        if (!ok) return false;
    }
    return true;
}

// The array rule. Arrays whose elements are values with an owner (variants, strings, objects)
// go element by element, every element included whatever the lower bound and the number of
// dimensions (their storage holds pointers, which are no data of the caller's). Plain arrays
// give their data raw, in storage order.
bool arrayRule(DataBuffer& out, const SafeArray* a, int depth) {
    if (!a || a->elementSize() == 0 || a->dims() == 0) return true;
    const uint16_t owned = SafeArray::featureVariant | SafeArray::featureBstr | SafeArray::featureDispatch;
    if (a->features() & owned) return elementsInOrder(out, *a, depth);
    return out.append(a->data(), a->byteSize());
}

bool convertVariant(DataBuffer& out, const Variant& arg, bool* wasString, int depth) {
    if (depth > kMaxDepth) return true;
    uint16_t t = arg.vt;

    // Arrays of variants, by value or by reference: every element through the element rule.
    if (t == vtype::arrayOfVariants) return arrayRule(out, arg.arrayVal, depth);
    if (t == vtype::refArrayOfVariants) {
        if (arg.parrayVal) return arrayRule(out, *arg.parrayVal, depth);
        return true;
    }

    // A variant or an object by reference is followed once.
    const Variant* v = &arg;
    DispatchInterface* object = nullptr;
    bool haveObject = false;
    if ((t & vtype::byref) && (t & ~vtype::byref) == vtype::variant) {
        if (!arg.pvarVal) return true;
        v = arg.pvarVal;
        t = v->vt;
    } else if ((t & vtype::byref) && (t & ~vtype::byref) == vtype::dispatch) {
        if (!arg.pdispVal) return true;
        object = *arg.pdispVal;
        haveObject = true;
        t = vtype::dispatch;
    }

    if (!haveObject && (t & vtype::byref)) {
        if ((t & ~vtype::byref) == vtype::bstr) {
            if (!v->pbstrVal) return true;
            if (wasString) *wasString = true;
            return appendUnits(out, *v->pbstrVal);
        }
        if ((t & vtype::array) && v->parrayVal && *v->parrayVal)
            return arrayRule(out, *v->parrayVal, depth);
        return true;
    }
    if (!haveObject && (t & vtype::array)) return arrayRule(out, v->arrayVal, depth);

    switch (t) {
        case vtype::bstr:
            if (wasString) *wasString = true;
            return appendUnits(out, v->bstrVal);
        case vtype::i1:
        case vtype::ui1: {
            const uint8_t b = v->ui1Val;
            return out.append(&b, 1);
        }
        case vtype::boolean: {
            const uint8_t b = static_cast<uint8_t>(v->boolVal & 0xFF);
            return out.append(&b, 1);
        }
        case vtype::i4:
        case vtype::ui4: return appendLe32(out, v->ui4Val);
        case vtype::i2:
        case vtype::ui2: return appendLe16(out, v->ui2Val);
        case vtype::dispatch: return objectRule(out, haveObject ? object : v->dispVal, wasString, depth);
        default: return true;
    }
}

}  // namespace

bool setFromBstr(XString& target, const BStr& source) {
    const uint32_t n = source.length();
    if (n == 0) {
        target.clearAndFree();
        return true;
    }
    static_assert(sizeof(char16_t) == sizeof(uint16_t));
    return target.setFromUtf16Exact(reinterpret_cast<const uint16_t*>(source.data()), n);
}

BStr getBstr(XString& text) {
    uint32_t n = 0;
    const uint16_t* units = text.getUtf16WithCount(n);
    if (units && n) {
        BStr r = BStr::fromUtf16(reinterpret_cast<const char16_t*>(units), n);
        if (!r.isNull()) return r;
    }
    return BStr::empty();
}

BStr getBstr(const StringBuffer& sb) {
    const uint32_t n = sb.getSize();
    if (n == 0) return BStr::empty();
    DataBuffer wide;
    LogNull log;
    EncodingConvert conv;
    // Lossy text is kept as converted; the verdict is not this result.
    (void)conv.EncConvert(platform::ansiCodePage(), kUtf16HostCodePage, reinterpret_cast<const uint8_t*>(sb.getString()), n,
                    wide, log);
    const uint32_t units = wide.getSize() / 2;
    if (units == 0) return BStr::empty();
    BStr r = BStr::fromUtf16(reinterpret_cast<const char16_t*>(wide.getData()), units);
    return r.isNull() ? BStr::empty() : r;
}

bool variantToBytes(DataBuffer& out, const Variant& v, bool* wasString) {
    if (wasString) *wasString = false;
    return convertVariant(out, v, wasString, 0);
}

bool bytesToVariant(const DataBuffer& in, Variant* out) {
    if (!out) return false;
    out->clear();
    SafeArray* a = SafeArray::createBytes(in.getData(), in.getSize());
    if (!a) return false;
    out->setArray(a);
    return true;
}

bool isSitedInWebBrowser(const SiteHolder& holder) {
    HostSite* site = holder.site();
    if (!site) return false;
    HostInterface* spIface = site->queryInterface(iidServiceProvider);
    if (!spIface) return false;
    auto* provider = dynamic_cast<HostServiceProvider*>(spIface);
    if (!provider) {
        spIface->release();
        return false;
    }
    HostInterface* browser = provider->queryService(sidWebBrowserApp, iidWebBrowser2);
    if (browser) browser->release();
    spIface->release();
    return browser != nullptr;
}

}  // namespace quidlex
