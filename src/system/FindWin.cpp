// TWinList: a polled, filtered list of the top-level windows, rebuilt when the set of windows changes.
#include "system/FindWin.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <map>

#include "framework/Application.h"
#include "system/ShellLibrary.h"
#include "system/SystemDeclarations.h"
#include "framework/Timers.h"

namespace {
// Polls the top-level windows and keeps a list of those that pass a filter. The timer's Tick calls
// Refresh, which lets EnumWindows feed Collect; that records the handles in snapshot_ and adds
// them up. Only when the sum differs from the last one does AddWindows read the details again, and
// Tick then raises OnChanged. Entries own their records, icons included, so a pointer obtained
// from Objects lasts only until the list is next cleared.
constexpr int kClassLimit = 100;

// The process list's functions, looked up in kernel32 by name at first use: systems without them
// simply give no executable names.
struct ToolHelp {
    using Snapshot = HANDLE(WINAPI*)(DWORD, DWORD);
    using Walk = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
    Snapshot snapshot = nullptr;
    Walk first = nullptr;
    Walk next = nullptr;
};

template <class F>
F Lookup(HMODULE module, const char* name) {
    // The step through a plain function pointer type avoids compiler warnings about casting
    // between unlike function types. A name the module lacks gives null.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const ToolHelp& ToolHelpFunctions() {
    static const ToolHelp functions = [] {
        ToolHelp t;
        if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
            t.snapshot = Lookup<ToolHelp::Snapshot>(kernel, "CreateToolhelp32Snapshot");
            t.first = Lookup<ToolHelp::Walk>(kernel, "Process32First");
            t.next = Lookup<ToolHelp::Walk>(kernel, "Process32Next");
        }
        // All three or none: callers need to test only snapshot before using the others.
        if (!t.snapshot || !t.first || !t.next) t = ToolHelp{};
        return t;
    }();
    return functions;
}

// Executable names by process id, from one process list taken when the window list is rebuilt.
std::map<DWORD, std::string> ProcessNames() {
    std::map<DWORD, std::string> names;
    const ToolHelp& th = ToolHelpFunctions();
    if (!th.snapshot) return names;
    const HANDLE list = th.snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE || !list) return names;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = th.first(list, &entry); more; more = th.next(list, &entry)) {
        entry.szExeFile[MAX_PATH - 1] = '\0';
        // emplace keeps the first name should a process id appear twice.
        names.emplace(entry.th32ProcessID, entry.szExeFile);
    }
    CloseHandle(list);
    return names;
}

// Tries the file's own first icon, then the one associated with it. Only null leads to the second
// attempt: the value 1 for a file that is not a program is returned as it is, and ~TWinInfo takes
// care not to destroy it.
HICON ExeIcon(const std::string& exeFile) {
    const HINSTANCE self = GetModuleHandleA(nullptr);
    using ExtractIconFn = HICON(WINAPI*)(HINSTANCE, LPCSTR, UINT);
    using ExtractAssociatedIconFn = HICON(WINAPI*)(HINSTANCE, LPSTR, WORD*);
    const auto extractIcon = ShellFunction<ExtractIconFn>("ExtractIconA");
    const auto extractAssociatedIcon = ShellFunction<ExtractAssociatedIconFn>("ExtractAssociatedIconA");
    if (!extractIcon || !extractAssociatedIcon) return nullptr;
    HICON icon = extractIcon(self, exeFile.c_str(), 0);
    if (!icon) {
        char path[MAX_PATH] = {0};
        // ExtractAssociatedIconA may write to its path argument, so it gets a writable buffer of
        // MAX_PATH characters. lstrcpynA cuts a longer name to 259 characters and always
        // terminates it.
        lstrcpynA(path, exeFile.c_str(), MAX_PATH);
        WORD index = 0;
        icon = extractAssociatedIcon(self, path, &index);
    }
    return icon;
}

// EnumWindows takes a plain function, so the monitor travels in the context argument. Returning
// FALSE stops the enumeration.
BOOL CALLBACK CollectWindow(HWND window, LPARAM monitor) {
    return reinterpret_cast<TWinList*>(monitor)->Collect(window) ? TRUE : FALSE;
}
}  // namespace

TWinInfo::~TWinInfo() {
    // ExtractIcon gives 1 for a file that is not a program: that is no icon to destroy.
    if (reinterpret_cast<uintptr_t>(Icon) > 1) DestroyIcon(Icon);
}

// --- TWinStrings ---

const ClassInfo& TWinStrings::StaticClass() {
    // The binding is written by hand because the list is stored as texts only: records and icons
    // are neither read nor written, and an empty list is not stored.
    static const ClassInfo info = [] {
        Binding strings;
        strings.name = "Strings";
        strings.kind = PropInfo::Kind::StringList;
        strings.read = [](const PropInfo&, TPersistent& p) { return Value::StrList(static_cast<TWinStrings&>(p).Texts()); };
        strings.write = [](const PropInfo&, TPersistent& p, const Value& v, TComponent*) {
            // From the reader the texts come in items alone; a list with values besides texts is no list of texts.
            if (v.type != ValueType::vaList || (!v.list.empty() && v.items.size() != v.list.size())) InvalidPropertyValue("Strings");
            static_cast<TWinStrings&>(p).SetTexts(v.items);
        };
        strings.stored = [](const PropInfo&, TPersistent& p) { return static_cast<TWinStrings&>(p).Count() > 0; };
        return Bind(declared::WinStrings(), TPersistent::StaticClass(), {strings});
    }();
    return info;
}
const ClassInfo& TWinStrings::Class() const { return StaticClass(); }

// Runs before the index is cast to size_t, where -1 would turn into a huge position.
void TWinStrings::Check(int index) const {
    if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
}

const std::string& TWinStrings::Strings(int index) const {
    Check(index);
    return entries_[static_cast<size_t>(index)].text;
}

TWinInfo* TWinStrings::Objects(int index) const {
    Check(index);
    return entries_[static_cast<size_t>(index)].info.get();
}

int TWinStrings::IndexOf(const std::string& text) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (SameTitle(entries_[i].text, text)) return static_cast<int>(i);
    return -1;
}

// Takes ownership of info; it is destroyed with the entry. Without info the entry has a null
// record, which ProcessIdOf and StillOwnedBy allow for.
void TWinStrings::Add(const std::string& text, std::unique_ptr<TWinInfo> info) {
    entries_.push_back(Entry{text, std::move(info)});
}

std::vector<std::string> TWinStrings::Texts() const {
    std::vector<std::string> texts;
    for (const Entry& e : entries_) texts.push_back(e.text);
    return texts;
}

// Clearing also destroys the records of the entries replaced, and the new entries have none.
void TWinStrings::SetTexts(const std::vector<std::string>& texts) {
    entries_.clear();
    for (const std::string& t : texts) Add(t);
}

// --- TWinList ---

const ClassInfo& TWinList::StaticClass() {
    using P = Prop<TWinList>;
    // About can be written without effect and is never stored. TimerIntval and EnableTimer go
    // through their setters, so values assigned here reach the internal timer as well.
    static const ClassInfo info = Bind(declared::WinList(), TComponent::StaticClass(), {
        P::Str("About", [](TWinList& w) { return w.About(); }, [](TWinList&, const std::string&) {},
               [](TWinList&) { return false; }),
        P::EnumField<&TWinList::WhatDoFind, id_VisOnly>("WhatDoFind"),
        P::Object("WindowList", [](TWinList& w) -> TPersistent* { return &w.windowList_; }),
        P::BoolField<&TWinList::EmptyNames, 0>("EmptyNames"),
        P::BoolField<&TWinList::TaskBarSty, 1>("TaskBarSty"),
        P::Int("TimerIntval", [](TWinList& w) { return int64_t{w.TimerIntval()}; },
               [](TWinList& w, int64_t v) { w.SetTimerIntval(static_cast<int32_t>(v)); },
               [](TWinList& w) { return w.TimerIntval() != 500; }),
        P::Bool("EnableTimer", [](TWinList& w) { return w.EnableTimer(); },
                [](TWinList& w, bool v) { w.SetEnableTimer(v); }, [](TWinList& w) { return w.EnableTimer(); }),
        P::Event<&TWinList::OnChanged>("OnChanged"),
    });
    return info;
}
const ClassInfo& TWinList::Class() const { return StaticClass(); }

TWinList::TWinList(TComponent* owner) : TComponent(owner), timer_(new TTimer(this)) {
    // The timer is set up switched off, matching enableTimer_; polling begins with
    // SetEnableTimer(true).
    timer_->SetEnabled(false);
    timer_->SetInterval(static_cast<uint32_t>(timerIntval_));
    timer_->OnTimer.call = [this](TObject*) { Tick(); };
}

TWinList::~TWinList() {
    windowList_.Clear();
    timer_->SetEnabled(false);
    delete timer_;  // leaves the owned components by itself
}

void TWinList::SetTimerIntval(int32_t interval) {
    // Comes before the test for an unchanged value, so setting 0 a second time still turns off
    // polling that was enabled in between. The reverse does not hold: going from 0 to 200 sets the
    // interval but leaves polling off until SetEnableTimer(true).
    if (interval < 1) SetEnableTimer(false);
    if (interval == timerIntval_) return;
    timerIntval_ = interval;
    timer_->SetInterval(interval < 1 ? 0 : static_cast<uint32_t>(interval));
}

void TWinList::SetEnableTimer(bool enable) {
    // Enabling twice does not restart the running period.
    if (enable == enableTimer_) return;
    enableTimer_ = enable;
    timer_->SetEnabled(enable);
}

void TWinList::Tick() {
    if (timerIntval_ < 1) timer_->SetEnabled(false);
    Refresh();
    Application().ProcessMessages();
    // Refresh itself raises no event, so code that calls it directly has to ask ListChanged().
    if (listChanged_) OnChanged(this);
}

void TWinList::Refresh() {
    snapshotSum_ = 0;
    // Stopped while the snapshot is taken and the list rebuilt; the last line starts it again only
    // if polling is on.
    timer_->SetEnabled(false);
    // The filter settings are copied once, so every window of this enumeration is judged by the
    // same ones.
    snapEmptyNames_ = EmptyNames;
    snapWhatDoFind_ = WhatDoFind;
    snapTaskBarSty_ = TaskBarSty;
    snapshotCount_ = 0;
    // EnumWindows returns only after the last callback, so the count and sum are complete here.
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(this));
    // A sum does not depend on order: handles 0x10 and 0x20 give 0x30 either way round, so windows
    // that merely change places cause no rebuild. A further window 0x44 makes it 0x74 and does.
    // lastSum_ starts at 0, so the first snapshot with a non-zero sum fills the list.
    if (snapshotSum_ == lastSum_) {
        listChanged_ = false;
    } else {
        lastSum_ = snapshotSum_;
        // AddWindows only appends, so the old entries must go first, any texts loaded from the
        // resource among them.
        windowList_.Clear();
        AddWindows();
        listChanged_ = true;
    }
    if (enableTimer_) timer_->SetEnabled(true);  // the next period counts from now
}

bool TWinList::Collect(HWND window) {
    if (!window) return false;
    // A window that fails the filter is skipped with true, because false would end the whole
    // enumeration.
    if (!WindowPassesFilter(window, snapWhatDoFind_, snapEmptyNames_, snapTaskBarSty_)) return true;
    // A full table ends the enumeration: nothing is recorded past it.
    if (snapshotCount_ >= kSnapshotSize) return false;
    snapshot_[snapshotCount_++] = window;
    // Takes the low 32 bits, which hold all that is significant in a window handle on 64-bit
    // Windows too. The unsigned sum may wrap around, which is harmless as it is only compared for
    // equality.
    snapshotSum_ += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
    return true;
}

void TWinList::AddWindows() {
    // Taken once for the whole rebuild, so windows of the same process share one lookup table
    // instead of each walking the process list.
    const std::map<DWORD, std::string> exeNames = ProcessNames();
    for (int i = 0; i < snapshotCount_; ++i) {
        const HWND window = snapshot_[i];
        auto info = std::make_unique<TWinInfo>();
        info->Handle = window;
        DWORD processId = 0;
        // One call gives both ids: the thread as its result, the process through the pointer.
        // processId stays 0 if the window has gone since the snapshot.
        info->ThreadId = GetWindowThreadProcessId(window, &processId);
        info->ProcessId = processId;
        info->Style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
        info->ExStyle = static_cast<uint32_t>(GetWindowLongA(window, GWL_EXSTYLE));
        // For a top-level window this index gives the owner.
        info->OwnerHandle = reinterpret_cast<HWND>(GetWindowLongPtrA(window, GWLP_HWNDPARENT));
        // The limit counts the terminator, so a longer class name is cut to 99 characters. The
        // zeroed buffer gives an empty name if the call fails.
        char className[kClassLimit] = {0};
        GetClassNameA(window, className, kClassLimit);
        info->WindowClass = className;
        if (!info->OwnerHandle) {
            info->OwnerTitle = "Desktop";
        } else {
            info->OwnerTitle = WindowTitle(info->OwnerHandle);
            if (info->OwnerTitle.empty()) info->OwnerTitle = "NoName";
        }
        const std::string title = WindowTitle(window);
        auto exe = exeNames.find(processId);
        // A process that is not in the list leaves ExeFile empty and Icon null, but its window is
        // still listed.
        if (exe != exeNames.end()) {
            info->ExeFile = exe->second;
            info->Icon = ExeIcon(info->ExeFile);
        }
        // The record moves into the list here, so info must not be used after this line.
        windowList_.Add(title, std::move(info));
    }
}

uint32_t TWinList::ProcessIdOf(int index) const {
    // Objects checks the index and raises the error; the test below is only for entries without a
    // record.
    const TWinInfo* info = windowList_.Objects(index);
    return info ? info->ProcessId : 0;
}

bool TWinList::StillOwnedBy(int index, const std::string& title) const {
    // Tested here so that a bad index answers false, where Objects would raise an exception.
    if (index < 0 || index >= windowList_.Count()) return false;
    const TWinInfo* info = windowList_.Objects(index);
    if (!info || !IsWindow(info->Handle)) return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(info->Handle, &processId);
    // Windows reuses handle values, so an existing window may be a different one: both the process
    // and the title must match. If the window disappears after IsWindow, processId stays 0 and
    // does not match a recorded non-zero id.
    return processId == info->ProcessId && WindowHasTitle(info->Handle, title);
}
