// Path clean-up on random paths. Whatever it rewrites, the cleaned path names a file in the
// same directory as the path given: it has as many '/'-separated components, none of them
// becomes empty, "." or ".." unless it was so already, and a non-empty file name never
// becomes empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/FileSys.h"
#include "log/LogBase.h"
#include "text/XString.h"

using namespace quidlex;

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (c == '/') parts.emplace_back();
        else parts.back().push_back(c);
    }
    return parts;
}

bool isSpecial(const std::string& c) { return c.empty() || c == "." || c == ".."; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const bool reserved = (data[0] & 1) != 0;
    // The path is NUL-terminated text: it ends at the first zero byte.
    std::string original;
    for (size_t i = 1; i < size && data[i] != 0; ++i) original.push_back(static_cast<char>(data[i]));

    XString path;
    if (!path.setFromUtf8(original.c_str())) return 0;
    // The text the path holds (a leading byte-order mark is not part of it).
    const std::string before = path.getUtf8();
    LogNull log;
    FileSys::fixFilename(path, reserved, (data[0] & 2) ? &log : nullptr);
    const std::string after = path.getUtf8();

    const std::vector<std::string> a = components(before);
    const std::vector<std::string> b = components(after);
    if (a.size() != b.size()) __builtin_trap();
    for (size_t i = 0; i < a.size(); ++i) {
        if (isSpecial(a[i]) != isSpecial(b[i])) __builtin_trap();
        if (isSpecial(a[i]) && a[i] != b[i]) __builtin_trap();
    }
    if (!a.back().empty() && b.back().empty()) __builtin_trap();

    // Cleaning is stable: a cleaned path is left as it is. Not checked with device names (the
    // '_' put in front can move a drive-letter ':' to position 8) nor outside ASCII (in bytes
    // that are not UTF-8, removing a line break can change how many characters the bytes
    // before a ':' decode to, and so which colon rule applies).
    if (reserved) return 0;
    for (char c : before)
        if (static_cast<unsigned char>(c) >= 0x80) return 0;
    XString again;
    if (!again.setFromUtf8(after.c_str())) return 0;
    FileSys::fixFilename(again, reserved, nullptr);
    if (std::string(again.getUtf8()) != after) __builtin_trap();
    return 0;
}
