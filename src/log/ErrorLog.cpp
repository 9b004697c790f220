/*
 * Builds a log as a tree of entries while a stack of pointers marks the path from the root to the
 * innermost open context. New entries go to the stack's last element. The tree owns the entries
 * and the stack only borrows them, apart from the root. Contexts that could not be opened are
 * merely counted, and entries logged inside them land in the nearest context that is open.
 */
#include "log/ErrorLog.h"

#include "log/LogEntry2.h"
#include "text/StringBuffer.h"

namespace quidlex {

ErrorLog::ErrorLog() { clear(); }

ErrorLog::~ErrorLog() {
    delete static_cast<LogEntry2*>(m_stack.elementAt(0));
    // Deleting the root has already freed every context on the stack, so the pointers are dropped
    // without being deleted again.
    m_stack.removeAllWithoutDeleting();
}

void ErrorLog::clear() {
    delete static_cast<LogEntry2*>(m_stack.elementAt(0));
    m_stack.removeAllWithoutDeleting();
    m_droppedContexts = 0;
    LogEntry2* root = LogEntry2::createContext("QuidlexLog");
    // Without memory for a root the log records nothing until the next clear.
    if (root != nullptr && !m_stack.appendObject(root)) delete root;
}

LogEntry2* ErrorLog::current() const { return static_cast<LogEntry2*>(m_stack.lastElement()); }

const LogEntry2* ErrorLog::root() const { return static_cast<const LogEntry2*>(m_stack.elementAt(0)); }

void ErrorLog::enterContext(const char* name) {
    LogEntry2* parent = current();
    // The stack includes the root, so a size of 256 still admits one more context, the 256th below
    // it. Once one context is dropped, those nested in it are dropped too; otherwise a
    // leaveContext would be matched to the wrong one.
    if (parent != nullptr && parent->canTakeChild() && m_stack.getSize() <= kMaxDepth && m_droppedContexts == 0) {
        LogEntry2* context = LogEntry2::createContext(name);
        if (context != nullptr) {
            if (parent->addChild(context)) {
                if (m_stack.appendObject(context)) return;
                parent->removeLastChildIfEmptyContext();  // deletes it
            } else {
                delete context;
            }
        }
    }
    ++m_droppedContexts;
}

void ErrorLog::leaveContext() {
    if (m_droppedContexts > 0) {
        --m_droppedContexts;
        return;
    }
    // A surplus call finds only the root and does nothing.
    if (m_stack.getSize() <= 1) return;
    m_stack.popLast();
    // The context just popped is its parent's last child, since nothing was added to the parent
    // while it was open.
    if (m_stack.getSize() > 1) current()->removeLastChildIfEmptyContext();
}

void ErrorLog::add(LogEntry2* entry) {
    LogEntry2* parent = current();
    if (entry == nullptr) return;
    // The entry belongs to this method from the moment it is passed in, so one that finds no place
    // is deleted here.
    if (parent == nullptr || !parent->addChild(entry)) delete entry;
}

void ErrorLog::addText(uint8_t kind, const char* text) {
    LogEntry2* parent = current();
    if (parent != nullptr && parent->canTakeChild()) add(LogEntry2::createText(kind, text));
}

void ErrorLog::addTagged(const char* tag, const char* value) {
    LogEntry2* parent = current();
    if (parent != nullptr && parent->canTakeChild()) add(LogEntry2::createTagged(tag, value));
}

void ErrorLog::renderXml(StringBuffer& out) const {
    if (root() != nullptr) root()->appendXml(out, 0);
}

void ErrorLog::renderHtml(StringBuffer& out) const {
    if (root() != nullptr) root()->appendHtml(out);
}

void ErrorLog::renderText(StringBuffer& out) const {
    if (root() != nullptr) root()->appendText(out, 0);
}

}  // namespace quidlex
