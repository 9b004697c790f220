/*
 * Ties a lock to a scope, so early returns and exceptions leave it too.
 */
#include "text/CritSecExitor.h"

namespace quidlex {

CritSecExitor::CritSecExitor(QuidlexCritSec* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->enterCriticalSection();
}

CritSecExitor::~CritSecExitor() {
    if (m_lock != nullptr) m_lock->leaveCriticalSection();
}

}  // namespace quidlex
