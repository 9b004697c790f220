/*
 * Checks the log base class through a small subclass that stores what reaches its virtual
 * operations. The formatting helpers and the system error helper all end in those operations, so
 * comparing the stored lines shows the exact text they produce. The scoped context and the sink
 * that discards everything are tested as well.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "log/LogBase.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

using namespace quidlex;

namespace {

// Records what reaches the virtual operations, so that the helpers' formatting shows.
class RecordingLog : public LogBase {
public:
    std::vector<std::string> lines;
    bool enterContext(const char* name) override {
        lines.push_back(std::string("enter ") + name);
        return true;
    }
    bool leaveContext() override {
        lines.push_back("leave");
        return true;
    }
    bool logData(const char* tag, const char* value) override {
        lines.push_back(std::string(tag) + "=" + value);
        return true;
    }
};

}  // namespace

TEST(LogBase, HelpersFormatTheirValuesAndEndInLogData) {
    RecordingLog log;
    StringBuffer sb("bytes");
    XString x;
    EXPECT_TRUE(x.appendUtf8("t\xC3\xA9xt"));
    log.logDataLong("long", -42);
    log.logDataUint("uint", 4294967295u);
    // The largest 64-bit value shows that the number is printed as unsigned; a signed reading
    // would give -1.
    log.logDataInt64("int64", 18446744073709551615ull);
    log.logDataHex("hex", 0xABCDu);
    log.logDataSb("sb", sb);
    log.logDataX("x", x);
    log.logWindowsError(0);  // nothing for code 0
    std::vector<std::string> want = {"long=-42",    "uint=4294967295", "int64=18446744073709551615",
                                     "hex=0xabcd", "sb=bytes",        "x=t\xC3\xA9xt"};
    EXPECT_EQ(log.lines, want);
}

TEST(LogBase, SystemErrorsGiveTextAndCode) {
    RecordingLog log;
    // Set directly before the call, because the helper reads errno and library calls in between
    // could change it.
    errno = ENOENT;
    log.logLastWindowsError();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].rfind("WindowsError=", 0), 0u);
    // The wording depends on the system, so it is enough that some text follows the tag.
    EXPECT_GT(log.lines[0].size(), std::string("WindowsError=").size());
    EXPECT_EQ(log.lines[1], "WindowsErrorCode=0x2");
}

TEST(LogBase, ContextExitorEntersOnlyWhenEnabledAndLeavesOnce) {
    RecordingLog log;
    {
        // The inner block ends these three before the lines are compared; "leave" is written when
        // the enabled one goes out of scope.
        LogContextExitor a(log, "outer");
        LogContextExitor b(log, "skipped", false);
        LogContextExitor c(nullptr, "none");
    }
    std::vector<std::string> want = {"enter outer", "leave"};
    EXPECT_EQ(log.lines, want);
}

TEST(LogBase, NullSinkAnswersSuccessAndOptionsStartFalse) {
    LogNull log;
    EXPECT_TRUE(log.logError("x"));
    EXPECT_TRUE(log.logInfo(nullptr));
    EXPECT_TRUE(log.logData("tag", "value"));
    EXPECT_TRUE(log.enterContext("c"));
    EXPECT_TRUE(log.leaveContext());
    EXPECT_TRUE(log.clearLog());
    // The path cannot be written, so success shows that nothing is attempted.
    EXPECT_TRUE(log.saveLogXml("/nonexistent/path"));
    for (int i = 0; i < LogBase::kOptionCount; ++i) EXPECT_FALSE(log.option(i));
    log.setVerboseLogging(true);
    EXPECT_TRUE(log.verboseLogging());
    EXPECT_FALSE(log.option(LogBase::kOptionCount));  // out of range reads false
}
