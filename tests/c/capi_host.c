/* A host written in C: creates the String object by program identifier, calls members by
 * name with variant arguments, reads the type information and checks the unload rule. */
#include <qxstring/qxstring.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Drives the library through its public C interface alone, in one straight run. A single String
   object is created, appended to, read back, described and released, and the checks on module
   unloading are placed around that lifetime, so their order matters. A failed check is printed and
   counted in this counter, and the run goes on; the total decides the exit code. */
static int failures = 0;

/* The do/while(0) wrapper makes the macro one statement, so it can follow an unbraced if, as in
   the member loop below. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

int main(void) {
    qx_object* str = NULL;
    qx_variant* arg = qx_variant_new();
    qx_variant* result = qx_variant_new();
    int32_t id = 0, n = 0;
    char* text = NULL;
    uint32_t len = 0, i, count = 0;
    qx_member_info m;
    qx_class_info ci;

    void* lib = NULL;

    /* The library's path is the shared object, which exports the four entry points. */
    CHECK(strstr(qx_module_path(), "libqxstring.so") != NULL);
    /* RTLD_NOLOAD returns a handle only when the library is already in the process, so a non-null
       result shows the path names the loaded copy. The handle still adds a reference, which
       dlclose gives back. */
    lib = dlopen(qx_module_path(), RTLD_NOW | RTLD_NOLOAD);
    CHECK(lib != NULL);
    if (lib) {
        CHECK(dlsym(lib, "DllGetClassObject") == (void*)&DllGetClassObject);
        CHECK(dlsym(lib, "DllCanUnloadNow") != NULL);
        CHECK(dlsym(lib, "DllRegisterServer") != NULL);
        CHECK(dlsym(lib, "DllUnregisterServer") != NULL);
        dlclose(lib);
    }

    /* Status texts for hosts that report failures to people. */
    CHECK(strcmp(qx_status_name(QX_E_TYPEMISMATCH), "DISP_E_TYPEMISMATCH") == 0);
    CHECK(strcmp(qx_status_message(QX_E_TYPEMISMATCH), "type mismatch") == 0);
    CHECK(strcmp(qx_status_name(QX_E_POINTER), "E_POINTER") == 0);
    CHECK(strcmp(qx_status_name(QX_OK), "S_OK") == 0);
    CHECK(strcmp(qx_status_name((qx_status)0x80001234u), "unknown status") == 0);
    CHECK(strcmp(qx_status_message((qx_status)0x80001234u), "failure") == 0);

    /* The two variants already exist here, so this also checks that variants do not keep the
       library in use. */
    CHECK(DllCanUnloadNow() == QX_OK);
    CHECK(qx_create("QxString.QxString", &str) == QX_OK);
    CHECK(DllCanUnloadNow() == QX_FALSE);

    CHECK(qx_get_dispid(str, "numchars", &id) == QX_OK && id == 60);
    CHECK(qx_get_dispid(str, "NUMCHARS", &id) == QX_OK && id == 60);
    CHECK(qx_get_dispid(str, "nothing", &id) == QX_E_UNKNOWNNAME);

    /* The é takes two bytes in UTF-8 (C3 A9), so the text is 6 bytes but 5 characters: Length must
       give 5 and the UTF-8 read-back 6. */
    CHECK(qx_variant_set_utf8(arg, "h\xC3\xA9llo", 6) == QX_OK);
    CHECK(qx_call(str, "Append", QX_INVOKE_METHOD, &arg, 1, NULL, NULL) == QX_OK);
    CHECK(qx_call(str, "Length", QX_INVOKE_METHOD | QX_INVOKE_PROPERTYGET, NULL, 0, result,
                  NULL) == QX_OK);
    CHECK(qx_variant_get_int32(result, &n) == QX_OK && n == 5);
    CHECK(qx_call(str, "Str", QX_INVOKE_PROPERTYGET, NULL, 0, result, NULL) == QX_OK);
    CHECK(qx_variant_get_utf8(result, &text, &len) == QX_OK);
    CHECK(text != NULL && len == 6 && memcmp(text, "h\xC3\xA9llo", 6) == 0);
    /* The text from qx_variant_get_utf8 belongs to the caller and is released with qx_free. */
    qx_free(text);

    /* Wrong count and wrong type. */
    CHECK(qx_call(str, "Append", QX_INVOKE_METHOD, NULL, 0, NULL, NULL) == QX_E_BADPARAMCOUNT);
    CHECK(qx_variant_set_int32(arg, 1) == QX_OK);
    /* Preset to a value that is no valid argument index, so the 0 checked below must have been
       written by the call. */
    i = 99;
    CHECK(qx_call(str, "Append", QX_INVOKE_METHOD, &arg, 1, NULL, &i) == QX_E_TYPEMISMATCH);
    CHECK(i == 0);

    /* Type information of the object and of the classes. */
    CHECK(qx_object_member_count(str, &count) == QX_OK && count == 60);
    for (i = 0; i < count; ++i) {
        CHECK(qx_object_member_at(str, i, &m) == QX_OK);
        CHECK(m.description != NULL && strlen(m.description) > 10);
        if (m.dispid == 60) CHECK(strcmp(m.name, "numChars") == 0 &&
                                  strcmp(m.help, "property NumChars") == 0);
    }
    CHECK(qx_class_count() == 4);
    CHECK(qx_class_info_at(1, &ci) == QX_OK && strcmp(ci.name, "StrFun") == 0);
    CHECK(qx_class_member_at(1, 0, &m) == QX_OK && strcmp(m.name, "Append") == 0);
    CHECK(m.param_count == 2 && strcmp(m.param_names[1], "Str") == 0 &&
          strcmp(m.result_name, "outStr") == 0 && m.result_type == QX_TYPE_STRING);

    CHECK(qx_release(str) == QX_OK);
    /* The first release leaves str unchanged, so this passes the old handle again and expects an
       error status. */
    CHECK(qx_release(str) == QX_E_INVALIDARG);
    CHECK(DllCanUnloadNow() == QX_OK);
    CHECK(qx_create("No.Such.Class", &str) == QX_E_CLASSNOTAVAILABLE);

    qx_variant_free(arg);
    qx_variant_free(result);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    /* The count itself is not returned, because an exit status keeps only its low 8 bits and 256
       failures would read as 0. */
    return failures ? 1 : 0;
}
