/*
 * Supplies the do-nothing bodies behind the interface: a component that overrides none of them
 * leaves its output arguments untouched, ignores what it is given and returns false wherever a
 * bool is expected.
 */
#include "log/ClsBaseI.h"

namespace quidlex {

ClsBaseI::~ClsBaseI() = default;
void ClsBaseI::reserved() {}
bool ClsBaseI::getVerboseLogging() { return false; }
void ClsBaseI::setVerboseLogging(bool) {}
void ClsBaseI::getDebugLogPath(XString&) {}
void ClsBaseI::setDebugLogPath(XString&) {}
bool ClsBaseI::copyLogText(XString&) { return false; }
bool ClsBaseI::copyLogXml(XString&) { return false; }
bool ClsBaseI::copyLogHtml(XString&) { return false; }
bool ClsBaseI::saveLogToFile(XString&) { return false; }
void ClsBaseI::logException(const char*) {}
void ClsBaseI::logMethodError(const char*, const char*) {}

}  // namespace quidlex
