// Logger: the recording log sink. It keeps the log as a tree in memory (ErrorLog) with XML,
// HTML and text renderings, and can echo every line to a text file. Every operation holds the
// logger's own lock for its whole length, file echo included, so one Logger may be shared
// between threads.
#pragma once

#include <cstdint>

#include "log/ErrorLog.h"
#include "log/LogBase.h"
#include "text/QuidlexCritSec.h"

namespace quidlex {

class XString;

class Logger : public LogBase, public QuidlexCritSec {
public:
    Logger();
    ~Logger() override;

    // Each rendering first clears out.
    void getLogXml(StringBuffer& out) override;
    void getLogHtml(StringBuffer& out) override;
    void getLogText(StringBuffer& out) override;
    // The XML rendering written to the file at path (UTF-8 path bytes); false when the file
    // cannot be written.
    bool saveLogXml(const char* path) override;

    bool logError(const char* text) override;
    bool logInfo(const char* text) override;
    bool logRaw(const char* text) override;
    bool clearLog() override;
    bool enterContext(const char* name) override;
    bool leaveContext() override;
    // The tag is trimmed of white space and its spaces become "_"; an empty tag logs nothing
    // and gives false. A null value is stored and echoed as "(NULL)".
    bool logData(const char* tag, const char* value) override;

    // The file every line is echoed to (UTF-8 path bytes); null or empty stops the echo.
    // False when memory runs out (the echo is then off).
    bool setLogFilePath(const char* path);
    // The path, or "" when there is no echo.
    void getLogFilePath(XString& out);

    // Open contexts for the file echo's indent (four spaces each).
    int32_t nesting();
    // The tree, for inspection; the caller must not keep it past the next operation.
    const ErrorLog& errorLog() const { return m_errorLog; }

private:
    void echoLine(const char* first, const char* second, const char* suffix);

    ErrorLog m_errorLog;
    int32_t m_nesting = 0;
    XString* m_logFilePath = nullptr;
};

}  // namespace quidlex
