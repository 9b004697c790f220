#include "charset/Utf8ToUtf16Simd.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/Utf8Blocks.h"

using namespace quidlex;

namespace {

using support::kernelUtf8ToUtf16;
using support::referenceUtf8ToUtf16;

// Each block kernel and the byte-at-a-time decoder alone, in both byte orders, against the
// reference: units, count and first offset of the bytes dropped.
template <std::endian Order>
void expectAsReferenceIn(const std::string& text, const std::string& where) {
    const auto ref = referenceUtf8ToUtf16<Order>(text);
    for (const auto& kernel : support::blockKernelsAndNone<Order>()) {
        const auto r = kernelUtf8ToUtf16<Order>(text, kernel.decode);
        const std::string label =
                std::string("kernel ") + kernel.name + (Order == std::endian::big ? ", big endian, " : ", ") + where;
        EXPECT_TRUE(r.ok) << label;
        EXPECT_EQ(support::hexOf(r.units), support::hexOf(ref.units)) << label;
        EXPECT_EQ(r.losses.count, ref.losses.count) << label;
        EXPECT_EQ(r.losses.first, ref.losses.first) << label;
    }
}

void expectAsReference(const std::string& text, const std::string& label) {
    const std::string where = label + ", input " + support::hexOf(support::ascii(text));
    expectAsReferenceIn<std::endian::little>(text, where);
    expectAsReferenceIn<std::endian::big>(text, where);
}

}  // namespace

// Each fault, and each form the block kernels must take or leave, at every offset of a 32-byte
// block and across two blocks, between dense three-byte text (a block the kernel would
// otherwise take) and two- and three-byte text after it; once in the middle of the text and
// once at its very end, where a lead lacks its trail bytes.
TEST(Utf8ToUtf16SimdTest, EveryFormAtEveryOffsetOfABlock) {
    const std::vector<std::string> pieces = {
        "",                                    // the plain dense text
        "\x80", "\xBF\xBF",                    // trail bytes with no lead
        "\xC0\x80", "\xC1\xBF",                // overlong two-byte leads
        "\xE0\x80\x80", "\xE0\x9F\xBF",        // overlong three-byte forms
        "\xE0\xA0\x80", "\xDF\xBF",            // the shortest three-byte and longest two-byte forms
        "\xED\xA0\x80", "\xED\xBF\xBF",        // encoded surrogates give their unit
        "\xEF\xBF\xBF",                        // U+FFFF
        // four-byte sequences (only the AVX2 kernel takes them): an emoji, the ends of the
        // ranges F0 and F4 allow, two in a row
        "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x80\x80\x80", "\xF3\xBF\xBF\xBF",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x81",
        "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", // overlong and beyond U+10FFFF
        "\xF5", "\xFE", "\xFF", "\xF5\x80\x80\x80", "\xFF\xBF\xBF\xBF",  // never a lead
        "\xD0" "a", "\xE6\x97" "a", "\xE6" "a\x97", // leads cut short by ASCII
        "\xD0", "\xE6\x97", "\xE6",            // leads cut short by the next lead, or by the end
        std::string("\x00", 1), "\xD0\xD0\x9F",
    };
    const std::string cjk = "\xE6\x97\xA5";  // one three-byte character
    const std::string after = "\xD0\x9F\xD1\x80\xD0\xB8 \xE8\xAA\x9E\xE6\x9C\xAC 12 \xD0\xB2\xD0\xB5\xE3\x81\x82";
    for (const std::string& piece : pieces) {
        for (int chars = 0; chars < 23; ++chars) {
            for (int spaces = 0; spaces < 3; ++spaces) {
                std::string head;
                for (int i = 0; i < chars; ++i) head += cjk;
                head.append(static_cast<size_t>(spaces), ' ');
                const std::string label = "piece " + support::hexOf(support::ascii(piece)) + " at " +
                                          std::to_string(head.size());
                std::string text = head + piece;
                for (int i = 0; i < 4; ++i) text += after;
                expectAsReference(text, label);
                expectAsReference(head + piece, label + " (end)");
            }
        }
    }
}

// Long texts of every kind of piece in pseudo-random order, from dense and well formed to one
// fault in a few blocks, against the reference.
TEST(Utf8ToUtf16SimdTest, LongMixedTexts) {
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<uint8_t>(state >> 16);
    };
    // Choices from C0 up add spaces and four-byte sequences, from E0 up faults.
    for (int limit : {0xA0, 0xC0, 0xE0, 0xE4, 0xF0, 0x100}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> choices(3000);
            for (uint8_t& c : choices) c = static_cast<uint8_t>(next() % limit);
            expectAsReference(support::utf8FromChoices(choices.data(), choices.size()),
                              "limit " + std::to_string(limit) + " round " + std::to_string(round));
        }
    }
    // Stretches of faults between well-formed ones, so that the hand-over to the byte-at-a-time
    // decoder grows long and starts afresh.
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> choices(6000);
        for (size_t i = 0; i < choices.size(); ++i)
            choices[i] = static_cast<uint8_t>(next() % ((i / 1500) % 2 == 0 ? 0x100 : 0xE0));
        expectAsReference(support::utf8FromChoices(choices.data(), choices.size()),
                          "stretches, round " + std::to_string(round));
    }
}

// The tests above run each block kernel; the best the processor has is the one the conversions
// use.
TEST(Utf8ToUtf16SimdTest, BestKernelChosen) {
    std::vector<std::string> expected;
#if defined(__x86_64__) && !defined(QX_NO_SIMD)
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
        expected.push_back("avx512");
    if (avx2) expected.push_back("avx2");
    if (__builtin_cpu_supports("ssse3")) expected.push_back("ssse3");
#endif
    for (std::endian order : {std::endian::little, std::endian::big}) {
        const auto kernels = order == std::endian::little ? unicode::utf8BlockDecoders<std::endian::little>()
                                                          : unicode::utf8BlockDecoders<std::endian::big>();
        std::vector<std::string> names;
        for (const auto& kernel : kernels) names.push_back(kernel.name);
        EXPECT_EQ(names, expected);
        const unicode::Utf8BlockDecoder chosen = order == std::endian::little
                                                         ? unicode::utf8BlockDecoder<std::endian::little>()
                                                         : unicode::utf8BlockDecoder<std::endian::big>();
        EXPECT_EQ(chosen, kernels.empty() ? nullptr : kernels.front().decode);
    }
}
