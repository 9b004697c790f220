// ErrorLog: the tree of a recorded log and the stack of its open contexts. Element 0 of the
// stack is the root, a context named "QuidlexLog"; deleting the root deletes the tree.
// Not locked itself: its owner (Logger) serialises every call.
#pragma once

#include <cstdint>

#include "text/ExtPtrArray.h"

namespace quidlex {

class LogEntry2;
class StringBuffer;

class ErrorLog {
public:
    // Contexts nest at most this deep below the root; deeper ones are dropped like entries
    // for a full context (this bounds the recursion of the renderings).
    static constexpr int32_t kMaxDepth = 256;

    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // A new empty tree; the stack holds the root alone.
    void clear();

    // A new context as the current context's last child, made current. When it cannot be
    // added (the current context is full, the nesting too deep, or memory ran out) the next
    // leaveContext closes nothing, so the contexts around stay balanced.
    void enterContext(const char* name);
    // Closes the current context (never the root). An empty context it leaves behind inside
    // another context is removed; empty contexts directly under the root stay.
    void leaveContext();
    // An entry of kind E, I or X (text) or T (tag and value) in the current context.
    void addText(uint8_t kind, const char* text);
    void addTagged(const char* tag, const char* value);

    const LogEntry2* root() const;
    int32_t openContexts() const { return m_stack.getSize(); }

    void renderXml(StringBuffer& out) const;
    void renderHtml(StringBuffer& out) const;
    void renderText(StringBuffer& out) const;

private:
    LogEntry2* current() const;
    void add(LogEntry2* entry);

    ExtPtrArray m_stack;
    uint32_t m_droppedContexts = 0;
};

}  // namespace quidlex
