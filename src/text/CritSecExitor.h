// Holds a QuidlexCritSec for the length of a scope; a null lock is allowed and does nothing.
#pragma once

#include "text/QuidlexCritSec.h"

namespace quidlex {

class CritSecExitor {
public:
    explicit CritSecExitor(QuidlexCritSec* lock);
    ~CritSecExitor();

    CritSecExitor(const CritSecExitor&) = delete;
    CritSecExitor& operator=(const CritSecExitor&) = delete;

private:
    QuidlexCritSec* m_lock;
};

}  // namespace quidlex
