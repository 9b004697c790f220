// Decodes every position of the input as one UTF-8 sequence, with the exact byte count and
// with the count-to-terminator form, and checks the decoder's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/BaseUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> text(data, data + size);
    text.push_back(0);  // the counting form stops at a terminator
    for (size_t i = 0; i < size; ++i) {
        int32_t available = static_cast<int32_t>(size - i > 8 ? 8 : size - i);
        uint16_t out = 0xFFFF;
        int32_t n = quidlex::utf8DecodeOne(text.data() + i, available, out);
        if (n == 0 || n > 3 || n < -2 || n > available) std::abort();
        if (n < 0 && out != 0) std::abort();
        if (n == 1 && out >= 0x80) std::abort();
        if (n == 2 && (out < 0x80 || out >= 0x800)) std::abort();
        if (n == 3 && out < 0x800) std::abort();
        uint16_t counted = 0xFFFF;
        int32_t m = quidlex::utf8DecodeOne(text.data() + i, -1, counted);
        if (m > 0 && (m != n || counted != out)) std::abort();
    }
    return 0;
}
