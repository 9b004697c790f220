/*
 * Provides the silent defaults of a log sink, the helpers that turn values into text, and the
 * scope guard for contexts. Each value helper ends in the virtual logData, so a recording sink
 * that overrides logData receives them all. The defaults answer true, so discarding a message does
 * not look like a failure.
 */
#include "log/LogBase.h"

#include <cinttypes>
#include <cstdio>

#include "platform/Platform.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

LogBase::~LogBase() = default;

void LogBase::getLogXml(StringBuffer&) {}
void LogBase::getLogHtml(StringBuffer&) {}
void LogBase::getLogText(StringBuffer&) {}
bool LogBase::saveLogXml(const char*) { return true; }
bool LogBase::logError(const char*) { return true; }
bool LogBase::logInfo(const char*) { return true; }
bool LogBase::logRaw(const char*) { return true; }
bool LogBase::clearLog() { return true; }
bool LogBase::enterContext(const char*) { return true; }
bool LogBase::leaveContext() { return true; }
bool LogBase::logData(const char*, const char*) { return true; }

bool LogBase::logDataX(const char* tag, XString& value) { return logData(tag, value.getUtf8()); }

bool LogBase::logDataSb(const char* tag, const StringBuffer& value) { return logData(tag, value.getString()); }

bool LogBase::logDataLong(const char* tag, long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    return logData(tag, buf);
}

bool LogBase::logDataUint(const char* tag, uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%" PRIu32, value);
    return logData(tag, buf);
}

// The value is printed as unsigned: a signed -1 converted on the way in appears as
// 18446744073709551615.
bool LogBase::logDataInt64(const char* tag, uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRIu64, value);
    return logData(tag, buf);
}

bool LogBase::logDataHex(const char* tag, uint32_t value) {
    char buf[16];
    // Lower-case digits without padding: 255 gives "0xff".
    std::snprintf(buf, sizeof buf, "0x%" PRIx32, value);
    return logData(tag, buf);
}

bool LogBase::logLastWindowsError() {
    // Read first, because the calls that follow may change errno.
    int code = platform::lastErrorNumber();
    std::string text = platform::systemErrorText(code);
    logData("WindowsError", text.c_str());
    return logDataHex("WindowsErrorCode", static_cast<uint32_t>(code));
}

bool LogBase::logWindowsError(int code) {
    // Zero means no error, so there is nothing to report. For other codes only the text is logged,
    // without the number that logLastWindowsError adds.
    if (code == 0) return true;
    std::string text = platform::systemErrorText(code);
    return logData("WindowsError", text.c_str());
}

LogNull::~LogNull() = default;

LogContextExitor::LogContextExitor(LogBase* log, const char* name) : m_log(log) {
    if (m_log != nullptr) m_log->enterContext(name);
}

// When disabled the log is remembered as null, so the destructor leaves no context that was not
// entered here.
LogContextExitor::LogContextExitor(LogBase* log, const char* name, bool enabled)
    : m_log(enabled ? log : nullptr) {
    if (m_log != nullptr) m_log->enterContext(name);
}

LogContextExitor::~LogContextExitor() {
    if (m_log != nullptr) m_log->leaveContext();
}

}  // namespace quidlex
