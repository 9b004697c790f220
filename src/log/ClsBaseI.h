// ClsBaseI: the interface of a component that carries a log. Every operation here does nothing
// and answers false; ClsBase gives them their meaning.
#pragma once

namespace quidlex {

class XString;

class ClsBaseI {
public:
    ClsBaseI() = default;
    virtual ~ClsBaseI();
    ClsBaseI(const ClsBaseI&) = delete;
    ClsBaseI& operator=(const ClsBaseI&) = delete;

    virtual void reserved();
    virtual bool getVerboseLogging();
    virtual void setVerboseLogging(bool on);
    virtual void getDebugLogPath(XString& out);
    virtual void setDebugLogPath(XString& path);
    virtual bool copyLogText(XString& out);
    virtual bool copyLogXml(XString& out);
    virtual bool copyLogHtml(XString& out);
    virtual bool saveLogToFile(XString& path);
    virtual void logException(const char* text);
    virtual void logMethodError(const char* methodName, const char* message);
};

}  // namespace quidlex
