// The entry in the list of installed programs: its values, their types, and its removal.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "framework/Registry.h"
#include "system/UninstallEntry.h"

namespace {

// Writes, reads back and removes an entry under kUninstallListKey in HKEY_LOCAL_MACHINE, and
// checks the helpers that work out its version and size numbers. Read asks the registry API
// directly and keeps raw types and bytes, so Sz and Dword build the expected values in the same
// raw form. The first test is one sequence whose steps depend on their order: write, compare,
// write again with a field cleared, delete, delete again. The root is not redirected here, so the
// process needs write access to the machine-wide key.
const char kKey[] = "VardoScanTest";

std::string KeyPath() { return std::string(kUninstallListKey) + "\\" + kKey; }

// The value's type and bytes, or type REG_NONE when it is missing.
struct Value {
    DWORD type = REG_NONE;
    std::string data;
};
// A missing key, a missing value and a value over 1024 bytes all come back as REG_NONE with no
// data. The type is reset on failure because the query may already have filled it in.
Value Read(const char* name) {
    Value v;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    char data[1024];
    // Goes in as the buffer's capacity and comes out as the bytes stored, which for a string
    // include its terminating null.
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
        v.data.assign(data, size);
    else
        v.type = REG_NONE;
    RegCloseKey(key);
    return v;
}

std::string Sz(const std::string& text) { return text + '\0'; }
// The four bytes in memory order: on a little-endian machine 761 (0x2F9) is F9 02 00 00.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

bool KeyExists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(UninstallEntry, HoldsEveryValueWithItsTypeAndGoesWhole) {
    UninstallEntry e;
    e.key = kKey;
    e.displayName = "Vardo Scan";
    e.displayVersion = "2.13.0.7";
    e.publisher = "Belmo Sistemas";
    e.installLocation = "C:\\Program Files\\Belmo Sistemas\\VardoScan";
    e.displayIcon = e.installLocation + "\\Vardo_Scan.exe";
    e.estimatedSizeKiB = 761;
    e.uninstaller = e.installLocation + "\\Desinstalar.exe";
    e.urlInfoAbout = "https://belmo.example/vardo";
    e.helpLink = "https://belmo.example/vardo/ajuda";
    WriteUninstallEntry(e);
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } expected[] = {
        {"DisplayName", REG_SZ, Sz("Vardo Scan")},
        {"DisplayVersion", REG_SZ, Sz("2.13.0.7")},
        {"VersionMajor", REG_DWORD, Dword(2)},
        {"VersionMinor", REG_DWORD, Dword(13)},
        {"Publisher", REG_SZ, Sz("Belmo Sistemas")},
        {"InstallLocation", REG_SZ, Sz(e.installLocation)},
        {"DisplayIcon", REG_SZ, Sz(e.displayIcon)},
        {"EstimatedSize", REG_DWORD, Dword(761)},
        {"NoModify", REG_DWORD, Dword(1)},
        {"NoRepair", REG_DWORD, Dword(1)},
        {"UninstallString", REG_SZ, Sz("\"" + e.uninstaller + "\"")},
        {"QuietUninstallString", REG_SZ, Sz("\"" + e.uninstaller + "\" /S")},
        {"URLInfoAbout", REG_SZ, Sz("https://belmo.example/vardo")},
        {"HelpLink", REG_SZ, Sz("https://belmo.example/vardo/ajuda")},
    };
    // Several expected values have no field of their own in e: the major and minor numbers come
    // from displayVersion, NoModify and NoRepair are fixed at 1, and both uninstall commands quote
    // the path because it contains spaces.
    for (const auto& x : expected) {
        const Value v = Read(x.name);
        EXPECT_EQ(v.type, x.type) << x.name;
        EXPECT_EQ(v.data, x.data) << x.name;
    }
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    // Zero padding keeps the date at eight digits, so month 3 and day 5 end it in 0305.
    wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    const Value installed = Read("InstallDate");
    EXPECT_EQ(installed.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(installed.data, Sz(date)) << "the day of the install (a run across midnight may read the day before)";
    // A version that gives no pages, written over it (an upgrade, a downgrade), leaves none of the earlier's.
    e.helpLink.clear();
    WriteUninstallEntry(e);
    EXPECT_EQ(Read("URLInfoAbout").data, Sz("https://belmo.example/vardo"));
    // The second write goes over the existing key, so a cleared field has to delete its value;
    // merely not writing it would leave the old link.
    EXPECT_EQ(Read("HelpLink").type, static_cast<DWORD>(REG_NONE));
    EXPECT_EQ(Read("DisplayName").data, Sz("Vardo Scan"));
    EXPECT_TRUE(DeleteUninstallEntry(kKey));
    EXPECT_FALSE(KeyExists());
    EXPECT_TRUE(DeleteUninstallEntry(kKey)) << "an entry that is not there counts as removed";
}

TEST(UninstallEntry, KeysThatNameOtherEntriesAreRefused) {
    UninstallEntry e;
    // A backslash would lead out of the entry's own key, and an empty key would name the whole
    // list. Writing reports this by throwing, deleting by returning false, unlike a missing entry,
    // which returns true.
    e.key = "..\\VardoScanTest";
    EXPECT_THROW(WriteUninstallEntry(e), ERegistryException);
    EXPECT_FALSE(DeleteUninstallEntry(""));
    EXPECT_FALSE(DeleteUninstallEntry("VardoScanTest\\sub"));
}

TEST(UninstallEntry, VersionMajorAndMinorAreTheVersionsFirstNumbers) {
    // Each number ends at the first character that is not a digit, and a missing one is 0, so
    // "4.x.1" gives 4 and 0. Only the first nine digits count, which keeps 12345678901 within 32
    // bits as 123456789, and the minor number is still found after the dot.
    const struct {
        const char* version;
        uint32_t major, minor;
    } cases[] = {{"1.0.0.0", 1, 0}, {"2.13.0.7", 2, 13}, {"3", 3, 0}, {"4.x.1", 4, 0}, {"", 0, 0},
                 {"12345678901.5", 123456789, 5}};
    for (const auto& c : cases) {
        // Preset to 99 to show that both outputs are written even for an empty version.
        uint32_t major = 99, minor = 99;
        VersionMajorMinor(c.version, major, minor);
        EXPECT_EQ(major, c.major) << c.version;
        EXPECT_EQ(minor, c.minor) << c.version;
    }
}

TEST(UninstallEntry, SizeIsInKiBRoundedUp) {
    // 779230 bytes are just under 761 KiB (779264) and round up to it. The last case would round
    // up to 0x100000000, one more than a DWORD holds, and is capped at 0xFFFFFFFF.
    const struct {
        uint64_t bytes;
        uint32_t kib;
    } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {779230, 761}, {0xFFFFFFFFull * 1024 + 1, 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(EstimatedSizeKiB(c.bytes), c.kib) << c.bytes;
}

}  // namespace

namespace {
// A key that cannot be opened names its own reason: the registry calls return their error rather
// than set the last one, and a message built on a stale one named another failure ("No more files.").
TEST(UninstallEntry, AKeyNotOpenedLeavesItsOwnReason) {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // Plants a different error first, so the check passes only if OpenKey itself sets the last
    // error. The expected code is the same whether the subkey or its parent is missing, so the
    // test does not depend on an entry being there.
    SetLastError(ERROR_NO_MORE_FILES);
    EXPECT_FALSE(registry.OpenKey(KeyPath() + "\\nunca criada", false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
}  // namespace
