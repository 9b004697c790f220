// What the benchmarks of a decoder's block levels share: the text each case decodes (the
// encoded bytes and the UTF-16LE and UTF-8 forms they must give) and the registration of the
// cases, every level of ours beside ICU and iconv for each direction and each text.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/DataBuffer.h"

namespace quidlex::bench {

struct DecodeText {
    std::vector<uint8_t> encoded, utf16, utf8;
};

inline std::vector<uint8_t> bytesOf(const DataBuffer& b) { return {b.getData(), b.getData() + b.getSize()}; }

// Registers prefix/{utf16,utf8}/<text>/<level> for each of the levels, then .../icu (where
// runIcu is not null) and .../iconv, for each text, in that order. A case is built as
// Case{toUtf16, text, level}; the peers are handed the last case of their text, of which they
// read only the direction and the text. cases keeps the cases for the run (it is filled here
// and must not grow after).
template <typename Case, typename TextKey, typename Level>
void registerDecodeLevels(std::vector<Case>& cases, const std::string& prefix,
                          const std::vector<std::pair<std::string, TextKey>>& texts,
                          const std::vector<std::pair<std::string, Level>>& levels,
                          void (*runQx)(benchmark::State&, const Case*), void (*runIcu)(benchmark::State&, const Case*),
                          void (*runIconv)(benchmark::State&, const Case*)) {
    cases.clear();
    cases.reserve(2 * texts.size() * levels.size());
    for (const bool toUtf16 : {true, false}) {
        for (const auto& [textName, text] : texts) {
            const std::string base = prefix + (toUtf16 ? "/utf16/" : "/utf8/") + textName + "/";
            for (const auto& [levelName, level] : levels) {
                cases.push_back(Case{toUtf16, text, level});
                benchmark::RegisterBenchmark((base + levelName).c_str(), runQx, &cases.back());
            }
            if (runIcu != nullptr) benchmark::RegisterBenchmark((base + "icu").c_str(), runIcu, &cases.back());
            benchmark::RegisterBenchmark((base + "iconv").c_str(), runIconv, &cases.back());
        }
    }
}

}  // namespace quidlex::bench
