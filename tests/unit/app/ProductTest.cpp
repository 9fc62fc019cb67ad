// The product's names as the installer reads them from its PRODUCT resource.
#include <gtest/gtest.h>

#include "app/Product.h"
#include "framework/SysUtils.h"

namespace {
// Reads small key=value texts with ProductFromText and checks the fields it fills or the fault it
// throws. The sound text below is the base of both tests: lines are added before or after it or
// cut from it, so a case differs from a good text in one respect. It sets no scope, url or help,
// which lets the tests append those keys without repeating one.
const std::string kSound =
    "exe=bin\\acme.exe\nname=Acme A\xE7\xE3o #2\nfolder=AcmeTool\nwindow=a=b ; c\nmaker=Acme Ltda\n"
    "stem=Instala_Acme_Acao\nversion=2.3.1.0\nid=Acme.AcmeTool\nshortcuts=Start Menu\n";

TEST(ProductTest, ValuesAreTakenAsTheyAre) {
    const ProductConstants p = ProductFromText(kSound);
    EXPECT_EQ(p.exe_name, "bin\\acme.exe");
    EXPECT_EQ(p.display_name, "Acme A\xE7\xE3o #2");
    EXPECT_EQ(p.folder_name, "AcmeTool");
    EXPECT_EQ(p.window_title, "a=b ; c");  // the first "=" ends the key; the rest is the value
    EXPECT_EQ(p.maker_name, "Acme Ltda");
    EXPECT_EQ(p.installer_name, "Instala_Acme_Acao");
    EXPECT_EQ(p.version, "2.3.1.0");
    EXPECT_EQ(p.id, "Acme.AcmeTool");
    EXPECT_EQ(p.scope, ScopeSetting::Machine);  // a product without the key, as every earlier one
    for (const auto& [text, scope] : {std::pair{"user", ScopeSetting::User}, std::pair{"both", ScopeSetting::Both},
                                      std::pair{"machine", ScopeSetting::Machine}})
        EXPECT_EQ(ProductFromText(kSound + "scope=" + text + "\n").scope, scope) << text;
    EXPECT_EQ(p.url, "") << "the pages are optional";
    const ProductConstants pages = ProductFromText(kSound + "url=https://acme.example/?a=b\nhelp=http://acme.example/ajuda\n");
    EXPECT_EQ(pages.url, "https://acme.example/?a=b");
    EXPECT_EQ(pages.help, "http://acme.example/ajuda");
}

// A fault must arrive as an Exception whose message contains the row's words; the rest of the
// message is free.
TEST(ProductTest, FaultsAreNamed) {
    const struct {
        std::string text, words;
    } cases[] = {
        {kSound.substr(0, kSound.size() - 1), "no end"},
        {"version=1.0.0.0\n" + kSound, "version twice"},
        {kSound + "colour=blue\n", "unknown key: colour"},
        {kSound + "url=https://a.example/\nurl=https://b.example/\n", "url twice"},
        {kSound + "no equals sign\n", "without \"=\""},
        {kSound.substr(kSound.find("name=")), "no exe"},
        {"", "no exe"},
        {kSound + "scope=users\n", "none of machine, user and both: users"},
        {kSound + "scope=user\nscope=user\n", "scope twice"},
    };
    // Cutting the last character removes the final newline, and starting at "name=" drops just the
    // exe line, the first one. ADD_FAILURE does not stop the loop, so a text wrongly taken still
    // lets the later rows run.
    for (const auto& c : cases) {
        try {
            ProductFromText(c.text);
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
        }
    }
}
}  // namespace
