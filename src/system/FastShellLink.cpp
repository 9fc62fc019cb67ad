// TFastShellLink: writes one shortcut (.lnk) into a folder of the current user's shell.
#include "system/FastShellLink.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <vector>

#include "system/SystemDeclarations.h"

namespace {
const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string HexResult(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Releases a COM interface on every path out of CreateLink.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { if (p_) p_->Release(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    void** out() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// The text of a value of the Shell Folders key (REG_SZ, or REG_EXPAND_SZ taken as it is);
// empty when the key or value is missing or the value is not text.
std::string ReadShellFolder(const char* valueName) {
    HKEY key = nullptr;
    // The key is opened with full access and made when missing, as the shell itself keeps it.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return std::string();
    std::string text;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<char> data(size + 1, '\0');
        if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
            text = data.data();  // stops at the terminator, stored or not
    }
    RegCloseKey(key);
    return text;
}

// Settings declared without a default are stored whatever their value.
PropInfo AlwaysStored(PropInfo info) {
    info.stored = [](TPersistent&) { return true; };
    return info;
}

std::string LinkFile(const std::string& folder, const std::string& linkName) {
    return folder + "\\" + linkName + ".lnk";
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    return wide;
}
}  // namespace

const char* ShellFolderValueName(TFastShellFolder folder) {
    switch (folder) {
        case sfDesktop: return "Desktop";
        case sfStartMenu: return "Start Menu";
        case sfProgramsMenu: return "Programs";
        case sfStartup: return "Startup";
        case sfMyDocuments: return "Personal";
    }
    return "Desktop";
}

int ShowCommandOf(TRunAs runAs) {
    switch (runAs) {
        case raMinimized: return SW_SHOWMINNOACTIVE;
        case raMaximized: return SW_SHOWMAXIMIZED;
        default: return SW_SHOWNORMAL;
    }
}

// --- TCreateIn ---

const ClassInfo& TCreateIn::StaticClass() {
    using P = Prop<TCreateIn>;
    const ClassInfo& d = declared::CreateIn();
    static const ClassInfo info = Bind(d, TPersistent::StaticClass(), {
        P::BoolField(d.Setting("CreatePath"), &TCreateIn::CreatePath),
        AlwaysStored(P::EnumField(d.Setting("ShellFolder"), &TCreateIn::ShellFolder, sfDesktop)),
        P::Str(d.Setting("Subfolder"), [](TCreateIn& c) { return c.Subfolder(); },
               [](TCreateIn& c, const std::string& v) { c.SetSubfolder(v); },
               [](TCreateIn& c) { return !c.Subfolder().empty(); }),
    });
    return info;
}
const ClassInfo& TCreateIn::Class() const { return StaticClass(); }

void TCreateIn::SetSubfolder(const std::string& value) {
    if (value == subfolder_) return;
    std::string v = value;
    if (v == "\\") v.clear();
    if (!v.empty() && v.back() != '\\') v += '\\';
    subfolder_ = v;
}

// --- TFastShellLink ---

const ClassInfo& TFastShellLink::StaticClass() {
    using P = Prop<TFastShellLink>;
    const ClassInfo& d = declared::FastShellLink();
    static const ClassInfo info = Bind(d, TComponent::StaticClass(), {
        P::Object(d.Setting("CreateIn"), [](TFastShellLink& l) { return &l.createIn_; }),
        P::StrField(d.Setting("LinkName"), &TFastShellLink::LinkName),
        P::StrField(d.Setting("LinkTarget"), &TFastShellLink::LinkTarget),
        P::StrField(d.Setting("ParamString"), &TFastShellLink::ParamString),
        P::StrField(d.Setting("WorkingDirectory"), &TFastShellLink::WorkingDirectory),
        AlwaysStored(P::EnumField(d.Setting("RunAs"), &TFastShellLink::RunAs, raNormal)),
    });
    return info;
}
const ClassInfo& TFastShellLink::Class() const { return StaticClass(); }

TFastShellLink::TFastShellLink(TComponent* owner) : TComponent(owner) { createIn_.CreatePath = true; }

std::string TFastShellLink::FolderPath() const {
    const std::string shellFolder = ReadShellFolder(ShellFolderValueName(createIn_.ShellFolder));
    return shellFolder.empty() ? std::string() : shellFolder + createIn_.Subfolder();
}

std::string TFastShellLink::LinkFileName() const {
    const std::string folder = FolderPath();
    return folder.empty() ? std::string() : LinkFile(folder, LinkName);
}

bool TFastShellLink::CreateLink() {
    const std::string folder = FolderPath();
    if (folder.empty()) return false;
    if (createIn_.CreatePath) {
        // Every prefix up to a backslash, the drive root and existing folders included: their
        // failures are expected and ignored. The last component is made only when the path ends
        // in a backslash, so the shell folder itself is never created.
        for (size_t i = 0; i < folder.size(); ++i)
            if (folder[i] == '\\') CreateDirectoryA(folder.substr(0, i + 1).c_str(), nullptr);
    }

    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  object.out());
    if (FAILED(hr)) throw EShellLinkError("Cannot create the shell link object (result " + HexResult(hr) + ")");
    ComPtr<IShellLinkA> link;
    hr = object->QueryInterface(IID_IShellLinkA, link.out());
    if (FAILED(hr) || !link.get())
        throw EShellLinkError("The shell link object offers no IShellLinkA (result " + HexResult(hr) + ")");
    ComPtr<IPersistFile> file;
    hr = object->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr) || !file.get())
        throw EShellLinkError("The shell link object offers no IPersistFile (result " + HexResult(hr) + ")");

    link->SetArguments(ParamString.c_str());
    link->SetPath(LinkTarget.c_str());
    link->SetWorkingDirectory(WorkingDirectory.c_str());
    link->SetShowCmd(ShowCommandOf(RunAs));
    const std::wstring fileName = Wide(LinkFile(folder, LinkName));
    return SUCCEEDED(file->Save(fileName.c_str(), FALSE));
}
