/*
 * Builds the list of registry keys and values that describe the server and merges it into a
 * tab-separated text file. The list comes from the constant member tables, and rewrite is the one
 * path behind both registering and unregistering: it reads the file, drops the lines under our
 * keys, appends fresh ones when registering, and renames a temporary file over the old one.
 * Nothing is kept in memory between calls, so the file is the only state.
 */
#include "com/Registration.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "com/ComServer.h"
#include "com/MemberTables.h"

namespace quidlex {

namespace {

// The standard proxy of dual interfaces, named by their registration.
const char* const kDualProxy = "{00020424-0000-0000-C000-000000000046}";

void key(std::vector<RegistryEntry>& out, std::string k) {
    out.push_back({std::move(k), "", "", false});
}
void value(std::vector<RegistryEntry>& out, std::string k, std::string name, std::string v) {
    out.push_back({std::move(k), std::move(name), std::move(v), true});
}

// The search resumes after the inserted path, so a path that itself contains the token is not
// expanded again and the loop ends.
std::string replaceModule(std::string text, const std::string& path) {
    const std::string token = "%MODULE%";
    for (size_t p = text.find(token); p != std::string::npos; p = text.find(token, p + path.size()))
        text.replace(p, token.size(), path);
    return text;
}

// The keys that our entries own (with everything beneath them).
std::set<std::string> ownedKeys() {
    std::set<std::string> owned;
    for (const ProgIdInfo& p : allProgIds) owned.insert(p.progId);
    for (const ClassInfo* c : allClasses) {
        owned.insert("CLSID\\" + c->clsid.toString());
        owned.insert("Interface\\" + c->iface->iid.toString());
    }
    // Owned without the version subkey, so lines under any version of this library id count as
    // ours.
    owned.insert("TypeLib\\" + typeLibrary.libid.toString());
    return owned;
}

// A key is owned when it equals an owned key or continues it with a backslash. The separator test
// matters: with "A.B.1" owned, "A.B.1\CLSID" matches but "A.B.10" does not.
bool isOwned(const std::string& k, const std::set<std::string>& owned) {
    for (const std::string& o : owned)
        if (k == o || (k.size() > o.size() && k.compare(0, o.size(), o) == 0 && k[o.size()] == '\\'))
            return true;
    return false;
}

// A line without a tab is a bare key: find gives npos and substr then returns the whole line.
std::string keyOfLine(const std::string& line) { return line.substr(0, line.find('\t')); }

// Creates each directory above the file, outermost first: "/a/b/f.tsv" makes "/a" and then "/a/b".
// The search starts at 1 to skip the root slash, and a directory that already exists is no error.
bool makeParents(const std::string& path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1)) {
        std::string dir = path.substr(0, p);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Rewrites the file: the lines not owned by us, then (when registering) ours.
QxStatus rewrite(bool withOurs) {
    const std::string path = Registration::registryFilePath();
    if (path.empty()) return status::registryWriteFailed;
    const std::vector<RegistryEntry> ours = Registration::entries(ComServer::modulePath());
    const std::set<std::string> owned = ownedKeys();

    std::string kept;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            // Our old lines are dropped in both modes, which is what keeps a second registration
            // from doubling them. Blank lines go too.
            if (line.empty() || isOwned(keyOfLine(line), owned)) continue;
            kept += line;
            kept += '\n';
        }
    }
    if (withOurs) kept += Registration::format(ours);
    // A file that was already absent counts as success, so unregistering twice works.
    if (!withOurs && kept.empty()) {
        // Nothing of anyone left: no file at all.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) return status::registryWriteFailed;
        return status::ok;
    }
    if (!makeParents(path)) return status::registryWriteFailed;
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the old file in one step; until then the old file is untouched.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return status::registryWriteFailed;
        out << kept;
        // Flushed before the test, so that a failed write of buffered data shows up here and not
        // after the rename.
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return status::registryWriteFailed;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return status::registryWriteFailed;
    }
    return status::ok;
}

}  // namespace

std::vector<RegistryEntry> Registration::entries(const std::string& modulePath) {
    std::vector<RegistryEntry> e;
    const std::string lib = typeLibrary.libid.toString();
    for (const ProgIdInfo& p : allProgIds) {
        value(e, p.progId, "", p.displayName);
        value(e, std::string(p.progId) + "\\CLSID", "", p.cls->clsid.toString());
        if (p.currentVersion) value(e, std::string(p.progId) + "\\CurVer", "", p.currentVersion);
        if (p.insertable) key(e, std::string(p.progId) + "\\Insertable");
    }
    for (const ClassInfo* c : allClasses) {
        const std::string k = "CLSID\\" + c->clsid.toString();
        value(e, k, "", c->displayName);
        value(e, k + "\\ProgID", "", c->progId);
        value(e, k + "\\VersionIndependentProgID", "", c->versionIndependentProgId);
        key(e, k + "\\Programmable");
        value(e, k + "\\InprocServer32", "", "%MODULE%");
        value(e, k + "\\InprocServer32", "ThreadingModel", "Apartment");
        key(e, k + "\\Control");
        key(e, k + "\\Insertable");
        value(e, k + "\\ToolboxBitmap32", "", std::string("%MODULE%, ") + c->toolboxBitmap);
        value(e, k + "\\MiscStatus", "", "0");
        value(e, k + "\\MiscStatus\\1", "", "132497");
        value(e, k + "\\TypeLib", "", lib);
        value(e, k + "\\Version", "", "1.0");
    }
    const std::string tl = "TypeLib\\" + lib + "\\1.0";
    value(e, tl, "", typeLibrary.helpString);
    value(e, tl + "\\0\\linux", "", "%MODULE%");
    value(e, tl + "\\FLAGS", "", "0");
    for (const ClassInfo* c : allClasses) {
        const std::string k = "Interface\\" + c->iface->iid.toString();
        value(e, k, "", c->iface->name);
        value(e, k + "\\ProxyStubClsid32", "", kDualProxy);
        value(e, k + "\\TypeLib", "", lib);
        value(e, k + "\\TypeLib", "Version", "1.0");
    }
    // Expanded in one pass at the end, in values only; keys and value names never carry the token.
    for (RegistryEntry& r : e) r.value = replaceModule(r.value, modulePath);
    return e;
}

// A variable that is set but empty is treated as unset, and the next one is tried.
std::string Registration::registryFilePath() {
    if (const char* f = std::getenv("QX_REGISTRY_FILE"); f && *f) return f;
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d)
        return std::string(d) + "/qxstring/registry.tsv";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/qxstring/registry.tsv";
    return "";
}

QxStatus Registration::registerServer() { return rewrite(true); }

QxStatus Registration::unregisterServer() { return rewrite(false); }

std::string Registration::format(const std::vector<RegistryEntry>& entries) {
    std::string out;
    for (const RegistryEntry& r : entries) {
        out += r.key;
        // A default value still writes both tabs, with nothing between them, which sets it apart
        // from a bare key: key K with value 0 gives K, tab, tab, 0.
        if (r.hasValue) {
            out += '\t';
            out += r.name;
            out += '\t';
            out += r.value;
        }
        out += '\n';
    }
    return out;
}

}  // namespace quidlex
