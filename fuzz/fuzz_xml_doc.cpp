// Loads random bytes as an XML document (byte-order marks, encoding declarations, any charset
// name) and checks the declaration search: a found value is not empty, holds no quote and lies
// inside the document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/Bridge.h"
#include "com/TextMembers.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string doc(reinterpret_cast<const char*>(data), size);

    StringBuffer name;
    if (textmembers::findXmlEncoding(doc.c_str(), name)) {
        const char* v = name.getString();
        if (name.getSize() == 0 || std::strpbrk(v, "\"'") || !std::strstr(doc.c_str(), v)) std::abort();
    }

    XString text;
    textmembers::loadXmlDoc(text, Variant::fromBytes(data, static_cast<uint32_t>(size)));
    BStr out = getBstr(text);
    if (out.isNull()) std::abort();

    // The same bytes as a string argument.
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    textmembers::loadXmlDoc(text, Variant::fromString(units));
    if (getBstr(text).isNull()) std::abort();
    return 0;
}
