// The timer component: fires OnTimer every Interval milliseconds while Enabled (Win32).
#pragma once
#include "Components.h"

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t interval);  // a running timer starts a fresh period
    TNotifyEvent OnTimer;

    void Loaded() override;

private:
    void Update();
    bool enabled_ = true;
    uint32_t interval_ = 1000;
    std::function<void()> fire_;
    bool running_ = false;
    uintptr_t id_ = 0;  // the system's id of the running timer
};
