// Threads, the lock and the condition variable, built natively and for Windows (framework_wintests),
// where they are the system's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/Threads.h"

TEST(Threads, TheLockKeepsEveryThreadsCountsWhole) {
    constexpr int kThreads = 4, kEach = 20000;
    Mutex mutex;
    long count = 0;  // a plain int: without the lock, increments are lost
    std::vector<Thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const MutexLock lock(mutex);
                ++count;
            }
        });
    for (Thread& t : threads) t.join();
    EXPECT_EQ(count, long(kThreads) * kEach);
}

TEST(Threads, WaitsEndWhenNotifiedOrWhenTheirTimeIsUp) {
    // Two threads take turns, each waiting for the other's notification: a lost wake-up hangs here.
    Mutex mutex;
    ConditionVariable turned;
    int turn = 0;
    constexpr int kTurns = 200;
    Thread other([&] {
        MutexLock lock(mutex);
        for (int i = 1; i < kTurns; i += 2) {
            turned.wait(lock, [&] { return turn == i; });
            ++turn;
            turned.notify_one();
        }
    });
    {
        MutexLock lock(mutex);
        for (int i = 0; i < kTurns; i += 2) {
            turned.wait(lock, [&] { return turn == i; });
            ++turn;
            turned.notify_one();
        }
    }
    other.join();
    EXPECT_EQ(turn, kTurns);

    MutexLock lock(mutex);
    EXPECT_FALSE(turned.wait_for(lock, std::chrono::milliseconds(30), [] { return false; }));
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_TRUE(turned.wait_for(lock, std::chrono::hours(1), [] { return true; }));
    bool set = false;
    Thread setter([&] {
        const MutexLock inner(mutex);
        set = true;
        turned.notify_all();
    });
    EXPECT_TRUE(turned.wait_for(lock, std::chrono::hours(1), [&] { return set; }));
    lock.unlock();
}

TEST(Threads, AThreadDestroyedOrReplacedIsWaitedFor) {
    Mutex mutex;
    ConditionVariable go;
    bool released = false;
    std::atomic<int> finished{0};
    const auto waiter = [&] {
        MutexLock lock(mutex);
        go.wait(lock, [&] { return released; });
        ++finished;
    };
    const auto release = [&] {
        const MutexLock lock(mutex);
        released = true;
        go.notify_all();
    };

    Thread none;
    EXPECT_FALSE(none.joinable());
    {
        Thread first(waiter);
        Thread moved = std::move(first);
        EXPECT_FALSE(first.joinable());
        EXPECT_TRUE(moved.joinable());
        release();
    }
    EXPECT_EQ(finished, 1);

    released = false;
    Thread replaced(waiter);
    release();
    replaced = Thread([&] { finished += 10; });
    EXPECT_TRUE(finished == 2 || finished == 12) << finished;  // the first thread is over, the new one may be
    replaced.join();
    EXPECT_FALSE(replaced.joinable());
    EXPECT_EQ(finished, 12);
    EXPECT_GE(Thread::hardware_concurrency(), 1u);
}

// SSE code keeps 16-byte values on the stack at slots it takes for aligned; a 32-bit Windows thread
// starts on a stack aligned to 4 bytes only, and such code failed on it (illegal instruction).
TEST(Threads, AThreadsStackHoldsSixteenByteAlignedValues) {
    uintptr_t at = 1;
    Thread([&] {
        alignas(16) volatile char probe[16] = {};
        at = reinterpret_cast<uintptr_t>(&probe[0]);
    }).join();
    EXPECT_EQ(at % 16, 0u) << std::hex << at;
}
