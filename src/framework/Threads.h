// Threads, a lock and a condition variable for the portable core: the standard library's on POSIX, the
// system's own on Windows.
#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "framework/SysUtils.h"

// The shipped Windows programs are built with the runtime's win32 thread model, which carries no
// threading library of its own (26 KB less in every program) but, in GCC 12, no std::thread, std::mutex
// or std::condition_variable either. These stand in for them with the same names and meanings, so that
// the code using them reads as it would with std's.

// A lock that one thread holds at a time, not recursively (std::mutex).
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();

private:
    friend class ConditionVariable;
    struct State;
    std::unique_ptr<State> state_;
};

// Holds a Mutex from its making to its end, and may let it go and take it again in between
// (std::unique_lock and std::lock_guard). Unlike std::unique_lock it does not check that it holds the
// lock before it lets go, or not before it takes it: those checks throw std::system_error, which brings
// the runtime's table of error texts and its old string code into the program (64 KB of the 32-bit
// installer). Each use here takes and lets go in turn.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    void lock() {
        mutex_.lock();
        held_ = true;
    }
    void unlock() {
        held_ = false;
        mutex_.unlock();
    }
    bool owns_lock() const { return held_; }
    Mutex& mutex() const { return mutex_; }

private:
    Mutex& mutex_;
    bool held_ = true;
};

// What threads wait on for a change under a Mutex (std::condition_variable). A wait may wake without a
// notification: the forms with a predicate wait until it holds.
class ConditionVariable {
public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void wait(MutexLock& lock);
    template <class Predicate>
    void wait(MutexLock& lock, Predicate done) {
        while (!done()) wait(lock);
    }
    // Waits until done() holds or timeout has passed; returns done().
    bool wait_for(MutexLock& lock, std::chrono::milliseconds timeout, const std::function<bool()>& done);
    void notify_one();
    void notify_all();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The system started no thread: std::thread's std::system_error, which would bring the runtime's
// whole table of error texts into every program for this one case (9 KB of the uninstaller).
class EThreadError : public Exception { using Exception::Exception; };

// A thread of execution (std::thread): it runs the function given. A Thread destroyed or replaced
// while its thread runs waits for it first (as C++20's std::jthread does). An exception that leaves
// the function ends the program.
class Thread {
public:
    Thread() noexcept = default;
    // Throws EThreadError when the system starts no more threads.
    explicit Thread(std::function<void()> run);

    bool joinable() const noexcept { return state_ != nullptr; }
    void join() { state_.reset(); }
    // The processors the system has, at least 1.
    static unsigned hardware_concurrency() noexcept;

private:
    struct State;
    // Letting go of the state waits for its thread: destroying, replacing and joining a Thread are one.
    struct Join {
        void operator()(State* state) const noexcept;
    };
    std::unique_ptr<State, Join> state_;
};
