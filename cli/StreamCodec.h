// The byte-to-text codecs of the qxstring command, streamed: input is read in blocks, encoded
// in whole quanta (3 bytes for base64, 5 for base32), and decoded text is checked and decoded a
// quantum at a time, so memory stays bounded whatever the input size.
#pragma once

#include <cstdint>
#include <string>

#include "Io.h"

namespace qxcli {

struct Codec {
    const char* name;
    const char* description;
    uint32_t encodeQuantum;  // input bytes encoded at a time (1 = any)
    uint32_t decodeQuantum;  // text characters decoded at a time (1 = any)
    uint32_t defaultWrap;    // output columns when encoding, 0 = one line
    bool decodes;            // the command decodes it too
};

// The codecs, in the order the help text lists them; null when the name is unknown.
const Codec* findCodec(const std::string& name);
std::string codecNames(bool decoding);

struct CodecOptions {
    uint32_t wrap = 0;         // columns; 0 = no line breaks
    bool ignoreGarbage = false;
    size_t blockSize = size_t(1) << 20;  // bytes read at a time
};

// Runs one codec over all of the input; returns the exit status (0, or 1 after a message).
int encodeStream(const Codec& codec, const CodecOptions& options, Input& in, Output& out, bool progress);
int decodeStream(const Codec& codec, const CodecOptions& options, Input& in, Output& out, bool progress);

}  // namespace qxcli
