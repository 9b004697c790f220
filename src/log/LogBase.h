// The log sink interface that every fallible operation writes to, and the sink that
// discards everything. Recording sinks derive from LogBase too.
#pragma once

#include <cstdint>

namespace quidlex {

class StringBuffer;
class XString;

class LogBase {
public:
    LogBase() = default;
    LogBase(const LogBase&) = delete;
    LogBase& operator=(const LogBase&) = delete;
    virtual ~LogBase();

    // Renderings of a recorded log; the base sink records nothing and leaves out unchanged.
    virtual void getLogXml(StringBuffer& out);
    virtual void getLogHtml(StringBuffer& out);
    virtual void getLogText(StringBuffer& out);
    virtual bool saveLogXml(const char* path);

    virtual bool logError(const char* text);
    virtual bool logInfo(const char* text);
    virtual bool logRaw(const char* text);
    virtual bool clearLog();
    virtual bool enterContext(const char* name);
    virtual bool leaveContext();
    virtual bool logData(const char* tag, const char* value);

    // Helpers; each formats its value and ends in logData.
    bool logDataX(const char* tag, XString& value);        // the UTF-8 form of the text
    bool logDataSb(const char* tag, const StringBuffer& value);
    bool logDataLong(const char* tag, long value);           // signed decimal
    bool logDataUint(const char* tag, uint32_t value);       // unsigned decimal
    bool logDataInt64(const char* tag, uint64_t value);      // unsigned 64-bit decimal
    bool logDataHex(const char* tag, uint32_t value);        // "0x%x"
    // "WindowsError" with the system's text of the thread's last error (errno) and
    // "WindowsErrorCode" with that number in "0x%x".
    bool logLastWindowsError();
    // "WindowsError" with the system's text of code; nothing for code 0.
    bool logWindowsError(int code);

    // Option flags, all false at construction. Flag 0 mirrors a component's verbose-logging
    // setting; the others are verbose switches that some operations consult before logging
    // extra detail.
    static constexpr int kOptionCount = 7;
    bool verboseLogging() const { return m_options[0]; }
    void setVerboseLogging(bool on) { m_options[0] = on; }
    bool option(int index) const { return index >= 0 && index < kOptionCount && m_options[index]; }
    void setOption(int index, bool on) {
        if (index >= 0 && index < kOptionCount) m_options[index] = on;
    }

private:
    bool m_options[kOptionCount] = {false, false, false, false, false, false, false};
};

// Discards everything and answers success; callers build one on the stack per call.
class LogNull : public LogBase {
public:
    LogNull() = default;
    ~LogNull() override;
};

// Enters a named context for the length of a scope.
class LogContextExitor {
public:
    LogContextExitor(LogBase* log, const char* name);
    LogContextExitor(LogBase* log, const char* name, bool enabled);
    LogContextExitor(LogBase& log, const char* name) : LogContextExitor(&log, name) {}
    LogContextExitor(LogBase& log, const char* name, bool enabled) : LogContextExitor(&log, name, enabled) {}
    LogContextExitor(const LogContextExitor&) = delete;
    LogContextExitor& operator=(const LogContextExitor&) = delete;
    ~LogContextExitor();

private:
    LogBase* m_log;
};

}  // namespace quidlex
