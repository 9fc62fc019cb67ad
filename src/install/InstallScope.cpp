// Whom a run installs for: the description's setting, the command line's switch, where the product
// is already installed and the rights the process holds.
#include "install/InstallScope.h"

namespace {
// A hex escape takes in every hex digit after it, so a text where a letter from a to f follows an
// accented one must split the literal there.
const char kOnlyForMachine[] =
    "O produto s\xf3 se instala para todos os usu\xe1rios da m\xe1quina (/CURRENTUSER pede a instala\xe7\xe3o para "
    "um s\xf3 usu\xe1rio); nada foi instalado.";
const char kOnlyForUser[] =
    "O produto s\xf3 se instala para um usu\xe1rio (/ALLUSERS pede a instala\xe7\xe3o para todos os usu\xe1rios "
    "da m\xe1quina); nada foi instalado.";
}  // namespace

// Matches the exact spelling, case included, and leaves setting untouched on false.
bool ScopeSettingFromText(const std::string& text, ScopeSetting& setting) {
    for (ScopeSetting s : {ScopeSetting::Machine, ScopeSetting::User, ScopeSetting::Both})
        if (text == ScopeSettingText(s)) return setting = s, true;
    return false;
}

const char* ScopeSettingText(ScopeSetting setting) {
    switch (setting) {
    case ScopeSetting::User: return "user";
    case ScopeSetting::Both: return "both";
    // A new setting without its own case would also read as "machine", and the parser above, which
    // compares against these words, could not tell it apart.
    default: return "machine";
    }
}

ScopeDecision DecideScope(ScopeSetting setting, ScopeSwitch asked, bool installedForMachine, bool installedForUser,
                          bool elevated) {
    ScopeDecision decision;
    switch (setting) {
    case ScopeSetting::Machine:
        // A refusal still carries the product's own scope, so callers must test refused before
        // using scope.
        if (asked == ScopeSwitch::CurrentUser) decision.refused = true, decision.why = kOnlyForMachine;
        decision.scope = InstallScope::Machine;
        return decision;
    case ScopeSetting::User:
        if (asked == ScopeSwitch::AllUsers) decision.refused = true, decision.why = kOnlyForUser;
        decision.scope = InstallScope::User;
        return decision;
    case ScopeSetting::Both:
        break;
    }
    if (asked != ScopeSwitch::None) {
        decision.scope = asked == ScopeSwitch::AllUsers ? InstallScope::Machine : InstallScope::User;
    } else if (installedForMachine != installedForUser) {
        // Exactly one flag is true here, so installedForMachine alone decides: an elevated run
        // over a copy installed only for the user stays with User.
        decision.scope = installedForMachine ? InstallScope::Machine : InstallScope::User;
    } else {
        decision.scope = elevated ? InstallScope::Machine : InstallScope::User;
    }
    return decision;
}

// The prefix differs by scope, so a machine install and a user install of the same id do not
// exclude each other.
std::string GuardNameOf(InstallScope scope, const std::string& id) {
    return (scope == InstallScope::Machine ? "Global\\Instala." : "Local\\Instala.") + id;
}
