// The Mac Arabic (10004) source step.
#pragma once

#include <cstdint>

namespace quidlex {

// In place: reverses every run of two or more bytes that duplicate neutral characters and
// digits for right-to-left text, then folds those bytes to their ordinary values (0xB0..0xB9
// to ASCII digits and so on), so that the table decodes the text in logical order.
void reorderMacArabic(uint8_t* bytes, uint32_t len);

}  // namespace quidlex
