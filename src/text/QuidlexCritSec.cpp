/*
 * Passes entering and leaving on to the platform's recursive lock, so a thread must leave once for
 * each time it entered.
 */
#include "text/QuidlexCritSec.h"

#include <new>

namespace quidlex {

QuidlexCritSec::~QuidlexCritSec() {
    m_lock.lock();
    m_lock.unlock();
}

QuidlexCritSec* QuidlexCritSec::createNew() { return new (std::nothrow) QuidlexCritSec(); }

void QuidlexCritSec::enterCriticalSection() { m_lock.lock(); }

void QuidlexCritSec::leaveCriticalSection() { m_lock.unlock(); }

}  // namespace quidlex
