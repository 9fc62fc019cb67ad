// What packaging checks of a product before it makes its installers: every name and every file by the
// very rules each install of it applies, on both widths (portable; `sbk check --product` runs it).
#pragma once
#include <string>
#include <vector>

#include "install/InstallScope.h"

// A product as its installer carries it (the PRODUCT resource's values, code page 1252) and the files
// it installs.
struct ProductToCheck {
    std::string name;     // display name: shortcut, list entry, window
    std::string exe;      // the program, relative to the install folder, '\' between names
    std::string maker;    // the maker's folder below Program Files
    std::string folder;   // the install folder below the maker's
    std::string window;   // the title of the product's window
    std::string version;  // four numbers joined by dots
    std::string id;       // the product's identity, also the key of its list entry
    std::vector<std::string> files;  // every file below the files folder, '\' between names
    std::string shortcuts = "desktop, start menu";  // where its shortcuts go (ReadShortcutPlaces)
    std::string url;      // optional: the product's page in the list of installed programs
    std::string help;     // optional: its help page there
    ScopeSetting scope = ScopeSetting::Machine;  // whom it installs for: which folders it goes below
};

// One fault: the description's key it lies in, and for the files the file.
struct ProductFault {
    std::string key;   // name, exe, maker, folder, window, version, id, shortcuts, url, help or files
    std::string file;  // for files: the file at fault, as given in ProductToCheck::files
    std::string why;
    bool operator==(const ProductFault& other) const {
        return key == other.key && file == other.file && why == other.why;
    }
};

// The folders an installer puts products below unless told otherwise: Program Files of a 32-bit
// program on a 64-bit Windows (the longer, so the first named), then that of a 64-bit program (and of
// a 32-bit one on a 32-bit Windows).
extern const char* const kDefaultProgramFiles[2];
// The desktop and the Start menu's Programs folder where an install leaves its shortcuts, as a
// Windows of today has them.
extern const char kPublicDesktop[];
extern const char kCommonPrograms[];
// A user's programs folder, desktop and Start menu Programs folder, as a Windows of today has them
// for an account of the longest name Windows takes (20 characters): where a user's install goes.
extern const char kLongestUserPrograms[];
extern const char kLongestUserDesktop[];
extern const char kLongestUserStartMenu[];

// Every fault that would make an install of the product fail or differ from what packaging made: a
// name Windows does not keep, a path of the install (through its staging area) past what Windows
// takes below either Program Files (or, for a product that installs for one user, below that user's
// programs folder), a value the install record refuses (the shortcut's path among them, in each place
// the product's shortcuts go, also with the maker's name beside the product's, as an install names it
// beside another product's shortcut), a shortcuts value naming no places, an exe that is not among the
// files, a file the installer keeps the name of for itself, a page (url, help) that is no web link
// the list of installed programs opens. At most one fault for each key, one for each file; empty when
// an install takes it all.
std::vector<ProductFault> CheckProduct(const ProductToCheck& product);
// Why packaging refuses a shortcuts value, in its words; empty when it takes it.
std::string ShortcutPlacesFaultText(const std::string& shortcuts);
