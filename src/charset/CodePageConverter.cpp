#include "charset/CodePageConverter.h"

namespace quidlex {

// Placeholder until the mapping tables exist: every code page behaves as one without a table.
bool CodePageConverter::toUnicode(int, const uint8_t* bytes, uint32_t length, DataBuffer&, LogBase&) {
    return bytes == nullptr || length == 0;
}

bool CodePageConverter::fromUnicode(int, const uint8_t* utf16le, uint32_t length, DataBuffer&, LogBase&) {
    return utf16le == nullptr || length == 0;
}

}  // namespace quidlex
