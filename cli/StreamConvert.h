// Conversion of a byte stream between two charsets in blocks, with output identical to
// converting the whole input at once: the input is cut only where the source charset allows
// (after a whole UTF-8 sequence, an even UTF-16 unit outside a surrogate pair, a whole UTF-32
// unit, a byte that cannot be part of a double-byte character, a line break for the stateful
// encodings), and every block goes source -> UTF-16 -> target with nothing dropped on the way.
#pragma once

#include <cstdint>
#include <string>

#include "charset/ConversionLosses.h"
#include "text/DataBuffer.h"

namespace qxcli {

// What happens to byte-order marks. keep: a mark at the head of Unicode input gives the
// target's mark at the head of the output; add: the output always starts with the target's
// mark; drop: the output never has one. A leading mark of UTF-8, UTF-16 or UTF-32 input is a
// mark in every mode (it is not converted as text) and a UTF-16 or UTF-32 mark sets the byte
// order of the input.
enum class MarkMode { keep, add, drop };

struct ConvertProblem {
    bool found = false;
    bool atEnd = false;        // the input ends inside a character
    bool unmappable = false;   // well-formed input the target cannot represent
    uint64_t offset = 0;       // byte offset in the whole input
    std::string bytes;         // the offending bytes (up to 4)
};

class StreamConverter {
public:
    StreamConverter(int fromCp, int toCp, bool dropInvalid, MarkMode marks);

    // Converts as much of pending as can be converted without seeing what follows (all of it
    // when final), appends the result to out and removes the converted bytes from pending.
    // Returns false at the first character that cannot be converted unless invalid input is
    // dropped; problem() tells what and where, and out holds everything before it.
    [[nodiscard]] bool feed(std::string& pending, bool final, quidlex::DataBuffer& out);
    const ConvertProblem& problem() const { return m_problem; }
    // Characters dropped so far (with dropInvalid).
    uint64_t dropped() const { return m_dropped; }

    // Where a block of n bytes of text in codePage may be cut: the length of the longest prefix
    // that converts on its own exactly as it does as part of the whole. 0 when no cut is safe.
    static size_t safePrefix(int codePage, const uint8_t* p, size_t n, bool final);

private:
    [[nodiscard]] bool convertPiece(const uint8_t* p, uint32_t n, bool final, quidlex::DataBuffer& out);
    // One piece through the engine, as the whole input would go (U+0000 kept for UTF-8
    // targets, the same charset both ways checked); false only when memory runs out.
    [[nodiscard]] bool convertExactly(const uint8_t* p, uint32_t n, quidlex::DataBuffer& out,
                                      quidlex::ConversionLosses& losses);
    [[nodiscard]] bool toPivot(const uint8_t* p, uint32_t n, quidlex::DataBuffer& pivot, quidlex::ConversionLosses& losses);
    [[nodiscard]] bool encodePivot(const quidlex::DataBuffer& pivot, quidlex::DataBuffer& out,
                                   quidlex::ConversionLosses& losses);
    // Records the first character of p that does not convert in m_problem and returns its
    // offset (the bytes before it convert without loss).
    uint32_t locate(const uint8_t* p, uint32_t n, bool final, const quidlex::ConversionLosses& losses);

    int m_fromCp;
    int m_toCp;
    bool m_drop;
    MarkMode m_marks;
    bool m_started = false;
    bool m_designated = false;  // ISO-2022-KR output: the designation is written
    uint64_t m_consumed = 0;
    uint64_t m_dropped = 0;
    ConvertProblem m_problem;
};

// Whether a code page is one of the stateful ISO-2022 encodings, whose blocks end at line breaks.
bool isStateful(int codePage);

}  // namespace qxcli
