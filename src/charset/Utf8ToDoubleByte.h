// UTF-8 to a double-byte code page in one pass, without a UTF-16 text between: each character's
// code point is worked out from its bytes and looked up in the page's flat code table, and its
// one or two bytes written straight into the output.
//
// The pass takes only what it can give exactly as the two halves through UTF-16 would: ASCII
// and well-formed two- and three-byte sequences of characters the page encodes. It stops at the
// first other character (a four-byte sequence, an ill-formed, overlong or cut byte, an encoded
// surrogate, a character without a code), whose first byte it leaves unread, so that the caller
// converts the rest by the route that reports such characters.
//
// The plain loop (one character at a time through the table's view) is the reference; the
// block loops of this processor must match it byte for byte and stop where it stops. The
// AVX-512 loop (BW, VBMI2) takes up to 64 bytes a block: the block's sequences are checked in one
// comparison of where the trail bytes are with where the leads say they must be, the first three
// bytes of each non-ASCII character (at most 16 a block) packed by one compress each, their code
// points made in 32-bit lanes and their codes fetched by one gather; the codes' bytes are put in
// place of the leads and their first trails by two expands, and the bytes to keep packed by one
// compress. The SSE2 loop copies runs of 16 ASCII bytes and takes the characters between one at a
// time.
#pragma once

#include <cstdint>
#include <vector>

namespace quidlex {

class EncodeTable;

class Utf8ToDoubleByte {
public:
    // Whether the pass serves the table: it needs the view and the flat codes.
    static bool serves(const EncodeTable& table);

    // Whether this processor runs the AVX-512 loop. Without it the conversion keeps the route
    // through UTF-16, whose vector kernels each side run on any x86-64 and which the one-pass
    // loops of SSE2 and plain code have not been shown to beat.
    static bool blocksRun();

    // The room the output needs beyond the n bytes of input: a character never takes more bytes
    // in the page than in UTF-8, and the block loops store whole vectors past the end of what
    // they keep.
    static constexpr uint32_t kRoomAfter = 128;

    // Encodes the characters of the n UTF-8 bytes at p from p[i] on (i at the first byte of a
    // character), writing at o, which has room for n - i + kRoomAfter bytes. i ends at n, or at
    // the first byte of the first character the pass does not take. Returns the end of what
    // was written.
    static uint8_t* encode(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint8_t* o);
    // The same, one character at a time through the view: the reference of encode.
    static uint8_t* encodeScalar(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint8_t* o);

    // The loops of encode this processor runs, the one encode picks first ("avx512", "sse2" or
    // "plain"), so that the tests and the fuzz target compare each with encodeScalar.
    using Loop = uint8_t* (*)(const EncodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint8_t* o);
    struct NamedLoop {
        const char* name;
        Loop loop;
    };
    static std::vector<NamedLoop> loops();
};

}  // namespace quidlex
