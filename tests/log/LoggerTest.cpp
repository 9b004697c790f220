/*
 * Builds small logs through the logger's calls and compares the XML, text and HTML renderings, the
 * saved file and the echoed lines with expected strings. Contexts open and close as a stack above
 * a root that stays open, so the order of enterContext and leaveContext calls decides where each
 * entry lands. Short helpers turn a rendering or a file into a std::string for comparison, and
 * later tests reach a logger through a ClsBase object.
 */
#include "log/Logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "log/ClsBase.h"
#include "log/LogEntry2.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

using namespace quidlex;

namespace {

std::string text(Logger& log) {
    StringBuffer sb;
    log.getLogText(sb);
    return sb.getString();
}
std::string xml(Logger& log) {
    StringBuffer sb;
    log.getLogXml(sb);
    return sb.getString();
}
std::string html(Logger& log) {
    StringBuffer sb;
    log.getLogHtml(sb);
    return sb.getString();
}

// Binary mode keeps line ends byte for byte, and a file that cannot be opened reads as an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A scratch file name in the test's temporary directory, removed at the end.
struct TempPath {
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // several paths in one process. A leftover file is removed first, so a test starts without
    // one.
    TempPath() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir != nullptr ? dir : "/tmp") + "/qx_logger_" + std::to_string(getpid()) + "_" +
               std::to_string(++counter);
        std::remove(path.c_str());
    }
    ~TempPath() { std::remove(path.c_str()); }
    std::string path;
    static inline int counter = 0;
};

}  // namespace

TEST(Logger, Renderings) {
    struct Case {
        const char* name;
        void (*fill)(Logger&);
        const char* xml;
        const char* text;
        const char* html;
    } cases[] = {
        {"error needing CDATA", [](Logger& l) { l.logError("x<y"); },
         "<QuidlexLog>\r\n  <error><![CDATA[x<y]]></error>\r\n</QuidlexLog>\r\n",
         "QuidlexLog:\r\n  x<y\r\n--QuidlexLog\r\n",
         "QuidlexLog:<blockquote>\r\nx&lt;y<br>\r\n</blockquote>\r\n"},
        {"tagged value in a context",
         [](Logger& l) {
             l.enterContext("A");
             l.logData("k", "v");
             l.leaveContext();
         },
         "<QuidlexLog>\r\n  <A>\r\n    <k>v</k>\r\n  </A>\r\n</QuidlexLog>\r\n",
         "QuidlexLog:\r\n  A:\r\n    k: v\r\n  --A\r\n--QuidlexLog\r\n",
         "QuidlexLog:<blockquote>\r\nA:<blockquote>\r\nk: v<br>\r\n</blockquote>\r\n</blockquote>\r\n"},
        {"info, raw and values with and without CDATA",
         [](Logger& l) {
             l.logInfo("a & \"b\"");
             // Raw text enters the XML with no tag and no escaping, while the HTML still escapes
             // it.
             l.logRaw("<raw>");
             // A value that is already a CDATA section goes into the XML as it stands, not wrapped
             // a second time.
             l.logData("t", "<![CDATA[x]]>");
             // A line break alone, with no markup character, is enough to call for CDATA.
             l.logData("u", "line\nbreak");
             l.logData("n", nullptr);
         },
         "<QuidlexLog>\r\n  <info><![CDATA[a & \"b\"]]></info>\r\n  <raw>\r\n  <t><![CDATA[x]]></t>\r\n"
         "  <u><![CDATA[line\nbreak]]></u>\r\n  <n>(NULL)</n>\r\n</QuidlexLog>\r\n",
         "QuidlexLog:\r\n  a & \"b\"\r\n  <raw>\r\n  t: <![CDATA[x]]>\r\n  u: line\nbreak\r\n  n: (NULL)\r\n"
         "--QuidlexLog\r\n",
         "QuidlexLog:<blockquote>\r\na &amp; &quot;b&quot;<br>\r\n&lt;raw&gt;<br>\r\nt: &lt;![CDATA[x]]&gt;<br>\r\n"
         "u: line\nbreak<br>\r\nn: (NULL)<br>\r\n</blockquote>\r\n"},
        {"empty inner contexts vanish, those under the root stay",
         [](Logger& l) {
             // B closes empty inside A and leaves no trace, whereas A, directly under the root,
             // keeps its opening and closing lines.
             l.enterContext("A");
             l.enterContext("B");
             l.leaveContext();
             l.leaveContext();
             l.leaveContext();  // only the root open: nothing
         },
         "<QuidlexLog>\r\n  <A>\r\n  </A>\r\n</QuidlexLog>\r\n", "QuidlexLog:\r\n  A:\r\n  --A\r\n--QuidlexLog\r\n",
         "QuidlexLog:<blockquote>\r\nA:<blockquote>\r\n</blockquote>\r\n</blockquote>\r\n"},
        {"clearLog",
         [](Logger& l) {
             l.enterContext("A");
             l.logError("gone");
             // A is still open here; clearing drops it too, so the next entry lands directly under
             // the root.
             l.clearLog();
             l.logError("kept");
         },
         "<QuidlexLog>\r\n  <error>kept</error>\r\n</QuidlexLog>\r\n", "QuidlexLog:\r\n  kept\r\n--QuidlexLog\r\n",
         "QuidlexLog:<blockquote>\r\nkept<br>\r\n</blockquote>\r\n"},
    };
    for (const Case& c : cases) {
        Logger log;
        c.fill(log);
        EXPECT_EQ(xml(log), c.xml) << c.name;
        EXPECT_EQ(text(log), c.text) << c.name;
        EXPECT_EQ(html(log), c.html) << c.name;
    }
}

TEST(Logger, TagsAreCleanedAndEmptyTagsRefused) {
    Logger log;
    // Outer spaces are trimmed and the inner one becomes an underscore, giving my_tag.
    EXPECT_TRUE(log.logData(" my tag ", "v"));
    EXPECT_FALSE(log.logData("", "v"));
    EXPECT_FALSE(log.logData(" \t ", "v"));
    EXPECT_FALSE(log.logData(nullptr, "v"));
    // A null message is accepted but adds no entry: the text below holds the my_tag line alone.
    EXPECT_TRUE(log.logError(nullptr));
    EXPECT_EQ(text(log), "QuidlexLog:\r\n  my_tag: v\r\n--QuidlexLog\r\n");
}

TEST(Logger, ContextsHoldAtMostTenThousandChildren) {
    Logger log;
    log.enterContext("A");
    for (int i = 0; i < LogEntry2::kMaxChildren + 5; ++i) log.logInfo("x");
    // A context entered while A is full is dropped, and its leave does not close A.
    log.enterContext("dropped");
    log.leaveContext();
    log.logInfo("still in A, dropped");
    log.leaveContext();
    log.logInfo("in the root");
    const LogEntry2* root = log.errorLog().root();
    // The two are A and the final info. Had the dropped context's leave closed A, "still in A,
    // dropped" would be a third child here.
    ASSERT_EQ(root->numChildren(), 2);
    EXPECT_EQ(root->childAt(0)->numChildren(), LogEntry2::kMaxChildren);
    EXPECT_EQ(root->childAt(1)->kind(), LogEntry2::kInfo);
}

TEST(Logger, NestingIsBounded) {
    Logger log;
    for (int i = 0; i < 100000; ++i) log.enterContext("deep");
    log.logInfo("bottom");
    // The bound counts nested contexts, and the extra one is the root.
    EXPECT_EQ(log.errorLog().openContexts(), ErrorLog::kMaxDepth + 1);
    StringBuffer out;
    log.getLogXml(out);  // the renderings recurse no deeper than the bound
    EXPECT_GT(out.getSize(), 0u);
    for (int i = 0; i < 100000; ++i) log.leaveContext();
    EXPECT_EQ(log.errorLog().openContexts(), 1);
    EXPECT_EQ(log.nesting(), 0);
}

TEST(Logger, FileEcho) {
    TempPath file;
    Logger log;
    ASSERT_TRUE(log.setLogFilePath(file.path.c_str()));
    log.enterContext("A");
    log.logInfo("hi");
    log.logData(" a tag ", nullptr);
    log.logRaw("not echoed");
    log.enterContext("B");
    log.logError("oops");
    log.leaveContext();
    log.leaveContext();
    // The file is read while the logger is still alive, so echoed lines must have reached it by
    // then. The echo ends lines in LF, indents four spaces per level, and writes (leaveContext) at
    // the level of the context's own name.
    EXPECT_EQ(readFile(file.path),
              "A:\n    hi\n    a_tag: (NULL)\n    B:\n        oops\n    (leaveContext)\n(leaveContext)\n");
    XString p;
    log.getLogFilePath(p);
    EXPECT_EQ(std::string(p.getUtf8()), file.path);
    // An empty path stops the echo; a path that cannot be opened is skipped silently.
    ASSERT_TRUE(log.setLogFilePath(""));
    log.logInfo("not written");
    ASSERT_TRUE(log.setLogFilePath("/nonexistent-dir/x.log"));
    EXPECT_TRUE(log.logInfo("skipped"));
    EXPECT_EQ(readFile(file.path).find("not written"), std::string::npos);
}

TEST(Logger, SaveLogXml) {
    TempPath file;
    Logger log;
    log.logError("x<y");
    EXPECT_TRUE(log.saveLogXml(file.path.c_str()));
    EXPECT_EQ(readFile(file.path), xml(log));
    // Unlike setLogFilePath, which accepts a path it cannot open, saving reports the failure.
    EXPECT_FALSE(log.saveLogXml("/nonexistent-dir/x.xml"));
    EXPECT_FALSE(log.saveLogXml(""));
}

TEST(ClsBase, PreambleAndCopies) {
    ClsBase base;
    base.log().logError("earlier");
    base.setVerboseLogging(true);
    EXPECT_TRUE(base.getVerboseLogging());
    EXPECT_TRUE(base.log().verboseLogging());
    // logMethodError starts the log afresh, opens a context named after the method, writes the
    // preamble and the message, and closes the context. Hence "earlier" is gone and only the root
    // is open afterwards.
    base.logMethodError("SomeMethod", "it failed");
    XString t;
    ASSERT_TRUE(base.copyLogText(t));
    const std::string s = t.getUtf8();
    EXPECT_EQ(s.find("earlier"), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix test; the value after
    // DllDate is left unchecked.
    EXPECT_EQ(s.rfind("QuidlexLog:\r\n  SomeMethod:\r\n    DllDate: ", 0), 0u) << s;
    for (const char* line : {"    QuidlexVersion: 9.5.0.21\r\n", "    Architecture: Little Endian; 64-bit\r\n",
                             "    VerboseLogging: 1\r\n", "    it failed\r\n  --SomeMethod\r\n--QuidlexLog\r\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line << s;
    EXPECT_NE(s.find("    Username: "), std::string::npos);
    EXPECT_EQ(base.log().errorLog().openContexts(), 1);
    XString x, h;
    EXPECT_TRUE(base.copyLogXml(x));
    EXPECT_TRUE(base.copyLogHtml(h));
    EXPECT_EQ(std::string(x.getUtf8()).rfind("<QuidlexLog>\r\n  <SomeMethod>\r\n", 0), 0u);
    EXPECT_EQ(std::string(h.getUtf8()).rfind("QuidlexLog:<blockquote>\r\nSomeMethod:<blockquote>\r\n", 0), 0u);

    base.logException("boom");
    EXPECT_TRUE(base.copyLogText(t));
    EXPECT_NE(std::string(t.getUtf8()).find("  Exception: boom\r\n"), std::string::npos);

    XString blank;
    EXPECT_TRUE(blank.setFromUtf8("  \t "));
    EXPECT_FALSE(base.saveLogToFile(blank));
    TempPath file;
    XString path;
    // The file is read back below under the path without the added spaces, so saveLogToFile has to
    // trim them.
    EXPECT_TRUE(path.setFromUtf8((" " + file.path + " ").c_str()));
    EXPECT_TRUE(base.saveLogToFile(path));
    EXPECT_EQ(readFile(file.path).rfind("<QuidlexLog>", 0), 0u);

    EXPECT_TRUE(path.setFromUtf8(file.path.c_str()));
    base.setDebugLogPath(path);
    XString got;
    base.getDebugLogPath(got);
    EXPECT_EQ(std::string(got.getUtf8()), file.path);
    XString none;
    base.setDebugLogPath(none);
    // got still holds the old path, so the getter must overwrite it.
    base.getDebugLogPath(got);
    EXPECT_EQ(std::string(got.getUtf8()), "");
}

TEST(ClsBaseI, DoesNothing) {
    ClsBaseI i;
    XString x;
    EXPECT_FALSE(i.getVerboseLogging());
    EXPECT_FALSE(i.copyLogText(x));
    EXPECT_FALSE(i.copyLogXml(x));
    EXPECT_FALSE(i.copyLogHtml(x));
    EXPECT_FALSE(i.saveLogToFile(x));
}
