/*
 * Defaults the holder's constructor and destructor out of line, keeping them in one translation
 * unit.
 */
#include "com/XStringCom.h"

namespace quidlex {

XStringCom::XStringCom() = default;
XStringCom::~XStringCom() = default;

}  // namespace quidlex
