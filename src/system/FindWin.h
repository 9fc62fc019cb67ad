// TWinList: a polled, filtered list of the top-level windows, rebuilt when the set of windows changes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Components.h"
#include "system/WindowFilter.h"

class TTimer;

// The details of one listed window, taken when the list was rebuilt.
class TWinInfo : public TObject {
public:
    TWinInfo() = default;
    ~TWinInfo() override;  // releases Icon
    TWinInfo(const TWinInfo&) = delete;
    TWinInfo& operator=(const TWinInfo&) = delete;

    HWND OwnerHandle = nullptr;   // GWL_HWNDPARENT; null without owner
    HWND Handle = nullptr;
    uint32_t ThreadId = 0;
    std::string OwnerTitle;       // "Desktop" without owner, "NoName" for an untitled owner
    std::string WindowClass;      // at most 99 characters
    std::string ExeFile;          // as the process list names it; empty when the process is not found
    HICON Icon = nullptr;
    uint32_t ProcessId = 0;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
};

// The monitor's list: window titles with their records, unsorted, duplicates allowed. Entries stored
// in the window resource ("WindowList.Strings") have no record.
class TWinStrings : public TPersistent {
public:
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    int Count() const { return static_cast<int>(entries_.size()); }
    // Raise Exception("List index out of bounds (i)") outside 0..Count()-1.
    const std::string& Strings(int index) const;
    TWinInfo* Objects(int index) const;
    // The first entry whose whole text equals text, ignoring case by the user's locale; -1 if none.
    int IndexOf(const std::string& text) const;
    void Add(const std::string& text, std::unique_ptr<TWinInfo> info = nullptr);
    void Clear() { entries_.clear(); }
    std::vector<std::string> Texts() const;
    void SetTexts(const std::vector<std::string>& texts);

private:
    struct Entry {
        std::string text;
        std::unique_ptr<TWinInfo> info;
    };
    void Check(int index) const;
    std::vector<Entry> entries_;
};

class TWinList : public TComponent {
public:
    // Room in one snapshot; windows past it are left out of the snapshot and the list.
    static constexpr int kSnapshotSize = 256;

    explicit TWinList(TComponent* owner);
    ~TWinList() override;
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    // The internal timer is part of the monitor, not an entry of the window resource.
    std::vector<TComponent*> GetChildren() const override { return {}; }

    TFind_ID WhatDoFind = id_VisOnly;
    bool EmptyNames = false;
    bool TaskBarSty = true;
    TNotifyEvent OnChanged;

    TWinStrings& WindowList() { return windowList_; }
    const TWinStrings& WindowList() const { return windowList_; }
    int32_t TimerIntval() const { return timerIntval_; }
    void SetTimerIntval(int32_t interval);  // below 1 also turns polling off
    bool EnableTimer() const { return enableTimer_; }
    void SetEnableTimer(bool enable);       // enabling starts a fresh period
    std::string About() const { return std::string(); }

    // Takes a snapshot and rebuilds WindowList when its handle sum differs from the last rebuild's.
    // Does not fire OnChanged.
    virtual void Refresh();
    bool ListChanged() const { return listChanged_; }
    // The ProcessId of entry index; 0 for an entry without record (one stored in the resource).
    // Raises the list's index error outside the list.
    uint32_t ProcessIdOf(int index) const;
    // Whether entry index's window still exists, still has title (whole text, case ignored, as
    // IndexOf compares) and still belongs to the entry's process. The list may be stale (it is only
    // rebuilt while polling), so a caller about to end that process should open it first, then ask
    // this, then terminate: while the caller holds the handle its process id cannot be reused.
    // False outside the list or for an entry without record.
    bool StillOwnedBy(int index, const std::string& title) const;

    // The internal timer's event: refresh, let messages be handled, then OnChanged if rebuilt.
    void Tick();

    // One window of the enumeration: records it when it passes the filter; false ends the enumeration.
    bool Collect(HWND window);

private:
    void AddWindows();

    TWinStrings windowList_;
    TTimer* timer_;
    int32_t timerIntval_ = 500;
    bool enableTimer_ = false;

    // Snapshot state. The enumeration reaches it through its context argument, so each monitor
    // keeps its own and two monitors with different filters do not take each other's sums.
    HWND snapshot_[kSnapshotSize] = {};
    int snapshotCount_ = 0;
    uint32_t snapshotSum_ = 0;
    uint32_t lastSum_ = 0;
    bool listChanged_ = true;
    bool snapEmptyNames_ = false;
    TFind_ID snapWhatDoFind_ = id_VisOnly;
    bool snapTaskBarSty_ = true;
};

