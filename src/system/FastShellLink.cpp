// TFastShellLink: writes one shortcut (.lnk) into a folder of the shell: the user's or every user's.
#include "system/FastShellLink.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "framework/WideText.h"
#include "system/SystemDeclarations.h"

namespace {
// Writes a shortcut file through the shell's COM link object. CreateLink resolves the target
// folder once, creates its folders if asked, fills the object through IShellLinkA and saves it
// through IPersistFile. The name saved is kept in saved_, which LinkFileName prefers to a freshly
// computed one. Folder lookup goes through one replaceable function shared by every link in the
// process.
std::string HexResult(HRESULT hr) {
    // Room for "0x", eight digits and the terminator, 11 characters in all; E_FAIL gives
    // "0x80004005".
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));  // the system's formatter: the C one weighs 28 KB
    return text;
}

// Releases a COM interface on every path out of CreateLink.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { if (p_) p_->Release(); }
    // A copy would release the same reference a second time.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // For one use on an empty holder: a pointer already held would be overwritten without being
    // released.
    void** out() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// Holds the replacement set by SetShellFolderLookup. It is returned by reference so that it can be
// assigned; while it is empty, FolderPathW uses KnownShellFolder.
std::function<std::wstring(TFastShellFolder)>& Lookup() {
    static std::function<std::wstring(TFastShellFolder)> lookup;
    return lookup;
}

// Settings declared without a default are stored whatever their value.
Binding AlwaysStored(Binding info) {
    info.stored = [](const PropInfo&, TPersistent&) { return true; };
    return info;
}

}  // namespace

const char* ShellFolderValueName(TFastShellFolder folder) {
    switch (folder) {
        case sfDesktop: return "Desktop";
        case sfStartMenu: return "Start Menu";
        case sfProgramsMenu: return "Programs";
        case sfStartup: return "Startup";
        case sfMyDocuments: return "Personal";
        case sfCommonDesktop: return "Common Desktop";
        case sfCommonPrograms: return "Common Programs";
    }
    return "Desktop";
}

std::wstring KnownShellFolder(TFastShellFolder folder) {
    const KNOWNFOLDERID* id = &FOLDERID_Desktop;
    switch (folder) {
        case sfDesktop: id = &FOLDERID_Desktop; break;
        case sfStartMenu: id = &FOLDERID_StartMenu; break;
        case sfProgramsMenu: id = &FOLDERID_Programs; break;
        case sfStartup: id = &FOLDERID_Startup; break;
        case sfMyDocuments: id = &FOLDERID_Documents; break;
        case sfCommonDesktop: id = &FOLDERID_PublicDesktop; break;
        case sfCommonPrograms: id = &FOLDERID_CommonPrograms; break;
    }
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path) result = path;
    CoTaskMemFree(path);
    return result;
}

void SetShellFolderLookup(std::function<std::wstring(TFastShellFolder)> lookup) { Lookup() = std::move(lookup); }

int ShowCommandOf(TRunAs runAs) {
    switch (runAs) {
        // A minimised program starts without taking the activation from the current window.
        case raMinimized: return SW_SHOWMINNOACTIVE;
        case raMaximized: return SW_SHOWMAXIMIZED;
        default: return SW_SHOWNORMAL;
    }
}

// --- TCreateIn ---

const ClassInfo& TCreateIn::StaticClass() {
    using P = Prop<TCreateIn>;
    static const ClassInfo info = Bind(declared::CreateIn(), TPersistent::StaticClass(), {
        P::BoolField<&TCreateIn::CreatePath>("CreatePath"),
        AlwaysStored(P::EnumField<&TCreateIn::ShellFolder, sfDesktop>("ShellFolder")),
        P::Str("Subfolder", [](TCreateIn& c) { return c.Subfolder(); },
               [](TCreateIn& c, const std::string& v) { c.SetSubfolder(v); },
               [](TCreateIn& c) { return !c.Subfolder().empty(); }),
    });
    return info;
}
const ClassInfo& TCreateIn::Class() const { return StaticClass(); }

void TCreateIn::SetSubfolder(const std::string& value) {
    // Compares with the stored, already completed form: after "\Tools" was stored as "\Tools\",
    // setting "\Tools" again passes this test and ends in the same value.
    if (value == subfolder_) return;
    std::string v = value;
    if (v == "\\") v.clear();
    // The test for empty comes first because back() needs at least one character.
    if (!v.empty() && v.back() != '\\') v += '\\';
    subfolder_ = v;
}

// --- TFastShellLink ---

const ClassInfo& TFastShellLink::StaticClass() {
    using P = Prop<TFastShellLink>;
    static const ClassInfo info = Bind(declared::FastShellLink(), TComponent::StaticClass(), {
        P::Object("CreateIn", [](TFastShellLink& l) -> TPersistent* { return &l.createIn_; }),
        P::StrField<&TFastShellLink::LinkName>("LinkName"),
        P::StrField<&TFastShellLink::LinkTarget>("LinkTarget"),
        P::StrField<&TFastShellLink::ParamString>("ParamString"),
        P::StrField<&TFastShellLink::WorkingDirectory>("WorkingDirectory"),
        AlwaysStored(P::EnumField<&TFastShellLink::RunAs, raNormal>("RunAs")),
    });
    return info;
}
const ClassInfo& TFastShellLink::Class() const { return StaticClass(); }

// A link creates missing folders unless told otherwise, while a TCreateIn on its own starts with
// CreatePath off.
TFastShellLink::TFastShellLink(TComponent* owner) : TComponent(owner) { createIn_.CreatePath = true; }

// With the shell folder "C:\Users\Public\Desktop" and Subfolder "\Tools\" this gives
// "C:\Users\Public\Desktop\Tools\". No separator is added between the two, so Subfolder has to
// bring its own leading backslash.
std::wstring TFastShellLink::FolderPathW() const {
    const std::wstring shellFolder = Lookup() ? Lookup()(createIn_.ShellFolder) : KnownShellFolder(createIn_.ShellFolder);
    return shellFolder.empty() ? std::wstring() : shellFolder + AnsiToWide(createIn_.Subfolder());
}

std::string TFastShellLink::FolderPath() const { return ToCodePage(CP_ACP, FolderPathW()); }

std::string TFastShellLink::LinkFileName() const {
    // Once a link is saved, a later change of LinkName or folder does not show here until
    // CreateLink runs again.
    if (!saved_.empty()) return saved_;
    const std::string folder = FolderPath();
    return folder.empty() ? std::string() : folder + "\\" + LinkName + ".lnk";
}

bool TFastShellLink::CreateLink() {
    saved_.clear();
    const std::wstring folder = FolderPathW();
    if (folder.empty()) return false;
    if (createIn_.CreatePath) {
        // Every prefix up to a backslash, the drive root and existing folders included: their
        // failures are expected and ignored. The last component is made only when the path ends
        // in a backslash, so the shell folder itself is never created.
        for (size_t i = 0; i < folder.size(); ++i)
            if (folder[i] == L'\\') CreateDirectoryW(folder.substr(0, i + 1).c_str(), nullptr);
    }

    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  object.out());
    if (FAILED(hr)) throw EShellLinkError("o sistema n\xe3o cria o objeto dos atalhos (resultado " + HexResult(hr) + ")");
    ComPtr<IShellLinkA> link;
    hr = object->QueryInterface(IID_IShellLinkA, link.out());
    if (FAILED(hr) || !link.get())
        throw EShellLinkError("o objeto dos atalhos do sistema n\xe3o oferece IShellLinkA (resultado " + HexResult(hr) + ")");
    ComPtr<IPersistFile> file;
    hr = object->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr) || !file.get())
        throw EShellLinkError("o objeto dos atalhos do sistema n\xe3o oferece IPersistFile (resultado " + HexResult(hr) + ")");

    link->SetArguments(ParamString.c_str());
    link->SetPath(LinkTarget.c_str());
    link->SetWorkingDirectory(WorkingDirectory.c_str());
    link->SetShowCmd(ShowCommandOf(RunAs));
    // Saved under another name, put on the disk, then renamed over the shortcut: the shell writes its
    // file in place, and a cut in the middle would leave half a shortcut where the whole one was.
    const std::wstring fileName = folder + L"\\" + AnsiToWide(LinkName) + L".lnk", saving = fileName + L".~novo";
    hr = file->Save(saving.c_str(), FALSE);
    if (FAILED(hr)) {
        // The caller reads the reason as the last error, which the shell's save does not set: without
        // this it would name whatever call failed before.
        SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
        return false;
    }
    const HANDLE saved = CreateFileW(saving.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool flushed = saved != INVALID_HANDLE_VALUE && FlushFileBuffers(saved);
    if (saved != INVALID_HANDLE_VALUE) CloseHandle(saved);
    if (!flushed || !MoveFileExW(saving.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(saving.c_str());
        SetLastError(error);
        return false;
    }
    saved_ = ToCodePage(CP_ACP, fileName);
    return true;
}
