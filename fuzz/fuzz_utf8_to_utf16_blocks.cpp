// Fuzzes the UTF-8 -> UTF-16 kernel, its wide block path included, against the byte-at-a-time
// reference in both byte orders: the raw input (mostly ill formed), and text built from the
// input as choices of characters and faults (mostly well formed, so that whole blocks reach
// the block path and a mutation puts a fault in them).
#include <bit>
#include <string>

#include "support/Utf8Blocks.h"

namespace {

void check(const std::string& text) {
    using namespace quidlex::support;
    if (!sameResult(kernelUtf8ToUtf16<std::endian::little>(text), referenceUtf8ToUtf16<std::endian::little>(text)))
        __builtin_trap();
    if (!sameResult(kernelUtf8ToUtf16<std::endian::big>(text), referenceUtf8ToUtf16<std::endian::big>(text)))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::string(reinterpret_cast<const char*>(data), size));
    check(quidlex::support::utf8FromChoices(data, size));
    return 0;
}
