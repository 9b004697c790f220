// HZ (52936): decoding random bytes reads nothing past the input (the sanitizers watch a copy
// of exactly its size) and writes no more bytes than it reads; and for GB 2312 text in its
// 20936 form made from the input, decodeHz(encodeHz(x)) = x with both reporting success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset/HzGb2312.h"
#include "text/DataBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);
    DataBuffer gb;
    (void)HzGb2312().decodeHz(in.data(), n, gb);  // random input: only the bounds are checked
    if (gb.getSize() > n) std::abort();

    // ASCII bytes as they are, every other byte with the next one as a GB 2312 pair.
    std::vector<uint8_t> text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80) {
            text.push_back(data[i]);
        } else {
            text.push_back(static_cast<uint8_t>(0xA1 + data[i] % 87));
            text.push_back(static_cast<uint8_t>(0xA1 + (i + 1 < size ? data[++i] : 0) % 94));
        }
    }
    if (text.empty()) return 0;
    DataBuffer hz, back;
    if (!HzGb2312().encodeHz(text.data(), static_cast<uint32_t>(text.size()), hz)) std::abort();
    const std::vector<uint8_t> coded(hz.getData(), hz.getData() + hz.getSize());
    if (!HzGb2312().decodeHz(coded.data(), static_cast<uint32_t>(coded.size()), back)) std::abort();
    if (back.getSize() != text.size() || std::memcmp(back.getData(), text.data(), text.size()) != 0) std::abort();
    return 0;
}
