/*
 * Gives a component its log: settings and renderings are passed on to the Logger it owns, and a
 * logged method starts with a fresh preamble. enterMethodLog clears what the previous method
 * recorded and leaves a context open, so each call needs a matching leaveContext. The renderings
 * pass through a StringBuffer into the caller's XString.
 */
#include "log/ClsBase.h"

#include <bit>
#include <string>

#include "platform/Platform.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

namespace {

// The day this source file was compiled, so a build that does not recompile it keeps the older
// date.
constexpr char kBuildDate[] = __DATE__;
constexpr char kLibraryVersion[] = "9.5.0.21";

bool copyRendering(XString& out, void (Logger::*render)(StringBuffer&), Logger& log) {
    StringBuffer sb;
    (log.*render)(sb);
    return out.setFromUtf8(sb.getString());
}

}  // namespace

ClsBase::~ClsBase() = default;

bool ClsBase::getVerboseLogging() { return m_verboseLogging; }

// The flag is kept twice: here for the getter and the preamble, and in the logger for code that
// sees only a LogBase. Both must change together.
void ClsBase::setVerboseLogging(bool on) {
    m_verboseLogging = on;
    m_log.setVerboseLogging(on);
}

void ClsBase::getDebugLogPath(XString& out) { m_log.getLogFilePath(out); }

void ClsBase::setDebugLogPath(XString& path) { m_log.setLogFilePath(path.getUtf8()); }

bool ClsBase::copyLogText(XString& out) { return copyRendering(out, &Logger::getLogText, m_log); }
bool ClsBase::copyLogXml(XString& out) { return copyRendering(out, &Logger::getLogXml, m_log); }
bool ClsBase::copyLogHtml(XString& out) { return copyRendering(out, &Logger::getLogHtml, m_log); }

bool ClsBase::saveLogToFile(XString& path) {
    XString trimmed;
    // Trimming works on a copy, so the caller's path keeps its blanks.
    if (!trimmed.copyFrom(path)) return false;
    trimmed.trim2();
    const char* p = trimmed.getUtf8();
    if (*p == 0) return false;
    return m_log.saveLogXml(p);
}

// Adds to the log as it stands, without the clearing and preamble that logMethodError brings.
void ClsBase::logException(const char* text) { m_log.logData("Exception", text); }

void ClsBase::logMethodError(const char* methodName, const char* message) {
    enterMethodLog(methodName);
    m_log.logError(message);
    m_log.leaveContext();
}

void ClsBase::enterMethodLog(const char* methodName) {
    m_log.clearLog();
    m_log.enterContext(methodName);
    m_log.logData("DllDate", kBuildDate);
    m_log.logData("QuidlexVersion", kLibraryVersion);
    const std::string& computer = platform::computerName();
    const std::string& user = platform::userName();
    // Log lines: should memory run out, a line is logged shorter, which harms nothing.
    StringBuffer name;
    // With computer "HOST" and user "ann" the line reads "HOST:ann"; without a computer name it is
    // "ann", with no colon.
    if (!computer.empty() && name.append(computer.c_str())) (void)name.appendChar(':');
    (void)name.append(user.c_str());
    m_log.logDataSb("Username", name);
    StringBuffer arch;
    (void)arch.append(std::endian::native == std::endian::big ? "Big Endian; " : "Little Endian; ");
    (void)arch.append(sizeof(void*) == 8 ? "64-bit" : "32-bit");
    m_log.logDataSb("Architecture", arch);
    m_log.logDataLong("VerboseLogging", m_verboseLogging ? 1 : 0);
}

}  // namespace quidlex
