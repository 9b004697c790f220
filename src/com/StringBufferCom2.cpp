/*
 * Constructor and destructor are defined here, out of line; the member buffer cleans up after
 * itself.
 */
#include "com/StringBufferCom2.h"

namespace quidlex {

StringBufferCom2::StringBufferCom2() = default;
StringBufferCom2::~StringBufferCom2() = default;

}  // namespace quidlex
