// TOneInstance: keeps a program from running twice, through a named mutex held by the first copy.
#include "system/OneInstance.h"

#include "framework/AppHooks.h"
#include "framework/Application.h"
#include "system/SystemDeclarations.h"

namespace {
TComponent* RequireSingleGuard(TComponent* owner) {
    if (!owner) throw Exception("TOneInstance needs an owner");
    for (TComponent* c : owner->Components())
        if (dynamic_cast<TOneInstance*>(c)) throw Exception("Programa j\xe1 esta rodando. " + owner->Name());
    return owner;
}

std::string SystemMessage(DWORD error) {
    char text[512] = {0};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof(text), nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message + " (error " + IntToStr(error) + ")";
}
struct WindowSearch {
    DWORD thread;
    HWND found;
};

BOOL CALLBACK TakeFirstShown(HWND w, LPARAM p) {
    auto* search = reinterpret_cast<WindowSearch*>(p);
    if (GetWindowThreadProcessId(w, nullptr) != search->thread || !IsWindowVisible(w) || GetWindow(w, GW_OWNER))
        return TRUE;
    search->found = w;
    return FALSE;
}

// The highest visible top-level window of its own (owned by none) of the thread that made window;
// window itself when that thread shows none. Top-level windows are listed from the top down.
HWND TopVisibleWindowOfThread(HWND window) {
    WindowSearch search{GetWindowThreadProcessId(window, nullptr), nullptr};
    EnumWindows(TakeFirstShown, reinterpret_cast<LPARAM>(&search));
    return search.found ? search.found : window;
}
}  // namespace

namespace {
std::string& ChosenGuardName() {
    static std::string name;
    return name;
}
}  // namespace

void SetGuardMutexName(const std::string& name) { ChosenGuardName() = name; }

std::string GuardMutexName() {
    if (!ChosenGuardName().empty()) return ChosenGuardName();
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full = path;
    return full.substr(full.find_last_of('\\') + 1);
}

const ClassInfo& TOneInstance::StaticClass() {
    using P = Prop<TOneInstance>;
    static const ClassInfo info = Bind(declared::OneInstance(), TComponent::StaticClass(), {
        P::BoolField<&TOneInstance::Terminate, 1>("Terminate"),
        P::BoolField<&TOneInstance::InformUser>("InformUser"),
        P::BoolField<&TOneInstance::RaisePriorInstance>("RaisePriorInstance"),
        P::Event<&TOneInstance::ApplicationExists>("ApplicationExists"),
    });
    return info;
}
const ClassInfo& TOneInstance::Class() const { return StaticClass(); }

TOneInstance::TOneInstance(TComponent* owner) : TComponent(RequireSingleGuard(owner)) {}

TOneInstance::~TOneInstance() {
    if (ownsMutex_) CloseGuardMutex();
    else ActivatePriorInstance();
}

void TOneInstance::Loaded() {
    TComponent::Loaded();
    if (ComponentState() & csDesigning) return;
    Check();
}

void TOneInstance::Check() {
    appTitle_ = Application().Title();
    if (ClaimGuardMutex()) {
        ownsMutex_ = true;
        return;
    }
    ownsMutex_ = false;
    ApplicationExists(this);
    // Read after the handler: it may still change them.
    if (Terminate) {
        if (InformUser) ShowGuardError(kRunningLong);
        Application().Terminate();
    } else if (InformUser) {
        MessageDlg(kRunningShort, MsgDlgType::Warning, MsgDlgButtons::Ok);
    }
}

bool TOneInstance::ClaimGuardMutex() {
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, GuardMutexName().c_str());
    const DWORD error = GetLastError();
    if (mutex && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    if (mutex) {
        mutex_ = mutex;
        return true;
    }
    // A copy under another account holds a mutex of that name that this one may not open.
    if (error == ERROR_ACCESS_DENIED) return false;
    // No mutex and no sign of another copy: run unguarded, as the only copy known.
    ReportGuardFailure("Unable to create Mutex!", SystemMessage(error));
    return true;
}

void TOneInstance::CloseGuardMutex() {
    if (!mutex_) return;
    if (!CloseHandle(mutex_)) ReportGuardFailure("Unable to close Mutex!", SystemMessage(GetLastError()));
    mutex_ = nullptr;
}

void TOneInstance::ActivatePriorInstance() {
    if (!RaisePriorInstance || appTitle_.empty()) return;
    // This copy's own application window carries the same title: blank it so the search skips it.
    Application().SetTitle("");
    const HWND found = FindWindowA(nullptr, appTitle_.c_str());
    if (!found) return;
    // What carries the title is the other copy's hidden application window, which owns none of its
    // forms: its last active pop-up is itself, and raising it shows nothing. The copy the user knows
    // is the visible window of that same thread that lies highest.
    const HWND prior = TopVisibleWindowOfThread(found);
    const HWND popup = GetLastActivePopup(prior);
    if (IsIconic(prior)) ShowWindow(prior, SW_RESTORE);
    BringWindowToTop(prior);
    if (popup) {
        if (IsIconic(popup)) ShowWindow(popup, SW_RESTORE);
        BringWindowToTop(popup);
        SetForegroundWindow(popup);
    }
}

void TOneInstance::ShowGuardError(const std::string& text) {
    Application().HandleException(this, EOneInstance(text));
}

void TOneInstance::ReportGuardFailure(const std::string& text, const std::string& message) {
    ShowGuardError(text + " An Exception was raised " + "with the message : " + message);
}
