/*
 * Keeps two atomic counters that decide whether the library may unload, and answers lookups of
 * classes and identity data by linear scans that return the first match. Objects and locks are
 * counted apart, and canUnload needs both at zero.
 */
#include "com/ComServer.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "com/MemberTables.h"
#include "text/Ascii.h"

namespace quidlex {

namespace {

std::atomic<uint32_t> g_objects{0};
std::atomic<uint32_t> g_locks{0};

struct VersionEntry {
    const char* key;
    const char* value;
};

const VersionEntry kVersionBlock[] = {
    {"FileVersion", "9.5.0.0"},
    {"ProductVersion", "9.5.0.0"},
    {"InternalName", "QxString"},
    {"OriginalFilename", "QxString.DLL"},
    {"ProductName", "QxString Module"},
    {"FileDescription", "Quidlex String ActiveX"},
    {"OLESelfRegister", ""},
};

}  // namespace

void ComServer::objectCreated() noexcept { g_objects.fetch_add(1, std::memory_order_relaxed); }
void ComServer::objectDestroyed() noexcept { g_objects.fetch_sub(1, std::memory_order_acq_rel); }
void ComServer::lock() noexcept { g_locks.fetch_add(1, std::memory_order_relaxed); }
void ComServer::unlock() noexcept {
    // Never below zero: an unbalanced unlock from a host is ignored.
    uint32_t cur = g_locks.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the loop retries with the current count and stops if
    // another thread has brought it to 0.
    while (cur != 0 && !g_locks.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {
    }
}
uint32_t ComServer::objectCount() noexcept { return g_objects.load(std::memory_order_acquire); }
uint32_t ComServer::lockCount() noexcept { return g_locks.load(std::memory_order_acquire); }
bool ComServer::canUnload() noexcept { return objectCount() == 0 && lockCount() == 0; }

const ClassInfo* ComServer::findByProgId(std::string_view progId) noexcept {
    for (const ProgIdInfo& p : allProgIds)
        if (equalsIgnoringAsciiCase(p.progId, progId)) return p.cls;
    return nullptr;
}

const ClassInfo* ComServer::findByClsid(const Guid& clsid) noexcept {
    for (const ClassInfo* c : allClasses)
        if (c->clsid == clsid) return c;
    return nullptr;
}

const ClassInfo* ComServer::findByName(std::string_view name) noexcept {
    Guid g;
    // Text that opens with a brace but does not parse falls through to the program identifier
    // search. Once it parses, findByClsid alone decides, even if it gives null.
    if (!name.empty() && name.front() == '{' && Guid::parse(name, g)) return findByClsid(g);
    return findByProgId(name);
}

const std::string& ComServer::modulePath() {
    // Computed on the first call only; C++ makes this initialization thread-safe, and later calls
    // return the same string.
    static const std::string path = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&ComServer::modulePath), &info) && info.dli_fname &&
            info.dli_fname[0]) {
            char resolved[4096];
            // realpath makes the path absolute and resolves symbolic links; if it fails, the name
            // from dladdr is used as it stands.
            if (realpath(info.dli_fname, resolved)) return std::string(resolved);
            return std::string(info.dli_fname);
        }
        return std::string(moduleName());
    }();
    return path;
}

const char* ComServer::moduleName() noexcept {
#ifdef QX_MODULE_NAME
    return QX_MODULE_NAME;
#else
    return "libqxstring.so";
#endif
}

const char* ComServer::stringResource(uint32_t id) noexcept {
    return id == 100 ? "QxString" : "";
}

const char* ComServer::versionValue(std::string_view key) noexcept {
    for (const VersionEntry& e : kVersionBlock)
        if (key == e.key) return e.value;
    return "";
}

void ComServer::version(uint16_t out[4]) noexcept {
    out[0] = 9;
    out[1] = 5;
    out[2] = 0;
    out[3] = 0;
}

}  // namespace quidlex
