// Who may change a folder, read from access lists as Windows writes them, and the list the install gives.
#include <gtest/gtest.h>

#include "archive/FolderAccess.h"

namespace {

constexpr char kTi[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::string Others(const std::string& sddl, FolderChange change, const std::string& self = "") {
    std::vector<std::string> who;
    std::string error;
    if (!OthersWhoMayChange(sddl, change, self, who, error)) return "unreadable: " + error;
    return JoinAccountNames(who);
}

TEST(FolderAccessTest, WhoMayChangeFoldersAsWindowsListsThem) {
    const std::string ti = kTi;
    const struct {
        const char* what;
        std::string sddl;
        const char* contents;  // who may change the folder or what is made in it
        const char* names;     // who may rename or remove it or its entries
    } cases[] = {
        {"Program Files, as Windows 10 ships it",
         "O:" + ti + "G:" + ti + "D:PAI(A;;FA;;;" + ti + ")(A;CIIO;GA;;;" + ti +
             ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
             "(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)(A;;0x1200a9;;;S-1-15-2-2)"
             "(A;OICIIO;GXGR;;;S-1-15-2-2)",
         "", ""},
        // Users may add folders to the root, and what is made there is theirs to modify; but nothing
        // in the root can be renamed or removed by them.
        {"C:\\ as Windows 10 ships it",
         "O:SYG:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)",
         "Authenticated Users (S-1-5-11)", ""},
        {"a folder an administrator made below C:\\ (inherited entries)",
         "O:BAG:S-1-5-21-1-2-3-513D:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)"
         "(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
         "Authenticated Users (S-1-5-11)", "Authenticated Users (S-1-5-11)"},
        {"our own list", kGuardedFolderSddl, "", ""},
        {"our own list with its owner", kGuardedFolderWithOwnerSddl, "", ""},
        {"our list as Windows 8 and later write it back",
         "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;AC)", "", ""},
        {"a null list", "O:BAG:SYD:NO_ACCESS_CONTROL", "Everyone (S-1-1-0): sem lista de acesso",
         "Everyone (S-1-1-0): sem lista de acesso"},
        {"no list at all", "O:BAG:SY", "Everyone (S-1-1-0): sem lista de acesso", "Everyone (S-1-1-0): sem lista de acesso"},
        {"an empty list: nobody but the owner", "O:BAD:P", "", ""},
        {"an owner that is a user", "O:S-1-5-21-1-2-3-1001D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
         "S-1-5-21-1-2-3-1001 (owner)", "S-1-5-21-1-2-3-1001 (owner)"},
        {"a deny of everyone before the allow", "O:BAD:P(D;OICI;FA;;;WD)(A;OICI;FA;;;BU)(A;OICI;FA;;;BA)", "", ""},
        {"a deny after the allow comes too late", "O:BAD:P(A;OICI;FA;;;BU)(D;OICI;FA;;;WD)",
         "Users (S-1-5-32-545)", "Users (S-1-5-32-545)"},
        // Whether Users' members are all authenticated the text cannot say: the deny is not counted.
        {"a deny of another group", "O:BAD:P(D;OICI;FA;;;AU)(A;OICI;FA;;;BU)", "Users (S-1-5-32-545)",
         "Users (S-1-5-32-545)"},
        {"a deny of the folder itself, the allow passed on", "O:BAD:P(D;;FA;;;BU)(A;OICI;FA;;;BU)",
         "Users (S-1-5-32-545)", ""},
        {"a deny of part of the rights", "O:BAD:P(D;OICI;0x50156;;;BU)(A;OICI;FA;;;BU)", "Users (S-1-5-32-545)",
         "Users (S-1-5-32-545)"},
        {"inherit-only: what is made inside", "O:BAD:PAI(A;OICI;FA;;;BA)(A;CIIO;GW;;;BU)", "Users (S-1-5-32-545)", ""},
        {"generic write on the folder renames nothing", "O:BAD:P(A;;GW;;;WD)", "Everyone (S-1-1-0)", ""},
        {"delete child alone", "O:BAD:P(A;;0x40;;;S-1-5-21-1-2-3-1001)", "S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1001"},
        {"write attributes alone", "O:BAD:P(A;;0x100;;;IU)", "INTERACTIVE (S-1-5-4)", ""},
        {"rights to the list alone", "O:BAD:P(A;;WD;;;BU)(A;;WO;;;BG)", "Users (S-1-5-32-545), Guests (S-1-5-32-546)",
         "Users (S-1-5-32-545), Guests (S-1-5-32-546)"},
        {"read and run", "O:BAD:P(A;OICI;FRFX;;;WD)(A;OICI;0x1200a9;;;BU)", "", ""},
        {"creator owner is whoever adds, creator group is not", "O:BAD:P(A;OICIIO;GA;;;CO)(A;OICIIO;GA;;;CG)",
         "CREATOR GROUP (S-1-3-1)", ""},
        {"an account of the machine's domain", "O:BAD:P(A;OICI;FA;;;DU)", "alias DU", "alias DU"},
        {"a conditional allow counts whatever its condition",
         "O:BAD:P(XA;OICI;FA;;;WD;(Member_of {SID(BA)}))", "Everyone (S-1-1-0)", "Everyone (S-1-1-0)"},
        {"each account once, in the list's order", "O:BAD:P(A;;FA;;;BU)(A;;GA;;;WD)(A;OICI;FA;;;BU)",
         "Users (S-1-5-32-545), Everyone (S-1-1-0)", "Users (S-1-5-32-545), Everyone (S-1-1-0)"},
        {"parts in another order, SIDs in lower case", "D:P(A;;FA;;;s-1-5-11)O:BA", "Authenticated Users (S-1-5-11)",
         "Authenticated Users (S-1-5-11)"},
        {"TrustedInstaller and the system", "O:" + ti + "D:P(A;;FA;;;" + ti + ")(A;;FA;;;SY)", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Others(c.sddl, FolderChange::Contents), c.contents) << c.what << ": " << c.sddl;
        EXPECT_EQ(Others(c.sddl, FolderChange::Names), c.names) << c.what << ": " << c.sddl;
    }
}

// A root cannot be renamed: only who may rename or remove its entries counts. A fresh NTFS volume's
// root lets authenticated users modify it, which does not let them rename what it holds.
TEST(FolderAccessTest, ARootIsJudgedByItsEntries) {
    const std::string volume = "O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)(A;OICI;0x1200a9;;;BU)";
    EXPECT_EQ(Others(volume, FolderChange::Names), "Authenticated Users (S-1-5-11)");
    EXPECT_EQ(Others(volume, FolderChange::Entries), "");
    EXPECT_EQ(Others("O:SYD:PAI(A;OICI;FA;;;BA)(A;;LC;;;AU)", FolderChange::Entries), "");
    EXPECT_EQ(Others("O:SYD:PAI(A;OICI;FA;;;BA)(A;;0x40;;;AU)", FolderChange::Entries), "Authenticated Users (S-1-5-11)");
}

TEST(FolderAccessTest, TheRunningAccountIsTrustedAsItsOwnFolderOwner) {
    const std::string sddl = "O:S-1-5-21-1-2-3-500D:P(A;OICI;FA;;;S-1-5-21-1-2-3-500)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)";
    EXPECT_EQ(Others(sddl, FolderChange::Contents, "S-1-5-21-1-2-3-500"), "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(Others(sddl, FolderChange::Contents),
              "S-1-5-21-1-2-3-500 (owner), S-1-5-21-1-2-3-500, S-1-5-21-1-2-3-1001");
}

TEST(FolderAccessTest, TextThatCannotBeReadIsAnError) {
    const char* cases[] = {
        "D:(A;;FA;;)",               // a field short
        "D:(A;;ZZ;;;BU)",            // no such right
        "D:(A;;0x1FFFFFFFF;;;BU)",   // more than 32 bits
        "D:(Q;;FA;;;BU)",            // no such entry type
        "D:(A;QQ;FA;;;BU)",          // no such flag
        "D:(A;;FA;;;S-1-5-x)",       // no SID
        "D:(A;;FA;;;BU",             // cut short
        "D:(A;;FA;;;BU))",           // a stray ')'
        "D:P(A;;FA;;;BU)junk",      // text after an entry
        "D:Pjunk(A;;FA;;;BU)",      // no such list flag
        "x",                         // no part
        "O:BAO:SY",                  // two owners
        "O:XYZD:P",                  // no account
    };
    for (const char* sddl : cases) {
        std::vector<std::string> who = {"stale"};
        std::string error;
        EXPECT_FALSE(OthersWhoMayChange(sddl, FolderChange::Contents, "", who, error)) << sddl;
        EXPECT_FALSE(error.empty()) << sddl;
    }
}

// The list a folder the install makes gets: no entry from the parent (P), passed on to subfolders and
// files (OICI), full control for the system and the administrators, read and run (0x1200a9: read
// data, attributes, extended attributes and the list, traverse, synchronize) for users and packages.
TEST(FolderAccessTest, TheGuardedListIsExactlyTheOneItMustBe) {
    EXPECT_STREQ(kGuardedFolderSddl,
                 "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-15-2-1)");
    EXPECT_EQ(std::string(kGuardedFolderWithOwnerSddl), std::string("O:BA") + kGuardedFolderSddl);
}

}  // namespace
