// Entity decoding: StringBuffer::entityDecode and decodeEntitiesToCharset on arbitrary bytes,
// the round trip entityDecode(entityEncodeSimple(x)) = x, and the same round trip through the
// String-functions members HtmlEntityEncode / HtmlEntityDecode with the input read as UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "com/BStr.h"
#include "com/CStrFun.h"
#include "com/ComStatus.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

bool sameBytes(const StringBuffer& sb, const uint8_t* data, size_t size) {
    return sb.getSize() == size && (size == 0 || std::memcmp(sb.getString(), data, size) == 0);
}

void checkBytes(const uint8_t* data, size_t size) {
    // appendBytes drops trailing NULs; the properties hold for what the buffer keeps.
    StringBuffer in;
    if (!in.appendBytes(data, static_cast<uint32_t>(size))) return;
    const std::string original(in.getString(), in.getSize());

    StringBuffer decoded;
    if (!decoded.setSb(in) || !decoded.entityDecode()) return;
    // A reference never decodes to more bytes than it is written with.
    if (decoded.getSize() > in.getSize()) __builtin_trap();

    StringBuffer trip;
    if (!trip.setSb(in) || !trip.entityEncodeSimple() || !trip.entityDecode()) return;
    if (!sameBytes(trip, reinterpret_cast<const uint8_t*>(original.data()), original.size())) __builtin_trap();

    LogNull log;
    for (int codePage : {65001, 1252, 1200}) {
        DataBuffer out;
        if (!in.decodeEntitiesToCharset(out, codePage, log)) return;
    }
}

void checkMembers(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // The UTF-8 form the members work on ends at a U+0000.
        if (u == 0) continue;
        text += u;
    }
    CStrFun fun;
    BStr encoded, decoded;
    if (fun.HtmlEntityEncode(BStr::fromUtf16(text), &encoded) != status::ok) return;
    if (fun.HtmlEntityDecode(encoded, &decoded) != status::ok) return;
    if (std::u16string(decoded.view()) != text) __builtin_trap();
    BStr once;
    if (fun.HtmlEntityDecode(BStr::fromUtf16(text), &once) != status::ok) return;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    checkBytes(data, size);
    checkMembers(data, size);
    return 0;
}
