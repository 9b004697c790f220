#include "charset/CharsetNames.h"

namespace quidlex {

// Placeholder until the name table exists: every name is unknown.
int CharsetNames::charsetToCodePage(StringBuffer&) { return 0; }

bool CharsetNames::isKnownCharset(StringBuffer& name) { return charsetToCodePage(name) != 0; }

}  // namespace quidlex
