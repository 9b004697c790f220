// Applies a random sequence of XString operations to random texts and checks after each step
// that at least one form is current, that a current wide form is terminated, and that the
// current forms hold the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/DataBuffer.h"
#include "text/XString.h"

using quidlex::DataBuffer;
using quidlex::XString;

namespace {

class Reader : public FuzzReader {
public:
    using FuzzReader::FuzzReader;
    // A small position or count most of the time, any 32-bit value now and then.
    int32_t count() {
        uint8_t b = byte();
        return b == 0xFF ? int32() : static_cast<int32_t>(b % 40) - 4;
    }
    // A zero-terminated text of up to 31 bytes.
    std::vector<char> text() {
        uint32_t n = byte() % 32;
        std::vector<char> t;
        for (uint32_t i = 0; i < n && !empty(); ++i) t.push_back(static_cast<char>(byte()));
        t.push_back(0);
        return t;
    }
    std::vector<uint16_t> units() {
        uint32_t n = byte() % 16;
        std::vector<uint16_t> u;
        for (uint32_t i = 0; i < n && !empty(); ++i) u.push_back(static_cast<uint16_t>(byte() << 8 | byte()));
        u.push_back(0);
        return u;
    }
    std::vector<uint32_t> units32() {
        uint32_t n = byte() % 8;
        std::vector<uint32_t> u;
        for (uint32_t i = 0; i < n && !empty(); ++i) {
            uint32_t v = static_cast<uint32_t>(byte()) << 16 | static_cast<uint32_t>(byte()) << 8 | byte();
            u.push_back(v % 0x110000);
        }
        u.push_back(0);
        return u;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

// The text of one form as UTF-8, taken through UTF-16 so that every form goes the same way:
// leading byte-order marks and U+0000 units, which the UTF-8 form cannot hold, are left out.
// A wide form is read in the order it is stored (an explicit native mark goes in front, so
// that a U+FFFE at its head stays a character, as XString reads it); UTF-16 converted here
// from another form gets an explicit little-endian mark for the same reason.
std::vector<uint8_t> canonical(int fromCp, const uint8_t* data, uint32_t len) {
    quidlex::EncodingConvert conv;
    quidlex::LogNull log;
    static const uint8_t kLittleEndianMark[4] = {0xFF, 0xFE, 0, 0};
    // The texts compared are small (memory does not run out) and lossy on purpose: the
    // results of the appends and conversions say nothing the comparison needs.
    DataBuffer u16;
    (void)u16.append(kLittleEndianMark, 2);
    if (fromCp == 1200) {
        (void)u16.append(data, len);
    } else if (fromCp == 65005) {
        DataBuffer u32;
        (void)u32.append(kLittleEndianMark, 4);
        (void)u32.append(data, len);
        (void)conv.EncConvert(fromCp, 1200, u32.getData(), u32.getSize(), u16, log);
    } else {
        (void)conv.EncConvert(fromCp, 1200, data, len, u16, log);
    }
    DataBuffer u8;
    (void)conv.EncConvert(1200, 65001, u16.getData(), u16.getSize(), u8, log);
    std::vector<uint8_t> out(u8.getData(), u8.getData() + u8.getSize());
    while (out.size() >= 3 && out[0] == 0xEF && out[1] == 0xBB && out[2] == 0xBF) out.erase(out.begin(), out.begin() + 3);
    return out;
}

void checkInvariants(const XString& x) {
    check(x.isAnsiValid() || x.isUtf8Valid() || x.isWideValid());
    std::vector<std::vector<uint8_t>> texts;
    if (x.isWideValid()) {
        const DataBuffer& w = x.wideBuffer();
        uint32_t unit = x.isWideUtf16() ? 2 : 4;
        check(w.getSize() >= unit && w.getSize() % unit == 0);
        for (uint32_t i = 0; i < unit; ++i) check(w.getData()[w.getSize() - unit + i] == 0);
        texts.push_back(canonical(x.isWideUtf16() ? 1200 : 65005, w.getData(), w.getSize() - unit));
    }
    if (x.isUtf8Valid()) {
        const auto& u = x.utf8Buffer();
        texts.push_back(canonical(65001, reinterpret_cast<const uint8_t*>(u.getString()), u.getSize()));
    }
    if (x.isAnsiValid()) {
        const auto& a = x.ansiBuffer();
        texts.push_back(canonical(quidlex::platform::ansiCodePage(), reinterpret_cast<const uint8_t*>(a.getString()),
                                  a.getSize()));
    }
    for (size_t i = 1; i < texts.size(); ++i) check(texts[i] == texts[0]);
}

uint64_t heldBytes(const XString& x) {
    return static_cast<uint64_t>(x.wideBuffer().getSize()) + x.utf8Buffer().getSize() + x.ansiBuffer().getSize();
}

// The operations may fail (the fuzzer feeds anything); the invariants checked after each are
// what must hold either way, so their results are not looked at.
void apply(XString& x, XString& other, Reader& in) {
    uint8_t op = in.byte() % 40;
    // Appending a string to itself doubles it: keep the texts small enough to stay fast.
    if (op >= 10 && op <= 12 && heldBytes(x) + heldBytes(other) > (1u << 16)) return;
    switch (op) {
        case 0: (void)x.setFromUtf8(in.text().data()); break;
        case 1: (void)x.setFromAnsi(in.text().data()); break;
        case 2: (void)x.setFromUtf16(in.units().data()); break;
        case 3: (void)x.setFromUtf32(in.units32().data()); break;
        case 4: {
            std::vector<uint16_t> u = in.units();
            (void)x.setFromUtf16Exact(u.data(), static_cast<uint32_t>(u.size() - 1));
            break;
        }
        case 5: (void)x.appendUtf8(in.text().data()); break;
        case 6: {
            std::vector<char> t = in.text();
            (void)x.appendUtf8N(t.data(), static_cast<uint32_t>(t.size() - 1));
            break;
        }
        case 7: (void)x.appendAnsi(in.text().data()); break;
        case 8: {
            std::vector<uint16_t> u = in.units();
            (void)x.appendUtf16N(u.data(), static_cast<uint32_t>(u.size() - 1));
            break;
        }
        case 9: {
            std::vector<uint32_t> u = in.units32();
            (void)x.appendUtf32N(u.data(), static_cast<uint32_t>(u.size() - 1));
            break;
        }
        case 10: (void)x.appendX(other); break;
        case 11: (void)other.appendX(x); break;
        case 12: (void)x.appendX(x); break;
        case 13: (void)other.copyFrom(x); break;
        case 14: x.getAnsi(); break;
        case 15: x.getUtf8(); break;
        case 16: x.getUtf16(); break;
        case 17: x.getUtf32(); break;
        case 18: x.getNumChars(); break;
        case 19: x.trim(); break;
        case 20: x.trim2(); break;
        case 21: x.trimInside(); break;
        case 22: x.toCrlf(); break;
        case 23: x.toLf(); break;
        case 24: {
            std::vector<char> f = in.text(), r = in.text();
            x.replaceAllUtf8(f.data(), r.data());
            break;
        }
        case 25: {
            std::vector<char> f = in.text(), r = in.text();
            (void)x.replaceFirstUtf8(f.data(), r.data());
            break;
        }
        case 26: {
            std::vector<char> f = in.text(), r = in.text();
            (void)x.replaceLastUtf8(f.data(), r.data());
            break;
        }
        case 27: x.containsUtf8(in.text().data()); break;
        case 28: x.beginsWithUtf8(in.text().data(), in.byte() & 1); break;
        case 29: x.endsWithUtf8(in.text().data()); break;
        case 30: x.matchesUtf8(in.text().data(), in.byte() & 1); break;
        case 31: {
            int i = x.indexOfUtf8(in.text().data());
            check(i >= -1 && i <= x.getNumChars() + 1);
            break;
        }
        case 32: x.shortenChars(in.count()); break;
        case 33: x.ansiCharAt(in.count()); break;
        case 34: x.removeAnsiChar(in.int32()); break;
        case 35: x.replaceAnsiChar(in.int32(), in.int32()); break;
        case 36: x.equalsUtf8NoCase(in.text().data()); break;
        case 37: x.containsUtf8NoCase(in.text().data()); break;
        case 38: x.equalsAnsiNoCase(in.text().data()); break;
        case 39: {
            static const char* const names[] = {"utf-8", " ANSI ", "windows-1252", "utf-16", "nonsense", nullptr};
            (void)x.appendFromCharset(in.text().data(), names[in.byte() % 6]);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    // A single-byte and a double-byte ANSI code page.
    quidlex::platform::setAnsiCodePage(in.byte() & 1 ? 932 : 1252);
    XString x, other;
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        apply(x, other, in);
        checkInvariants(x);
        checkInvariants(other);
    }
    return 0;
}
