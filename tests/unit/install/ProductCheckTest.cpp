// Packaging's check of a product against the installer's own rules: what it takes, every install takes.
#include "install/ProductCheck.h"

#include <gtest/gtest.h>

#include "install/InstallArguments.h"
#include "install/InstallRecord.h"
#include "install/WindowsPaths.h"

namespace {

// Pins down what CheckProduct refuses by starting from one product without faults, spoiling a
// single thing in it and reading the complaint that comes back. Sound builds that product afresh
// on each call, and Faults turns the check's list into text that the tests compare by its
// beginning. The Windows name and path helpers are tested directly. The last test sets the check's
// verdict beside that of InstallFolderFault and InstallRecordFaults, so loosening a limit on one
// side alone shows up as a disagreement.
ProductToCheck Sound() {
    // The values are positional, so they must keep the order of the fields in ProductToCheck. The
    // scope is not listed and keeps its default; tests that depend on it set it themselves.
    return {"Acme Tool", "bin\\acme.exe", "Acme Ltda", "AcmeTool", "acme_tool", "2.3.1.0", "Acme.Tool",
            {"bin\\acme.exe", "leia.txt"}, "desktop, start menu", "https://acme.example/tool", ""};
}

// Gives one line per fault, in the order the check reports them, and an empty string for a product
// without faults. Tests match the start of this text, so a change in the order of the checks can
// break them.
std::string Faults(const ProductToCheck& product) {
    std::string text;
    for (const ProductFault& f : CheckProduct(product)) text += f.key + (f.file.empty() ? "" : "[" + f.file + "]") + ": " + f.why + "\n";
    return text;
}

TEST(WindowsPathsTest, ANameWindowsKeepsAsItIs) {
    // Several rows are there for an edge: a superscript digit (\xb9 in Windows-1252) still makes
    // com a device, and a blank before the extension does not hide nul. Names are single
    // components, so either slash in one is itself a fault.
    const struct {
        const char* name;
        const char* fault;  // a part of the reason, or "" when Windows keeps the name
    } cases[] = {
        {"Acme Tool", ""},     {"a.b.c", ""},           {"", "empty"},           {"a\\b", "separator"},
        {"a/b", "separator"},  {"CON", "device"},        {"com\xb9.txt", "device"}, {"nul .log", "device"},
        {"a:b", "colon"},      {"q?", "forbids"},        {"a\tb", "forbids"},     {"trail.", "dot or a blank"},
        {"trail ", "dot or a blank"}, {"..", "leads out"},
    };
    for (const auto& c : cases) {
        const std::string fault = WindowsNameFault(c.name);
        // An empty expectation demands an exactly empty result, since searching for "" would
        // succeed in any text and prove nothing.
        if (*c.fault == '\0') EXPECT_EQ(fault, "") << c.name;
        else EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
    EXPECT_EQ(WindowsPathFault("bin\\sub/acme.exe"), "");
    // The device stands in the middle of the path, so checking the last component alone would miss
    // it.
    EXPECT_NE(WindowsPathFault("bin\\aux\\acme.exe").find("device"), std::string::npos);
    // Upper and lower case must match beyond ASCII too: \xe7\xe3 and \xc7\xc3 are the small and
    // capital forms of the same two Windows-1252 letters. The two kinds of slash count as equal.
    EXPECT_TRUE(SameWindowsPath("Bin\\A\xe7\xe3o.TXT", "bin/a\xc7\xc3o.txt"));
    EXPECT_EQ(ParentOf("a\\b/c.txt"), "a\\b");
    // Worked out: 4 characters of folder, 14 for ".~inst\antigo\" and 3 for the file make 21.
    EXPECT_EQ(StagedPathLength("C:\\P", 3), std::string("C:\\P.~inst\\antigo\\abc").size());
}

TEST(ProductCheckTest, EachFaultIsNamedByItsKeyOrFile) {
    // Must hold before the table means anything: a fault already in the starting product would
    // show up in every case.
    EXPECT_EQ(Faults(Sound()), "");
    const struct {
        const char* what;
        // A plain function pointer: the lambdas convert to it only because they capture nothing.
        void (*change)(ProductToCheck&);
        const char* fault;  // "key: part of the reason" or "files[file]: part"
    } cases[] = {
        {"a device as the folder", [](ProductToCheck& p) { p.folder = "CON"; }, "folder: \"CON\" is the name of a device"},
        {"a maker ending in a blank", [](ProductToCheck& p) { p.maker = "Acme "; }, "maker: \"Acme \" ends in"},
        {"an exe not among the files", [](ProductToCheck& p) { p.exe = "acme.exe"; }, "exe: acme.exe is not among"},
        {"an exe found without regard to case", [](ProductToCheck& p) { p.exe = "BIN\\ACME.EXE"; }, ""},
        {"a window title with a tab", [](ProductToCheck& p) { p.window = "a\tb"; }, "window: the install record's WindowTitle \"a\\x09b\""},
        {"an id with a blank", [](ProductToCheck& p) { p.id = "Acme Tool"; }, "id: the install record's Id"},
        {"the uninstaller's name", [](ProductToCheck& p) { p.files.push_back("desinstalar.EXE"); },
         "files[desinstalar.EXE]: \"desinstalar.EXE\" is the name the installer keeps for its uninstaller"},
        {"the record's folder name", [](ProductToCheck& p) { p.files.push_back("Desinstalar.dat\\x"); },
         "files[Desinstalar.dat\\x]: \"Desinstalar.dat\" is the name the installer keeps for its install record"},
        {"a name whose shortcut passes 259", [](ProductToCheck& p) { p.name = std::string(232, 'N'); },
         "name: the shortcut C:\\Users\\Public\\Desktop\\NNN"},
        // 200 characters: 257 in the Start menu, 269 there with the maker's name beside it.
        {"a name whose Start menu shortcut passes 259", [](ProductToCheck& p) { p.name = std::string(200, 'N'); },
         "name: the shortcut C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\NNN"},
        {"that name with its shortcut on the desktop alone",
         [](ProductToCheck& p) { p.name = std::string(200, 'N'), p.shortcuts = "desktop"; }, ""},
        {"shortcuts in an unknown place", [](ProductToCheck& p) { p.shortcuts = "desktop, taskbar"; },
         "shortcuts: \"taskbar\" is no place for a shortcut"},
        {"no shortcuts at all", [](ProductToCheck& p) { p.shortcuts = "NONE"; }, ""},
        // Installed below C:\Program Files (x86)\Acme Ltda\AcmeTool, 250 characters; staged, 263.
        {"an installed path of 250 characters", [](ProductToCheck& p) { p.files.push_back(std::string(208, 'y')); },
         "files[yyy"},
        {"a folder that leaves no room for the record", [](ProductToCheck& p) { p.folder = std::string(200, 'F'); },
         "folder: C:\\Program Files (x86)\\Acme Ltda\\FFF"},
        // The product's pages, which the list of installed programs opens with a click.
        {"a help page in capitals", [](ProductToCheck& p) { p.help = "HTTPS://Acme.example/Ajuda"; }, ""},
        {"a page that is a program", [](ProductToCheck& p) { p.url = "file:///C:/Windows/System32/calc.exe"; },
         "url: \"file:///C:/Windows/System32/calc.exe\" is not an http:// or https:// address"},
        {"a page with a blank", [](ProductToCheck& p) { p.help = "https://acme.example/a b"; },
         "help: \"https://acme.example/a b\" holds a blank at character 23"},
        {"a page with a code page hole", [](ProductToCheck& p) { p.url = "https://acme.example/\x81"; },
         "url: \"https://acme.example/\\x81\" holds a character that is not printed at character 22"},
        {"a page without its host", [](ProductToCheck& p) { p.url = "https:///tool"; }, "url: \"https:///tool\" names no host"},
        {"a page just long enough", [](ProductToCheck& p) { p.url = "https://a/" + std::string(kMaxWebLink - 10, 'x'); }, ""},
        {"a page too long", [](ProductToCheck& p) { p.url = "https://a/" + std::string(kMaxWebLink - 9, 'x'); },
         "url: \"https://a/xxx"},
    };
    for (const auto& c : cases) {
        // A fresh product for each case, so that no change carries over into the next.
        ProductToCheck product = Sound();
        c.change(product);
        const std::string found = Faults(product);
        // With a start position of 0, rfind matches at the beginning only. The first fault is
        // therefore pinned, while further faults after it are allowed.
        if (*c.fault == '\0') EXPECT_EQ(found, "") << c.what;
        else EXPECT_EQ(found.rfind(c.fault, 0), 0u) << c.what << ":\n" << found;
    }
}

// A product for one user goes below the user's own programs folder, far deeper than Program Files: its
// paths are checked there (for the longest account name), and below Program Files only when the
// product may install for the machine too.
TEST(ProductCheckTest, AProductForOneUserIsCheckedBelowTheUsersFolder) {
    ProductToCheck product = Sound();
    // Staged below C:\Program Files (x86)\Acme Ltda\AcmeTool.~inst\antigo\, 245 characters; below the
    // user's programs folder, 275.
    product.files.push_back(std::string(190, 'y'));
    const struct {
        ScopeSetting scope;
        const char* fault;  // the beginning of the faults, "" for none
    } cases[] = {
        {ScopeSetting::Machine, ""},
        {ScopeSetting::User, "files[yyy"},
        {ScopeSetting::Both, "files[yyy"},
    };
    for (const auto& c : cases) {
        product.scope = c.scope;
        const std::string found = Faults(product);
        if (*c.fault == '\0') {
            EXPECT_EQ(found, "") << ScopeSettingText(c.scope);
        } else {
            EXPECT_EQ(found.rfind(c.fault, 0), 0u) << ScopeSettingText(c.scope) << ":\n" << found;
            // Shows that the complaint comes from the path below the user's folder and not from
            // the one below Program Files.
            EXPECT_NE(found.find(kLongestUserPrograms), std::string::npos) << found;
        }
    }
    // The shortcut goes on the user's own desktop.
    product = Sound();
    product.scope = ScopeSetting::User;
    // The 5 covers the separator and ".lnk", so the whole shortcut path comes to 260 characters,
    // one past the longest that fits.
    product.name = std::string(260 - std::string(kLongestUserDesktop).size() - 5, 'N');
    EXPECT_EQ(Faults(product).rfind(std::string("name: the shortcut ") + kLongestUserDesktop, 0), 0u) << Faults(product);
    product.scope = ScopeSetting::Machine;
    // Looks only for the user's desktop in the text; any other fault would not fail this line.
    EXPECT_EQ(Faults(product).find(kLongestUserDesktop), std::string::npos) << Faults(product);
}

// The promise: a product the check takes is one both installers take, below either Program Files; and
// one the installer refuses, the check refuses. Swept over the lengths where the limits lie.
TEST(ProductCheckTest, WhatItTakesEveryInstallTakes) {
    // With a file of 1 to 60 characters, the staged path below the longer Program Files runs from
    // 33 + 150 + 14 + 1 = 198 to 33 + 230 + 14 + 60 = 337 characters, so the sweep crosses the
    // limit from both sides.
    for (size_t folder = 150; folder <= 230; folder += 1) {
        for (size_t file : {1u, 10u, 19u, 30u, 60u}) {
            ProductToCheck product = Sound();
            product.folder = std::string(folder, 'F');
            product.exe = std::string(file, 'e');
            // The program is the only file, which keeps the fault of an exe missing from the files
            // out of the comparison.
            product.files = {product.exe};
            const bool taken = CheckProduct(product).empty();
            bool installs = true;
            // Both Program Files folders must accept the product; one refusal settles it, and the
            // && skips the checks that remain.
            for (const char* programFiles : kDefaultProgramFiles) {
                // The maker's folder is written out here and must stay equal to the maker in
                // Sound, or the two sides would measure different paths.
                const std::string installFolder = std::string(programFiles) + "\\Acme Ltda\\" + product.folder;
                installs = installs && InstallFolderFault(installFolder, file, kWindowsMaxPath).empty();
                InstallRecord record;
                record.id = product.id;
                record.installFolder = installFolder;
                record.version = product.version;
                record.displayName = record.windowTitle = product.name;
                record.exeName = product.exe;
                record.entryKey = product.id;
                record.shortcut = std::string(kPublicDesktop) + "\\" + product.name + ".lnk";
                record.startMenuShortcut = std::string(kCommonPrograms) + "\\" + product.name + ".lnk";
                // The hash is a placeholder with the 64 hex digits of a SHA-256, so the record is
                // not refused over its form.
                record.files = {{product.exe, 1, std::string(64, 'a')}};
                installs = installs && InstallRecordFaults(record).empty();
            }
            // Equality works in both directions: a check laxer than the installer fails here, and
            // so does a stricter one.
            EXPECT_EQ(taken, installs) << "folder of " << folder << ", file of " << file << ":\n" << Faults(product);
        }
    }
}

}  // namespace
