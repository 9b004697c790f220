// Charset names: normalisation and lookup of arbitrary text. Normalising is idempotent, and
// a name found in the table is found again by the exact lookup of its normalised text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "charset/CharsetNames.h"
#include "platform/Platform.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    StringBuffer name;
    if (!name.appendBytes(data, static_cast<uint32_t>(size))) return 0;
    const int cp = CharsetNames::charsetToCodePage(name);
    const std::string once(name.getString(), name.getSize());

    StringBuffer again;
    if (!again.appendBytes(once.data(), static_cast<uint32_t>(once.size()))) return 0;
    if (CharsetNames::charsetToCodePage(again) != cp) __builtin_trap();
    if (std::string(again.getString(), again.getSize()) != once) __builtin_trap();

    const bool ansiRule = once.size() < 3 || once == "ansi";
    if (ansiRule && cp != platform::ansiCodePage()) __builtin_trap();
    if (!ansiRule && CharsetNames::lookupNormalised(once.data(), static_cast<uint32_t>(once.size())) != cp) {
        __builtin_trap();
    }
    return 0;
}
