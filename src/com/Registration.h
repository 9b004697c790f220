// The registry data of the component server and the library's own registry file.
//
// The data are what a Windows build registers under the classes root: the fourteen program
// identifiers, one class key per class (with the module path in place of "%MODULE%"), the
// type library and the four interfaces. Each entry is a key, a value name ("" for the key's
// default value) and a value; a key that only has to exist has no value.
//
// registerServer writes the entries to a text file of our own, one entry a line:
//   key TAB name TAB value     (a value of the key; name "" is the default value)
//   key                        (a key that only has to exist)
// Keys are relative to the classes root ("QxString.QxString.1", "CLSID\{...}\ProgID").
// The file is $QX_REGISTRY_FILE when that is set, else $XDG_DATA_HOME/qxstring/registry.tsv,
// else $HOME/.local/share/qxstring/registry.tsv. Lines of other servers in the file are kept;
// registering again rewrites the same lines; unregistering removes ours (the CLSID, TypeLib
// and Interface roots themselves are never entries, so they are never removed).
#pragma once

#include <string>
#include <vector>

#include "com/ComStatus.h"

namespace quidlex {

struct RegistryEntry {
    std::string key;
    std::string name;
    std::string value;
    bool hasValue = false;
};

class Registration {
public:
    // The entries with "%MODULE%" replaced by modulePath.
    static std::vector<RegistryEntry> entries(const std::string& modulePath);
    // The registry file (see above); "" when no location can be found.
    static std::string registryFilePath();
    // Writes / removes the entries in the registry file. registryWriteFailed when the file
    // cannot be written.
    static QxStatus registerServer();
    static QxStatus unregisterServer();
    // The text form of entries, one line each.
    static std::string format(const std::vector<RegistryEntry>& entries);
};

}  // namespace quidlex
