// Fuzzes the UTF-16 decoders: little- or big-endian input (second byte of the selector) into
// every Unicode form, with round trips.
#include "fuzz_unicode_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz_unicode::run((data[0] & 0x80) != 0 ? 1201 : 1200, data, size);
    return 0;
}
