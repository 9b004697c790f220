/* qxstring: the C interface for hosts of the library's automation objects.
 *
 * A host creates an object from a program identifier ("QxString.QxString", "Quidlex.String.1",
 * ...) or a class identifier text ("{7EDB04C5-...}"), looks up member dispatch identifiers by
 * name (case-insensitive), and invokes members with variant arguments. Strings are UTF-16 with
 * an explicit length (embedded zero units allowed); UTF-8 helpers convert at the edges.
 *
 * Every function returns a status code (0 success, negative failure, the values below) unless
 * stated otherwise. No function keeps a pointer the host passed in, except the site context.
 * Objects are reference counted: qx_create and every other function that hands out an object
 * give one reference, which the host gives back with qx_release. A handle that was released
 * to zero is refused with QX_E_INVALIDARG instead of being used.
 *
 * Usable from C (C99) and C++.
 */
#ifndef QXSTRING_QXSTRING_H
#define QXSTRING_QXSTRING_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t qx_status;

#define QX_OK ((qx_status)0)
#define QX_FALSE ((qx_status)1)
#define QX_E_NOTIMPL ((qx_status)0x80004001u)
#define QX_E_NOINTERFACE ((qx_status)0x80004002u)
#define QX_E_POINTER ((qx_status)0x80004003u)
#define QX_E_FAIL ((qx_status)0x80004005u)
#define QX_E_OUTOFMEMORY ((qx_status)0x8007000Eu)
#define QX_E_INVALIDARG ((qx_status)0x80070057u)
#define QX_E_NOAGGREGATION ((qx_status)0x80040110u)
#define QX_E_CLASSNOTAVAILABLE ((qx_status)0x80040111u)
#define QX_E_REGISTRYWRITE ((qx_status)0x80040201u)
#define QX_E_MEMBERNOTFOUND ((qx_status)0x80020003u)
#define QX_E_TYPEMISMATCH ((qx_status)0x80020005u)
#define QX_E_UNKNOWNNAME ((qx_status)0x80020006u)
#define QX_E_BADVARTYPE ((qx_status)0x80020008u)
#define QX_E_OVERFLOW ((qx_status)0x8002000Au)
#define QX_E_BADINDEX ((qx_status)0x8002000Bu)
#define QX_E_BADPARAMCOUNT ((qx_status)0x8002000Eu)

/* The symbolic name of a status ("DISP_E_TYPEMISMATCH", "E_OUTOFMEMORY", "S_OK") and its
 * meaning in a few words ("type mismatch"); static texts, never NULL. A code the library never
 * returns is named "unknown status" and means "failure" or "success" by its sign. */
QX_API const char* qx_status_name(qx_status status);
QX_API const char* qx_status_message(qx_status status);

/* Invoke flags. */
#define QX_INVOKE_METHOD 1
#define QX_INVOKE_PROPERTYGET 2
#define QX_INVOKE_PROPERTYPUT 4

/* Variant type codes. */
#define QX_VT_EMPTY 0
#define QX_VT_NULL 1
#define QX_VT_I2 2
#define QX_VT_I4 3
#define QX_VT_R8 5
#define QX_VT_DATE 7
#define QX_VT_BSTR 8
#define QX_VT_DISPATCH 9
#define QX_VT_BOOL 11
#define QX_VT_VARIANT 12
#define QX_VT_I1 16
#define QX_VT_UI1 17
#define QX_VT_UI2 18
#define QX_VT_UI4 19
#define QX_VT_ARRAY 0x2000
#define QX_VT_BYREF 0x4000

/* Value types of member parameters and results (type information). */
#define QX_TYPE_NONE 0
#define QX_TYPE_STRING 1
#define QX_TYPE_INT32 2
#define QX_TYPE_DATE 3
#define QX_TYPE_VARIANT 4

typedef uint16_t qx_char16;

typedef struct qx_guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} qx_guid;

typedef struct qx_object qx_object;   /* an automation object */
typedef struct qx_variant qx_variant; /* a variant owned by the host */

/* ---- strings ----
 * A qx_bstr points at the first of `length` UTF-16 units, followed by a zero unit; the length
 * is stored with it. NULL is the null string. Free with qx_bstr_free. */
typedef qx_char16* qx_bstr;
QX_API qx_bstr qx_bstr_alloc(const qx_char16* units, uint32_t length); /* NULL on failure */
QX_API qx_bstr qx_bstr_from_utf8(const char* utf8, uint32_t bytes);    /* invalid bytes: U+FFFD */
QX_API uint32_t qx_bstr_length(const qx_char16* s);                    /* 0 for NULL */
QX_API void qx_bstr_free(qx_bstr s);
/* The UTF-8 form, zero-terminated, in a block to free with qx_free; *bytes (optional) gets
 * its length. NULL on memory failure. */
QX_API char* qx_bstr_to_utf8(const qx_char16* s, uint32_t* bytes);
QX_API void qx_free(void* block);

/* ---- variants ---- */
QX_API qx_variant* qx_variant_new(void); /* empty; NULL on memory failure */
QX_API void qx_variant_free(qx_variant* v);
QX_API void qx_variant_clear(qx_variant* v);
QX_API qx_status qx_variant_copy(qx_variant* dst, const qx_variant* src);
QX_API uint16_t qx_variant_type(const qx_variant* v); /* QX_VT_EMPTY for NULL */
QX_API qx_status qx_variant_set_int32(qx_variant* v, int32_t value);
QX_API qx_status qx_variant_set_bool(qx_variant* v, int value);     /* type 11, -1 or 0 */
QX_API qx_status qx_variant_set_double(qx_variant* v, double value);
QX_API qx_status qx_variant_set_date(qx_variant* v, double value);  /* days since 1899-12-30 */
QX_API qx_status qx_variant_set_utf16(qx_variant* v, const qx_char16* units, uint32_t length);
QX_API qx_status qx_variant_set_utf8(qx_variant* v, const char* utf8, uint32_t bytes);
QX_API qx_status qx_variant_set_null_string(qx_variant* v);         /* type 8 holding null */
QX_API qx_status qx_variant_set_bytes(qx_variant* v, const uint8_t* bytes, uint32_t count);
QX_API qx_status qx_variant_set_object(qx_variant* v, qx_object* obj); /* adds a reference */
/* Readers coerce like invoke does (QX_E_TYPEMISMATCH / QX_E_OVERFLOW otherwise). */
QX_API qx_status qx_variant_get_int32(const qx_variant* v, int32_t* out);
QX_API qx_status qx_variant_get_double(const qx_variant* v, double* out);
/* A copy of the string (type 8 only): *out NULL for a null string. */
QX_API qx_status qx_variant_get_utf16(const qx_variant* v, qx_bstr* out);
QX_API qx_status qx_variant_get_utf8(const qx_variant* v, char** out, uint32_t* bytes);
/* The bytes of a byte array (0x2011): *count gets the element count; up to capacity bytes go
 * to buffer (which may be NULL when capacity is 0). */
QX_API qx_status qx_variant_get_bytes(const qx_variant* v, uint8_t* buffer, uint32_t capacity,
                                      uint32_t* count);
/* The object of a type-9 variant, with a new reference for the host. */
QX_API qx_status qx_variant_get_object(const qx_variant* v, qx_object** out);

/* ---- objects ---- */
/* Creates an object. The accepted texts are the 14 program identifiers, ASCII letters in any
 * case:
 *   String object            "QxString.QxString.1", "QxString.QxString",
 *                            "Quidlex.String.1", "Quidlex.String"
 *   String-functions object  "QxString.StrFun.1", "QxString.StrFun"
 *   DateTime object          "QxString.QxDateTime.1", "QxString.QxDateTime",
 *                            "Quidlex.DateTime.1", "Quidlex.DateTime"
 *   DtObj object             "QxString.DtObj.1", "QxString.DtObj",
 *                            "Quidlex.DtObj.1", "Quidlex.DtObj"
 * and the four class identifiers written with braces, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
 * (hex digits in any case; qx_class_info_at gives them). Any other text, a bare class name
 * such as "QxString" or "StrFun" included, gives QX_E_CLASSNOTAVAILABLE. */
QX_API qx_status qx_create(const char* progid_or_clsid, qx_object** out);
QX_API qx_status qx_addref(qx_object* obj);
QX_API qx_status qx_release(qx_object* obj);
QX_API qx_status qx_get_dispid(qx_object* obj, const char* name_utf8, int32_t* dispid);
QX_API qx_status qx_get_dispid16(qx_object* obj, const qx_char16* name, uint32_t length,
                                 int32_t* dispid);
/* Invokes a member. args holds argc variants in call order (one variant may appear more than
 * once); result (may be NULL, may be one of the arguments) receives the result when the call
 * succeeds and is left as it was when it fails; on
 * QX_E_TYPEMISMATCH / QX_E_OVERFLOW *arg_err (may be NULL) is the 0-based index of the
 * argument. A member's own status is returned as it is. */
QX_API qx_status qx_invoke(qx_object* obj, int32_t dispid, uint16_t flags,
                           qx_variant* const* args, uint32_t argc, qx_variant* result,
                           uint32_t* arg_err);
/* Name lookup and invoke in one call. */
QX_API qx_status qx_call(qx_object* obj, const char* name_utf8, uint16_t flags,
                         qx_variant* const* args, uint32_t argc, qx_variant* result,
                         uint32_t* arg_err);
/* Object safety: QX_E_NOINTERFACE for objects without it (the date objects). */
QX_API qx_status qx_get_safety_options(qx_object* obj, uint32_t* supported, uint32_t* enabled);
QX_API qx_status qx_set_safety_options(qx_object* obj, uint32_t mask, uint32_t enabled);

/* ---- host site ----
 * A site answers service queries: query_service returns nonzero when the site offers the
 * service (identifier `service`, interface `iid`). The objects ask only whether they run in a
 * web browser. release (may be NULL) is called with the context when the object lets the site
 * go. */
typedef struct qx_site {
    void* context;
    int (*query_service)(void* context, const qx_guid* service, const qx_guid* iid);
    void (*release)(void* context);
} qx_site;
QX_API qx_status qx_attach_site(qx_object* obj, const qx_site* site); /* NULL detaches */

/* ---- type information ---- */
typedef struct qx_member_info {
    int32_t dispid;
    uint16_t kind; /* QX_INVOKE_METHOD, _PROPERTYGET or _PROPERTYPUT */
    const char* name;
    const char* help;
    uint32_t param_count;
    const char* param_names[4];
    uint16_t param_types[4]; /* QX_TYPE_* */
    const char* result_name; /* NULL when the member returns nothing */
    uint16_t result_type;
    const char* description; /* what the member does and returns, one line */
} qx_member_info;

typedef struct qx_class_info {
    const char* name;         /* "QxString" */
    const char* clsid;        /* "{...}" */
    const char* prog_id;      /* "QxString.QxString.1" */
    const char* version_independent_prog_id;
    const char* display_name; /* "Quidlex String" */
    const char* help;         /* "QxString Class" */
    const char* interface_name;
    const char* interface_iid;
    const char* interface_help;
    uint32_t member_count;
    uint32_t interface_flags; /* dual 0x40 | automation 0x100 | dispatchable 0x1000 */
    uint32_t class_flags;     /* creatable 0x2 */
} qx_class_info;

typedef struct qx_progid_info {
    const char* prog_id;
    const char* display_name;
    const char* current_version; /* NULL for a versioned identifier */
    int insertable;
    const char* class_name;
} qx_progid_info;

typedef struct qx_library_info {
    const char* name; /* "QXSTRINGLib" */
    const char* libid;
    uint16_t major_version;
    uint16_t minor_version;
    const char* help;
} qx_library_info;

/* All texts are static. */
QX_API uint32_t qx_class_count(void);
QX_API qx_status qx_class_info_at(uint32_t index, qx_class_info* out);
QX_API qx_status qx_class_member_at(uint32_t class_index, uint32_t member_index,
                                    qx_member_info* out);
QX_API uint32_t qx_progid_count(void);
QX_API qx_status qx_progid_info_at(uint32_t index, qx_progid_info* out);
QX_API qx_status qx_library_info_get(qx_library_info* out);
/* The type information of an object's interface. */
QX_API qx_status qx_object_member_count(qx_object* obj, uint32_t* count);
QX_API qx_status qx_object_member_at(qx_object* obj, uint32_t index, qx_member_info* out);

/* ---- library ---- */
QX_API int qx_ansi_code_page(void);
QX_API void qx_set_ansi_code_page(int code_page);
QX_API const char* qx_module_path(void);
QX_API const char* qx_string_resource(uint32_t id);   /* 100: "QxString"; "" otherwise */
QX_API const char* qx_version_value(const char* key); /* "FileVersion": "9.5.0.0"; "" if unknown */
/* The registry data, one entry a line (see the README), in a block to free with qx_free. */
QX_API char* qx_registry_text(void);
QX_API qx_status qx_guid_parse(const char* text, qx_guid* out);
QX_API void qx_guid_format(const qx_guid* g, char out[39]);

/* ---- the entry points of an in-process server ----
 * DllGetClassObject hands out the class object (interface identifier of the class-object or
 * base interface) as an opaque pointer, used with the qx_factory_* functions. */
QX_API qx_status DllGetClassObject(const qx_guid* clsid, const qx_guid* iid, void** out);
QX_API qx_status DllCanUnloadNow(void); /* QX_OK when it may unload, else QX_FALSE */
QX_API qx_status DllRegisterServer(void);
QX_API qx_status DllUnregisterServer(void);
QX_API qx_status qx_factory_create(void* factory, qx_object** out);
QX_API qx_status qx_factory_lock(void* factory, int lock);
QX_API qx_status qx_factory_release(void* factory);

#ifdef __cplusplus
}
#endif

#endif /* QXSTRING_QXSTRING_H */
