// The C interface of include/qxstring/qxstring.h and the four exported entry points of the
// in-process server. Objects handed to hosts are tracked in a table of live handles
// (HandleTable), so that a call on a handle that was released to zero is refused instead of
// touching freed memory.
// No exception leaves these functions: memory failures become QX_E_OUTOFMEMORY.
#include "qxstring/qxstring.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "com/BStr.h"
#include "com/ClassFactory.h"
#include "com/ComServer.h"
#include "com/DispatchInterface.h"
#include "com/DispatchObject.h"
#include "com/Guid.h"
#include "com/HandleTable.h"
#include "com/HostSite.h"
#include "com/MemberTables.h"
#include "com/Registration.h"
#include "com/SafeArray.h"
#include "com/TypeInfo.h"
#include "com/Variant.h"
#include "platform/Platform.h"

using namespace quidlex;

// Strings and text pointers cross this interface by reinterpret_cast between the two character
// types, without conversion, so their sizes must match.
static_assert(sizeof(qx_char16) == sizeof(char16_t));
static_assert(sizeof(qx_guid) == sizeof(Guid));
// Status values from the library are returned to the host as they are, with no translation table.
// These asserts stop the build if a number changes on one side alone.
static_assert(QX_E_NOTIMPL == status::notImplemented && QX_E_FAIL == status::fail &&
              QX_E_POINTER == status::pointer && QX_E_INVALIDARG == status::invalidArg &&
              QX_E_OUTOFMEMORY == status::outOfMemory && QX_E_NOINTERFACE == status::noInterface);
static_assert(QX_E_CLASSNOTAVAILABLE == status::classNotAvailable &&
              QX_E_NOAGGREGATION == status::noAggregation &&
              QX_E_REGISTRYWRITE == status::registryWriteFailed);
static_assert(QX_E_MEMBERNOTFOUND == status::dispMemberNotFound &&
              QX_E_TYPEMISMATCH == status::dispTypeMismatch &&
              QX_E_UNKNOWNNAME == status::dispUnknownName &&
              QX_E_BADVARTYPE == status::dispBadVarType && QX_E_OVERFLOW == status::dispOverflow &&
              QX_E_BADINDEX == status::dispBadIndex &&
              QX_E_BADPARAMCOUNT == status::dispBadParamCount);
// qx_variant_type returns the library's vt field unchanged, so the host's QX_VT_ constants must
// carry the same numbers.
static_assert(QX_VT_BSTR == vtype::bstr && QX_VT_DISPATCH == vtype::dispatch &&
              QX_VT_ARRAY == vtype::array && QX_VT_BYREF == vtype::byref);
// fillMember casts ValueType straight to the integers a host compares with the QX_TYPE_ constants,
// so renumbering the enum would silently change what hosts see.
static_assert(QX_TYPE_STRING == static_cast<int>(ValueType::string) &&
              QX_TYPE_INT32 == static_cast<int>(ValueType::int32) &&
              QX_TYPE_DATE == static_cast<int>(ValueType::date) &&
              QX_TYPE_VARIANT == static_cast<int>(ValueType::variant));

namespace {

// ---- live handles ----

HandleTable& handles() { return HandleTable::instance(); }

// The qx_object pointer is only a carrier for the handle value. This code never dereferences it; a
// call reaches the object through the table, by way of a Pin.
HandleTable::Handle handleOf(qx_object* obj) { return reinterpret_cast<HandleTable::Handle>(obj); }

// Registers one host reference of d (which already carries it). Returns the handle, or null
// when memory runs out (d is then left as it was).
qx_object* handOut(DispatchInterface* d) {
    return reinterpret_cast<qx_object*>(handles().handOut(d));
}

// The arguments of one call in one array: argc variants built in place, so that a call pays
// for the variants it passes and not for all sixteen it may.
class PackedArguments {
public:
    // count must not exceed the 16 places of m_room, and nothing here checks it. qx_invoke refuses
    // larger calls before it gets this far.
    explicit PackedArguments(uint32_t count) noexcept : m_count(count) {
        for (uint32_t i = 0; i < count; ++i) new (&m_room[i]) Variant();
    }
    // Destroys exactly the variants the constructor built. The places from m_count on are raw
    // bytes, and running a destructor on them would be undefined.
    ~PackedArguments() {
        for (uint32_t i = 0; i < m_count; ++i) (*this)[i].~Variant();
    }
    // A copy would duplicate the raw bytes of live variants, and both copies would then destroy
    // the same strings, arrays and objects.
    PackedArguments(const PackedArguments&) = delete;
    PackedArguments& operator=(const PackedArguments&) = delete;
    // std::launder is needed because the Variants were created inside byte storage of another
    // type. The compiler could otherwise assume that the pointer still refers to Room objects.
    Variant* data() noexcept { return std::launder(reinterpret_cast<Variant*>(m_room)); }
    Variant& operator[](uint32_t i) noexcept { return data()[i]; }

private:
    // Raw storage with the size and alignment of one Variant, so an array of Rooms has the same
    // spacing as an array of Variants and can be passed on as one.
    struct alignas(Variant) Room {
        unsigned char bytes[sizeof(Variant)];
    };
    Room m_room[16];
    uint32_t m_count;
};

// A live object held for the duration of a call; null when the handle is not live.
class Pin {
public:
    explicit Pin(qx_object* obj) noexcept : m_pin(handles(), handleOf(obj)) {}
    DispatchInterface* get() const noexcept { return m_pin.get(); }

private:
    // Destroying this member ends the hold. Methods therefore keep the Pin in a local that lives
    // until their last use of the object.
    HandleTable::Pin m_pin;
};

// No exception leaves the C interface: guarded turns one into a status (out of memory or a
// plain failure), guardedOr into the given failure value of a function that returns no status.
template <class F>
qx_status guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return QX_E_OUTOFMEMORY;
    } catch (...) {
        return QX_E_FAIL;
    }
}

// The failed value is evaluated by the caller, before the try block is entered, so it should be
// something that needs no work, such as null or a fixed text.
template <class R, class F>
R guardedOr(R failed, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

// The library's and the C interface's identifiers have the same fields.
template <class To, class From>
To sameGuid(const From& g) {
    // Copying field by field avoids reading one struct type through a pointer to the other.
    To r;
    r.data1 = g.data1;
    r.data2 = g.data2;
    r.data3 = g.data3;
    for (int i = 0; i < 8; ++i) r.data4[i] = g.data4[i];
    return r;
}
Guid toGuid(const qx_guid& g) { return sameGuid<Guid>(g); }
qx_guid fromGuid(const Guid& g) { return sameGuid<qx_guid>(g); }

// A qx_variant is a Variant under an opaque name: qx_variant_new allocates a Variant and casts the
// pointer. These casts hold only for pointers that came from there.
Variant* asVariant(qx_variant* v) { return reinterpret_cast<Variant*>(v); }
const Variant* asVariant(const qx_variant* v) { return reinterpret_cast<const Variant*>(v); }

// A variant read as invoke would pass it to a parameter of that type.
template <class T, class Field>
qx_status readCoerced(const qx_variant* v, ValueType type, T* out, Field field) {
    if (!v || !out) return QX_E_POINTER;
    // scratch gives coerceArgument room for a converted value, and use tells where the value to
    // read is. Both must live until field has read it, so they share this scope.
    Variant scratch;
    const Variant* use = nullptr;
    qx_status s = coerceArgument(*asVariant(v), type, scratch, &use);
    // The output is written on success alone; after a failed coercion the host's variable keeps
    // its old value.
    if (s == QX_OK) *out = field(*use);
    return s;
}

// ---- host site adaptor ----

class CallbackSite final : public HostSite {
public:
    explicit CallbackSite(const qx_site& s) : m_site(s), m_provider(this), m_token(this) {}

    // Relaxed order is enough for taking a reference, since the caller already holds one. Release
    // needs acquire-release order, so that the thread that deletes the object sees the writes
    // other threads made before giving up theirs.
    uint32_t addRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() override {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    HostInterface* queryInterface(const Guid& iid) override {
        // A site without a query_service callback offers no provider at all.
        // Provider::queryService relies on this check and calls the callback without testing it
        // again.
        if (!(iid == iidServiceProvider) || !m_site.query_service) return nullptr;
        m_provider.addRef();
        return &m_provider;
    }

private:
    ~CallbackSite() override {
        // Runs when the last reference goes, which may be long after qx_attach_site returned. The
        // host must keep its context valid until this callback.
        if (m_site.release) m_site.release(m_site.context);
    }

    // Asks the host's callback whether it has a service. The callback answers just yes or no, so a
    // yes is turned into a reference to the token, which the receiver must release.
    struct Provider final : HostServiceProvider {
        explicit Provider(CallbackSite* o) : owner(o) {}
        uint32_t addRef() override { return owner->addRef(); }
        uint32_t release() override { return owner->release(); }
        HostInterface* queryService(const Guid& service, const Guid& iid) override {
            const qx_guid s = fromGuid(service), i = fromGuid(iid);
            if (!owner->m_site.query_service(owner->m_site.context, &s, &i)) return nullptr;
            owner->m_token.addRef();
            return &owner->m_token;
        }
        CallbackSite* owner;
    };
    // Stands for a service the host said it has. It can be counted but offers no way to call the
    // service.
    struct Token final : HostInterface {
        explicit Token(CallbackSite* o) : owner(o) {}
        uint32_t addRef() override { return owner->addRef(); }
        uint32_t release() override { return owner->release(); }
        CallbackSite* owner;
    };

    // The count starts at 1 for the creator, which is qx_attach_site; it gives that reference back
    // once the object has been offered the site.
    std::atomic<uint32_t> m_refs{1};
    qx_site m_site;
    Provider m_provider;
    Token m_token;
};

void fillMember(const MemberInfo& m, qx_member_info* out) {
    // Zeroing first leaves the parameter places that are not filled below as null names and zero
    // types, whatever the host's struct held before.
    std::memset(out, 0, sizeof *out);
    out->dispid = m.dispId;
    out->kind = static_cast<uint16_t>(m.kind);
    // The texts are pointers into the member table and not copies, so the host must not free them.
    out->name = m.name;
    out->help = m.helpString;
    out->param_count = m.paramCount;
    // The second bound protects the fixed arrays in the host's struct. param_count above still
    // reports the full number, so a reader must stay within the array size as well.
    for (uint32_t i = 0; i < m.paramCount && i < std::size(out->param_names); ++i) {
        out->param_names[i] = m.params[i].name;
        out->param_types[i] = static_cast<uint16_t>(m.params[i].type);
    }
    out->result_name = m.result.type == ValueType::none ? nullptr : m.result.name;
    out->result_type = static_cast<uint16_t>(m.result.type);
    out->description = m.description;
}

// Static text forms of the identifiers, built once.
struct GuidTexts {
    // Both arrays run parallel to allClasses: index i here belongs to allClasses[i], which
    // qx_class_info_at depends on.
    std::string clsid[std::size(allClasses)];
    std::string iid[std::size(allClasses)];
    std::string libid;
};
const GuidTexts& guidTexts() {
    // The host receives c_str() pointers into these strings, so they must never be changed after
    // they are built. Initialisation of a local static is thread-safe, and if it throws for lack
    // of memory the next call tries again.
    static const GuidTexts t = [] {
        GuidTexts g;
        for (size_t i = 0; i < std::size(allClasses); ++i) {
            g.clsid[i] = allClasses[i]->clsid.toString();
            g.iid[i] = allClasses[i]->iface->iid.toString();
        }
        g.libid = typeLibrary.libid.toString();
        return g;
    }();
    return t;
}

// Finds the factory by comparing addresses, so a pointer from the host is not dereferenced until
// it has matched a known factory. Null and foreign pointers give null.
ClassFactory* factoryOf(void* p) {
    for (const ClassInfo* c : allClasses) {
        ClassFactory* f = ClassFactory::of(*c);
        if (f == p) return f;
    }
    return nullptr;
}

// The call of qx_invoke with arguments (d pinned, the arguments checked). Out of line, so that
// a call without arguments keeps a small frame.
[[gnu::noinline]] qx_status invokePacked(DispatchInterface* d, int32_t dispid, uint16_t flags,
                                         qx_variant* const* args, uint32_t argc,
                                         qx_variant* result, uint32_t* arg_err) {
    // The variants are separate blocks: move them into one array for the call and back.
    // A host may pass one variant twice, or as the result too: a repeated argument is
    // copied from its first place (and goes back only from there), and a result that is
    // also an argument is filled only once the arguments are back, so that no value is
    // read after it was moved away or overwritten.
    PackedArguments packed(argc);
    // Holds for each argument the index where the same variant first appears. For arguments a, b,
    // a it becomes 0, 1, 0: the third is a repeat of the first.
    int8_t firstPlace[16];
    bool resultIsArgument = false;
    for (uint32_t i = 0; i < argc; ++i) {
        firstPlace[i] = static_cast<int8_t>(i);
        for (uint32_t j = 0; j < i; ++j)
            if (args[j] == args[i]) {
                firstPlace[i] = static_cast<int8_t>(j);
                break;
            }
        // qx_invoke has already refused null arguments, so a null result can never match here and
        // the flag implies that there is a result to fill.
        if (args[i] == result) resultIsArgument = true;
    }
    // All the moves come before the copies below. A first place always has a lower index than its
    // repeats and is filled by the time a repeat is copied from it.
    for (uint32_t i = 0; i < argc; ++i)
        if (firstPlace[i] == static_cast<int8_t>(i)) packed[i] = std::move(*asVariant(args[i]));
    qx_status s = QX_OK;
    // Stops at the first failed copy. The call is then skipped, but the loop after it still hands
    // the moved arguments back to the host.
    for (uint32_t i = 0; i < argc && s == QX_OK; ++i)
        if (firstPlace[i] != static_cast<int8_t>(i)) s = packed[i].copyFrom(packed[firstPlace[i]]);
    Variant separateResult;
    Variant* out = !result ? nullptr : resultIsArgument ? &separateResult : asVariant(result);
    if (s == QX_OK) s = d->invoke(dispid, flags, packed.data(), argc, out, arg_err);
    // Repeats are not written back; their copies are destroyed with packed. With arguments a, b,
    // a, a change the call made to the third value is lost, while changes to the first two reach
    // the host.
    for (uint32_t i = 0; i < argc; ++i)
        if (firstPlace[i] == static_cast<int8_t>(i)) *asVariant(args[i]) = std::move(packed[i]);
    // Comes after the arguments are back, or the returned argument would overwrite the result. The
    // test s >= 0 accepts every success code and not just QX_OK; on failure the variant keeps its
    // argument value.
    if (resultIsArgument && s >= 0) *asVariant(result) = std::move(separateResult);
    return s;
}

// Creates an object and gives the host the reference that createInstance returned. If no handle
// can be made, that reference is released here, since nobody else would do it.
qx_status createFrom(const ClassInfo& cls, qx_object** out) {
    DispatchInterface* d = nullptr;
    qx_status s = ClassFactory::of(cls)->createInstance(nullptr, nullptr, &d);
    if (s != QX_OK) return s;
    *out = handOut(d);
    if (*out) return QX_OK;
    d->release();
    return QX_E_OUTOFMEMORY;
}

}  // namespace

extern "C" {

// ---- strings ----

qx_bstr qx_bstr_alloc(const qx_char16* units, uint32_t length) {
    // Null units are accepted for a length of zero alone; the same rule holds for the other
    // functions that take a pointer and a length.
    if (!units && length) return nullptr;
    return reinterpret_cast<qx_bstr>(
        BStr::allocRaw(reinterpret_cast<const char16_t*>(units), length));
}

qx_bstr qx_bstr_from_utf8(const char* utf8, uint32_t bytes) {
    if (!utf8 && bytes) return nullptr;
    return guardedOr<qx_bstr>(nullptr, [&] {
        BStr b = BStr::fromUtf8(std::string_view(utf8 ? utf8 : "", bytes));
        // Ownership passes to the host, which gives the string back through qx_bstr_free.
        return reinterpret_cast<qx_bstr>(b.release());
    });
}

uint32_t qx_bstr_length(const qx_char16* s) {
    return BStr::rawLength(reinterpret_cast<const char16_t*>(s));
}

void qx_bstr_free(qx_bstr s) { BStr::freeRaw(reinterpret_cast<char16_t*>(s)); }

char* qx_bstr_to_utf8(const qx_char16* s, uint32_t* bytes) {
    return guardedOr<char*>(nullptr, [&]() -> char* {
        const char16_t* p = reinterpret_cast<const char16_t*>(s);
        // A null string is converted like an empty one, so the host receives a block holding just
        // the terminating zero. A null return therefore means failure.
        BStr view = BStr::fromUtf16(p ? p : u"", p ? BStr::rawLength(p) : 0);
        if (view.isNull()) return nullptr;
        std::string u = view.toUtf8();
        // The byte count is reported in 32 bits, so longer text is refused instead of being given
        // a truncated count.
        if (u.size() >= UINT32_MAX) return nullptr;
        // The block comes from malloc because qx_free hands it to free; using new here would not
        // match.
        char* out = static_cast<char*>(std::malloc(u.size() + 1));
        if (!out) return nullptr;
        std::memcpy(out, u.data(), u.size());
        out[u.size()] = 0;
        // The text may contain zero characters of its own, and this count is then the way to find
        // its real end.
        if (bytes) *bytes = static_cast<uint32_t>(u.size());
        return out;
    });
}

void qx_free(void* block) { std::free(block); }

// ---- variants ----

qx_variant* qx_variant_new(void) {
    // The nothrow form returns null when memory runs out, so no exception crosses the C interface.
    return reinterpret_cast<qx_variant*>(new (std::nothrow) Variant());
}

void qx_variant_free(qx_variant* v) { delete asVariant(v); }

void qx_variant_clear(qx_variant* v) {
    if (v) asVariant(v)->clear();
}

qx_status qx_variant_copy(qx_variant* dst, const qx_variant* src) {
    if (!dst || !src) return QX_E_POINTER;
    return asVariant(dst)->copyFrom(*asVariant(src));
}

uint16_t qx_variant_type(const qx_variant* v) { return v ? asVariant(v)->vt : QX_VT_EMPTY; }

qx_status qx_variant_set_int32(qx_variant* v, int32_t value) {
    if (!v) return QX_E_POINTER;
    asVariant(v)->setInt32(value);
    return QX_OK;
}

qx_status qx_variant_set_bool(qx_variant* v, int value) {
    if (!v) return QX_E_POINTER;
    asVariant(v)->setBool(value != 0);
    return QX_OK;
}

qx_status qx_variant_set_double(qx_variant* v, double value) {
    if (!v) return QX_E_POINTER;
    *asVariant(v) = Variant::fromDouble(value);
    return QX_OK;
}

qx_status qx_variant_set_date(qx_variant* v, double value) {
    if (!v) return QX_E_POINTER;
    *asVariant(v) = Variant::fromDate(value);
    return QX_OK;
}

qx_status qx_variant_set_utf16(qx_variant* v, const qx_char16* units, uint32_t length) {
    if (!v || (!units && length)) return QX_E_POINTER;
    BStr b = BStr::fromUtf16(reinterpret_cast<const char16_t*>(units), length);
    // The new string is checked before the variant is touched, so running out of memory leaves the
    // old value in place.
    if (b.isNull()) return QX_E_OUTOFMEMORY;
    asVariant(v)->setBstr(std::move(b));
    return QX_OK;
}

qx_status qx_variant_set_utf8(qx_variant* v, const char* utf8, uint32_t bytes) {
    if (!v || (!utf8 && bytes)) return QX_E_POINTER;
    return guarded([&] {
        BStr b = BStr::fromUtf8(std::string_view(utf8 ? utf8 : "", bytes));
        if (b.isNull()) return QX_E_OUTOFMEMORY;
        asVariant(v)->setBstr(std::move(b));
        return QX_OK;
    });
}

qx_status qx_variant_set_null_string(qx_variant* v) {
    if (!v) return QX_E_POINTER;
    // Stores a string variant without text, which differs from an empty string:
    // qx_variant_get_utf16 reports it as a null pointer, while qx_variant_get_utf8 gives an empty
    // text.
    asVariant(v)->setBstr(BStr());
    return QX_OK;
}

qx_status qx_variant_set_bytes(qx_variant* v, const uint8_t* bytes, uint32_t count) {
    if (!v || (!bytes && count)) return QX_E_POINTER;
    SafeArray* a = SafeArray::createBytes(bytes, count);
    if (!a) return QX_E_OUTOFMEMORY;
    asVariant(v)->setArray(a);
    return QX_OK;
}

qx_status qx_variant_set_object(qx_variant* v, qx_object* obj) {
    if (!v) return QX_E_POINTER;
    // The pin keeps the object alive while the variant is being set, even if another thread
    // releases the handle meanwhile.
    Pin p(obj);
    if (!p.get()) return QX_E_INVALIDARG;
    *asVariant(v) = Variant::fromDispatch(p.get());
    return QX_OK;
}

qx_status qx_variant_get_int32(const qx_variant* v, int32_t* out) {
    return readCoerced(v, ValueType::int32, out, [](const Variant& x) { return x.i4Val; });
}

qx_status qx_variant_get_double(const qx_variant* v, double* out) {
    // Read through the date type because its field, dateVal, is a double; the value comes out as a
    // plain number.
    return readCoerced(v, ValueType::date, out, [](const Variant& x) { return x.dateVal; });
}

qx_status qx_variant_get_utf16(const qx_variant* v, qx_bstr* out) {
    if (!v || !out) return QX_E_POINTER;
    *out = nullptr;
    const Variant& x = *asVariant(v);
    if (x.vt != vtype::bstr) return QX_E_TYPEMISMATCH;
    // Success with a null output is the answer for a null string. It must be told apart before
    // copying, because a null copy means that memory ran out.
    if (x.bstrVal.isNull()) return QX_OK;
    BStr copy(x.bstrVal);
    if (copy.isNull()) return QX_E_OUTOFMEMORY;
    *out = reinterpret_cast<qx_bstr>(copy.release());
    return QX_OK;
}

qx_status qx_variant_get_utf8(const qx_variant* v, char** out, uint32_t* bytes) {
    if (!v || !out) return QX_E_POINTER;
    *out = nullptr;
    const Variant& x = *asVariant(v);
    if (x.vt != vtype::bstr) return QX_E_TYPEMISMATCH;
    // data() is a string block also for a null string (the empty one).
    char* s = qx_bstr_to_utf8(reinterpret_cast<const qx_char16*>(x.bstrVal.data()), bytes);
    if (!s) return QX_E_OUTOFMEMORY;
    *out = s;
    return QX_OK;
}

qx_status qx_variant_get_bytes(const qx_variant* v, uint8_t* buffer, uint32_t capacity,
                               uint32_t* count) {
    if (!v || !count || (!buffer && capacity)) return QX_E_POINTER;
    const Variant& x = *asVariant(v);
    if (x.vt != vtype::byteArray) return QX_E_TYPEMISMATCH;
    *count = 0;
    if (!x.arrayVal) return QX_OK;
    const uint32_t n = x.arrayVal->byteSize();
    *count = n;
    // Copies what fits and still returns QX_OK, with count giving the full size. For an array of
    // 10 bytes and a capacity of 4, count is 10 and 4 bytes are copied. A host can pass a null
    // buffer with capacity 0 to learn the size first.
    if (n && capacity) std::memcpy(buffer, x.arrayVal->data(), n < capacity ? n : capacity);
    return QX_OK;
}

qx_status qx_variant_get_object(const qx_variant* v, qx_object** out) {
    if (!v || !out) return QX_E_POINTER;
    *out = nullptr;
    const Variant& x = *asVariant(v);
    // A variant of object type that holds no object is reported as a type mismatch, so success
    // always comes with a usable handle.
    if (x.vt != vtype::dispatch || !x.dispVal) return QX_E_TYPEMISMATCH;
    // Referenced first, as the handle's host reference wants; given back when no handle
    // could be made.
    x.dispVal->addRef();
    *out = handOut(x.dispVal);
    if (*out) return QX_OK;
    x.dispVal->release();
    return QX_E_OUTOFMEMORY;
}

// ---- objects ----

qx_status qx_create(const char* progid_or_clsid, qx_object** out) {
    // Cleared before the other checks, so the output is null after every failure, including a
    // missing name.
    if (out) *out = nullptr;
    if (!progid_or_clsid || !out) return QX_E_POINTER;
    return guarded([&] {
        const ClassInfo* c = ComServer::findByName(progid_or_clsid);
        if (!c) return QX_E_CLASSNOTAVAILABLE;
        return createFrom(*c, out);
    });
}

qx_status qx_addref(qx_object* obj) {
    if (!obj) return QX_E_POINTER;
    return handles().addRef(handleOf(obj));
}

qx_status qx_release(qx_object* obj) {
    if (!obj) return QX_E_POINTER;
    return handles().release(handleOf(obj));
}

qx_status qx_get_dispid(qx_object* obj, const char* name_utf8, int32_t* dispid) {
    if (!obj || !name_utf8 || !dispid) return QX_E_POINTER;
    return guarded([&] {
        Pin p(obj);
        if (!p.get()) return QX_E_INVALIDARG;
        BStr name = BStr::fromUtf8(name_utf8);
        if (name.isNull()) return QX_E_OUTOFMEMORY;
        return p.get()->getIdOfName(name.view(), dispid);
    });
}

qx_status qx_get_dispid16(qx_object* obj, const qx_char16* name, uint32_t length,
                          int32_t* dispid) {
    if (!obj || (!name && length) || !dispid) return QX_E_POINTER;
    return guarded([&] {
        Pin p(obj);
        if (!p.get()) return QX_E_INVALIDARG;
        return p.get()->getIdOfName(
            name ? std::u16string_view(reinterpret_cast<const char16_t*>(name), length)
                 : std::u16string_view(),
            dispid);
    });
}

qx_status qx_invoke(qx_object* obj, int32_t dispid, uint16_t flags, qx_variant* const* args,
                    uint32_t argc, qx_variant* result, uint32_t* arg_err) {
    if (!obj || (argc && !args)) return QX_E_POINTER;
    // Sixteen is the room in PackedArguments and in firstPlace, so the three must change together.
    if (argc > 16) return QX_E_BADPARAMCOUNT;
    for (uint32_t i = 0; i < argc; ++i) {
        if (!args[i]) {
            // arg_err receives the zero-based index of the first missing argument.
            if (arg_err) *arg_err = i;
            return QX_E_POINTER;
        }
    }
    // Held until the call returns, so the object survives even if the host releases its last
    // reference from inside the call.
    Pin p(obj);
    if (!p.get()) return QX_E_INVALIDARG;
    return guarded([&] {
        // Nothing to move in and out without arguments, nor with one argument in a variant of
        // its own (an array of one as it is): the host's variants are passed as they are.
        if (argc == 0 || (argc == 1 && args[0] != result))
            return p.get()->invoke(dispid, flags, argc ? asVariant(args[0]) : nullptr, argc,
                                   result ? asVariant(result) : nullptr, arg_err);
        return invokePacked(p.get(), dispid, flags, args, argc, result, arg_err);
    });
}

qx_status qx_call(qx_object* obj, const char* name_utf8, uint16_t flags, qx_variant* const* args,
                  uint32_t argc, qx_variant* result, uint32_t* arg_err) {
    // The name lookup and the call pin the object separately. If the handle is released between
    // them, qx_invoke refuses it with QX_E_INVALIDARG.
    int32_t id = -1;
    qx_status s = qx_get_dispid(obj, name_utf8, &id);
    if (s != QX_OK) return s;
    return qx_invoke(obj, id, flags, args, argc, result, arg_err);
}

qx_status qx_get_safety_options(qx_object* obj, uint32_t* supported, uint32_t* enabled) {
    if (!obj || !supported || !enabled) return QX_E_POINTER;
    Pin p(obj);
    if (!p.get()) return QX_E_INVALIDARG;
    return p.get()->getSafetyOptions(supported, enabled);
}

qx_status qx_set_safety_options(qx_object* obj, uint32_t mask, uint32_t enabled) {
    if (!obj) return QX_E_POINTER;
    Pin p(obj);
    if (!p.get()) return QX_E_INVALIDARG;
    return p.get()->setSafetyOptions(mask, enabled);
}

qx_status qx_attach_site(qx_object* obj, const qx_site* site) {
    if (!obj) return QX_E_POINTER;
    return guarded([&] {
        Pin p(obj);
        if (!p.get()) return QX_E_INVALIDARG;
        if (!site) return p.get()->setSite(nullptr);
        // Made only after the handle proved live, so a refused handle never leads to the host's
        // release callback. A failed allocation throws and guarded turns it into QX_E_OUTOFMEMORY.
        CallbackSite* s = new CallbackSite(*site);
        qx_status st = p.get()->setSite(s);
        s->release();  // the object holds its own reference
        return st;
    });
}

// ---- type information ----

uint32_t qx_class_count(void) { return static_cast<uint32_t>(std::size(allClasses)); }

qx_status qx_class_info_at(uint32_t index, qx_class_info* out) {
    if (!out) return QX_E_POINTER;
    if (index >= std::size(allClasses)) return QX_E_BADINDEX;
    // The first use of guidTexts allocates its strings and may throw, which is why a plain table
    // lookup is guarded.
    return guarded([&] {
        const ClassInfo& c = *allClasses[index];
        const GuidTexts& t = guidTexts();
        out->name = c.name;
        out->clsid = t.clsid[index].c_str();
        out->prog_id = c.progId;
        out->version_independent_prog_id = c.versionIndependentProgId;
        out->display_name = c.displayName;
        out->help = c.helpString;
        out->interface_name = c.iface->name;
        out->interface_iid = t.iid[index].c_str();
        out->interface_help = c.iface->helpString;
        out->member_count = c.iface->memberCount;
        out->interface_flags = interfaceTypeFlags;
        out->class_flags = classTypeFlags;
        return QX_OK;
    });
}

qx_status qx_class_member_at(uint32_t class_index, uint32_t member_index, qx_member_info* out) {
    if (!out) return QX_E_POINTER;
    // The order of the two tests matters: the member count is read only once class_index is known
    // to be in range.
    if (class_index >= std::size(allClasses) || member_index >= allClasses[class_index]->iface->memberCount)
        return QX_E_BADINDEX;
    fillMember(allClasses[class_index]->iface->members[member_index], out);
    return QX_OK;
}

uint32_t qx_progid_count(void) { return static_cast<uint32_t>(std::size(allProgIds)); }

qx_status qx_progid_info_at(uint32_t index, qx_progid_info* out) {
    if (!out) return QX_E_POINTER;
    if (index >= std::size(allProgIds)) return QX_E_BADINDEX;
    const ProgIdInfo& p = allProgIds[index];
    out->prog_id = p.progId;
    out->display_name = p.displayName;
    out->current_version = p.currentVersion;
    out->insertable = p.insertable ? 1 : 0;
    out->class_name = p.cls->name;
    return QX_OK;
}

qx_status qx_library_info_get(qx_library_info* out) {
    if (!out) return QX_E_POINTER;
    return guarded([&] {
        out->name = typeLibrary.name;
        out->libid = guidTexts().libid.c_str();
        out->major_version = typeLibrary.majorVersion;
        out->minor_version = typeLibrary.minorVersion;
        out->help = typeLibrary.helpString;
        return QX_OK;
    });
}

qx_status qx_object_member_count(qx_object* obj, uint32_t* count) {
    if (!obj || !count) return QX_E_POINTER;
    Pin p(obj);
    if (!p.get()) return QX_E_INVALIDARG;
    // An object without type information reports zero members, and qx_object_member_at then
    // refuses every index, so the two agree.
    const InterfaceInfo* info = p.get()->typeInfo();
    *count = info ? info->memberCount : 0;
    return QX_OK;
}

qx_status qx_object_member_at(qx_object* obj, uint32_t index, qx_member_info* out) {
    if (!obj || !out) return QX_E_POINTER;
    Pin p(obj);
    if (!p.get()) return QX_E_INVALIDARG;
    const InterfaceInfo* info = p.get()->typeInfo();
    if (!info || index >= info->memberCount) return QX_E_BADINDEX;
    fillMember(info->members[index], out);
    return QX_OK;
}

// ---- library ----

int qx_ansi_code_page(void) { return platform::ansiCodePage(); }

void qx_set_ansi_code_page(int code_page) { platform::setAnsiCodePage(code_page); }

const char* qx_module_path(void) {
    return guardedOr(ComServer::moduleName(), [] { return ComServer::modulePath().c_str(); });
}

const char* qx_string_resource(uint32_t id) { return ComServer::stringResource(id); }

const char* qx_version_value(const char* key) {
    return key ? ComServer::versionValue(key) : "";
}

char* qx_registry_text(void) {
    return guardedOr<char*>(nullptr, []() -> char* {
        std::string text = Registration::format(Registration::entries(ComServer::modulePath()));
        char* out = static_cast<char*>(std::malloc(text.size() + 1));
        if (!out) return nullptr;
        // The extra byte copies the terminating zero. The host frees the block with qx_free.
        std::memcpy(out, text.c_str(), text.size() + 1);
        return out;
    });
}

qx_status qx_guid_parse(const char* text, qx_guid* out) {
    if (!text || !out) return QX_E_POINTER;
    // Parsing goes into a local, so the host's identifier stays unchanged when the text is not
    // valid.
    Guid g;
    if (!Guid::parse(text, g)) return QX_E_INVALIDARG;
    *out = fromGuid(g);
    return QX_OK;
}

void qx_guid_format(const qx_guid* g, char out[39]) {
    if (!out) return;
    // Set first, so that a null identifier or a memory failure leaves an empty text.
    out[0] = 0;
    if (!g) return;
    const Guid x = toGuid(*g);
    guardedOr(0, [&] {
        std::string s = x.toString();
        // The fixed 39 bytes count on toString giving 38 characters, the length of the braced form
        // (32 digits, 4 hyphens and 2 braces), plus the terminating zero.
        std::memcpy(out, s.c_str(), 39);
        return 0;
    });
}

// ---- entry points ----

qx_status DllGetClassObject(const qx_guid* clsid, const qx_guid* iid, void** out) {
    if (!out) return QX_E_POINTER;
    *out = nullptr;
    if (!clsid || !iid) return QX_E_POINTER;
    const Guid c = toGuid(*clsid), i = toGuid(*iid);
    const ClassInfo* cls = ComServer::findByClsid(c);
    // The class is checked before the interface, so an unknown class gives QX_E_CLASSNOTAVAILABLE
    // whatever interface was asked for.
    if (!cls) return QX_E_CLASSNOTAVAILABLE;
    if (!(i == iidClassFactory || i == iidUnknown)) return QX_E_NOINTERFACE;
    ClassFactory* f = ClassFactory::of(*cls);
    // This reference belongs to the caller, who gives it back with qx_factory_release. The pointer
    // stored next must be the ClassFactory address itself, because factoryOf compares against
    // exactly that.
    f->addRef();
    *out = f;
    return QX_OK;
}

// QX_FALSE is a success code too, so a host must compare with QX_OK and not merely test for
// failure.
qx_status DllCanUnloadNow(void) { return ComServer::canUnload() ? QX_OK : QX_FALSE; }

qx_status DllRegisterServer(void) {
    return guarded([] { return Registration::registerServer(); });
}

qx_status DllUnregisterServer(void) {
    return guarded([] { return Registration::unregisterServer(); });
}

qx_status qx_factory_create(void* factory, qx_object** out) {
    if (!factory || !out) return QX_E_POINTER;
    *out = nullptr;
    ClassFactory* f = factoryOf(factory);
    if (!f) return QX_E_INVALIDARG;
    return guarded([&] { return createFrom(f->classInfo(), out); });
}

qx_status qx_factory_lock(void* factory, int lock) {
    ClassFactory* f = factoryOf(factory);
    // factoryOf gives null both for a null pointer and for an unknown one; testing factory again
    // chooses the matching status.
    if (!f) return factory ? QX_E_INVALIDARG : QX_E_POINTER;
    return f->lockServer(lock != 0);
}

qx_status qx_factory_release(void* factory) {
    ClassFactory* f = factoryOf(factory);
    if (!f) return factory ? QX_E_INVALIDARG : QX_E_POINTER;
    f->release();
    return QX_OK;
}

}  // extern "C"
