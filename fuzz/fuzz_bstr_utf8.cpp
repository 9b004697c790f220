// UTF-8 decoding into strings: any bytes decode without reading past the input, and the
// UTF-16 result goes through its UTF-8 form and back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "com/BStr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quidlex::BStr s = quidlex::BStr::fromUtf8(bytes);
    if (s.isNull()) return 0;
    quidlex::BStr back = quidlex::BStr::fromUtf8(s.toUtf8());
    if (!(back == s)) std::abort();
    // The raw input read as UTF-16 units (lone surrogates included) also round-trips.
    std::u16string raw(size / 2, u'\0');
    if (!raw.empty()) std::memcpy(raw.data(), data, raw.size() * 2);
    quidlex::BStr units = quidlex::BStr::fromUtf16(raw);
    if (!units.isNull() && !(quidlex::BStr::fromUtf8(units.toUtf8()) == units)) std::abort();
    return 0;
}
