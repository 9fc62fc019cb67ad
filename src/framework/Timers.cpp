// The timer component: fires OnTimer every Interval milliseconds while Enabled (Win32).
#include "Timers.h"

#include <windows.h>

#include <map>

#include "Application.h"
#include "ControlDeclarations.h"

namespace {
// Thread timers need no window: the message loop hands their WM_TIMER to this procedure.
std::map<UINT_PTR, std::function<void()>*>& Running() {
    static std::map<UINT_PTR, std::function<void()>*> running;
    return running;
}

void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Running().find(id);
    if (it != Running().end()) (*it->second)();
}
}  // namespace

const ClassInfo& TTimer::StaticClass() {
    using P = Prop<TTimer>;
    static const ClassInfo info = Bind(declared::Timer(), TComponent::StaticClass(), {
        P::Bool("Enabled", [](TTimer& t) { return t.Enabled(); }, [](TTimer& t, bool v) { t.SetEnabled(v); },
                [](TTimer& t) { return !t.Enabled(); }),
        P::Int("Interval", [](TTimer& t) { return static_cast<int64_t>(t.Interval()); },
               [](TTimer& t, int64_t v) { t.SetInterval(static_cast<uint32_t>(v)); },
               [](TTimer& t) { return t.Interval() != 1000; }),
        P::Event<&TTimer::OnTimer>("OnTimer"),
    });
    return info;
}
const ClassInfo& TTimer::Class() const { return StaticClass(); }

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    fire_ = [this] { Application().Guard(this, [this] { OnTimer(this); }); };
    // One made while its window is read from a resource starts after loading (Loaded).
    if (!owner || !(owner->ComponentState() & csLoading)) Update();
}

TTimer::~TTimer() {
    if (running_) {
        KillTimer(nullptr, id_);
        Running().erase(id_);
    }
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Update();
}

void TTimer::SetInterval(uint32_t interval) {
    if (interval == interval_) return;
    interval_ = interval;
    Update();
}

void TTimer::Loaded() {
    TComponent::Loaded();
    Update();
}

void TTimer::Update() {
    if (running_) {
        KillTimer(nullptr, id_);
        Running().erase(id_);
    }
    running_ = false;
    // A timer read from a resource starts once the whole window is loaded.
    if (ComponentState() & csLoading) return;
    if (enabled_ && interval_ > 0) {
        id_ = SetTimer(nullptr, 0, interval_, Fire);
        running_ = id_ != 0;
        if (running_) Running()[id_] = &fire_;
    }
}
