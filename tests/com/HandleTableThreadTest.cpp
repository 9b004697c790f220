// The handles of the C interface used from several threads at once: handles made, called on,
// referenced and released by threads of their own, beside threads sharing one handle while
// its last reference is released.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qxstring/qxstring.h"
#include "support/HostObjects.h"

using quidlex::support::createStringObject;
using quidlex::support::dispIdOf;

// Threads that each create, call and release objects of their own, beside threads that take
// and give back references of one shared handle and look names up on it, while its last
// reference is released: every call answers (QX_OK, or QX_E_INVALIDARG once the handle is
// gone), and every object is destroyed in the end.
TEST(HandleTableThreads, OwnAndSharedHandles) {
    constexpr int kRounds = 2000;
    qx_object* shared = createStringObject();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            qx_variant* r = qx_variant_new();
            for (int i = 0; i < kRounds; ++i) {
                qx_object* o = createStringObject();
                EXPECT_EQ(qx_invoke(o, 20, QX_INVOKE_METHOD, nullptr, 0, r, nullptr), QX_OK);
                EXPECT_EQ(qx_addref(o), QX_OK);
                EXPECT_EQ(qx_release(o), QX_OK);
                EXPECT_EQ(qx_release(o), QX_OK);
                EXPECT_EQ(qx_release(o), QX_E_INVALIDARG);
            }
            qx_variant_free(r);
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                const qx_status a = qx_addref(shared);
                if (a == QX_OK) {
                    EXPECT_EQ(dispIdOf(shared, "Length"), 20);
                    EXPECT_EQ(qx_release(shared), QX_OK);
                } else {
                    EXPECT_EQ(a, QX_E_INVALIDARG);
                }
            }
        });
    }
    go.store(true);
    EXPECT_EQ(qx_release(shared), QX_OK);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(qx_addref(shared), QX_E_INVALIDARG);
    EXPECT_EQ(DllCanUnloadNow(), QX_OK);
}
