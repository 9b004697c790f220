// Fuzzes the UTF-8 -> UTF-16 kernel with each block kernel the processor runs and with none,
// against the byte-at-a-time reference in both byte orders: the raw input (mostly ill formed), and text built from the
// input as choices of characters and faults (mostly well formed, so that whole blocks reach
// the block path and a mutation puts a fault in them).
#include <bit>
#include <string>

#include "support/Utf8Blocks.h"

namespace {

template <std::endian Order>
void checkIn(const std::string& text) {
    using namespace quidlex::support;
    const Utf8ToUtf16Result ref = referenceUtf8ToUtf16<Order>(text);
    for (const quidlex::unicode::NamedUtf8BlockDecoder& kernel : blockKernelsAndNone<Order>())
        if (!sameResult(kernelUtf8ToUtf16<Order>(text, kernel.decode), ref)) __builtin_trap();
}

void check(const std::string& text) {
    checkIn<std::endian::little>(text);
    checkIn<std::endian::big>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::string(reinterpret_cast<const char*>(data), size));
    check(quidlex::support::utf8FromChoices(data, size));
    return 0;
}
