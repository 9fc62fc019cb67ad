// Whom a run installs for: the description's setting, the command line's switch, where the product is
// installed already and the rights the process holds.
#include <gtest/gtest.h>

#include "install/InstallScope.h"

namespace {

TEST(InstallScopeTest, TheScopeOfEveryRun) {
    using S = ScopeSetting;
    using W = ScopeSwitch;
    constexpr InstallScope M = InstallScope::Machine, U = InstallScope::User;
    const struct {
        S setting;
        W asked;
        bool forMachine, forUser;  // installed already, for the machine (either view) and for this user
        bool elevated;
        bool refused;
        InstallScope scope;
    } cases[] = {
        // One scope: a switch can only confirm it or ask for what the product does not do.
        {S::Machine, W::None, false, false, false, false, M},
        {S::Machine, W::AllUsers, false, false, false, false, M},
        {S::Machine, W::None, false, true, false, false, M},  // what a user installed is no reason here
        {S::Machine, W::CurrentUser, false, false, true, true, M},
        {S::User, W::None, false, false, true, false, U},  // the rights held never make it the machine's
        {S::User, W::CurrentUser, true, false, false, false, U},
        {S::User, W::AllUsers, false, false, true, true, U},
        // Both: the switch chooses, whatever is installed where and whatever the rights.
        {S::Both, W::AllUsers, false, true, false, false, M},
        {S::Both, W::CurrentUser, true, false, true, false, U},
        // Without one, an install that is there is upgraded in its own scope...
        {S::Both, W::None, true, false, false, false, M},
        {S::Both, W::None, false, true, true, false, U},
        // ...and else the rights held choose: a deployment tool's or "Run as administrator" the
        // machine, any other run its user, who so never meets a prompt.
        {S::Both, W::None, false, false, true, false, M},
        {S::Both, W::None, false, false, false, false, U},
        {S::Both, W::None, true, true, true, false, M},
        {S::Both, W::None, true, true, false, false, U},
    };
    for (const auto& c : cases) {
        const ScopeDecision d = DecideScope(c.setting, c.asked, c.forMachine, c.forUser, c.elevated);
        SCOPED_TRACE(std::string(ScopeSettingText(c.setting)) + " switch " + std::to_string(int(c.asked)) +
                     " machine " + std::to_string(c.forMachine) + " user " + std::to_string(c.forUser) +
                     " elevated " + std::to_string(c.elevated));
        EXPECT_EQ(d.refused, c.refused);
        EXPECT_EQ(d.refused, !d.why.empty()) << d.why;
        if (!c.refused) {
            EXPECT_EQ(d.scope, c.scope);
        }
    }
    // A refusal names the switch that asked for what the product does not do.
    EXPECT_NE(DecideScope(S::Machine, W::CurrentUser, false, false, false).why.find("/CURRENTUSER"), std::string::npos);
    EXPECT_NE(DecideScope(S::User, W::AllUsers, false, false, true).why.find("/ALLUSERS"), std::string::npos);
}

TEST(InstallScopeTest, SettingsAndGuardsByScope) {
    for (ScopeSetting s : {ScopeSetting::Machine, ScopeSetting::User, ScopeSetting::Both}) {
        ScopeSetting read = ScopeSetting::Machine;
        EXPECT_TRUE(ScopeSettingFromText(ScopeSettingText(s), read) && read == s) << ScopeSettingText(s);
    }
    ScopeSetting read;
    for (const char* wrong : {"", "Machine", "users", "both "}) EXPECT_FALSE(ScopeSettingFromText(wrong, read)) << wrong;
    // The machine's install is one at a time on the machine, a user's one at a time for that user.
    EXPECT_EQ(GuardNameOf(InstallScope::Machine, "Acme.Tool"), "Global\\Instala.Acme.Tool");
    EXPECT_EQ(GuardNameOf(InstallScope::User, "Acme.Tool"), "Local\\Instala.Acme.Tool");
}

}  // namespace
