/*
 * Holds one node of the log tree and renders it, with everything below it, as XML, HTML or plain
 * text. The factories return either a complete entry or null. Only contexts have a child array,
 * and they own what is in it. The renderers call themselves for each child and stop at the first
 * append that fails, so the output may then be cut short. An entry lacking a tag or text it needs
 * is skipped and counts as success, so its siblings still appear.
 */
#include "log/LogEntry2.h"

#include <cstring>
#include <new>

#include "text/ExtPtrArray.h"
#include "text/StringBuffer.h"

namespace quidlex {

namespace {

// Null is returned in two cases that ok tells apart: a null text is allowed and leaves ok true,
// while a copy that could not be made sets it to false.
StringBuffer* copyOf(const char* text, bool& ok) {
    ok = true;
    if (text == nullptr) return nullptr;
    StringBuffer* sb = StringBuffer::createFromString(text);
    ok = sb != nullptr;
    return sb;
}

// Indent of two spaces per depth level.
bool appendIndent(StringBuffer& out, int depth) { return depth <= 0 || out.appendCharN(' ', 2u * depth); }

// A value that XML would misread goes into a CDATA section, unless it already carries one.
bool needsCdata(const StringBuffer& v) {
    const char* s = v.getString();
    if (std::strstr(s, "<![CDATA[") != nullptr && std::strstr(s, "]]>") != nullptr) return false;
    // "a<b" therefore becomes <![CDATA[a<b]]>, while "a b" is written as it is.
    return std::strpbrk(s, "\n\t&<>") != nullptr;
}

bool appendXmlValue(StringBuffer& out, const StringBuffer& v) {
    if (!needsCdata(v)) return out.appendSb(v);
    return out.append("<![CDATA[") && out.appendSb(v) && out.append("]]>");
}

// & < > and the double quote as entities; everything else as it is.
bool appendEntityEncoded(StringBuffer& out, const StringBuffer& v) {
    // Encoding changes the buffer in place, so it is done on a copy and the entry can be rendered
    // again.
    StringBuffer e;
    return e.setSb(v) && e.entityEncodeSimple() && out.appendSb(e);
}

}  // namespace

LogEntry2::~LogEntry2() {
    if (m_children != nullptr) {
        m_children->removeAllObjects();
        delete m_children;
    }
    delete m_tag;
    delete m_text;
}

LogEntry2* LogEntry2::createContext(const char* name) {
    LogEntry2* e = new (std::nothrow) LogEntry2();
    if (e == nullptr) return nullptr;
    bool ok;
    e->m_kind = kContext;
    e->m_tag = copyOf(name, ok);
    if (ok) e->m_children = ExtPtrArray::createNew();
    // The destructor copes with a half-built entry, since it tests the child array and deleting a
    // null tag is harmless.
    if (!ok || e->m_children == nullptr) {
        delete e;
        return nullptr;
    }
    return e;
}

LogEntry2* LogEntry2::createTagged(const char* tag, const char* value) {
    LogEntry2* e = new (std::nothrow) LogEntry2();
    if (e == nullptr) return nullptr;
    bool tagOk, valueOk;
    e->m_kind = kTagged;
    e->m_tag = copyOf(tag, tagOk);
    // Both copies are attempted before either result is tested, so deleting the entry frees
    // whichever one succeeded.
    e->m_text = copyOf(value, valueOk);
    if (!tagOk || !valueOk) {
        delete e;
        return nullptr;
    }
    return e;
}

LogEntry2* LogEntry2::createText(uint8_t kind, const char* text) {
    LogEntry2* e = new (std::nothrow) LogEntry2();
    if (e == nullptr) return nullptr;
    bool ok;
    e->m_kind = kind;
    e->m_text = copyOf(text, ok);
    if (!ok) {
        delete e;
        return nullptr;
    }
    return e;
}

int32_t LogEntry2::numChildren() const { return m_children != nullptr ? m_children->getSize() : 0; }

LogEntry2* LogEntry2::childAt(int32_t index) const {
    return m_children != nullptr ? static_cast<LogEntry2*>(m_children->elementAt(index)) : nullptr;
}

// Entries other than contexts have no child array and so always refuse.
bool LogEntry2::canTakeChild() const { return m_children != nullptr && m_children->getSize() < kMaxChildren; }

// On false the child still belongs to the caller, who must delete it.
bool LogEntry2::addChild(LogEntry2* child) { return canTakeChild() && m_children->appendObject(child); }

void LogEntry2::removeLastChildIfEmptyContext() {
    if (m_children == nullptr) return;
    LogEntry2* last = static_cast<LogEntry2*>(m_children->lastElement());
    // Only an empty context is removed; a text or tagged entry also has no children, which is why
    // the kind is tested as well.
    if (last != nullptr && last->m_kind == kContext && last->numChildren() == 0) delete m_children->popLast();
}

bool LogEntry2::appendXml(StringBuffer& out, int depth) const {
    switch (m_kind) {
        case kContext: {
            // Without a name the whole context is left out, children included.
            if (m_tag == nullptr) return true;
            bool ok = appendIndent(out, depth) && out.appendChar('<') && out.appendSb(*m_tag) && out.append(">\r\n");
            // Children are indented one level deeper: at depth 0 the context's tags start at the
            // margin, its entries after two spaces and theirs after four.
            for (int32_t i = 0; ok && i < numChildren(); ++i) ok = childAt(i)->appendXml(out, depth + 1);
            return ok && appendIndent(out, depth) && out.append("</") && out.appendSb(*m_tag) && out.append(">\r\n");
        }
        case kTagged:
            if (m_tag == nullptr || m_text == nullptr) return true;
            return appendIndent(out, depth) && out.appendChar('<') && out.appendSb(*m_tag) && out.appendChar('>') &&
                   appendXmlValue(out, *m_text) && out.append("</") && out.appendSb(*m_tag) && out.append(">\r\n");
        case kError:
        case kInfo: {
            if (m_text == nullptr) return true;
            const char* name = m_kind == kError ? "error" : "info";
            return appendIndent(out, depth) && out.appendChar('<') && out.append(name) && out.appendChar('>') &&
                   appendXmlValue(out, *m_text) && out.append("</") && out.append(name) && out.append(">\r\n");
        }
        case kRaw:
            if (m_text == nullptr) return true;
            // Raw text goes out without element or CDATA, so the text itself decides whether the
            // XML stays well formed.
            return appendIndent(out, depth) && out.appendSb(*m_text) && out.append("\r\n");
        default:
            return true;
    }
}

// Nesting is shown by blockquote elements, so no depth is passed. Error, info and raw entries look
// alike here, and raw text is entity-encoded too, unlike in the XML form.
bool LogEntry2::appendHtml(StringBuffer& out) const {
    if (m_kind == kContext) {
        if (m_tag == nullptr) return true;
        bool ok = out.appendSb(*m_tag) && out.append(":<blockquote>\r\n");
        for (int32_t i = 0; ok && i < numChildren(); ++i) ok = childAt(i)->appendHtml(out);
        return ok && out.append("</blockquote>\r\n");
    }
    if (m_text == nullptr) return true;
    if (m_kind == kTagged) {
        if (m_tag == nullptr) return true;
        if (!out.appendSb(*m_tag) || !out.append(": ")) return false;
    }
    return appendEntityEncoded(out, *m_text) && out.append("<br>\r\n");
}

// A context "A" holding tag "x" with value "1" gives three lines: "A:", then "x: 1" indented by
// two spaces, then "--A". Values are copied without any escaping, so a line break inside a value
// starts a line with no indent.
bool LogEntry2::appendText(StringBuffer& out, int depth) const {
    if (m_kind == kContext) {
        if (m_tag == nullptr) return true;
        bool ok = appendIndent(out, depth) && out.appendSb(*m_tag) && out.append(":\r\n");
        for (int32_t i = 0; ok && i < numChildren(); ++i) ok = childAt(i)->appendText(out, depth + 1);
        return ok && appendIndent(out, depth) && out.append("--") && out.appendSb(*m_tag) && out.append("\r\n");
    }
    if (m_text == nullptr || (m_kind == kTagged && m_tag == nullptr)) return true;
    if (!appendIndent(out, depth)) return false;
    if (m_kind == kTagged && (!out.appendSb(*m_tag) || !out.append(": "))) return false;
    return out.appendSb(*m_text) && out.append("\r\n");
}

}  // namespace quidlex
