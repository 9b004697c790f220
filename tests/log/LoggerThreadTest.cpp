// One Logger shared by threads: every operation holds the logger's lock.
#include <gtest/gtest.h>

#include <thread>

#include "log/Logger.h"
#include "text/StringBuffer.h"

using namespace quidlex;

TEST(LoggerThread, SharedBetweenThreads) {
    Logger log;
    auto work = [&log] {
        for (int i = 0; i < 500; ++i) {
            LogContextExitor ctx(log, "ctx");
            log.logData("i", "v");
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // The threads share one stack of contexts, so their contexts may nest in each other;
    // every value is kept and every context closed.
    EXPECT_EQ(log.errorLog().openContexts(), 1);
    StringBuffer out;
    log.getLogText(out);
    EXPECT_EQ(out.replaceAll("i: v", "*"), 1000u);
}
