// Writes src/charset/generated/Gb18030Ranges.inc, the four-byte part of GB18030 (code page
// 54936) for the Basic Multilingual Plane: the runs of consecutive units that map to
// consecutive four-byte codes, as (first unit, first linear index, length). The linear index of
// the four bytes b1 b2 b3 b4 is ((b1 - 0x81) * 10 + (b2 - 0x30)) * 1260 + (b3 - 0x81) * 10 +
// (b4 - 0x30); the BMP part holds the indexes 0-39419 (81 30 81 30 to 84 31 A4 39).
// ICU's gb18030 converter (GB18030-2005) supplies the mapping.
//
// The tool checks every value before it writes anything: each BMP unit outside the surrogates
// encodes to one, two or four bytes; the four-byte codes cover exactly the indexes 0-39419,
// each once, and decode back to their unit; every supplementary code point U+10000-U+10FFFF
// encodes to the four bytes of index 0x2E248 + (cp - 0x10000) counted from 81 30 81 30 (that
// is 90 30 81 30 onwards) and decodes back.
//
// Rerun with tools/regenerate.py gb18030 (which builds it against ICU and writes the ranges);
// tools/regenerate.py --check compares the committed ranges with fresh ones.
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned kBmpLinearCount = 39420;

[[noreturn]] void fail(const char* what, unsigned value) {
    std::fprintf(stderr, "gen_gb18030_ranges: %s (%X)\n", what, value);
    std::exit(1);
}

unsigned linearOf(const unsigned char b[4]) {
    return ((static_cast<unsigned>(b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
}

void bytesOf(unsigned linear, unsigned char b[4]) {
    b[3] = static_cast<unsigned char>(0x30 + linear % 10);
    linear /= 10;
    b[2] = static_cast<unsigned char>(0x81 + linear % 126);
    linear /= 126;
    b[1] = static_cast<unsigned char>(0x30 + linear % 10);
    b[0] = static_cast<unsigned char>(0x81 + linear / 10);
}

struct Run {
    unsigned unit;
    unsigned linear;
    unsigned count;
};

}  // namespace

int main() {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("gb18030", &err);
    if (U_FAILURE(err)) fail("ICU has no gb18030 converter", 0);
    ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);

    auto encode = [&](UChar32 cp, unsigned char* out) {
        UChar in[2];
        int32_t n = 0;
        UBool error = false;
        U16_APPEND(in, n, 2, cp, error);
        UErrorCode e = U_ZERO_ERROR;
        ucnv_resetFromUnicode(conv);
        int32_t len = ucnv_fromUChars(conv, reinterpret_cast<char*>(out), 8, in, n, &e);
        return U_SUCCESS(e) ? len : -1;
    };
    auto decode = [&](const unsigned char* in, int32_t len) {
        UChar out[4];
        UErrorCode e = U_ZERO_ERROR;
        ucnv_resetToUnicode(conv);
        int32_t n = ucnv_toUChars(conv, out, 4, reinterpret_cast<const char*>(in), len, &e);
        if (U_FAILURE(e) || n < 1) return -1;
        UChar32 cp;
        int32_t i = 0;
        U16_NEXT(out, i, n, cp);
        return i == n ? static_cast<int>(cp) : -1;
    };

    std::vector<int> unitOfLinear(kBmpLinearCount, -1);
    for (unsigned u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        unsigned char b[8];
        int len = encode(static_cast<UChar32>(u), b);
        if (len != 1 && len != 2 && len != 4) fail("unit without one-, two- or four-byte code", u);
        if (decode(b, len) != static_cast<int>(u)) fail("code does not decode back", u);
        if (len != 4) continue;
        if (b[0] < 0x81 || b[0] > 0x84 || b[1] < 0x30 || b[1] > 0x39 || b[2] < 0x81 || b[2] > 0xFE ||
            b[3] < 0x30 || b[3] > 0x39) {
            fail("four-byte code outside the BMP part", u);
        }
        unsigned linear = linearOf(b);
        if (linear >= kBmpLinearCount) fail("four-byte index past the BMP part", u);
        if (unitOfLinear[linear] >= 0) fail("four-byte code given twice", linear);
        unitOfLinear[linear] = static_cast<int>(u);
    }
    for (unsigned l = 0; l < kBmpLinearCount; ++l) {
        if (unitOfLinear[l] < 0) fail("four-byte index without a unit", l);
        unsigned char b[4];
        bytesOf(l, b);
        if (decode(b, 4) != unitOfLinear[l]) fail("four-byte code decodes otherwise", l);
    }
    for (unsigned cp = 0x10000; cp <= 0x10FFFF; ++cp) {
        unsigned char want[4], got[8];
        unsigned linear = cp - 0x10000;
        bytesOf(linear, want);
        want[0] = static_cast<unsigned char>(want[0] - 0x81 + 0x90);
        if (encode(static_cast<UChar32>(cp), got) != 4 || got[0] != want[0] || got[1] != want[1] ||
            got[2] != want[2] || got[3] != want[3]) {
            fail("supplementary code point not at its formula code", cp);
        }
        if (decode(want, 4) != static_cast<int>(cp)) fail("supplementary code does not decode back", cp);
    }
    ucnv_close(conv);

    std::vector<Run> runs;
    for (unsigned l = 0; l < kBmpLinearCount; ++l) {
        unsigned u = static_cast<unsigned>(unitOfLinear[l]);
        if (!runs.empty() && runs.back().unit + runs.back().count == u && runs.back().linear + runs.back().count == l) {
            ++runs.back().count;
        } else {
            runs.push_back({u, l, 1});
        }
    }
    std::vector<Run> byUnit = runs;
    for (size_t i = 1; i < byUnit.size(); ++i) {
        for (size_t k = i; k > 0 && byUnit[k - 1].unit > byUnit[k].unit; --k) std::swap(byUnit[k - 1], byUnit[k]);
    }

    std::printf("// Generated by tools/regenerate.py gb18030 (tools/gb18030/gen_gb18030_ranges.cpp, against ICU's gb18030);\n// do not edit.\n");
    std::printf("// The four-byte BMP part of GB18030: %zu runs of (first unit, first linear index, length),\n",
                runs.size());
    std::printf("// once in linear order (decoding) and once in unit order (encoding).\n");
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<Run>& list = pass == 0 ? runs : byUnit;
        std::printf("constexpr Gb18030Run %s[%zu] = {\n", pass == 0 ? "kGb18030RunsByLinear" : "kGb18030RunsByUnit",
                    list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            std::printf("%s{0x%04X, %u, %u},", i % 4 == 0 ? "    " : " ", list[i].unit, list[i].linear, list[i].count);
            if (i % 4 == 3 || i + 1 == list.size()) std::printf("\n");
        }
        std::printf("};\n");
    }
    return 0;
}
