// Where a product is installed: for the whole machine or for one user, and which of the machine's
// two registry views lists it; the one decision of which, for every process of the installer and
// for packaging (portable).
#pragma once
#include <string>

// The description's scope key: whom the maker's product installs for.
enum class ScopeSetting { Machine, User, Both };
// Whom one install is for. Machine: Program Files, the machine's list of programs (HKLM), the common
// desktop and Programs folders, one install at a time on the machine, with the administrator's
// rights. User: the user's own programs folder, the user's list (HKCU), the user's desktop and
// Programs folders, one install at a time for that user, with the user's own rights.
enum class InstallScope { Machine, User };
// Which of /ALLUSERS and /CURRENTUSER the command line gave last.
enum class ScopeSwitch { None, AllUsers, CurrentUser };
// The machine's list of programs as a 64-bit Windows keeps it: one view for each width of program,
// under the same key. Own: the view of the running installer's width; Other: the other width's,
// where the product's installer of the other width lists it. The user's list has one view.
enum class EntryView { Own, Other };

// "machine", "user" or "both"; false for anything else.
bool ScopeSettingFromText(const std::string& text, ScopeSetting& setting);
const char* ScopeSettingText(ScopeSetting setting);

// Whom a run installs for, or why it installs for nobody.
struct ScopeDecision {
    bool refused = false;  // the command line asks for a scope the product does not offer
    InstallScope scope = InstallScope::Machine;
    std::string why;       // when refused: the log's line (code page 1252)
};
// The scope of a run: a switch chooses where the setting allows both, and asks for what the product
// cannot do where it allows one (refused: installing the other way would put the product where it
// was not asked for). Without a switch, a product that allows both is upgraded where it is already
// installed (for the machine, in either view, or for this user: installedForMachine,
// installedForUser); installed both ways, or not at all, a process that already holds the
// administrator's rights (a deployment tool, "Run as administrator") installs for the machine and
// any other for its user, who then never meets a prompt.
ScopeDecision DecideScope(ScopeSetting setting, ScopeSwitch asked, bool installedForMachine, bool installedForUser,
                          bool elevated);

// The install's guard: the name of the mutex that keeps two installs or removals of the product from
// running at once: in every session of the machine for the machine's install, in the user's own
// session for the user's (its own folder, whoever else installs the product for themselves).
std::string GuardNameOf(InstallScope scope, const std::string& id);
