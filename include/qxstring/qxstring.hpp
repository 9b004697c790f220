// qxstring: the C++ interface for hosts, a header-only layer over qxstring.h (C++17).
//
//   qx::Object s = qx::Object::create("QxString.QxString");
//   s.call("Append", {"abc"});                     // UTF-8 text, or u"abc" for UTF-16
//   int32_t n = s.call("Length").toInt32();        // 3
//   std::string t = s.get("Str").toUtf8();         // "abc"
//
// Objects and values own what they hold (references, strings, arrays) and release it on
// destruction.
//
// Errors. Every operation that can fail takes an optional qx::Status* as its last argument:
//  - without it (the default), a failure throws qx::Error, which carries the status, the member
//    name and the index of the argument the library could not use;
//  - with it, nothing is thrown: the status is stored there and a failed call returns an empty
//    Value (toInt32() and the other readers then give 0 or empty results).
// Code built without exceptions (-fno-exceptions, or QXSTRING_NO_EXCEPTIONS defined) gets the
// second behaviour in both cases, so a caller that ignores statuses there sees empty results.
#ifndef QXSTRING_QXSTRING_HPP
#define QXSTRING_QXSTRING_HPP

#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__cpp_exceptions) && !defined(QXSTRING_NO_EXCEPTIONS)
#define QXSTRING_THROWS 1
#include <stdexcept>
#else
#define QXSTRING_THROWS 0
#endif
#if __cplusplus >= 202002L
#include <span>
#endif

#include "qxstring/qxstring.h"

namespace qx {

using Status = qx_status;

// The automation date of a point in time: days since 1899-12-30 00:00 UTC, the fraction being
// the time of day (before that epoch the day counts down while the time of day counts up).
using Clock = std::chrono::system_clock;

inline double toAutomationDate(Clock::time_point t) {
    using namespace std::chrono;
    const double seconds = duration_cast<duration<double>>(t.time_since_epoch()).count();
    const double day = std::floor(seconds / 86400.0);
    const double fraction = (seconds - day * 86400.0) / 86400.0;
    const double ole = day + 25569.0;  // 1970-01-01 is day 25569
    return ole >= 0 ? ole + fraction : ole - fraction;
}

inline Clock::time_point fromAutomationDate(double ole) {
    using namespace std::chrono;
    const double whole = std::trunc(ole);
    const double fraction = std::fabs(ole - whole);
    const double seconds = (whole - 25569.0) * 86400.0 + fraction * 86400.0;
    return Clock::time_point(duration_cast<Clock::duration>(
        duration<double>(std::round(seconds * 1000.0) / 1000.0)));  // to the millisecond
}

#if QXSTRING_THROWS
// A failed call: the status (QX_E_*), the member (empty outside a member call) and the index of
// the argument the library could not convert (-1 when none was named).
class Error : public std::runtime_error {
public:
    Error(Status status, std::string member = std::string(), int32_t argIndex = -1)
        : std::runtime_error(describe(status, member, argIndex)),
          m_status(status),
          m_member(std::move(member)),
          m_argIndex(argIndex) {}

    Status status() const noexcept { return m_status; }
    const std::string& member() const noexcept { return m_member; }
    int32_t argIndex() const noexcept { return m_argIndex; }

private:
    static std::string describe(Status s, const std::string& member, int32_t arg) {
        std::string text = member.empty() ? std::string() : member + ": ";
        text += qx_status_message(s);
        if (arg >= 0) text += " (argument " + std::to_string(arg) + ")";
        return text + " [" + qx_status_name(s) + "]";
    }

    Status m_status;
    std::string m_member;
    int32_t m_argIndex;
};
#endif

namespace detail {
// Hands a status to the caller's slot, or throws when there is none and the call failed.
inline void report(Status s, Status* st, const char* member = nullptr, int32_t argIndex = -1) {
    if (st) {
        *st = s;
        return;
    }
#if QXSTRING_THROWS
    if (s < 0) throw Error(s, member ? member : "", argIndex);
#else
    (void)member;
    (void)argIndex;
#endif
}
}  // namespace detail

class Object;

// A variant owned by the host.
class Value {
public:
    Value() : m_v(qx_variant_new()) {}
    Value(int32_t i) : Value() { qx_variant_set_int32(m_v, i); }
    Value(double d) : Value() { qx_variant_set_double(m_v, d); }
    // An automation boolean (type 11: true is -1).
    Value(bool b) : Value() { qx_variant_set_bool(m_v, b ? 1 : 0); }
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
    // Text: UTF-8 (invalid bytes become U+FFFD) or UTF-16.
    Value(std::string_view utf8) : Value() {
        qx_variant_set_utf8(m_v, utf8.data(), static_cast<uint32_t>(utf8.size()));
    }
    Value(const char* utf8) : Value(std::string_view(utf8 ? utf8 : "")) {}
    Value(const std::string& utf8) : Value(std::string_view(utf8)) {}
    Value(std::u16string_view s) : Value() {
        qx_variant_set_utf16(m_v, reinterpret_cast<const qx_char16*>(s.data()),
                             static_cast<uint32_t>(s.size()));
    }
    Value(const char16_t* s) : Value(std::u16string_view(s ? s : u"")) {}
    Value(const std::u16string& s) : Value(std::u16string_view(s)) {}
    // A point in time, as an automation date.
    template <typename Duration>
    Value(std::chrono::time_point<Clock, Duration> t) : Value() {
        qx_variant_set_date(m_v, toAutomationDate(std::chrono::time_point_cast<Clock::duration>(t)));
    }
    // A byte array.
    Value(const std::vector<uint8_t>& bytes) : Value() {
        qx_variant_set_bytes(m_v, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
#if __cplusplus >= 202002L
    Value(std::span<const uint8_t> bytes) : Value() {
        qx_variant_set_bytes(m_v, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
#endif
    static Value utf8(std::string_view s) { return Value(s); }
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

    // Readers coerce as the library does (an integral double reads as an int32, ...).
    int32_t toInt32(Status* st = nullptr) const {
        int32_t i = 0;
        detail::report(qx_variant_get_int32(m_v, &i), st);
        return i;
    }
    bool toBool(Status* st = nullptr) const { return toInt32(st) != 0; }
    double toDouble(Status* st = nullptr) const {
        double d = 0;
        detail::report(qx_variant_get_double(m_v, &d), st);
        return d;
    }
    Clock::time_point toDate(Status* st = nullptr) const { return fromAutomationDate(toDouble(st)); }
    std::u16string toUtf16(Status* st = nullptr) const {
        qx_bstr b = nullptr;
        const Status s = qx_variant_get_utf16(m_v, &b);
        std::u16string out;
        if (b) out.assign(reinterpret_cast<const char16_t*>(b), qx_bstr_length(b));
        qx_bstr_free(b);
        detail::report(s, st);
        return out;
    }
    std::string toUtf8(Status* st = nullptr) const {
        char* p = nullptr;
        uint32_t n = 0;
        const Status s = qx_variant_get_utf8(m_v, &p, &n);
        std::string out(p ? p : "", p ? n : 0);
        qx_free(p);
        detail::report(s, st);
        return out;
    }
    std::vector<uint8_t> toBytes(Status* st = nullptr) const {
        uint32_t n = 0;
        Status s = qx_variant_get_bytes(m_v, nullptr, 0, &n);
        std::vector<uint8_t> out(s == QX_OK ? n : 0);
        if (s == QX_OK && n) s = qx_variant_get_bytes(m_v, out.data(), n, &n);
        detail::report(s, st);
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
    [[nodiscard]] static Object create(const char* progIdOrClsid, Status* st = nullptr) {
        Object o;
        detail::report(qx_create(progIdOrClsid, &o.m_obj), st, progIdOrClsid);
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
        detail::report(qx_get_dispid(m_obj, name, &id), st, name);
        return id;
    }
    Value invoke(int32_t dispId, uint16_t flags, std::initializer_list<Value> args = {},
                 Status* st = nullptr, uint32_t* argErr = nullptr) const {
        return invokeNamed(nullptr, dispId, flags, args, st, argErr);
    }
    // A method or property read by name.
    Value call(const char* name, std::initializer_list<Value> args = {}, Status* st = nullptr,
               uint32_t* argErr = nullptr) const {
        Status s = QX_OK;
        const int32_t id = dispId(name, &s);
        if (s != QX_OK) {
            detail::report(s, st, name);
            return Value();
        }
        return invokeNamed(name, id, QX_INVOKE_METHOD | QX_INVOKE_PROPERTYGET, args, st, argErr);
    }
    Value get(const char* name, Status* st = nullptr) const {
        Status s = QX_OK;
        const int32_t id = dispId(name, &s);
        if (s != QX_OK) {
            detail::report(s, st, name);
            return Value();
        }
        return invokeNamed(name, id, QX_INVOKE_PROPERTYGET, {}, st, nullptr);
    }
    // Stores a property; returns the status (QX_OK when it throws nothing).
    [[nodiscard]] Status put(const char* name, const Value& v, Status* st = nullptr) const {
        Status s = QX_OK;
        const int32_t id = dispId(name, &s);
        if (s == QX_OK) invokeNamed(name, id, QX_INVOKE_PROPERTYPUT, {v}, &s, nullptr);
        detail::report(s, st, name);
        return s;
    }
    [[nodiscard]] Status attachSite(const qx_site* site) const { return qx_attach_site(m_obj, site); }

    qx_object* raw() const noexcept { return m_obj; }

private:
    Value invokeNamed(const char* name, int32_t dispId, uint16_t flags,
                      std::initializer_list<Value> args, Status* st, uint32_t* argErr) const {
        std::vector<Value> copies(args);
        std::vector<qx_variant*> raw;
        for (Value& v : copies) raw.push_back(v.raw());
        Value result;
        uint32_t err = UINT32_MAX;
        const Status s = qx_invoke(m_obj, dispId, flags, raw.data(), static_cast<uint32_t>(raw.size()),
                                   result.raw(), &err);
        if (argErr) *argErr = err;
        const bool named = (s == QX_E_TYPEMISMATCH || s == QX_E_OVERFLOW) && err < raw.size();
        detail::report(s, st, name, named ? static_cast<int32_t>(err) : -1);
        return s >= 0 ? result : Value();
    }

    qx_object* m_obj = nullptr;
};

inline Value Value::object(const Object& o) {
    Value v;
    qx_variant_set_object(v.m_v, o.raw());
    return v;
}

inline Object Value::toObject(Status* st) const {
    qx_object* raw = nullptr;
    detail::report(qx_variant_get_object(m_v, &raw), st);
    return Object::adopt(raw);
}

}  // namespace qx

#endif  // QXSTRING_QXSTRING_HPP
