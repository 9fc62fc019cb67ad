// GoogleTest's start signal for its own threads, on a Windows event. Its default is built on
// std::mutex and std::condition_variable, which the runtime of the win32 thread model lacks; GoogleTest
// takes this one instead when GTEST_HAS_NOTIFICATION_ is set, and every other lock of it is Win32's.
#pragma once
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing
