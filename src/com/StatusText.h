// Names and one-line meanings of the status codes that the host interface returns, for hosts
// that report a failure to a person ("DISP_E_TYPEMISMATCH: type mismatch").
#pragma once

#include "com/ComStatus.h"

namespace quidlex {

struct StatusText {
    QxStatus code;
    const char* name;     // the symbolic name hosts know, "DISP_E_TYPEMISMATCH"
    const char* message;  // what went wrong, lower case, "type mismatch"
};

// The entry of a status code; null for a code the library never returns.
const StatusText* findStatusText(QxStatus code) noexcept;

}  // namespace quidlex
