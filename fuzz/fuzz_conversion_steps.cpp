// Fuzzes the routes that convert a few KiB at a time and the UTF-32 kernels' fast forms: the
// input, repeated past several steps, goes between code pages and UTF-8 (and from one code page
// to another, 932 and 51932 long enough for the one pass), which must give the bytes of the two
// halves through UTF-16 run one after the other, with their loss counts; and through each
// UTF-32 kernel, whose fast form must match its plain loop byte for byte and loss for loss, in
// both byte orders; and through the UTF-7 decoder, against its plain loop. UTF-8 to UTF-7 goes
// in steps too, cut after characters UTF-7 writes directly.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "charset/UnicodeKernels.h"
#include "charset/Utf7.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Counted {
    std::vector<uint8_t> out;
    ConversionLosses losses;
};

Counted convert(int from, int to, const std::vector<uint8_t>& in) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    Counted c;
    (void)ec.convertCounted(from, to, in.data(), static_cast<uint32_t>(in.size()), out, c.losses, log);
    c.out.assign(out.getData(), out.getData() + out.getSize());
    return c;
}

std::vector<uint8_t> bytesOf(const DataBuffer& b) { return {b.getData(), b.getData() + b.getSize()}; }

constexpr int kRoutes[][2] = {{1252, 65001}, {65001, 1252}, {1251, 65001}, {65001, 1251}, {437, 65001},
                              {65001, 437},  {932, 65001},  {65001, 932},  {936, 65001},  {65001, 936},
                              {949, 65001},  {65001, 949},  {950, 65001},  {65001, 950},  {51932, 65001},
                              {65001, 51932}, {54936, 65001}, {65001, 54936}, {932, 51932}, {51932, 932},
                              {1252, 28591}, {28591, 1252}, {936, 54936}, {1250, 1252},  {57002, 65001},
                              {65001, 57002}, {20261, 65001}, {65005, 1252}, {65000, 65001}, {65000, 1252},
                              {65001, 28591}, {65001, 65000}};

void checkRoute(int from, int to, const std::vector<uint8_t>& in) {
    const Counted whole = convert(from, to, in);
    const Counted first = convert(from, 1200, in);
    // A mark ahead of the units, so that a U+FEFF they begin with is converted, not taken for one.
    std::vector<uint8_t> units = {0xFF, 0xFE};
    units.insert(units.end(), first.out.begin(), first.out.end());
    const Counted second = convert(1200, to, units);
    check(whole.out == second.out);
    check(whole.losses.lossless() == (first.losses.lossless() && second.losses.lossless()));
    check(whole.losses.unencodable == second.losses.unencodable);
}

template <std::endian Order>
void checkKernels(const std::vector<uint8_t>& in) {
    const auto* p = in.data();
    const auto n = static_cast<uint32_t>(in.size());
    {
        DataBuffer fast, plain;
        LossTally a, b;
        check(unicode::utf8ToUtf32<Order>(p, n, fast, a) == unicode::utf8ToUtf32Scalar<Order>(p, n, plain, b));
        check(bytesOf(fast) == bytesOf(plain) && a.count == b.count && a.first == b.first);
    }
    {
        DataBuffer fast, plain;
        LossTally a, b;
        check(unicode::utf32ToUtf8<Order>(p, n / 4, fast, a) == unicode::utf32ToUtf8Scalar<Order>(p, n / 4, plain, b));
        check(bytesOf(fast) == bytesOf(plain) && a.count == b.count && a.first == b.first);
        // Narrowed in one pass: the units of the UTF-8 route, when it takes the values.
        DataBuffer narrowed, viaUtf8;
        LossTally c;
        if (unicode::utf32ToUtf16le<Order>(p, n / 4, narrowed) == unicode::Utf32Narrowed::done) {
            check(b.count == 0);
            check(unicode::utf8ToUtf16<std::endian::little>(plain.getData(), plain.getSize(), viaUtf8, c));
            check(bytesOf(narrowed) == bytesOf(viaUtf8) && c.count == 0);
        }
    }
    {
        DataBuffer fast, plain;
        check(unicode::utf16leToUtf32<Order>(p, n / 2, fast) == unicode::utf16leToUtf32Scalar<Order>(p, n / 2, plain));
        check(bytesOf(fast) == bytesOf(plain));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto& route = kRoutes[data[0] % std::size(kRoutes)];
    std::vector<uint8_t> in;
    // Past two steps of 8 KiB, whatever the input's length; between two double-byte pages, long
    // enough for the one pass through their composed table.
    const bool doubleBytePair = (route[0] == 932 && route[1] == 51932) || (route[0] == 51932 && route[1] == 932);
    const size_t length = doubleBytePair ? 70000 : 20000;
    while (in.size() < length) in.insert(in.end(), data + 1, data + size);
    checkRoute(route[0], route[1], in);
    checkKernels<std::endian::little>(in);
    checkKernels<std::endian::big>(in);
    // The UTF-7 decoder's runs of direct bytes against its plain loop.
    DataBuffer fast, plain;
    LossTally a, b;
    check(utf7::decode(in.data(), static_cast<uint32_t>(in.size()), fast, a) ==
          utf7::decodeScalar(in.data(), static_cast<uint32_t>(in.size()), plain, b));
    check(bytesOf(fast) == bytesOf(plain) && a.count == b.count && a.first == b.first);
    return 0;
}
