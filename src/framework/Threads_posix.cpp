// Threads, a lock and a condition variable: the standard library's.
#include "framework/Threads.h"

#include <condition_variable>
#include <system_error>
#include <thread>

struct Mutex::State {
    std::mutex mutex;
};
Mutex::Mutex() : state_(std::make_unique<State>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() { state_->mutex.lock(); }
void Mutex::unlock() { state_->mutex.unlock(); }

// condition_variable_any waits over any lock, ours included.
struct ConditionVariable::State {
    std::condition_variable_any changed;
};
ConditionVariable::ConditionVariable() : state_(std::make_unique<State>()) {}
ConditionVariable::~ConditionVariable() = default;
// The caller must hold the lock. The wait lets it go and takes it again through MutexLock's own
// unlock and lock, so held_ stays right and the lock is held on return.
void ConditionVariable::wait(MutexLock& lock) { state_->changed.wait(lock); }
bool ConditionVariable::wait_for(MutexLock& lock, std::chrono::milliseconds timeout,
                                 const std::function<bool()>& done) {
    return state_->changed.wait_for(lock, timeout, done);
}
void ConditionVariable::notify_one() { state_->changed.notify_one(); }
void ConditionVariable::notify_all() { state_->changed.notify_all(); }

struct Thread::State {
    std::thread thread;
};
Thread::Thread(std::function<void()> run) {
    try {
        // If the thread cannot start, state_ stays empty and the Thread is not joinable.
        state_.reset(new State{std::thread(std::move(run))});
    } catch (const std::system_error& e) {
        throw EThreadError(e.what());
    }
}
void Thread::Join::operator()(State* state) const noexcept {
    // The join must come first: destroying a std::thread that is still joinable ends the program.
    // unique_ptr calls this only for a non-null state, so joining an empty Thread does nothing.
    state->thread.join();
    delete state;
}
unsigned Thread::hardware_concurrency() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    // The standard library may answer 0 when it cannot tell.
    return n ? n : 1;
}
