// StringBuffer text operations on arbitrary bytes, each checked against a plain model:
// decodeHexTo (digit values, odd lengths, chunked output) and matchesWildcard (the input
// split into a pattern and a text, compared with a dynamic-programming matcher).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

uint8_t digitValue(uint8_t c) {
    if (c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') c = static_cast<uint8_t>(c - 32);
    return static_cast<uint8_t>(c - 55);
}

std::vector<uint8_t> modelHex(const uint8_t* s, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    if (n % 2 == 1) out.push_back(digitValue(s[i++]));
    for (; i < n; i += 2) out.push_back(static_cast<uint8_t>(digitValue(s[i]) * 16 + digitValue(s[i + 1])));
    return out;
}

uint8_t fold(uint8_t c, bool caseSensitive) {
    return (!caseSensitive && c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// '*' matches any run of bytes; everything else matches itself.
bool modelWildcard(const std::string& text, const std::string& pattern, bool caseSensitive) {
    std::vector<bool> row(text.size() + 1, false), next(text.size() + 1);
    row[0] = true;
    for (char pc : pattern) {
        if (pc == '*') {
            bool any = false;
            for (size_t j = 0; j <= text.size(); ++j) next[j] = any = any || row[j];
        } else {
            next[0] = false;
            for (size_t j = 1; j <= text.size(); ++j)
                next[j] = row[j - 1] && fold(static_cast<uint8_t>(text[j - 1]), caseSensitive) ==
                                            fold(static_cast<uint8_t>(pc), caseSensitive);
        }
        row.swap(next);
    }
    return row[text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;

    // decodeHexTo over every byte, embedded NULs included.
    StringBuffer hex;
    for (size_t i = 0; i < size; ++i)
        if (!hex.appendChar(data[i])) return 0;
    DataBuffer decoded;
    if (!hex.decodeHexTo(decoded)) __builtin_trap();
    std::vector<uint8_t> expected = modelHex(data, size);
    if (decoded.getSize() != expected.size()) __builtin_trap();
    if (!expected.empty() && std::memcmp(decoded.getData(), expected.data(), expected.size()) != 0)
        __builtin_trap();

    // matchesWildcard: the first byte picks the flag and the split point; both sides are
    // NUL-terminated texts, so each ends at its first NUL.
    if (size < 1) return 0;
    bool caseSensitive = (data[0] & 1) != 0;
    size_t split = 1 + (size > 1 ? data[0] % size : 0);
    if (split > size) split = size;
    std::string pattern(reinterpret_cast<const char*>(data + 1), split - 1);
    std::string text(reinterpret_cast<const char*>(data + split), size - split);
    pattern = pattern.substr(0, std::strlen(pattern.c_str()));
    text = text.substr(0, std::strlen(text.c_str()));
    StringBuffer sb(text.c_str());
    if (sb.matchesWildcard(pattern.c_str(), caseSensitive) != modelWildcard(text, pattern, caseSensitive))
        __builtin_trap();
    return 0;
}
