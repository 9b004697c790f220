/*
 * Records log calls in a tree and, when a path is set, echoes them to a text file. The methods
 * that touch this state take the lock first; echoLine relies on its caller holding it, since it
 * reads m_logFilePath and m_nesting. m_nesting serves only the echo's indent and is kept apart
 * from the tree, so entering, leaving and clearing must update both.
 */
#include "log/Logger.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "files/FileSys.h"
#include "log/LogEntry2.h"
#include "text/CritSecExitor.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

Logger::Logger() = default;

Logger::~Logger() {
    // The guard ends with this body, before the QuidlexCritSec base is destroyed, so the lock
    // still exists when it is left.
    CritSecExitor lock(this);
    delete m_logFilePath;
    m_logFilePath = nullptr;
}

void Logger::getLogXml(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_errorLog.renderXml(out);
}

void Logger::getLogHtml(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_errorLog.renderHtml(out);
}

void Logger::getLogText(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_errorLog.renderText(out);
}

bool Logger::saveLogXml(const char* path) {
    CritSecExitor lock(this);
    if (path == nullptr || *path == 0) return false;
    StringBuffer xml;
    m_errorLog.renderXml(xml);
    // The write reports to a log of its own, so its messages do not enter this tree.
    LogNull log;
    return FileSys::writeEntireFileUtf8(path, xml.getString(), xml.getSize(), &log);
}

// One line of the file echo: the indent, first, second (either may be null) and suffix.
// A file that cannot be opened is skipped.
void Logger::echoLine(const char* first, const char* second, const char* suffix) {
    if (m_logFilePath == nullptr) return;
    // The file is opened and closed for each line, so a changed path takes effect with the next
    // one.
    std::FILE* f = std::fopen(m_logFilePath->getUtf8(), "a");
    if (f == nullptr) return;
    for (int32_t i = 0; i < m_nesting; ++i) std::fputs("    ", f);
    if (first != nullptr) std::fputs(first, f);
    if (second != nullptr) std::fputs(second, f);
    std::fputs(suffix, f);
    std::fclose(f);
}

bool Logger::logError(const char* text) {
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    m_errorLog.addText(LogEntry2::kError, text);
    echoLine(text, nullptr, "\n");
    return true;
}

bool Logger::logInfo(const char* text) {
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    m_errorLog.addText(LogEntry2::kInfo, text);
    echoLine(text, nullptr, "\n");
    return true;
}

// Raw text goes into the tree only; the file echo gets nothing.
bool Logger::logRaw(const char* text) {
    if (text == nullptr) return true;
    CritSecExitor lock(this);
    m_errorLog.addText(LogEntry2::kRaw, text);
    return true;
}

bool Logger::clearLog() {
    CritSecExitor lock(this);
    m_errorLog.clear();
    m_nesting = 0;
    return true;
}

bool Logger::enterContext(const char* name) {
    CritSecExitor lock(this);
    m_errorLog.enterContext(name);
    echoLine(name, nullptr, ":\n");
    // Raised after the echo, so the name stands at the outer indent and its content one step
    // further in.
    ++m_nesting;
    return true;
}

bool Logger::leaveContext() {
    CritSecExitor lock(this);
    m_errorLog.leaveContext();
    // Lowered before the echo, so the closing line aligns with the context's name: for a context
    // entered at nesting 1, both get four spaces. A surplus leave stays at 0.
    if (m_nesting > 0) --m_nesting;
    echoLine("(leaveContext)", nullptr, "\n");
    return true;
}

bool Logger::logData(const char* tag, const char* value) {
    if (tag == nullptr) return false;
    StringBuffer cleaned;
    if (!cleaned.append(tag)) return false;
    // Trimming must come before the replacement, or outer spaces would turn into underscores: " my
    // tag " becomes "my_tag".
    cleaned.trimWhitespace();
    cleaned.replaceChar(' ', '_');
    if (cleaned.getSize() == 0) return false;
    if (value == nullptr) value = "(NULL)";
    CritSecExitor lock(this);
    m_errorLog.addTagged(cleaned.getString(), value);
    if (m_logFilePath != nullptr) {
        StringBuffer head;
        if (head.appendSb(cleaned) && head.append(": ")) echoLine(head.getString(), value, "\n");
    }
    return true;
}

bool Logger::setLogFilePath(const char* path) {
    CritSecExitor lock(this);
    // The old path goes first, so each failure below leaves the echo off.
    delete m_logFilePath;
    m_logFilePath = nullptr;
    if (path == nullptr || *path == 0) return true;
    XString* p = new (std::nothrow) XString();
    if (p == nullptr) return false;
    if (!p->setFromUtf8(path)) {
        delete p;
        return false;
    }
    m_logFilePath = p;
    return true;
}

void Logger::getLogFilePath(XString& out) {
    CritSecExitor lock(this);
    out.clear();
    if (m_logFilePath != nullptr) (void)out.appendX(*m_logFilePath);  // out stays empty without memory
}

int32_t Logger::nesting() {
    CritSecExitor lock(this);
    return m_nesting;
}

}  // namespace quidlex
