// The component server through the C host interface: creation by program and class
// identifier, class objects, unload rules, registry data and file, identity, object safety,
// the host site, and bad input at the C boundary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "com/ClassFactory.h"
#include "com/MemberTables.h"
#include "qxstring/qxstring.h"

namespace {

// Owns one reference and gives it back at the end of the scope, also when an ASSERT leaves the
// test early. A test that releases the object by hand must set p to null first.
struct Obj {
    qx_object* p = nullptr;
    ~Obj() {
        if (p) qx_release(p);
    }
};

struct Var {
    qx_variant* p = qx_variant_new();
    ~Var() { qx_variant_free(p); }
};

// Recognises an object's class by the name of its first member together with its member count, and
// returns the first class that matches both. The result is empty when the object has no member 0
// or no class fits.
std::string interfaceOf(qx_object* obj) {
    qx_member_info m;
    if (qx_object_member_at(obj, 0, &m) != QX_OK) return "";
    for (uint32_t c = 0; c < qx_class_count(); ++c) {
        qx_class_info ci;
        qx_class_info_at(c, &ci);
        qx_member_info first;
        qx_class_member_at(c, 0, &first);
        uint32_t n = 0;
        qx_object_member_count(obj, &n);
        if (first.name == m.name && n == ci.member_count) return ci.interface_name;
    }
    return "";
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so this cannot
// show whether a file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ComServer, EveryIdentifierCreatesItsObject) {
    // The identifiers come from the library's own table, so a new one is tested without a change
    // here; the count at the end of the test notices entries that were added or lost.
    for (uint32_t i = 0; i < qx_progid_count(); ++i) {
        qx_progid_info p;
        ASSERT_EQ(qx_progid_info_at(i, &p), QX_OK);
        Obj o;
        ASSERT_EQ(qx_create(p.prog_id, &o.p), QX_OK) << p.prog_id;
        EXPECT_EQ(interfaceOf(o.p), std::string("I") + p.class_name) << p.prog_id;
        std::string upper = p.prog_id;  // program identifiers ignore the case of letters
        // The cast matters because toupper is undefined for negative char values.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Obj same;
        EXPECT_EQ(qx_create(upper.c_str(), &same.p), QX_OK) << upper;
    }
    for (uint32_t c = 0; c < qx_class_count(); ++c) {
        qx_class_info ci;
        ASSERT_EQ(qx_class_info_at(c, &ci), QX_OK);
        std::string lower = ci.clsid;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Hex digits in a class identifier must match in either case.
        for (const std::string& id : {std::string(ci.clsid), lower}) {
            Obj o;
            ASSERT_EQ(qx_create(id.c_str(), &o.p), QX_OK) << id;
            EXPECT_EQ(interfaceOf(o.p), ci.interface_name);
        }
    }
    // Near misses: a wrong version, a wrong prefix, a cut-off identifier, a trailing blank, and
    // names without their first part. None may be trimmed or completed into a match.
    const char* unknown[] = {"QxString.Nope", "QxString.QxString.2", "Quidlex.StrFun", "",
                             "{00000000-0000-0000-0000-000000000000}", "{7EDB04C5}",
                             "QxString.QxString ", "QxString", "StrFun"};
    for (const char* u : unknown) {
        // The pointer starts as a non-null value, its own address, so finding null afterwards
        // proves that the failed call cleared it.
        qx_object* o = reinterpret_cast<qx_object*>(&o);
        EXPECT_EQ(qx_create(u, &o), QX_E_CLASSNOTAVAILABLE) << u;
        EXPECT_EQ(o, nullptr);
    }
    qx_object* o = nullptr;
    EXPECT_EQ(qx_create(nullptr, &o), QX_E_POINTER);
    EXPECT_EQ(qx_create("QxString.QxString", nullptr), QX_E_POINTER);
    EXPECT_EQ(qx_progid_count(), 14u);
}

TEST(ComServer, ClassObjectsAndUnloadRule) {
    // The unload state belongs to the whole process, so an object leaked by an earlier test in the
    // same run would already fail here.
    ASSERT_EQ(DllCanUnloadNow(), QX_OK);
    qx_guid factoryIid, unknownIid, clsid;
    // These are the standard identifiers of IClassFactory and IUnknown; a class object must answer
    // to both.
    ASSERT_EQ(qx_guid_parse("{00000001-0000-0000-C000-000000000046}", &factoryIid), QX_OK);
    ASSERT_EQ(qx_guid_parse("{00000000-0000-0000-C000-000000000046}", &unknownIid), QX_OK);
    for (uint32_t c = 0; c < qx_class_count(); ++c) {
        qx_class_info ci;
        qx_class_info_at(c, &ci);
        ASSERT_EQ(qx_guid_parse(ci.clsid, &clsid), QX_OK);
        void* f = nullptr;
        ASSERT_EQ(DllGetClassObject(&clsid, &factoryIid, &f), QX_OK);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(DllCanUnloadNow(), QX_FALSE);  // a held class object keeps the library
        Obj o;
        ASSERT_EQ(qx_factory_create(f, &o.p), QX_OK);
        EXPECT_EQ(interfaceOf(o.p), ci.interface_name);
        ASSERT_EQ(qx_factory_release(f), QX_OK);
        EXPECT_EQ(DllCanUnloadNow(), QX_FALSE);  // the object is still alive
        // The release is done by hand because the unload check must run before the destructor of
        // o; setting p to null keeps that destructor from releasing a second time.
        qx_release(o.p);
        o.p = nullptr;
        EXPECT_EQ(DllCanUnloadNow(), QX_OK);

        ASSERT_EQ(DllGetClassObject(&clsid, &unknownIid, &f), QX_OK);
        // The lock has to come before the release, so that the lock alone is left to hold the
        // library.
        ASSERT_EQ(qx_factory_lock(f, 1), QX_OK);
        ASSERT_EQ(qx_factory_release(f), QX_OK);
        EXPECT_EQ(DllCanUnloadNow(), QX_FALSE);  // locked without any reference
        // The unlock goes through a pointer whose reference was already given back, so a locked
        // class object must remain usable without one.
        ASSERT_EQ(qx_factory_lock(f, 0), QX_OK);
        EXPECT_EQ(DllCanUnloadNow(), QX_OK);
    }
    // Again a non-null start value, to show that the failed lookup clears it.
    void* f = reinterpret_cast<void*>(&f);
    qx_guid bogus;
    ASSERT_EQ(qx_guid_parse("{12345678-1234-1234-1234-123456789ABC}", &bogus), QX_OK);
    EXPECT_EQ(DllGetClassObject(&bogus, &factoryIid, &f), QX_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(f, nullptr);
    // clsid still holds the last class of the loop above, so only the interface is wrong in this
    // call.
    EXPECT_EQ(DllGetClassObject(&clsid, &bogus, &f), QX_E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObject(nullptr, &factoryIid, &f), QX_E_POINTER);
    // The address of bogus is valid memory but no class object. The missing result pointer is
    // reported ahead of the bad handle; with a result pointer given, the handle itself is refused.
    EXPECT_EQ(qx_factory_create(&bogus, nullptr), QX_E_POINTER);
    qx_object* o = nullptr;
    EXPECT_EQ(qx_factory_create(&bogus, &o), QX_E_INVALIDARG);
    EXPECT_EQ(DllCanUnloadNow(), QX_OK);

    // Objects are not aggregated.
    quidlex::DispatchInterface* d = nullptr;
    // The address of any variable will do as the outer object, since merely having one must make
    // the call fail.
    int outer = 0;
    EXPECT_EQ(quidlex::ClassFactory::of(quidlex::classQxString)->createInstance(&outer, nullptr, &d),
              QX_E_NOAGGREGATION);
    EXPECT_EQ(d, nullptr);
}

TEST(ComServer, RegistryDataAndFile) {
    char* text = qx_registry_text();
    ASSERT_NE(text, nullptr);
    // Copied at once so that the library's buffer can go back through qx_free.
    const std::string reg = text;
    qx_free(text);
    const std::string module = qx_module_path();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module[0], '/');
    // The placeholder for the module path must be replaced everywhere in the text.
    EXPECT_EQ(reg.find("%MODULE%"), std::string::npos);
    const std::string cls = "CLSID\\{7EDB04C5-D690-4D50-B752-C20E3B9669C5}";
    // A line is a key, a value name and the data, parted by tabs. Two tabs in a row mean an empty
    // name, the key's default value, while a key without any tab carries no value at all.
    const std::string wanted[] = {
        "QxString.QxString.1\t\tQuidlex String\n",
        "QxString.QxString\\CurVer\t\tQxString.QxString.1\n",
        "Quidlex.DtObj.1\\Insertable\n",
        "QxString.StrFun.1\\Insertable\n",
        cls + "\t\tQuidlex String\n",
        cls + "\\ProgID\t\tQxString.QxString.1\n",
        cls + "\\VersionIndependentProgID\t\tQxString.QxString\n",
        cls + "\\Programmable\n",
        cls + "\\InprocServer32\t\t" + module + "\n",
        cls + "\\InprocServer32\tThreadingModel\tApartment\n",
        cls + "\\ToolboxBitmap32\t\t" + module + ", 202\n",
        cls + "\\MiscStatus\t\t0\n",
        cls + "\\MiscStatus\\1\t\t132497\n",
        cls + "\\TypeLib\t\t{7622B719-7CF8-4E3E-BEFD-EE98F4165BD9}\n",
        cls + "\\Version\t\t1.0\n",
        "TypeLib\\{7622B719-7CF8-4E3E-BEFD-EE98F4165BD9}\\1.0\t\tQuidlex String Component\n",
    };
    for (const std::string& w : wanted) EXPECT_NE(reg.find(w), std::string::npos) << w;
    // Insertable stands under versioned identifiers such as QxString.StrFun.1; this identifier
    // without a version must not have it.
    EXPECT_EQ(reg.find("QxString.QxString\\Insertable"), std::string::npos);

    // Register and unregister against a file of our own; another server's line stays.
    char dir[] = "/tmp/qxregXXXXXX";
    // mkdtemp writes the final name over the X characters, so dir has to be a writable array and
    // not a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The sub directory does not exist yet, so the first registration also has to create it.
    const std::string file = std::string(dir) + "/sub/registry.tsv";
    // Sends registration to the test's own file. The environment is shared by the process, so the
    // variable is removed again before the test ends.
    setenv("QX_REGISTRY_FILE", file.c_str(), 1);
    ASSERT_EQ(DllRegisterServer(), QX_OK);
    const std::string first = readFile(file);
    EXPECT_EQ(first, reg);
    {
        std::ofstream add(file, std::ios::app);
        add << "Other.Server\t\tSomething\n";
    }
    ASSERT_EQ(DllRegisterServer(), QX_OK);  // idempotent: the same lines, the foreign one kept
    // The server's old lines are taken out and written again at the end, which is why the foreign
    // line now comes first.
    EXPECT_EQ(readFile(file), "Other.Server\t\tSomething\n" + reg);
    ASSERT_EQ(DllUnregisterServer(), QX_OK);
    EXPECT_EQ(readFile(file), "Other.Server\t\tSomething\n");
    std::remove(file.c_str());
    ASSERT_EQ(DllUnregisterServer(), QX_OK);  // nothing registered: still fine, no file made
    // Asked through access because readFile gives the same empty string for a missing file and an
    // empty one.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    // No directory can be created under /proc, not even by root, so writing the file must fail.
    setenv("QX_REGISTRY_FILE", "/proc/qx-no-such-dir/registry.tsv", 1);
    EXPECT_EQ(DllRegisterServer(), QX_E_REGISTRYWRITE);
    unsetenv("QX_REGISTRY_FILE");
    // rmdir removes only empty directories, so the inner one has to go first.
    rmdir((std::string(dir) + "/sub").c_str());
    rmdir(dir);
}

TEST(ComServer, IdentityData) {
    EXPECT_STREQ(qx_string_resource(100), "QxString");
    EXPECT_STREQ(qx_string_resource(101), "");
    const char* const version[][2] = {
        {"FileVersion", "9.5.0.0"},          {"ProductVersion", "9.5.0.0"},
        {"InternalName", "QxString"},        {"OriginalFilename", "QxString.DLL"},
        {"ProductName", "QxString Module"},  {"FileDescription", "Quidlex String ActiveX"},
        {"NoSuchKey", ""},
    };
    // An unknown key must give an empty string and not null; EXPECT_STREQ tells the two apart.
    for (const auto& v : version) EXPECT_STREQ(qx_version_value(v[0]), v[1]);
    EXPECT_STREQ(qx_version_value(nullptr), "");
    qx_library_info lib;
    ASSERT_EQ(qx_library_info_get(&lib), QX_OK);
    EXPECT_STREQ(lib.name, "QXSTRINGLib");
    EXPECT_STREQ(lib.help, "Quidlex String Component");
    EXPECT_EQ(lib.major_version, 1);
    EXPECT_EQ(lib.minor_version, 0);
    qx_class_info ci;
    // Index 3 is the last class and 4 the first bad index, so the library has four classes.
    ASSERT_EQ(qx_class_info_at(3, &ci), QX_OK);
    EXPECT_STREQ(ci.name, "DtObj");
    // 0x1140 is 0x40 + 0x100 + 0x1000, the three flags in the order named.
    EXPECT_EQ(ci.interface_flags, 0x1140u);  // dual, automation-compatible, dispatchable
    EXPECT_EQ(ci.class_flags, 0x2u);         // creatable
    EXPECT_EQ(qx_class_info_at(4, &ci), QX_E_BADINDEX);
}

TEST(ComServer, ObjectSafety) {
    struct Case {
        const char* progId;
        bool safe;
    };
    const Case cases[] = {{"QxString.QxString", true}, {"QxString.StrFun", true},
                          {"QxString.QxDateTime", false}, {"Quidlex.DtObj", false}};
    for (const Case& c : cases) {
        Obj o;
        ASSERT_EQ(qx_create(c.progId, &o.p), QX_OK);
        // 99 is neither expected answer, so a getter that returns QX_OK without writing both
        // values is caught.
        uint32_t supported = 99, enabled = 99;
        // Without object safety both the getter and the setter must report a missing interface,
        // not a failed request.
        if (!c.safe) {
            EXPECT_EQ(qx_get_safety_options(o.p, &supported, &enabled), QX_E_NOINTERFACE);
            EXPECT_EQ(qx_set_safety_options(o.p, 3, 3), QX_E_NOINTERFACE);
            continue;
        }
        ASSERT_EQ(qx_get_safety_options(o.p, &supported, &enabled), QX_OK);
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, 0u);
        // The first 3 selects the options to change and the second gives their new values; both
        // lie within the supported mask 3. The call with 4 further down falls outside that mask
        // and must fail.
        EXPECT_EQ(qx_set_safety_options(o.p, 3, 3), QX_OK);
        ASSERT_EQ(qx_get_safety_options(o.p, &supported, &enabled), QX_OK);
        EXPECT_EQ(enabled, 3u);
        EXPECT_EQ(qx_set_safety_options(o.p, 4, 4), QX_E_FAIL);
    }
}

namespace {

// The callbacks reach this through the site's context pointer, so it has to outlive the object
// that holds the site.
struct SiteState {
    bool browser = false;
    int released = 0;
    int asked = 0;
};

// Plays a host that is a web browser only if the flag is set, and then only for one service and
// interface pair, those of IWebBrowserApp and IWebBrowser2. Each question is counted before it is
// answered, so a refusal counts as well.
int queryService(void* ctx, const qx_guid* service, const qx_guid* iid) {
    SiteState* s = static_cast<SiteState*>(ctx);
    ++s->asked;
    // A formatted identifier has 38 characters with its braces, plus the closing zero.
    char sid[39], i[39];
    qx_guid_format(service, sid);
    qx_guid_format(iid, i);
    return s->browser && std::string(sid) == "{0002DF05-0000-0000-C000-000000000046}" &&
           std::string(i) == "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}";
}

void releaseSite(void* ctx) { ++static_cast<SiteState*>(ctx)->released; }

}  // namespace

TEST(ComServer, HostSiteDecidesTheWebBrowserRefusal) {
    for (bool browser : {true, false}) {
        SiteState state;
        state.browser = browser;
        {
            // The inner block ends the object's life before the last check on state, which is
            // declared outside so that it is still there when the release callback runs.
            Obj o;
            ASSERT_EQ(qx_create("Quidlex.String", &o.p), QX_OK);
            const qx_site site = {&state, &queryService, &releaseSite};
            ASSERT_EQ(qx_attach_site(o.p, &site), QX_OK);
            Var name, charset, text, result;
            qx_variant_set_utf8(text.p, "keep", 4);
            // The address of the single variant pointer serves as an argument array of length one.
            ASSERT_EQ(qx_call(o.p, "Str", QX_INVOKE_PROPERTYPUT, &text.p, 1, nullptr, nullptr),
                      QX_OK);
            // The directory does not exist, so no file is left behind even when the save is really
            // attempted.
            qx_variant_set_utf8(name.p, "/nonexistent-dir/x.txt", 22);
            qx_variant_set_utf8(charset.p, "utf-8", 5);
            qx_variant* args[] = {name.p, charset.p};
            // A marker value: if the refused call touched the result, it would no longer read
            // 12345.
            qx_variant_set_int32(result.p, 12345);
            qx_status s = qx_call(o.p, "SaveToFile", QX_INVOKE_METHOD, args, 2, result.p, nullptr);
            if (browser) {
                // Refused: the text and the host's result are left as they were.
                EXPECT_EQ(s, QX_E_FAIL);
                int32_t kept = 0;
                EXPECT_EQ(qx_variant_get_int32(result.p, &kept), QX_OK);
                EXPECT_EQ(kept, 12345);
                ASSERT_EQ(qx_call(o.p, "Str", QX_INVOKE_PROPERTYGET, nullptr, 0, result.p, nullptr), QX_OK);
                char* str = nullptr;
                uint32_t len = 0;
                ASSERT_EQ(qx_variant_get_utf8(result.p, &str, &len), QX_OK);
                EXPECT_EQ(std::string(str, len), "keep");
                qx_free(str);
            } else {
                // Without a browser the save goes ahead and may end in another way; only the
                // refusal code is ruled out.
                EXPECT_NE(s, QX_E_FAIL);
            }
            // Shows that the decision came from asking the site, which the object must still hold
            // at this point.
            EXPECT_GT(state.asked, 0);
            EXPECT_EQ(state.released, 0);
        }
        EXPECT_EQ(state.released, 1);  // the object let its site go
    }
    // Detaching releases at once; the String-functions object keeps a site too.
    SiteState state;
    Obj o;
    ASSERT_EQ(qx_create("QxString.StrFun", &o.p), QX_OK);
    const qx_site site = {&state, &queryService, &releaseSite};
    ASSERT_EQ(qx_attach_site(o.p, &site), QX_OK);
    // A null site detaches the current one, and its release callback must run now, not when the
    // object dies.
    ASSERT_EQ(qx_attach_site(o.p, nullptr), QX_OK);
    EXPECT_EQ(state.released, 1);
}

TEST(ComServer, BadInputAtTheCBoundary) {
    qx_object* o = reinterpret_cast<qx_object*>(&o);
    EXPECT_EQ(qx_create(nullptr, &o), QX_E_POINTER);
    EXPECT_EQ(o, nullptr);  // cleared on every failure
    ASSERT_EQ(qx_create("QxString.QxString", &o), QX_OK);
    // The extra reference is given back on the next line, so o is left with the one from
    // qx_create.
    ASSERT_EQ(qx_addref(o), QX_OK);
    EXPECT_EQ(qx_release(o), QX_OK);

    Var arg, result;
    int32_t id = 0;
    EXPECT_EQ(qx_get_dispid(o, nullptr, &id), QX_E_POINTER);
    EXPECT_EQ(qx_get_dispid(o, "numChars", nullptr), QX_E_POINTER);
    EXPECT_EQ(qx_get_dispid(o, "nope", &id), QX_E_UNKNOWNNAME);
    // The array has no closing zero, so the length 8 is what ends the name. Member names ignore
    // the case of letters.
    const qx_char16 upper[] = {'N', 'U', 'M', 'C', 'H', 'A', 'R', 'S'};
    EXPECT_EQ(qx_get_dispid16(o, upper, 8, &id), QX_OK);
    EXPECT_EQ(id, 60);
    qx_variant* nullArg[] = {nullptr};
    // Preset to 9 so that the 0 found afterwards must have been written: it is the index of the
    // null argument.
    uint32_t argErr = 9;
    EXPECT_EQ(qx_invoke(o, 2, QX_INVOKE_METHOD, nullArg, 1, nullptr, &argErr), QX_E_POINTER);
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(qx_invoke(o, 2, QX_INVOKE_METHOD, nullptr, 1, nullptr, nullptr), QX_E_POINTER);

    // Embedded zero units and a lone surrogate through Str put and get.
    const qx_char16 odd[] = {'a', 0, 0xDC01, 'b'};
    // The length is explicit, so the zero unit must not end the text. 0xDC01 is half of a
    // surrogate pair and not valid Unicode alone, yet it has to come back unchanged.
    ASSERT_EQ(qx_variant_set_utf16(arg.p, odd, 4), QX_OK);
    ASSERT_EQ(qx_call(o, "Str", QX_INVOKE_PROPERTYPUT, &arg.p, 1, nullptr, nullptr), QX_OK);
    ASSERT_EQ(qx_call(o, "Str", QX_INVOKE_PROPERTYGET, nullptr, 0, result.p, nullptr), QX_OK);
    qx_bstr back = nullptr;
    ASSERT_EQ(qx_variant_get_utf16(result.p, &back), QX_OK);
    ASSERT_EQ(qx_bstr_length(back), 4u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(back), 4),
              std::u16string(reinterpret_cast<const char16_t*>(odd), 4));
    // The string read from the variant belongs to the caller and is freed here.
    qx_bstr_free(back);
    ASSERT_EQ(qx_call(o, "Length", QX_INVOKE_METHOD, nullptr, 0, result.p, nullptr), QX_OK);
    int32_t n = 0;
    ASSERT_EQ(qx_variant_get_int32(result.p, &n), QX_OK);
    // Length counts UTF-16 units, with the zero and the lone surrogate included.
    EXPECT_EQ(n, 4);
    // The argument variant is still the host's after the call.
    EXPECT_EQ(qx_variant_type(arg.p), QX_VT_BSTR);

    // Wrong kinds of reading.
    char* utf8 = nullptr;
    // result holds the integer from Length, and neither reader may turn a number into text or
    // bytes.
    EXPECT_EQ(qx_variant_get_utf8(result.p, &utf8, nullptr), QX_E_TYPEMISMATCH);
    uint32_t count = 0;
    EXPECT_EQ(qx_variant_get_bytes(result.p, nullptr, 0, &count), QX_E_TYPEMISMATCH);

    // A released handle is refused, not used.
    ASSERT_EQ(qx_release(o), QX_OK);
    EXPECT_EQ(qx_release(o), QX_E_INVALIDARG);
    EXPECT_EQ(qx_addref(o), QX_E_INVALIDARG);
    EXPECT_EQ(qx_get_dispid(o, "Length", &id), QX_E_INVALIDARG);
    EXPECT_EQ(qx_call(o, "Length", QX_INVOKE_METHOD, nullptr, 0, result.p, nullptr),
              QX_E_INVALIDARG);
    EXPECT_EQ(qx_variant_set_object(arg.p, o), QX_E_INVALIDARG);
    EXPECT_EQ(qx_release(nullptr), QX_E_POINTER);
    // arg and result are still allocated here, so variants that hold no object do not keep the
    // library loaded.
    EXPECT_EQ(DllCanUnloadNow(), QX_OK);
}

// A host may pass one variant as two arguments, or as an argument and the result.
TEST(ComServer, OneVariantInSeveralPlaces) {
    Obj f;
    ASSERT_EQ(qx_create("QxString.StrFun", &f.p), QX_OK);
    Var v, w;
    // Returns a marker for anything that is not a string, so a wrong type shows up as a failed
    // comparison and not as a read through a null pointer.
    auto text = [](qx_variant* x) {
        char* utf8 = nullptr;
        uint32_t len = 0;
        if (qx_variant_get_utf8(x, &utf8, &len) != QX_OK) return std::string("(not a string)");
        std::string r(utf8, len);
        qx_free(utf8);
        return r;
    };
    ASSERT_EQ(qx_variant_set_utf8(v.p, "ab", 2), QX_OK);
    ASSERT_EQ(qx_variant_set_utf8(w.p, "cd", 2), QX_OK);

    qx_variant* twice[] = {v.p, v.p};
    ASSERT_EQ(qx_call(f.p, "Append", QX_INVOKE_METHOD, twice, 2, w.p, nullptr), QX_OK);
    EXPECT_EQ(text(w.p), "abab");
    EXPECT_EQ(text(v.p), "ab");  // still the host's value

    qx_variant* pair[] = {v.p, w.p};
    // v is the first argument and the result. "abab" goes in front of "ab", which gives "ababab",
    // so the result may be stored only after both arguments were read.
    ASSERT_EQ(qx_call(f.p, "Prepend", QX_INVOKE_METHOD, pair, 2, v.p, nullptr), QX_OK);
    EXPECT_EQ(text(v.p), "ababab");  // the result replaces the argument it shares a variant with
    EXPECT_EQ(text(w.p), "abab");

    // A failed call leaves every argument as it was.
    qx_variant* three[] = {w.p, w.p, w.p};
    // Append takes two arguments here, and three are refused. w is also the result, so it must not
    // be cleared before the count is checked.
    EXPECT_EQ(qx_call(f.p, "Append", QX_INVOKE_METHOD, three, 3, w.p, nullptr), QX_E_BADPARAMCOUNT);
    EXPECT_EQ(text(w.p), "abab");

    // One argument that is also the result, and one that is not.
    ASSERT_EQ(qx_variant_set_utf8(v.p, " ab ", 4), QX_OK);
    ASSERT_EQ(qx_call(f.p, "Trim", QX_INVOKE_METHOD, &v.p, 1, v.p, nullptr), QX_OK);
    EXPECT_EQ(text(v.p), "ab");
    ASSERT_EQ(qx_variant_set_utf8(v.p, " cd ", 4), QX_OK);
    ASSERT_EQ(qx_call(f.p, "Trim", QX_INVOKE_METHOD, &v.p, 1, w.p, nullptr), QX_OK);
    EXPECT_EQ(text(w.p), "cd");
    EXPECT_EQ(text(v.p), " cd ");
}

TEST(ComServer, VariantHelpers) {
    Var v, w;
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(qx_variant_set_bytes(v.p, bytes, 4), QX_OK);
    EXPECT_EQ(qx_variant_type(v.p), QX_VT_ARRAY | QX_VT_UI1);
    ASSERT_EQ(qx_variant_copy(w.p, v.p), QX_OK);
    // Clearing the source first shows that the copy in w has its own bytes.
    qx_variant_clear(v.p);
    uint8_t out[8] = {};
    uint32_t count = 0;
    // Room for two of the four bytes: out[1] is filled, and out[2] stays 0 where a write past the
    // limit would have put 2.
    ASSERT_EQ(qx_variant_get_bytes(w.p, out, 2, &count), QX_OK);  // short buffer: count tells
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 0);
    ASSERT_EQ(qx_variant_set_bytes(v.p, nullptr, 0), QX_OK);  // zero elements, still an array
    ASSERT_EQ(qx_variant_get_bytes(v.p, nullptr, 0, &count), QX_OK);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(qx_variant_set_utf8(v.p, "h\xC3\xA9", 3), QX_OK);
    char* utf8 = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(qx_variant_get_utf8(v.p, &utf8, &len), QX_OK);
    EXPECT_EQ(std::string(utf8, len), "h\xC3\xA9");
    qx_free(utf8);
    ASSERT_EQ(qx_variant_set_null_string(v.p), QX_OK);
    // Starts non-null, so the null string must really be written to b.
    qx_bstr b = reinterpret_cast<qx_bstr>(&b);
    ASSERT_EQ(qx_variant_get_utf16(v.p, &b), QX_OK);
    EXPECT_EQ(b, nullptr);
    len = 99;
    ASSERT_EQ(qx_variant_get_utf8(v.p, &utf8, &len), QX_OK);  // the null string reads as ""
    EXPECT_STREQ(utf8, "");
    EXPECT_EQ(len, 0u);
    qx_free(utf8);

    // A double converts to an integer only when nothing is lost: 2.0 reads as 2, while 2.5 is
    // refused and not rounded.
    ASSERT_EQ(qx_variant_set_double(v.p, 2.0), QX_OK);
    int32_t i = 0;
    EXPECT_EQ(qx_variant_get_int32(v.p, &i), QX_OK);
    EXPECT_EQ(i, 2);
    ASSERT_EQ(qx_variant_set_double(v.p, 2.5), QX_OK);
    EXPECT_EQ(qx_variant_get_int32(v.p, &i), QX_E_TYPEMISMATCH);

    // An object in a variant: one more reference, handed back as a new handle.
    Obj o;
    ASSERT_EQ(qx_create("QxString.DtObj", &o.p), QX_OK);
    ASSERT_EQ(qx_variant_set_object(v.p, o.p), QX_OK);
    Obj again;
    ASSERT_EQ(qx_variant_get_object(v.p, &again.p), QX_OK);
    // The handle has the same address but counts as a reference of its own, so o and again each
    // release it once.
    EXPECT_EQ(again.p, o.p);

    // The code page is a setting of the library and not of an object, so the old value is put back
    // for later tests.
    const int before = qx_ansi_code_page();
    qx_set_ansi_code_page(1251);
    EXPECT_EQ(qx_ansi_code_page(), 1251);
    qx_set_ansi_code_page(before);
}
