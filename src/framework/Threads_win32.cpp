// Threads, a lock and a condition variable: the system's threads, slim reader/writer locks (taken
// exclusively) and condition variables, which every Windows since Vista has.
#include "framework/Threads.h"

#include <windows.h>

#include <exception>

struct Mutex::State {
    SRWLOCK lock = SRWLOCK_INIT;
};
Mutex::Mutex() : state_(std::make_unique<State>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() { AcquireSRWLockExclusive(&state_->lock); }
void Mutex::unlock() { ReleaseSRWLockExclusive(&state_->lock); }

struct ConditionVariable::State {
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};
ConditionVariable::ConditionVariable() : state_(std::make_unique<State>()) {}
ConditionVariable::~ConditionVariable() = default;
void ConditionVariable::wait(MutexLock& lock) {
    SleepConditionVariableSRW(&state_->changed, &lock.mutex().state_->lock, INFINITE, 0);
}
bool ConditionVariable::wait_for(MutexLock& lock, std::chrono::milliseconds timeout,
                                 const std::function<bool()>& done) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout.count() > 0 ? timeout.count() : 0);
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        // A wait that ends by its time-out returns FALSE; either way the predicate decides.
        SleepConditionVariableSRW(&state_->changed, &lock.mutex().state_->lock, static_cast<DWORD>(until - now), 0);
    }
    return true;
}
void ConditionVariable::notify_one() { WakeConditionVariable(&state_->changed); }
void ConditionVariable::notify_all() { WakeAllConditionVariable(&state_->changed); }

// The C runtime here is the system's msvcrt.dll, which makes and frees its per-thread data itself, so
// a thread from CreateThread may call it as one from _beginthreadex does.
struct Thread::State {
    std::function<void()> run;
    HANDLE handle = nullptr;
    // A 32-bit thread starts on a stack aligned to 4 bytes, where GCC's code keeps 16-byte SSE values
    // (the SHA-256 instructions' among them) at slots it takes for aligned: the entry aligns it first.
    __attribute__((force_align_arg_pointer)) static DWORD WINAPI Start(void* state) {
        try {
            static_cast<State*>(state)->run();
        } catch (...) {
            std::terminate();
        }
        return 0;
    }
};
Thread::Thread(std::function<void()> run) {
    auto state = std::make_unique<State>();
    state->run = std::move(run);
    // The state stays where it is while the thread runs: moving a Thread moves only the pointer.
    state->handle = CreateThread(nullptr, 0, &State::Start, state.get(), 0, nullptr);
    if (!state->handle) throw EThreadError("CreateThread: " + LastSystemError());
    state_.reset(state.release());
}
void Thread::Join::operator()(State* state) const noexcept {
    WaitForSingleObject(state->handle, INFINITE);
    CloseHandle(state->handle);
    delete state;
}
unsigned Thread::hardware_concurrency() noexcept {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}
