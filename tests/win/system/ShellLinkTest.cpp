// Shell link creator tests: Subfolder, where the shortcut lands and what it holds, read back from the file.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "Support.h"
#include "system/FastShellLink.h"

using namespace testing_support;

namespace {
// Makes shortcuts with TFastShellLink in a scratch folder and checks them by loading the saved
// .lnk files again. The fixture answers shell folder lookups from its own TempDir, so a fixture
// test sets a few properties of link_, calls CreateLink and compares the result on disk. ReadLink
// reads a file in two ways, through the shell's link object and from the raw header bytes. The two
// tests without the fixture cover the stored form of Subfolder and the system's own folders.
// ReadLink needs COM initialised on the calling thread, or loaded stays false.
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The defaults mean "not read". -1 is no SW_ value, so a failed read cannot pass for SW_HIDE,
// which is 0.
struct LinkContents {
    bool loaded = false;
    std::string path, arguments, workingDirectory;
    int showCmd = -1;        // as the shell's link object reads it back
    int headerShowCmd = -1;  // as the file's header holds it
};

// Wine's ntdll exports wine_get_version and Windows' does not. ntdll is mapped into every Windows
// process, so GetModuleHandleA finds it without loading anything.
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// If the link object cannot be created, the defaults come back at once. If only Load fails, the
// header is still read from the file, so headerShowCmd may be set while loaded is false.
LinkContents ReadLink(const std::string& file) {
    LinkContents c;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return c;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        std::wstring wide(file.begin(), file.end());
        // Load only parses the file. Resolve is not called, so the shell does not search for the
        // target or update the link before the fields are compared.
        if (SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
            c.loaded = true;
            char text[1024] = {0};
            // SLGP_RAWPATH returns the path as stored, with environment variables left unexpanded.
            link->GetPath(text, sizeof(text), nullptr, SLGP_RAWPATH);
            c.path = text;
            // Emptied before each getter, so that one that fails yields an empty string and not
            // the text of the field before it.
            text[0] = 0;
            link->GetArguments(text, sizeof(text));
            c.arguments = text;
            text[0] = 0;
            link->GetWorkingDirectory(text, sizeof(text));
            c.workingDirectory = text;
            link->GetShowCmd(&c.showCmd);
        }
        persist->Release();
    }
    link->Release();
    // The shortcut header's ShowCommand field: 32-bit, at offset 60.
    const std::string bytes = ReadWholeFile(file);
    // 60 + 4 = 64 bytes is the least that holds the whole field; a shorter or unreadable file
    // leaves headerShowCmd at -1.
    if (bytes.size() >= 64) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 60;
        // The field is little-endian: bytes 07 00 00 00 give 7, SW_SHOWMINNOACTIVE.
        c.headerShowCmd = p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
    }
    return c;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The shell folders point into a scratch folder for the test's lifetime (the start menu and the
// start-up folder have no path).
class ShellLinkTest : public testing::Test {
protected:
    // Desktop and Programs must exist before a link is made, since CreateLink does not create the
    // shell folder itself. Documents stays uncreated for the test that relies on this.
    ShellLinkTest() {
        CreateDirectoryA(desktop_.c_str(), nullptr);
        CreateDirectoryA(programs_.c_str(), nullptr);
        // The lambda holds this and reads the paths when it is called, so it must be taken out
        // before the fixture goes.
        SetShellFolderLookup([this](TFastShellFolder folder) {
            switch (folder) {
                case sfDesktop: return Wide(desktop_);
                case sfMyDocuments: return Wide(documents_);  // not created
                case sfProgramsMenu: return Wide(programs_);
                // An empty string stands for a folder without a path, as sfStartup and sfStartMenu
                // are here.
                default: return std::wstring();
            }
        });
        link_.LinkTarget = ChildProgram();
        // The inner quotes and the space show that the arguments reach the file unaltered.
        link_.ParamString = "--from-shortcut \"two words\"";
        link_.WorkingDirectory = dir_.path();
        link_.LinkName = "Vardo Scan";
    }

    // Runs before the members are destroyed, so no lookup can reach strings that are already gone.
    ~ShellLinkTest() override { SetShellFolderLookup(nullptr); }

    // Must stay the first member: the paths below are initialised from it, and being destroyed
    // last it removes the folder after link_ is gone.
    TempDir dir_;
    std::string desktop_ = dir_ / "Desktop";
    std::string documents_ = dir_ / "Documents";
    std::string programs_ = dir_ / "Programs";
    TFastShellLink link_{nullptr};
};
}  // namespace

TEST(ShellLinkSubfolder, NormalisedOnAssignment) {
    // A lone backslash becomes empty; other non-empty values get a trailing backslash unless they
    // end in one. A leading backslash is kept, and two backslashes stay as they are because they
    // already end in one.
    const struct { const char* value; const char* stored; } cases[] = {
        {"\\", ""}, {"", ""}, {"Tools", "Tools\\"}, {"Tools\\", "Tools\\"},
        {"\\Belmo\\Vardo", "\\Belmo\\Vardo\\"}, {"\\\\", "\\\\"},
    };
    for (const auto& c : cases) {
        TCreateIn createIn;
        // With a value already in place, the empty results prove that the assignment clears it,
        // not just that the default was empty.
        createIn.SetSubfolder("previous");
        createIn.SetSubfolder(c.value);
        EXPECT_EQ(createIn.Subfolder(), c.stored) << "'" << c.value << "'";
    }
}

TEST_F(ShellLinkTest, DesktopShortcutHoldsTargetArgumentsFolderAndShowCommand) {
    // Minimized is expected as SW_SHOWMINNOACTIVE (7), not SW_SHOWMINIMIZED (2).
    const struct { TRunAs runAs; int showCmd; } cases[] = {
        {raNormal, SW_SHOWNORMAL}, {raMinimized, SW_SHOWMINNOACTIVE}, {raMaximized, SW_SHOWMAXIMIZED},
    };
    for (const auto& c : cases) {
        link_.RunAs = c.runAs;
        const std::string expected = desktop_ + "\\Vardo Scan.lnk";
        EXPECT_EQ(link_.LinkFileName(), expected);
        ASSERT_TRUE(link_.CreateLink());
        const LinkContents read = ReadLink(expected);
        ASSERT_TRUE(read.loaded) << expected;
        EXPECT_EQ(read.path, ChildProgram());
        EXPECT_EQ(read.arguments, link_.ParamString);
        EXPECT_EQ(read.workingDirectory, dir_.path());
        EXPECT_EQ(read.headerShowCmd, c.showCmd) << "RunAs " << int(c.runAs);
        // Known Wine difference: its link object reads every show command back as SW_SHOWNORMAL,
        // whatever the file holds, so the read-back is only checked on Windows.
        if (!UnderWine()) {
            EXPECT_EQ(read.showCmd, c.showCmd) << "RunAs " << int(c.runAs);
        }
        // Each round must write its own file; a shortcut left from the previous RunAs could
        // otherwise be read in its place.
        DeleteFileA(expected.c_str());
    }
}

TEST_F(ShellLinkTest, SubfolderLevelsAreCreatedAndJoinedWithADoubleBackslash) {
    link_.CreateIn().SetSubfolder("\\Belmo\\Vardo");
    EXPECT_EQ(link_.LinkFileName(), desktop_ + "\\Belmo\\Vardo\\\\Vardo Scan.lnk");
    ASSERT_TRUE(link_.CreateLink());
    EXPECT_TRUE(FolderExists(desktop_ + "\\Belmo"));
    EXPECT_TRUE(ReadLink(desktop_ + "\\Belmo\\Vardo\\Vardo Scan.lnk").loaded);
}

TEST_F(ShellLinkTest, MissingFoldersWithoutCreatePathSaveNothingQuietly) {
    // The fixture leaves CreatePath at its default, under which the subfolder test sees both
    // levels created, so it has to be switched off here.
    link_.CreateIn().CreatePath = false;
    link_.CreateIn().SetSubfolder("\\Missing");
    EXPECT_FALSE(link_.CreateLink());
    EXPECT_FALSE(FolderExists(desktop_ + "\\Missing"));

    // Without a subfolder the shell folder itself is never created, CreatePath or not.
    link_.CreateIn().CreatePath = true;
    link_.CreateIn().SetSubfolder("");
    link_.CreateIn().ShellFolder = sfMyDocuments;
    EXPECT_FALSE(link_.CreateLink());
    EXPECT_FALSE(FolderExists(documents_));
}

TEST_F(ShellLinkTest, EmptyLinkNameWritesDotLnk) {
    // The extension is added even to an empty name, so the file is called just ".lnk".
    link_.LinkName = "";
    ASSERT_TRUE(link_.CreateLink());
    EXPECT_TRUE(ReadLink(desktop_ + "\\.lnk").loaded);
}

TEST_F(ShellLinkTest, AShellFolderWithoutAPathWritesNothing) {
    // No path: nothing is written rather than a shortcut in the drive's root or the current directory.
    const struct { TFastShellFolder folder; bool written; } cases[] = {
        {sfProgramsMenu, true}, {sfStartup, false}, {sfStartMenu, false},
    };
    for (const auto& c : cases) {
        link_.CreateIn().ShellFolder = c.folder;
        EXPECT_EQ(link_.CreateLink(), c.written) << ShellFolderValueName(c.folder);
        // LinkFileName is empty in exactly the cases where CreateLink refuses, so a caller can
        // tell beforehand.
        EXPECT_EQ(link_.LinkFileName().empty(), !c.written) << ShellFolderValueName(c.folder);
    }
    EXPECT_TRUE(FileExists(programs_ + "\\Vardo Scan.lnk"));
    EXPECT_FALSE(FileExists("Vardo Scan.lnk"));
    EXPECT_FALSE(FileExists("\\Vardo Scan.lnk"));
}

TEST_F(ShellLinkTest, LnkinfoReadsTheShortcut) {
    ASSERT_TRUE(link_.CreateLink());
    const std::string report = dir_ / "lnkinfo.txt";
    // Wine starts Linux programs given by their Unix path; stdout goes to the handle we pass.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    // The handle must be inheritable, and CreateProcessA must be told to inherit handles, for the
    // child to write its output here.
    const HANDLE out = CreateFileA(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    char unixPath[MAX_PATH] = {0};
    using ToUnix = char*(CDECL*)(const WCHAR*);
    // This export exists only under Wine; on Windows the pointer is null and the test is skipped.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) {
        CloseHandle(out);
        GTEST_SKIP() << "not running under Wine: lnkinfo is a Linux program";
    }
    const std::string lnk = desktop_ + "\\Vardo Scan.lnk";
    const std::wstring wide(lnk.begin(), lnk.end());
    char* unixName = toUnix(wide.c_str());
    ASSERT_NE(unixName, nullptr);
    lstrcpynA(unixPath, unixName, MAX_PATH);
    // The returned name is allocated on the process heap and is the caller's to free, so it is
    // copied first.
    HeapFree(GetProcessHeap(), 0, unixName);
    // The quotes keep "Vardo Scan.lnk" one argument despite its space.
    std::string command = "/usr/bin/lnkinfo \"" + std::string(unixPath) + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!started) GTEST_SKIP() << "could not start /usr/bin/lnkinfo (error " << GetLastError() << ")";
    // Wine may signal a Linux program's handle before that program has written anything: wait for
    // the report's last section instead.
    WaitForSingleObject(pi.hProcess, 20000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string text;
    // Each poll reads the whole report again into text, so the checks below see the last content
    // read, even if the ten-second default runs out.
    PumpUntil([&] { return (text = ReadWholeFile(report)).find("Command line arguments") != std::string::npos; });
    EXPECT_NE(text.find("system_testchild.exe"), std::string::npos) << command << "\n" << text;
    EXPECT_NE(text.find("--from-shortcut"), std::string::npos) << text;
}

// The folders come from the system's known-folder service, never from the "Shell Folders" values the
// user writes: pointed at the system's own folder, they move no shortcut there.
TEST(ShellLinkFolders, KnownFoldersIgnoreTheUsersShellFoldersValues) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    // Redirects HKEY_CURRENT_USER for this process, so the values below go to a scratch key and
    // the user's real settings stay untouched.
    RegistryRedirect registry(HKEY_CURRENT_USER);
    registry.SetString(kShellFolders, "Desktop", system);
    registry.SetString(kShellFolders, "Common Desktop", system);
    registry.SetString(kShellFolders, "Common Programs", system);
    TFastShellLink link(nullptr);
    for (TFastShellFolder folder : {sfDesktop, sfCommonDesktop, sfCommonPrograms}) {
        link.CreateIn().ShellFolder = folder;
        EXPECT_FALSE(link.FolderPath().empty()) << ShellFolderValueName(folder);
        // Compared without regard to case, as Windows paths may differ in case and still name the
        // same folder.
        EXPECT_NE(lstrcmpiA(link.FolderPath().c_str(), system), 0) << ShellFolderValueName(folder);
    }
    link.CreateIn().ShellFolder = sfDesktop;
    const std::string own = link.FolderPath();
    link.CreateIn().ShellFolder = sfCommonDesktop;
    EXPECT_NE(link.FolderPath(), own) << "every user's desktop is not the installing user's";
    link.CreateIn().ShellFolder = sfProgramsMenu;
    const std::string ownPrograms = link.FolderPath();
    link.CreateIn().ShellFolder = sfCommonPrograms;
    EXPECT_NE(link.FolderPath(), ownPrograms) << "every user's Start menu is not the installing user's";
}
