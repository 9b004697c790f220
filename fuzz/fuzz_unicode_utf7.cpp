// Fuzzes the utf7 decoder: utf7 input into every Unicode form, with round trips.
#include "fuzz_unicode_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_unicode::run(65000, data, size);
    return 0;
}
