// qxstring: the C++ interface for hosts, a thin header-only layer over qxstring.h (C++17).
//
//   qx::Object s = qx::Object::create("QxString.QxString");
//   s.call("Append", {qx::Value(u"abc")});
//   int32_t n = s.call("Length").toInt32();        // 3
//   std::string t = s.get("Str").toUtf8();         // "abc"
//
// Objects and values own what they hold (references, strings, arrays) and release it on
// destruction. Failures are reported through qx::Status results (call, get, put, create take an
// optional qx::Status* and never throw); a failed call returns an empty Value.
#ifndef QXSTRING_QXSTRING_HPP
#define QXSTRING_QXSTRING_HPP

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qxstring/qxstring.h"

namespace qx {

using Status = qx_status;

class Object;

// A variant owned by the host.
class Value {
public:
    Value() : m_v(qx_variant_new()) {}
    Value(int32_t i) : Value() { qx_variant_set_int32(m_v, i); }
    Value(double d) : Value() { qx_variant_set_double(m_v, d); }
    // Any other integer type: an int32 when the value fits, else a double, for which the
    // library reports an overflow when the member takes an int32.
    template <typename T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                      !std::is_same<T, int32_t>::value,
                                                  int>::type = 0>
    Value(T i) : Value() {
        const bool fits = std::is_signed<T>::value
                              ? static_cast<long long>(i) >= INT32_MIN && static_cast<long long>(i) <= INT32_MAX
                              : static_cast<unsigned long long>(i) <= static_cast<unsigned long long>(INT32_MAX);
        if (fits) qx_variant_set_int32(m_v, static_cast<int32_t>(i));
        else qx_variant_set_double(m_v, static_cast<double>(i));
    }
    Value(std::u16string_view s) : Value() {
        qx_variant_set_utf16(m_v, reinterpret_cast<const qx_char16*>(s.data()),
                             static_cast<uint32_t>(s.size()));
    }
    Value(const char16_t* s) : Value(std::u16string_view(s)) {}
    static Value utf8(std::string_view s) {
        Value v;
        qx_variant_set_utf8(v.m_v, s.data(), static_cast<uint32_t>(s.size()));
        return v;
    }
    static Value date(double d) {
        Value v;
        qx_variant_set_date(v.m_v, d);
        return v;
    }
    static Value bytes(const void* p, uint32_t n) {
        Value v;
        qx_variant_set_bytes(v.m_v, static_cast<const uint8_t*>(p), n);
        return v;
    }
    inline static Value object(const Object& o);

    Value(const Value& o) : Value() { qx_variant_copy(m_v, o.m_v); }
    Value(Value&& o) noexcept : m_v(o.m_v) { o.m_v = nullptr; }
    Value& operator=(Value o) noexcept {
        std::swap(m_v, o.m_v);
        return *this;
    }
    ~Value() { qx_variant_free(m_v); }

    uint16_t type() const { return qx_variant_type(m_v); }
    bool empty() const { return type() == QX_VT_EMPTY; }
    int32_t toInt32(Status* st = nullptr) const {
        int32_t i = 0;
        Status s = qx_variant_get_int32(m_v, &i);
        if (st) *st = s;
        return i;
    }
    double toDouble(Status* st = nullptr) const {
        double d = 0;
        Status s = qx_variant_get_double(m_v, &d);
        if (st) *st = s;
        return d;
    }
    std::u16string toUtf16(Status* st = nullptr) const {
        qx_bstr b = nullptr;
        Status s = qx_variant_get_utf16(m_v, &b);
        if (st) *st = s;
        std::u16string out;
        if (b) out.assign(reinterpret_cast<const char16_t*>(b), qx_bstr_length(b));
        qx_bstr_free(b);
        return out;
    }
    std::string toUtf8(Status* st = nullptr) const {
        char* p = nullptr;
        uint32_t n = 0;
        Status s = qx_variant_get_utf8(m_v, &p, &n);
        if (st) *st = s;
        std::string out(p ? p : "", p ? n : 0);
        qx_free(p);
        return out;
    }
    std::vector<uint8_t> toBytes(Status* st = nullptr) const {
        uint32_t n = 0;
        Status s = qx_variant_get_bytes(m_v, nullptr, 0, &n);
        std::vector<uint8_t> out(s == QX_OK ? n : 0);
        if (s == QX_OK && n) s = qx_variant_get_bytes(m_v, out.data(), n, &n);
        if (st) *st = s;
        return out;
    }
    inline Object toObject(Status* st = nullptr) const;

    qx_variant* raw() noexcept { return m_v; }
    const qx_variant* raw() const noexcept { return m_v; }

private:
    qx_variant* m_v;
};

// One reference of an automation object.
class Object {
public:
    Object() = default;
    static Object create(const char* progIdOrClsid, Status* st = nullptr) {
        Object o;
        Status s = qx_create(progIdOrClsid, &o.m_obj);
        if (st) *st = s;
        return o;
    }
    static Object adopt(qx_object* raw) {
        Object o;
        o.m_obj = raw;
        return o;
    }
    Object(const Object& o) : m_obj(o.m_obj) {
        if (m_obj) qx_addref(m_obj);
    }
    Object(Object&& o) noexcept : m_obj(o.m_obj) { o.m_obj = nullptr; }
    Object& operator=(Object o) noexcept {
        std::swap(m_obj, o.m_obj);
        return *this;
    }
    ~Object() {
        if (m_obj) qx_release(m_obj);
    }
    explicit operator bool() const noexcept { return m_obj != nullptr; }

    int32_t dispId(const char* name, Status* st = nullptr) const {
        int32_t id = -1;
        Status s = qx_get_dispid(m_obj, name, &id);
        if (st) *st = s;
        return id;
    }
    Value invoke(int32_t dispId, uint16_t flags, std::initializer_list<Value> args = {},
                 Status* st = nullptr, uint32_t* argErr = nullptr) const {
        std::vector<Value> copies(args);
        std::vector<qx_variant*> raw;
        for (Value& v : copies) raw.push_back(v.raw());
        Value result;
        Status s = qx_invoke(m_obj, dispId, flags, raw.data(), static_cast<uint32_t>(raw.size()),
                             result.raw(), argErr);
        if (st) *st = s;
        return result;
    }
    // A method or property read by name.
    Value call(const char* name, std::initializer_list<Value> args = {}, Status* st = nullptr,
               uint32_t* argErr = nullptr) const {
        Status s = QX_OK;
        int32_t id = dispId(name, &s);
        if (s != QX_OK) {
            if (st) *st = s;
            return Value();
        }
        return invoke(id, QX_INVOKE_METHOD | QX_INVOKE_PROPERTYGET, args, st, argErr);
    }
    Value get(const char* name, Status* st = nullptr) const {
        Status s = QX_OK;
        int32_t id = dispId(name, &s);
        if (s != QX_OK) {
            if (st) *st = s;
            return Value();
        }
        return invoke(id, QX_INVOKE_PROPERTYGET, {}, st);
    }
    Status put(const char* name, const Value& v) const {
        Status s = QX_OK;
        int32_t id = dispId(name, &s);
        if (s != QX_OK) return s;
        invoke(id, QX_INVOKE_PROPERTYPUT, {v}, &s);
        return s;
    }
    Status attachSite(const qx_site* site) const { return qx_attach_site(m_obj, site); }

    qx_object* raw() const noexcept { return m_obj; }

private:
    qx_object* m_obj = nullptr;
};

inline Value Value::object(const Object& o) {
    Value v;
    qx_variant_set_object(v.m_v, o.raw());
    return v;
}

inline Object Value::toObject(Status* st) const {
    qx_object* raw = nullptr;
    Status s = qx_variant_get_object(m_v, &raw);
    if (st) *st = s;
    return Object::adopt(raw);
}

}  // namespace qx

#endif  // QXSTRING_QXSTRING_HPP
