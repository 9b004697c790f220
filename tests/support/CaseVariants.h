// The variants a conversion case table runs each row in: as written, behind 1 to 40 ASCII
// characters (so that the row's bytes meet the 4-way and 16-byte loops of the fast paths at
// every offset), and twice with a line break between. The added text is written in the
// source and target forms, so that each variant's expected output follows from the row's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"

namespace quidlex::support {

struct CaseVariant {
    std::string label;  // "as written", "behind 7", "twice"
    Bytes in;
    Bytes out;
    uint32_t shift = 0;   // bytes added in front of the input
    uint32_t copies = 1;  // times the row's input occurs
};

// ASCII text in code page cp: written out for the Unicode forms, converted from US-ASCII for
// the others; false when the code page cannot hold it.
inline bool asciiIn(int cp, std::string_view text, Bytes& out) {
    out.clear();
    switch (cp) {
        case 65000: case 65001: out.assign(text.begin(), text.end()); return true;
        case 1200: case 1201:
            for (char c : text) {
                out.push_back(cp == 1200 ? static_cast<uint8_t>(c) : 0);
                out.push_back(cp == 1200 ? 0 : static_cast<uint8_t>(c));
            }
            return true;
        case 65005: case 65006:
            for (char c : text) {
                const uint8_t b[4] = {static_cast<uint8_t>(c), 0, 0, 0};
                for (int k = 0; k < 4; ++k) out.push_back(b[cp == 65005 ? k : 3 - k]);
            }
            return true;
        default: {
            EncodingConvert ec;
            LogNull log;
            DataBuffer db;
            const bool ok = ec.EncConvert(20127, cp, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint32_t>(text.size()), db, log);
            out = bytesOf(db);
            return ok && out.size() >= text.size();
        }
    }
}

inline std::vector<CaseVariant> caseVariants(int from, int to, const Bytes& in, const Bytes& out) {
    std::vector<CaseVariant> variants = {{"as written", in, out}};
    // Rows whose meaning depends on where the input starts or ends keep their one form: a
    // byte-order mark, a partial code unit, the defaults of code page 0, a plain copy.
    int marked = 0;
    const bool partial = ((from == 1200 || from == 1201) && in.size() % 2 != 0) ||
                         ((from == 65005 || from == 65006) && in.size() % 4 != 0);
    if (from == 0 || to == 0 || from == to || in.empty() || partial ||
        EncodingConvert::leadingByteOrderMark(from, in.data(), static_cast<uint32_t>(in.size()), marked) != 0)
        return variants;
    // A UTF-16 source whose first unit is U+FEFF: the UTF-7 encoder skips it only there.
    if (to == 65000 && from == 1200 && in.size() >= 2 && in[0] == 0xFF && in[1] == 0xFE) return variants;
    std::string letters;
    for (int i = 0; i < 40; ++i) letters.push_back(static_cast<char>('a' + i % 26));
    for (uint32_t n = 1; n <= 40; ++n) {
        Bytes pin, pout;
        if (!asciiIn(from, std::string_view(letters).substr(0, n), pin) ||
            !asciiIn(to, std::string_view(letters).substr(0, n), pout))
            return variants;
        CaseVariant v{"behind " + std::to_string(n), pin, pout, static_cast<uint32_t>(pin.size())};
        v.in.insert(v.in.end(), in.begin(), in.end());
        v.out.insert(v.out.end(), out.begin(), out.end());
        variants.push_back(std::move(v));
    }
    Bytes sin, sout;
    if (asciiIn(from, "\n", sin) && asciiIn(to, "\n", sout)) {
        CaseVariant v{"twice", in, out, 0, 2};
        v.in.insert(v.in.end(), sin.begin(), sin.end());
        v.in.insert(v.in.end(), in.begin(), in.end());
        v.out.insert(v.out.end(), sout.begin(), sout.end());
        v.out.insert(v.out.end(), out.begin(), out.end());
        variants.push_back(std::move(v));
    }
    return variants;
}

}  // namespace quidlex::support
