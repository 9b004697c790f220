#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "text/CritSecExitor.h"
#include "text/QuidlexCritSec.h"

namespace quidlex {
namespace {

TEST(QuidlexCritSecThreadTest, ThreadsTakeTurnsAndMayReenter) {
    QuidlexCritSec* lock = QuidlexCritSec::createNew();
    ASSERT_NE(lock, nullptr);
    long counter = 0;  // guarded by lock only; a race shows under the thread sanitizer
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CritSecExitor outer(lock);
                long seen = counter;
                {
                    CritSecExitor inner(lock);  // the holder enters again
                    counter = seen + 1;
                }
                lock->enterCriticalSection();
                ++counter;
                lock->leaveCriticalSection();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 2L * kThreads * kRounds);
    delete lock;

    CritSecExitor none(nullptr);  // a null lock is allowed
}

}  // namespace
}  // namespace quidlex
