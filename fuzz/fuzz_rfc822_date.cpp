// parseRfc822Date on arbitrary text (cut at its first NUL, as a C string is): no crash, no
// read past the text, and a parse that succeeds leaves a real UTC date.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "DateFieldsCheck.h"
#include "datetime/DateParser.h"
#include "log/Logger.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    CalendarTime t;
    Logger log;  // a recording sink, so that the messages and tags are exercised too
    if (DateParser::parseRfc822Date(text.get(), t, log)) checkUtcFieldsInRange(t);
    if (log.errorLog().openContexts() != 1) __builtin_trap();
    return 0;
}
