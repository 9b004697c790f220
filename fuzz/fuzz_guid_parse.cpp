// Identifier texts: parse never reads past the input, and what it accepts formats back to the
// same identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "com/Guid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quidlex::Guid g;
    if (quidlex::Guid::parse(text, g)) {
        quidlex::Guid again;
        if (!quidlex::Guid::parse(g.toString(), again) || !(again == g)) std::abort();
    }
    return 0;
}
