// Fuzzes the UTF-32 decoders: little- or big-endian input into every Unicode form, with round
// trips.
#include "fuzz_unicode_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz_unicode::run((data[0] & 0x80) != 0 ? 65006 : 65005, data, size);
    return 0;
}
