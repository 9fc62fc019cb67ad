// The installer's command line as deployment tools write it, and the check of a folder given on it.
#include <gtest/gtest.h>

#include "install/Install.h"
#include "install/InstallArguments.h"

namespace {

// Each row is parsed by itself and all its results are compared, so a row also pins what must stay
// unset. A refused argument does not stop the parsing: "/qn /l*v /RUN" reports /l*v, which has no
// file after it, and still sets run. Of several refused arguments the first is kept, so "/S /X /Y"
// gives /X.
TEST(InstallArgumentsTest, SwitchesOfEachInstallerFamily) {
    const struct {
        // The command line without the program's name: its first word is already read as an
        // argument.
        const char* tail;
        bool silent, run;
        const char* folder;
        const char* log;
        // The first argument not taken, with its quotes removed: a quoted /D= is reported as /D=.
        // An empty argument is shown as a pair of quotes, because an empty text here means that
        // everything was taken.
        const char* unknown;
    } cases[] = {
        {"", false, false, "", "", ""},
        {"/S", true, false, "", "", ""},
        {"-s /run", true, true, "", "", ""},
        {"/SILENT", true, false, "", "", ""},
        {"/VerySilent /SUPPRESSMSGBOXES", true, false, "", "", ""},
        {"/quiet", true, false, "", "", ""},
        {"-QN", true, false, "", "", ""},
        {"/S /D=C:\\Program Files\\Outra Pasta  ", true, false, "C:\\Program Files\\Outra Pasta", "", ""},
        {"/S /d=C:\\A \"B\" /RUN", true, false, "C:\\A \"B\" /RUN", "", ""},  // everything after /D= is the folder
        {"/SILENT /DIR=\"C:\\Minha Pasta\\VS\" /LOG=\"C:\\logs\\x y.log\"", true, false, "C:\\Minha Pasta\\VS",
         "C:\\logs\\x y.log", ""},
        {"/S /LOG", true, false, "", "", ""},
        {"/S=1", true, false, "", "", "/S=1"},
        {"/S /X /Y", true, false, "", "", "/X"},
        {"/help=1", false, false, "", "", "/help=1"},
        {"S", false, false, "", "", "S"},
        {"/S /DIR=", true, false, "", "", "/DIR="},
        {"/S /D=", true, false, "", "", "/D="},
        {"/RUN=1", false, false, "", "", "/RUN=1"},
        {"/S \"\"", true, false, "", "", "\"\""},
        // The whole argument quoted, or its value: that argument is the folder, and the rest is read.
        {"/S \"/D=C:\\Apps\\Acme Tool\"", true, false, "C:\\Apps\\Acme Tool", "", ""},
        {"\"/D=C:\\Apps\\Acme Tool\" /S /RUN", true, true, "C:\\Apps\\Acme Tool", "", ""},
        {"/S /D=\"C:\\Apps\\Acme Tool\"", true, false, "C:\\Apps\\Acme Tool", "", ""},
        {"/S \"/D=\"", true, false, "", "", "/D="},
        {"/passive /norestart", true, false, "", "", ""},
        // msiexec's log: the file is the next argument, after /log or /L and its flag letters.
        {"/quiet /norestart /log \"C:\\logs\\x y.log\"", true, false, "", "C:\\logs\\x y.log", ""},
        {"/qn /l*v C:\\l.log", true, false, "", "C:\\l.log", ""},
        {"/qn /Li! C:\\l.log /RUN", true, true, "", "C:\\l.log", ""},
        {"/qn /l*v", true, false, "", "", "/l*v"},
        {"/qn /l*v /RUN", true, true, "", "", "/l*v"},
        {"/qn /lz C:\\l.log", true, false, "", "", "/lz"},
        {"/S /LOG /RUN", true, true, "", "", ""},  // Inno Setup's /LOG alone: the default log
        {"/S /LANG", true, false, "", "", "/LANG"},     // takes a value
        {"/S /NOICONS=1", true, false, "", "", "/NOICONS=1"},
    };
    for (const auto& c : cases) {
        const InstallArguments a = ParseInstallArguments(c.tail, "/ELEVADO");
        EXPECT_EQ(a.silent, c.silent) << c.tail;
        EXPECT_EQ(a.run, c.run) << c.tail;
        EXPECT_EQ(a.folder, c.folder) << c.tail;
        EXPECT_EQ(a.log, c.log) << c.tail;
        EXPECT_EQ(a.unknown, c.unknown) << c.tail;
        // No row holds the mark /ELEVADO, so none may pass for the elevated copy.
        EXPECT_FALSE(a.elevatedCopy) << c.tail;
    }
}

// Every companion switch the families document is taken, with a line saying what it changes here.
TEST(InstallArgumentsTest, EachFamilysCompanionsAreTakenWithALogLine) {
    // Accented letters are single bytes of code page 1252 (\xe3 is ã), so the search below finds
    // them only if the parser writes its log lines in that code page too.
    const struct {
        const char* argument;
        const char* effect;  // a part of its log line
    } cases[] = {
        {"/SP-", "n\xe3o muda nada"},
        {"/SILENT", "progresso"},
        {"/passive", "progresso"},
        {"/NORESTART", "nunca reinicia"},
        {"-norestart", "nunca reinicia"},
        {"/forcerestart", "n\xe3o o reinicia"},
        {"/promptrestart", "n\xe3o o reinicia"},
        {"/NOCANCEL", "cancelada"},
        {"/CLOSEAPPLICATIONS", "sempre fechado"},
        {"/FORCECLOSEAPPLICATIONS", "encerrado"},
        {"/NOCLOSEAPPLICATIONS", "n\xe3o \xe9 fechado"},
        {"/RESTARTAPPLICATIONS", "/RUN"},
        {"/NORESTARTAPPLICATIONS", "/RUN"},
        {"/NOICONS", "nenhum atalho"},
        {"/NCRC", "verificado"},
        {"/ALLUSERS", "todos os usu\xe1rios"},
        {"/currentuser", "s\xf3 para o usu\xe1rio"},
        {"/LANG=english", "portugu\xeas"},
        {"/TASKS=\"desktopicon,quicklaunch\"", "tarefas"},
        {"/COMPONENTS=main", "componentes"},
    };
    for (const auto& c : cases) {
        // /VERYSILENT leaves no note of its own, so the companion's note is the only one and sits
        // at index 0. /SILENT does leave one, as its row shows.
        const InstallArguments a = ParseInstallArguments(std::string("/VERYSILENT ") + c.argument, "/ELEVADO");
        EXPECT_EQ(a.unknown, "") << c.argument;
        // An ASSERT, because notes[0] is read next and an empty list has no such element. It ends
        // the whole test, so the rows after a failing one are not tried.
        ASSERT_EQ(a.notes.size(), 1u) << c.argument;
        // The note holds the argument as split, without quotes: /TASKS="desktopicon,quicklaunch"
        // is noted as /TASKS=desktopicon,quicklaunch.
        EXPECT_EQ(a.notes[0].argument, SplitCommandLine(c.argument)[0]);
        EXPECT_NE(a.notes[0].effect.find(c.effect), std::string::npos) << a.notes[0].effect;
    }
    // The ones that change something say so in the arguments too.
    const InstallArguments none = ParseInstallArguments("/S", "/ELEVADO");
    // The defaults when no companion is given. closeRunningCopy is the one that starts as true;
    // /NOCLOSEAPPLICATIONS clears it.
    EXPECT_TRUE(none.closeRunningCopy && !none.noShortcut && none.scope == ScopeSwitch::None && !none.help && none.notes.empty());
    const InstallArguments some = ParseInstallArguments("/s /noicons /nocloseapplications", "/ELEVADO");
    EXPECT_TRUE(!some.closeRunningCopy && some.noShortcut);
    // Of two scope switches the last one wins, whichever it is; the next line gives them in the
    // other order.
    EXPECT_EQ(ParseInstallArguments("/S /ALLUSERS /CURRENTUSER", "/ELEVADO").scope, ScopeSwitch::CurrentUser);
    EXPECT_EQ(ParseInstallArguments("/S -currentuser /allusers", "/ELEVADO").scope, ScopeSwitch::AllUsers);
    // Help is recognised in either case, with a slash or a dash, and also after another switch.
    for (const char* help : {"/?", "-?", "/HELP", "/help", "/VERYSILENT /?"})
        EXPECT_TRUE(ParseInstallArguments(help, "/ELEVADO").help) << help;
}

// The mark is compared with the first argument only. Anywhere else it is an ordinary argument that
// no family knows, so it ends up in unknown.
TEST(InstallArgumentsTest, TheElevatedCopysMarkCountsOnlyFirst) {
    // The mark does not disturb what follows it: the unquoted /D= still takes the rest of the
    // line, blank included.
    const InstallArguments first = ParseInstallArguments("/ELEVADO /S /D=C:\\X Y", "/ELEVADO");
    EXPECT_TRUE(first.elevatedCopy && first.silent);
    EXPECT_EQ(first.folder, "C:\\X Y");
    const InstallArguments later = ParseInstallArguments("/S /ELEVADO", "/ELEVADO");
    EXPECT_FALSE(later.elevatedCopy);
    EXPECT_EQ(later.unknown, "/ELEVADO");
    // The window's choice of the machine, handed over: the copy's window installs at once.
    const InstallArguments chosen = ParseInstallArguments("/ELEVADO:INSTALAR /ALLUSERS", "/ELEVADO");
    // INSTALAR after the colon marks the copy as elevated and sets installAtOnce as well; the
    // scope still comes from its own switch.
    EXPECT_TRUE(chosen.elevatedCopy && chosen.installAtOnce && chosen.scope == ScopeSwitch::AllUsers);
    EXPECT_FALSE(first.installAtOnce);
    // The word must match exactly, in capitals and with nothing after it, and the mark must still
    // come first.
    for (const char* wrong : {"/ELEVADO:instalar", "/ELEVADO:INSTALAR1", "/S /ELEVADO:INSTALAR"})
        EXPECT_FALSE(ParseInstallArguments(wrong, "/ELEVADO").installAtOnce) << wrong;
}

// Digits after the colon become parentLog. A mark whose number is empty, signed, mixed with
// letters or too long is refused whole: elevatedCopy stays false and the argument goes to unknown.
// The largest value taken here is 9223372036854775807, which is 2^63 - 1.
TEST(InstallArgumentsTest, TheElevatedCopysMarkMayCarryTheLogsHandle) {
    const struct {
        const char* tail;
        bool elevatedCopy;
        // Zero stands for no handle given, as in the row with the bare mark.
        unsigned long long parentLog;
        const char* unknown;
    } cases[] = {
        {"/ELEVADO /S", true, 0, ""},
        {"/ELEVADO:1234 /S /LOG=C:\\l.log", true, 1234, ""},
        {"/ELEVADO:9223372036854775807 /S", true, 9223372036854775807ull, ""},
        {"/ELEVADO:", false, 0, "/ELEVADO:"},
        {"/ELEVADO:12a", false, 0, "/ELEVADO:12a"},
        {"/ELEVADO:-1", false, 0, "/ELEVADO:-1"},
        {"/ELEVADO:12345678901234567890", false, 0, "/ELEVADO:12345678901234567890"},  // 20 digits: beyond a handle
        {"/ELEVADOS", false, 0, "/ELEVADOS"},
        {"/S /ELEVADO:12", false, 0, "/ELEVADO:12"},
    };
    for (const auto& c : cases) {
        const InstallArguments a = ParseInstallArguments(c.tail, "/ELEVADO");
        EXPECT_EQ(a.elevatedCopy, c.elevatedCopy) << c.tail;
        EXPECT_EQ(a.parentLog, c.parentLog) << c.tail;
        EXPECT_EQ(a.unknown, c.unknown) << c.tail;
    }
}

// Quotes group blanks but do not end an argument: in /DIR="C:\A B"x the x after the closing quote
// still belongs to it, which gives /DIR=C:\A Bx.
TEST(InstallArgumentsTest, SplitsAsTheCRuntimeDoes) {
    const struct {
        const char* tail;
        // A list, so that a pair of quotes, which is one empty argument, differs from no argument
        // at all.
        std::vector<std::string> arguments;
    } cases[] = {
        {"  a\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\b \\c", {"a\\\\b", "\\c"}},             // backslashes before no quote stay as they are
        {"\"C:\\x\\\\\" y", {"C:\\x\\", "y"}},          // 2n backslashes and a quote: n, and the quote closes
        {"a\\\"b", {"a\"b"}},                           // 2n+1: n and a literal quote
        {"/DIR=\"C:\\A B\"x", {"/DIR=C:\\A Bx"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.tail), c.arguments) << c.tail;
}

TEST(InstallArgumentsTest, AnInstallFolderIsAFullPathOnADrive) {
    const struct {
        const char* path;
        const char* fault;  // a part of the reason, or "" when the folder is taken
    } cases[] = {
        {"C:\\Outra\\Vardo", ""},
        {"d:/apps/vardo/", ""},
        {"C:\\Program Files\\Belmo Sistemas\\VardoScan", ""},
        {"Outra\\Vardo", "caminho completo"},
        {"C:Outra", "caminho completo"},
        {"\\Outra\\Vardo", "disco"},
        {"", "disco"},
        {"C:\\", "raiz"},
        {"\\\\servidor\\pasta\\Vardo", "rede"},
        {"\\\\.\\C:\\Vardo", "dispositivo"},
        {"\\\\?\\C:\\Vardo", "dispositivo"},
        {"C:\\CON", "device"},
        {"C:\\pasta\\nul.txt\\x", "device"},
        {"C:\\a\\..\\Windows", "\"..\""},
        {"C:\\a.\\b", "\"a.\""},
        {"C:\\a \\b", "\"a \""},
        {"C:\\a\\\\b", "\"\""},
        {"C:\\a:b", "colon"},
        {"C:\\a|b", "forbids"},
        {"C:\\Apps\\AcmeTool.~inst", "~inst"},
        {"C:\\Apps\\AcmeTool.~INST\\", "~inst"},
        {"C:\\Apps\\AcmeTool.~inst\\sub", "~inst"},
        {"C:\\Apps\\AcmeTool.~instalar", ""},
    };
    for (const auto& c : cases) {
        // 20 is the length of the longest file name to be installed and 259 the longest path
        // allowed. With folders this short the length is never the reason, so each row tests the
        // form of the path alone.
        const std::string fault = InstallFolderFault(c.path, 20, 259);
        // An accepted folder needs its own comparison: searching for an empty text succeeds in any
        // string, so find would pass whatever the fault was.
        if (*c.fault == '\0') EXPECT_EQ(fault, "") << c.path;
        else EXPECT_NE(fault.find(c.fault), std::string::npos) << c.path << ": " << fault;
    }
}

TEST(InstallArgumentsTest, AFolderIsTooLongWhenItsLongestStagedFileIs) {
    // C:\ + 200 letters, then ".~inst\antigo\" and the file: the limit falls between two file lengths.
    const std::string folder = "C:\\" + std::string(200, 'a');
    // With a name of length 0, StagedPathLength gives what the folder and the staging part take
    // up. The rest of the 259 is the longest name that still fits.
    const size_t fits = 259 - StagedPathLength(folder, 0);
    // The limit is inclusive: a path of exactly 259 characters is taken, and one more letter in
    // the file name is refused.
    EXPECT_EQ(InstallFolderFault(folder, fits, 259), "");
    EXPECT_NE(InstallFolderFault(folder, fits + 1, 259).find("longo demais"), std::string::npos);
    // A product of one-letter names still stages the uninstaller and writes its record there.
    const std::string longer = "C:\\" + std::string(259 - StagedPathLength("C:\\", 0) - 19, 'a');
    // This folder leaves 19 characters for a file name. The longest name passed is 1, yet one more
    // letter in the folder is refused, so the check does not rely on that length alone.
    EXPECT_EQ(InstallFolderFault(longer, 1, 259), "");
    EXPECT_NE(InstallFolderFault(longer + "a", 1, 259).find("longo demais"), std::string::npos);
}

TEST(InstallArgumentsTest, AHugeArgumentIsCutForTheLog) {
    // A text within the limit comes back unchanged, with no count added.
    EXPECT_EQ(ShortenForLog("/X", 10), "/X");
    const std::string line = ShortenForLog(std::string(30000, 'x'), 100);
    // The limit applies to the part kept, not to the result: 100 letters and a suffix of 22
    // characters make 122. The count in the suffix is the full length before the cut.
    EXPECT_EQ(line, std::string(100, 'x') + "... (30000 caracteres)");
}

// Each control byte becomes \x and two capital hex digits, so a carriage return and line feed turn
// into \x0D\x0A and the entry stays on one line. Backslashes and percent signs are printable and
// are left alone.
TEST(InstallArgumentsTest, ALogLineCarriesNoControlCharacter) {
    const struct {
        // std::string and not const char*, because one row holds a zero byte: a C string would end
        // at "z" and the rest would not be tested.
        std::string text, line;
    } cases[] = {
        {"C:\\Apps\\Tom & Jerry %PUBLIC%", "C:\\Apps\\Tom & Jerry %PUBLIC%"},  // printable: as it is
        {"x&\r\nmd %PUBLIC%\\pwned", "x&\\x0D\\x0Amd %PUBLIC%\\pwned"},
        {"a\nb\tc\x1b[2Jd\x7f", "a\\x0Ab\\x09c\\x1B[2Jd\\x7F"},
        {std::string("z\0y", 3), "z\\x00y"},
        {"Instala\xe7\xe3o \x80\x85\xff", "Instala\xe7\xe3o \x80\x85\xff"},  // code page 1252's letters and signs
        {"\x81\x8d\x8f\x90\x9d", "\\x81\\x8D\\x8F\\x90\\x9D"},  // undefined there: read as C1 controls
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForLog(c.text), c.line) << c.line;
}

}  // namespace
