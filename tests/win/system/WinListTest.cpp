// Window list monitor tests with real windows: filter, rebuild rule, records, process and its re-check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support.h"
#include "framework/Application.h"
#include "system/FindWin.h"

using namespace testing_support;

namespace {
// Checks TWinList against real windows, made here or by the child program. A test typically
// creates its windows, sets the filter fields, calls Refresh and then looks a window up by handle
// through IndexOfWindow, which gives -1 when it is not listed, so other windows on the desktop do
// not disturb the lookup. Windows must exist before Refresh, as the list shows what that call
// found. Later tests go through the polling timer, Tick and the re-check of an entry whose window
// or process has changed since.
int IndexOfWindow(const TWinList& list, HWND window) {
    for (int i = 0; i < list.WindowList().Count(); ++i) {
        const TWinInfo* info = list.WindowList().Objects(i);
        if (info && info->Handle == window) return i;
    }
    return -1;
}

// Converts in place by the ANSI code page. Used where the case of a file name may differ, and to
// show that a comparison ignores case.
std::string Upper(std::string s) {
    CharUpperBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

constexpr DWORD kFrame = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
// The pop-up rows of the filter table drop one of these styles at a time, or add WS_DISABLED, to
// show that each one matters.
constexpr DWORD kTaskbarPopup = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU | WS_VISIBLE;
}  // namespace

// Rows come in near pairs that differ in one setting, so a failure points at the rule concerned:
// the owned frame, for example, is refused with taskBarSty on and listed with it off.
TEST(WinListFilter, WhichWindowsAreListed) {
    enum Owner { kNoOwner, kOwned };
    const struct Case {
        const char* what;
        DWORD style;
        Owner owner;
        bool emptyTitle;
        TFind_ID find;
        bool taskBarSty;
        bool emptyNames;
        bool listed;
    } cases[] = {
        {"visible frame", kFrame, kNoOwner, false, id_VisOnly, true, false, true},
        {"hidden frame, visible only", WS_OVERLAPPEDWINDOW, kNoOwner, false, id_VisOnly, true, false, false},
        {"hidden frame, invisible only", WS_OVERLAPPEDWINDOW, kNoOwner, false, id_InvisOnly, true, false, true},
        {"visible frame, invisible only", kFrame, kNoOwner, false, id_InvisOnly, true, false, false},
        {"hidden frame, all", WS_OVERLAPPEDWINDOW, kNoOwner, false, id_All, true, false, true},
        {"taskbar pop-up", kTaskbarPopup, kNoOwner, false, id_VisOnly, true, false, true},
        {"pop-up without minimise box", WS_POPUP | WS_SYSMENU | WS_VISIBLE, kNoOwner, false, id_VisOnly, true, false, false},
        {"pop-up without system menu", WS_POPUP | WS_MINIMIZEBOX | WS_VISIBLE, kNoOwner, false, id_VisOnly, true, false, false},
        {"disabled taskbar pop-up", kTaskbarPopup | WS_DISABLED, kNoOwner, false, id_VisOnly, true, false, false},
        {"plain pop-up, taskbar style off", WS_POPUP | WS_VISIBLE, kNoOwner, false, id_VisOnly, false, false, true},
        {"owned frame", kFrame, kOwned, false, id_VisOnly, true, false, false},
        {"owned frame, taskbar style off", kFrame, kOwned, false, id_VisOnly, false, false, true},
        {"untitled frame", kFrame, kNoOwner, true, id_VisOnly, true, false, false},
        {"untitled frame, empty names on", kFrame, kNoOwner, true, id_VisOnly, true, true, true},
    };
    // Declared outside the loop because the owned rows need its handle, and destroying an owner
    // destroys the windows it owns.
    TestWindow owner(UniqueName("owner"), kFrame);
    for (const Case& c : cases) {
        TestWindow window(c.emptyTitle ? "" : UniqueName("filter"), c.style, c.owner == kOwned ? owner.handle() : nullptr);
        // A new list for each case, so no result carries over from the settings of the row before.
        TWinList list(nullptr);
        list.WhatDoFind = c.find;
        list.TaskBarSty = c.taskBarSty;
        list.EmptyNames = c.emptyNames;
        list.Refresh();
        EXPECT_EQ(IndexOfWindow(list, window.handle()) >= 0, c.listed) << c.what;
    }
}

TEST(WinListFilter, PopupStandsForTaskbarThroughItsLastActivePopup) {
    // Has no minimise box, so by the filter table it would be refused on its own. It is expected
    // in the list because the window last active among those it owns is a full frame.
    TestWindow popup(UniqueName("popup"), WS_POPUP | WS_SYSMENU | WS_VISIBLE);
    TestWindow owned(UniqueName("owned"), kFrame, popup.handle());
    SetForegroundWindow(owned.handle());
    SetActiveWindow(owned.handle());
    // Activation can be refused by the system, so the precondition is checked before the list is
    // judged.
    if (GetLastActivePopup(popup.handle()) != owned.handle())
        GTEST_SKIP() << "Wine without a window manager recorded no last active pop-up for the owner";
    TWinList list(nullptr);
    list.Refresh();
    EXPECT_GE(IndexOfWindow(list, popup.handle()), 0);
    EXPECT_EQ(IndexOfWindow(list, owned.handle()), -1);  // owned: never listed itself
}

TEST(WinListRebuild, OnlyAChangedHandleSumRebuilds) {
    const std::string first = UniqueName("rename");
    TestWindow window(first, kFrame);
    TWinList list(nullptr);
    list.Refresh();
    ASSERT_TRUE(list.ListChanged());
    ASSERT_GE(list.WindowList().IndexOf(first), 0);

    // A new title alone leaves the old one listed.
    const std::string second = UniqueName("renamed");
    SetWindowTextA(window.handle(), second.c_str());
    list.Refresh();
    // The window's handle is the same, so the sum of handles is too, and the stored titles are not
    // read again.
    EXPECT_FALSE(list.ListChanged());
    EXPECT_GE(list.WindowList().IndexOf(first), 0);
    EXPECT_EQ(list.WindowList().IndexOf(second), -1);

    // A window entering the filtered set changes the sum: the rebuild takes the new title too.
    TestWindow untitled("", kFrame);
    list.Refresh();
    EXPECT_FALSE(list.ListChanged()) << "an untitled window is not in the snapshot";
    const std::string named = UniqueName("named");
    // With a title the window passes the filter, its handle joins the sum, and the rebuild
    // replaces the first window's stale title as well.
    SetWindowTextA(untitled.handle(), named.c_str());
    list.Refresh();
    EXPECT_TRUE(list.ListChanged());
    EXPECT_GE(list.WindowList().IndexOf(named), 0);
    EXPECT_GE(list.WindowList().IndexOf(second), 0);
    EXPECT_EQ(list.WindowList().IndexOf(first), -1);
}

TEST(WinListRebuild, NothingPassingMeansUnchangedAndStoredStringsStay) {
    TWinList list(nullptr);
    // Stored beforehand so that a Refresh that wrongly cleared the list would show.
    list.WindowList().SetTexts({"stored entry"});
    list.WhatDoFind = static_cast<TFind_ID>(3);  // an ordinal outside the enumeration admits nothing
    list.Refresh();
    EXPECT_FALSE(list.ListChanged());
    ASSERT_EQ(list.WindowList().Count(), 1);
    EXPECT_EQ(list.WindowList().Strings(0), "stored entry");
    EXPECT_EQ(list.ProcessIdOf(0), 0u) << "an entry without record";
    try {
        // Index 1 is one past the single entry. Unlike an entry without a record, which gives 0, a
        // bad index throws, and the message must carry the index.
        list.ProcessIdOf(1);
        ADD_FAILURE() << "no index error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("(1)"), std::string::npos) << e.what();
    }
}

TEST(WinListRebuild, RecordsNothingPastItsTable) {
    std::vector<std::unique_ptr<TestWindow>> windows;
    // The 40 extra windows overflow the table whatever else is open. They are hidden and untitled,
    // so the three settings below are all needed to admit them.
    for (int i = 0; i < TWinList::kSnapshotSize + 40; ++i)
        windows.push_back(std::make_unique<TestWindow>("", WS_OVERLAPPEDWINDOW));
    TWinList list(nullptr);
    list.WhatDoFind = id_InvisOnly;
    list.EmptyNames = true;
    list.TaskBarSty = false;
    list.Refresh();
    EXPECT_EQ(list.WindowList().Count(), TWinList::kSnapshotSize);
}

TEST(WinListRecords, DetailsOfListedWindows) {
    const std::string title = UniqueName("details");
    TestWindow owner(title, kFrame);
    TestWindow owned(UniqueName("child"), kFrame, owner.handle());
    TestWindow untitledOwner("", kFrame);
    TestWindow ownedByUntitled(UniqueName("orphan"), kFrame, untitledOwner.handle());
    TestWindow longTitle(std::string(300, 'L'), kFrame);
    TWinList list(nullptr);
    // Owned frames are refused while this is on, and two of the windows checked here are owned.
    list.TaskBarSty = false;
    list.Refresh();

    const int i = IndexOfWindow(list, owner.handle());
    ASSERT_GE(i, 0);
    const TWinInfo& info = *list.WindowList().Objects(i);
    EXPECT_EQ(list.WindowList().Strings(i), title);
    EXPECT_EQ(info.ProcessId, GetCurrentProcessId());
    EXPECT_EQ(list.ProcessIdOf(i), GetCurrentProcessId());
    EXPECT_EQ(info.ThreadId, GetCurrentThreadId());
    // Must match the class name that TestWindow registers in Support.cpp.
    EXPECT_EQ(info.WindowClass, "SystemTestWindow");
    EXPECT_EQ(info.OwnerHandle, nullptr);
    // A window without an owner reports "Desktop", while an owner without a title, checked further
    // down, reports "NoName".
    EXPECT_EQ(info.OwnerTitle, "Desktop");
    EXPECT_EQ(Upper(info.ExeFile), "SYSTEM_WINTESTS.EXE");
    EXPECT_EQ(info.Style, static_cast<uint32_t>(GetWindowLongA(owner.handle(), GWL_STYLE)));
    EXPECT_EQ(info.ExStyle, static_cast<uint32_t>(GetWindowLongA(owner.handle(), GWL_EXSTYLE)));

    const int j = IndexOfWindow(list, owned.handle());
    ASSERT_GE(j, 0);
    EXPECT_EQ(list.WindowList().Objects(j)->OwnerHandle, owner.handle());
    EXPECT_EQ(list.WindowList().Objects(j)->OwnerTitle, title);
    const int k = IndexOfWindow(list, ownedByUntitled.handle());
    ASSERT_GE(k, 0);
    EXPECT_EQ(list.WindowList().Objects(k)->OwnerTitle, "NoName");

    const int l = IndexOfWindow(list, longTitle.handle());
    ASSERT_GE(l, 0);
    // The 300-character title is expected cut to its first 254 characters.
    EXPECT_EQ(list.WindowList().Strings(l), std::string(254, 'L'));
}

TEST(WinListStrings, IndexOfComparesWholeTextsIgnoringCase) {
    TWinStrings list;
    // Added first so that a prefix match for "vardo_scan" would wrongly give 0. The two entries
    // equal but for case show that the first one, index 1, wins.
    list.Add("vardo_scan2");
    list.Add("Vardo_Scan");
    list.Add("vardo_scan");
    list.Add("Relat\xf3rio");  // code page 1252: ó
    const struct { const char* text; int index; } cases[] = {
        {"vardo_scan", 1}, {"VARDO_SCAN", 1}, {"vardo_scan2", 0}, {"vardo_sca", -1},
        {"vardo_scan ", -1}, {"", -1}, {"RELAT\xd3RIO", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(list.IndexOf(c.text), c.index) << c.text;
}

TEST(WinListPolling, TimerSettingsAndChangeEvent) {
    TWinList list(nullptr);
    EXPECT_EQ(list.TimerIntval(), 500);
    EXPECT_FALSE(list.EnableTimer());
    list.SetEnableTimer(true);
    list.SetTimerIntval(0);
    EXPECT_FALSE(list.EnableTimer()) << "a period below 1 stops polling";

    TestWindow window(UniqueName("poll"), kFrame);
    std::vector<TObject*> senders;
    list.OnChanged.call = [&](TObject* sender) { senders.push_back(sender); };
    list.SetTimerIntval(30);
    list.SetEnableTimer(true);
    // The timer needs this thread's messages to be handled, so the test pumps them instead of just
    // sleeping.
    ASSERT_TRUE(PumpUntil([&] { return !senders.empty(); })) << "no change event from the polling timer";
    EXPECT_EQ(senders.front(), &list);
    EXPECT_GE(IndexOfWindow(list, window.handle()), 0);

    // With polling off, only the direct Tick calls below can add events, which makes the counts
    // exact.
    list.SetEnableTimer(false);
    const size_t fired = senders.size();
    list.Tick();  // nothing changed since the last rebuild
    EXPECT_EQ(senders.size(), fired);
    TestWindow another(UniqueName("poll"), kFrame);
    list.Tick();
    EXPECT_EQ(senders.size(), fired + 1);
    EXPECT_GE(IndexOfWindow(list, another.handle()), 0);
}

TEST(WinListProcess, ProcessOfAnotherProgramsWindowAndTheRecheck) {
    const std::string title = UniqueName("vardo_probe");
    // The child keeps its window up for 30000 ms at most, longer than the 10 seconds PumpUntil
    // waits by default.
    ChildProcess child("window " + title + " 30000");
    ASSERT_TRUE(child.started());
    HWND window = nullptr;
    // Found once it is shown: the window exists a moment before it becomes visible.
    ASSERT_TRUE(PumpUntil([&] {
        window = FindWindowA(nullptr, title.c_str());
        return window && IsWindowVisible(window);
    }));

    TWinList list(nullptr);
    list.Refresh();
    const int i = list.WindowList().IndexOf(Upper(title));
    ASSERT_GE(i, 0) << "listed: " << testing::PrintToString(list.WindowList().Texts());
    EXPECT_EQ(list.ProcessIdOf(i), child.id());
    EXPECT_EQ(Upper(list.WindowList().Objects(i)->ExeFile), "SYSTEM_TESTCHILD.EXE");

    EXPECT_TRUE(list.StillOwnedBy(i, title));
    EXPECT_TRUE(list.StillOwnedBy(i, Upper(title)));
    EXPECT_FALSE(list.StillOwnedBy(i, title + "x"));
    // Indexes outside the list give false here, where ProcessIdOf throws.
    EXPECT_FALSE(list.StillOwnedBy(-1, title));
    EXPECT_FALSE(list.StillOwnedBy(list.WindowList().Count(), title));
    SetWindowTextA(window, "someone else");
    EXPECT_FALSE(list.StillOwnedBy(i, title)) << "renamed since the list was built";
    // The title is put back so that the last check can fail only because the process ended, not
    // because of the rename.
    SetWindowTextA(window, title.c_str());
    EXPECT_TRUE(list.StillOwnedBy(i, title));

    TerminateProcess(child.handle(), 0);
    child.Wait();
    // The window may outlast the end of its process for a moment, so its disappearance is awaited
    // separately.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    EXPECT_FALSE(list.StillOwnedBy(i, title)) << "the process ended: its entry is stale";
}
