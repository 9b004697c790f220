// A recursive lock: the thread that holds it may enter it again.
#pragma once

#include "platform/Platform.h"

namespace quidlex {

class QuidlexCritSec {
public:
    QuidlexCritSec() = default;
    // Enters and leaves once, so that a thread still holding the lock finishes first.
    virtual ~QuidlexCritSec();

    QuidlexCritSec(const QuidlexCritSec&) = delete;
    QuidlexCritSec& operator=(const QuidlexCritSec&) = delete;

    // A new lock on the heap, or null when memory runs out.
    static QuidlexCritSec* createNew();

    void enterCriticalSection();
    void leaveCriticalSection();

private:
    platform::RecursiveLock m_lock;
};

}  // namespace quidlex
