// One conversion through the engine, for the tests: EncConvert's verdict, and the bytes it
// appended to an empty buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"

namespace quidlex::support {

inline bool engineConvert(int fromCp, int toCp, const uint8_t* in, size_t length, Bytes& out) {
    EncodingConvert conv;
    DataBuffer db;
    LogNull log;
    const bool ok = conv.EncConvert(fromCp, toCp, in, static_cast<uint32_t>(length), db, log);
    out = bytesOf(db);
    return ok;
}

inline bool engineConvert(int fromCp, int toCp, const Bytes& in, Bytes& out) {
    return engineConvert(fromCp, toCp, in.data(), in.size(), out);
}

// One conversion through convertCounted: the bytes appended to an empty buffer, and the losses.
// With twoHalves the log is verbose, on which the engine takes the two halves through UTF-16
// and none of its one-pass routes: the reference those routes must match.
inline ConversionLosses engineConvertCounted(int fromCp, int toCp, const Bytes& in, bool twoHalves, Bytes& out) {
    EncodingConvert conv;
    DataBuffer db;
    LogNull log;
    log.setVerboseLogging(twoHalves);
    ConversionLosses losses;
    (void)conv.convertCounted(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), db, losses, log);
    out = bytesOf(db);
    return losses;
}

}  // namespace quidlex::support
