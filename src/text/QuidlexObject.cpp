/*
 * Numbers objects from one atomic counter, so objects built on different threads differ; a copy
 * draws a number of its own.
 */
#include "text/QuidlexObject.h"

#include <atomic>

namespace quidlex {

namespace {
std::atomic<uint64_t> g_nextSerial{100};
}

QuidlexObject::QuidlexObject() : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

QuidlexObject::QuidlexObject(const QuidlexObject&) : QuidlexObject() {}

QuidlexObject::~QuidlexObject() = default;

}  // namespace quidlex
