// The shared library exports the C entry points of the public header and nothing else: every
// defined dynamic symbol is a qx_ function or one of the four Dll... functions, and each of
// those is there.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> exportedSymbols(bool& ran) {
    std::set<std::string> names;
    const std::string cmd = "nm -D --defined-only " QX_BINARY_DIR "/libqxstring.so 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ran = p != nullptr;
    if (!p) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    ran = pclose(p) == 0 && !names.empty();
    return names;
}

}  // namespace

TEST(Exports, OnlyThePublicEntryPoints) {
    bool ran = false;
    const std::set<std::string> names = exportedSymbols(ran);
    if (!ran) GTEST_SKIP() << "nm or the shared library is not there";
    const std::set<std::string> dll = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                       "DllUnregisterServer"};
    for (const std::string& n : names) EXPECT_TRUE(n.rfind("qx_", 0) == 0 || dll.count(n)) << n;
    for (const char* n : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                          "qx_create", "qx_invoke", "qx_call", "qx_release", "qx_variant_new"})
        EXPECT_TRUE(names.count(n)) << n;
}
