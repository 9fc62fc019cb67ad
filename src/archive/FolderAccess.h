// Who may change a folder, read from its security descriptor's text form, and the list a folder that
// only administrators may change is given (portable: the Windows file system hands the text over).
//
// The danger: an elevated program that writes into, reads from or runs out of a folder a user can
// change is steered by that user. Windows gives authenticated users the right to modify what is made
// below C:\, and it is inherited, so a folder's path says nothing: only its access list does.
// The answer: read the list as the system evaluates it (in order, deny before a later allow, generic
// rights mapped to the file's, inherit-only entries applying to what is made inside) and name every
// account besides the administrators, the system and TrustedInstaller that may change the folder.
// Where the text cannot tell (the membership of groups), the answer errs towards "may change".
#pragma once
#include <string>
#include <vector>

// The list a folder the install makes, or takes over, is given: protected (nothing from the parent),
// inherited by subfolders and files, the system and the administrators in full control, users and
// application packages (sandboxed programs, as Program Files allows) reading and running. The
// packages are named by their SID: Windows 7 knows no alias for them.
extern const char kGuardedFolderSddl[];
// The same, with the administrators as its owner: a folder taken over must lose an owner that is a
// user, since an owner may always rewrite the list.
extern const char kGuardedFolderWithOwnerSddl[];

enum class FolderChange {
    // Writing into the folder or into what is made in it, removing or renaming it or its entries, or
    // rewriting the list: what the install folder and the staging area must allow nobody else.
    Contents,
    // Removing or renaming the folder or its entries (or rewriting the list): a folder above the
    // install folder that a user may so change lets the user put a folder of his own in its place,
    // with an uninstaller of his own in it.
    Names,
    // Removing or renaming the folder's entries (or rewriting the list): what a drive's root, which
    // itself cannot be renamed or removed, must allow nobody else.
    Entries,
};

// Reads sddl (a security descriptor's text, with its owner and list) and fills others with who,
// besides the administrators, the system, TrustedInstaller and `self` (the SID of the account the
// program runs as, which already holds the folder's fate; may be empty), may make the change: each
// named as "Name (S-1-...)" or by its SID, in the list's order, once. False, with error saying what,
// when the text cannot be read: nothing is then known, and the caller must treat the folder as unsafe.
// A list that is absent or null allows everyone; an owner other than the trusted ones may rewrite the
// list, and so counts.
bool OthersWhoMayChange(const std::string& sddl, FolderChange change, const std::string& self,
                        std::vector<std::string>& others, std::string& error);

// "Users (S-1-5-32-545), Everyone (S-1-1-0)": the names of OthersWhoMayChange for a log line.
std::string JoinAccountNames(const std::vector<std::string>& names);
