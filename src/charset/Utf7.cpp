#include "charset/Utf7.h"

#include "charset/ConversionLosses.h"
#include "encoding/ChunkWriter.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"

namespace quidlex::utf7 {

namespace {

// The characters written directly, and the base64 value of each ASCII byte.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Utf7Tables {
    bool direct[128];
    int8_t base64[128];
};

constexpr Utf7Tables makeUtf7Tables() {
    Utf7Tables t{};
    for (int i = 0; i < 128; ++i) {
        t.direct[i] = false;
        t.base64[i] = -1;
    }
    const char directChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";
    for (int i = 0; directChars[i] != 0; ++i) t.direct[static_cast<unsigned char>(directChars[i])] = true;
    for (int i = 0; i < 64; ++i) t.base64[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

constexpr Utf7Tables kUtf7 = makeUtf7Tables();

}  // namespace

bool encode(const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    if (utf16le == nullptr) return true;
    const uint32_t units = len / 2;
    uint32_t i = 0;
    if (units != 0 && loadLe16(utf16le) == 0xFEFF) i = 1;
    ChunkWriter<DataBuffer> staged(out);
    bool inRun = false;
    uint32_t bits = 0;   // pending bits, right-aligned
    uint32_t nBits = 0;  // how many
    auto closeRun = [&]() {
        if (nBits != 0) {
            staged.put(static_cast<uint8_t>(kBase64Alphabet[(bits << (6 - nBits)) & 0x3F]));
            nBits = 0;
            bits = 0;
        }
        staged.put('-');
        inRun = false;
    };
    for (; i < units; ++i) {
        const uint32_t u = loadLe16(utf16le + 2 * i);
        if (u < 0x80 && kUtf7.direct[u]) {
            if (inRun) closeRun();
            staged.put(static_cast<uint8_t>(u));
            continue;
        }
        if (u == '+' && !inRun) {
            staged.put('+');
            staged.put('-');
            continue;
        }
        if (!inRun) {
            staged.put('+');
            inRun = true;
        }
        bits = (bits << 16) | u;
        nBits += 16;
        while (nBits >= 6) {
            nBits -= 6;
            staged.put(static_cast<uint8_t>(kBase64Alphabet[(bits >> nBits) & 0x3F]));
        }
        bits &= (1u << nBits) - 1;
    }
    if (inRun) closeRun();
    return staged.finish();
}

bool decode(const uint8_t* utf7, uint32_t len, DataBuffer& out, LossTally& malformed) {
    if (utf7 == nullptr) len = 0;
    ChunkWriter<DataBuffer> staged(out);
    bool inRun = false;
    uint32_t runStart = 0;   // offset of the "+" that opened the run
    bool anyBase64 = false;  // a base64 byte since the opening "+"
    bool anyUnit = false;    // a unit written by this run
    uint32_t bits = 0;
    uint32_t nBits = 0;
    auto putUnit = [&](uint32_t u) {
        staged.put(static_cast<uint8_t>(u));
        staged.put(static_cast<uint8_t>(u >> 8));
    };
    // Closes the open run at byte b (-1 for the end of the input); true when b was consumed.
    auto closeRun = [&](int b) -> bool {
        inRun = false;
        bool consumed = false;
        if (b == '-') {
            consumed = true;
            if (!anyBase64) {
                putUnit('+');
                anyUnit = true;
            }
        }
        // A run that gave no unit, or that leaves bits that are not zero, is malformed.
        if (!anyUnit || (bits & ((1u << nBits) - 1)) != 0) malformed.note(runStart);
        bits = 0;
        nBits = 0;
        return consumed;
    };
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = utf7[i];
        if (inRun) {
            const int v = b < 0x80 ? kUtf7.base64[b] : -1;
            if (v >= 0) {
                anyBase64 = true;
                bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0x3FFFFFu;
                nBits += 6;
                if (nBits >= 16) {
                    nBits -= 16;
                    putUnit((bits >> nBits) & 0xFFFF);
                    anyUnit = true;
                }
                continue;
            }
            if (closeRun(b)) continue;
        }
        if (b == '+') {
            inRun = true;
            runStart = i;
            anyBase64 = false;
            anyUnit = false;
            bits = 0;
            nBits = 0;
        } else if (b != 0) {
            if (b > 0x7F) malformed.note(i);  // written as a unit all the same
            putUnit(b);
        }
    }
    if (inRun) closeRun(-1);
    return staged.finish();
}

}  // namespace quidlex::utf7
