// parseRfc3339 on arbitrary bytes given by length (no terminator, so a read past the end is
// caught), then the text formatted back and read again: no crash, fields in range on success,
// and a formatted date reads back as the same instant.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "DateFieldsCheck.h"
#include "datetime/DateParser.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(text.get(), data, size);
    CalendarTime t;
    if (!DateParser::parseRfc3339(text.get(), size, t)) return 0;
    checkUtcFieldsInRange(t);
    const UnixTime instant = t.toUnixTime();
    StringBuffer out;
    if (!DateParser::formatRfc3339(t, out)) return 0;
    CalendarTime back;
    if (!DateParser::parseRfc3339(out, back) || back.toUnixTime() != instant) __builtin_trap();
    return 0;
}
