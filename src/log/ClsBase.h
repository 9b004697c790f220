// ClsBase: the base of the components that carry a log (the two date objects). It owns a
// Logger and writes a standard preamble into it at the start of a logged method.
#pragma once

#include "log/ClsBaseI.h"
#include "log/Logger.h"
#include "text/QuidlexObject.h"

namespace quidlex {

class ClsBase : public ClsBaseI, public QuidlexObject {
public:
    ClsBase() = default;
    ~ClsBase() override;

    bool getVerboseLogging() override;
    // Also sets the logger's verbose flag.
    void setVerboseLogging(bool on) override;
    // Empty when there is no file echo.
    void getDebugLogPath(XString& out) override;
    // An empty path removes the file echo.
    void setDebugLogPath(XString& path) override;
    // The logger's text, XML or HTML rendering as UTF-8.
    bool copyLogText(XString& out) override;
    bool copyLogXml(XString& out) override;
    bool copyLogHtml(XString& out) override;
    // The path is trimmed; empty gives false; else the XML rendering is written there.
    bool saveLogToFile(XString& path) override;
    // Tag "Exception".
    void logException(const char* text) override;
    // The preamble for the method, the message as an error, and the context closed.
    void logMethodError(const char* methodName, const char* message) override;

    // Clears the log, opens a context named after the method and logs the library's build
    // date and version, the computer and user name, the byte order and word size and the
    // verbose-logging setting. The method closes the context with leaveContext at its end.
    void enterMethodLog(const char* methodName);

    Logger& log() { return m_log; }

protected:
    Logger m_log;
    bool m_verboseLogging = false;
};

}  // namespace quidlex
