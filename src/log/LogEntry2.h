// LogEntry2: one node of a recorded log. A context has a name and children; the other kinds
// carry a text (a tagged value also its tag). The node owns its children, tag and text.
#pragma once

#include <cstdint>

#include "text/QuidlexObject.h"

namespace quidlex {

class ExtPtrArray;
class StringBuffer;

class LogEntry2 : public QuidlexObject {
public:
    static constexpr uint8_t kContext = 'C';
    static constexpr uint8_t kTagged = 'T';
    static constexpr uint8_t kError = 'E';
    static constexpr uint8_t kInfo = 'I';
    static constexpr uint8_t kRaw = 'X';
    // A context takes at most this many children; entries for a full context are dropped.
    static constexpr int32_t kMaxChildren = 10000;

    LogEntry2() = default;
    ~LogEntry2() override;
    LogEntry2(const LogEntry2&) = delete;
    LogEntry2& operator=(const LogEntry2&) = delete;

    // New entries on the heap; null when memory runs out. A null text is stored as none.
    static LogEntry2* createContext(const char* name);
    static LogEntry2* createTagged(const char* tag, const char* value);
    static LogEntry2* createText(uint8_t kind, const char* text);

    uint8_t kind() const { return m_kind; }
    const StringBuffer* tag() const { return m_tag; }
    const StringBuffer* text() const { return m_text; }
    int32_t numChildren() const;
    LogEntry2* childAt(int32_t index) const;

    // A context that has room takes the child (owned from then on); false otherwise, and
    // the caller still owns it.
    bool canTakeChild() const;
    bool addChild(LogEntry2* child);
    // Removes and deletes the last child when it is a context without children.
    void removeLastChildIfEmptyContext();

    // Renderings of the entry and, for a context, everything below it, appended to out.
    // False when out could not grow.
    bool appendXml(StringBuffer& out, int depth) const;
    bool appendHtml(StringBuffer& out) const;
    bool appendText(StringBuffer& out, int depth) const;

private:
    ExtPtrArray* m_children = nullptr;  // contexts only
    uint8_t m_kind = kInfo;
    StringBuffer* m_tag = nullptr;
    StringBuffer* m_text = nullptr;
};

}  // namespace quidlex
