// Program launcher tests: command line, window state, priority, 255-character texts, association, waits.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "Support.h"
#include "system/Execfile.h"

using namespace testing_support;

namespace {
// The child's "record" report as name=value pairs.
std::map<std::string, std::string> ReadRecord(const std::string& path) {
    std::map<std::string, std::string> values;
    std::istringstream in(ReadWholeFile(path));
    for (std::string line; std::getline(in, line);) {
        // Splitting at the first '=' keeps any later one in the value: "cmd=a b=c" gives "cmd" and
        // "a b=c". Lines without '=' are dropped, and a repeated name keeps its last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

int g_timerTicks = 0;
// Windows calls this when the thread that set the timer dispatches its WM_TIMER message, so the
// count shows whether that thread served messages.
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_timerTicks; }
}  // namespace

TEST(ExecFileStart, ChildSeesCommandLineAndWindowState) {
    const struct {
        TWindowStyle style;
        WORD show;
        const char* parameters;
    } cases[] = {
        {wsNorm, SW_SHOWNORMAL, ""}, {wsHide, SW_HIDE, "a b"}, {wsMaximize, SW_SHOWMAXIMIZED, "x"},
        {wsMinimize, SW_SHOWMINIMIZED, "x"}, {wsMinNoActivate, SW_SHOWMINNOACTIVE, "x"}, {wsShowNoActivate, SW_SHOWNA, "x"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A report name of its own for each case keeps one child's record from being read as
        // another's.
        const std::string report = dir / UniqueName("record");
        TExecFile exec(nullptr);
        exec.CommandLine = Quoted(ChildProgram()) + " record " + report;
        exec.Parameters = c.parameters;
        exec.WindowStyle = c.style;
        // Waiting for the child's end is what makes the report complete by the time ReadRecord
        // opens it.
        exec.Wait = true;
        exec.WaitStyle = wSuspend;
        ASSERT_TRUE(exec.Execute()) << "error " << GetLastError();
        // With empty parameters the expected text still ends in a blank, so the first case
        // compares "... record <report> " including that last character.
        const std::string expected = exec.CommandLine.str() + " " + c.parameters;  // blank even before nothing
        EXPECT_EQ(exec.Command(), expected);
        EXPECT_EQ(exec.StartupInfo().dwFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW));
        EXPECT_EQ(exec.StartupInfo().wShowWindow, c.show);
        auto seen = ReadRecord(report);
        EXPECT_EQ(seen["cmd"], expected);
        EXPECT_EQ(seen["show"], std::to_string(c.show)) << "window style " << int(c.style);
        EXPECT_NE(std::stoul(seen["flags"]) & STARTF_USESHOWWINDOW, 0u);
    }
}

TEST(ExecFileStart, ChildRunsInTheRequestedPriorityClass) {
    const struct { TPriorityClass priority; DWORD priorityClass; } cases[] = {
        {pcNormal, NORMAL_PRIORITY_CLASS}, {pcIdle, IDLE_PRIORITY_CLASS}, {pcHigh, HIGH_PRIORITY_CLASS},
    };
    for (const auto& c : cases) {
        TExecFile exec(nullptr);
        // Without Wait, Execute returns while the child sleeps; the two seconds keep it alive long
        // enough for its priority class to be read.
        exec.CommandLine = Quoted(ChildProgram()) + " sleep 2000";
        exec.Priority = c.priority;
        ASSERT_TRUE(exec.Execute());
        const DWORD seen = GetPriorityClass(exec.ProcessInfo().hProcess);
        // Ending the child before the checks means that neither the skip nor a failed check leaves
        // it running.
        TerminateProcess(exec.ProcessInfo().hProcess, 0);
        // Wine's ntdll exports wine_get_version and Windows' does not, so a wrong class on Windows
        // still fails below. The skip leaves the whole test: if pcIdle comes back as normal,
        // pcHigh is not tried.
        if (c.priority != pcNormal && seen == NORMAL_PRIORITY_CLASS &&
            GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
            GTEST_SKIP() << "Known Wine difference: CreateProcess ignores the priority class flags (asked for 0x"
                         << std::hex << c.priorityClass << ", got normal)";
        EXPECT_EQ(seen, c.priorityClass) << "priority " << int(c.priority);
    }
}

TEST(ExecFileStart, PriorityAndWindowFlags) {
    // 0x40 for idle and 0x10 for a new console share no bits, so together they give 0x50.
    EXPECT_EQ(PriorityFlagOf(pcIdle) | CREATE_NEW_CONSOLE, 0x50u);
    const struct { TPriorityClass p; DWORD flag; } priorities[] = {
        {pcNormal, 0x20}, {pcIdle, 0x40}, {pcHigh, 0x80}, {pcRealTime, 0x100}};
    for (const auto& c : priorities) EXPECT_EQ(PriorityFlagOf(c.p), c.flag);
}

TEST(ExecFileText, CommandLineAndParametersCappedAt255) {
    TExecFile exec(nullptr);
    exec.CommandLine = std::string(300, 'c');
    EXPECT_EQ(exec.CommandLine.str(), std::string(255, 'c'));

    // 255 + blank + 255 = 511: fits; the start fails (no such program) and is reported once.
    exec.CommandLine = "\\nonexistent\\" + std::string(242, 'p');
    // The folder part above has 13 characters, and 13 + 242 = 255, so the command line is kept
    // whole while these 400 are cut to 255.
    exec.Parameters = std::string(400, 'q');
    int fails = 0;
    exec.OnFail.call = [&](TObject* sender) {
        ++fails;
        EXPECT_EQ(sender, &exec);
    };
    EXPECT_FALSE(exec.Execute());
    EXPECT_EQ(exec.Command().size(), 511u);
    EXPECT_EQ(fails, 1);
    EXPECT_NE(exec.ErrorCode(), 0u);
    EXPECT_EQ(exec.ProcessInfo().hProcess, nullptr);
}

TEST(ExecFileAssociate, DocumentStartsItsAssociatedProgramWithAFullLengthCommand) {
    TempDir dir;
    RegistryRedirect classes(HKEY_CLASSES_ROOT);
    classes.SetString(".vardotest", "", "VardoTest.Document");
    classes.SetString("VardoTest.Document\\shell\\open\\command", "", Quoted(ChildProgram()) + " \"%1\"");
    // A long document name and 255 characters of parameters: the fallback's command is longer than
    // the 511 characters a direct start can reach.
    const std::string document = dir / (std::string(180, 'd') + ".vardotest");
    // The name alone takes 190 characters (180 + 10 for the extension). The folder and its
    // separator may add at most 65, or the 255-character cap on CommandLine would cut the path.
    // The file is made empty; a failed creation shows up in the check that follows.
    CloseHandle(CreateFileA(document.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(FileExists(document));

    TExecFile exec(nullptr);
    exec.Associate = true;
    exec.CommandLine = document;
    exec.Parameters = std::string(255, 'p');
    exec.Wait = true;
    exec.WaitStyle = wSuspend;
    int fails = 0;
    exec.OnFail.call = [&](TObject*) { ++fails; };
    ASSERT_TRUE(exec.Execute()) << "error " << exec.ErrorCode();
    EXPECT_EQ(fails, 0);
    // Paths on Windows ignore case, so the two spellings may differ in it. CompareStringA reports
    // equality as CSTR_EQUAL, not as 0, and -1 marks the texts as null-terminated.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, exec.AssociatedProgram().c_str(), -1,
                             ChildProgram().c_str(), -1), CSTR_EQUAL) << exec.AssociatedProgram();
    // The command is put together from the program's path, the document and the parameters; the
    // quotes and "%1" of the registered command do not appear in it.
    EXPECT_EQ(exec.Command(), exec.AssociatedProgram() + " " + document + " " + exec.Parameters.str());
    EXPECT_GT(exec.Command().size(), 511u);
    // No "record" argument names a report here, so the child's report is looked for under a fixed
    // name beside the document.
    EXPECT_EQ(ReadRecord(dir / "association.out")["cmd"], exec.Command());
}

TEST(ExecFileAssociate, NoAssociatedProgramFailsOnce) {
    TempDir dir;
    RegistryRedirect classes(HKEY_CLASSES_ROOT);  // empty: nothing is associated
    const std::string document = dir / "orphan.vardonone";
    CloseHandle(CreateFileA(document.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    TExecFile exec(nullptr);
    exec.Associate = true;
    exec.CommandLine = document;
    int fails = 0;
    exec.OnFail.call = [&](TObject*) { ++fails; };
    EXPECT_FALSE(exec.Execute());
    EXPECT_EQ(fails, 1);
    EXPECT_EQ(exec.ProcessInfo().hProcess, nullptr);
    EXPECT_TRUE(exec.AssociatedProgram().empty());
}

TEST(ExecFileWait, BothStylesReturnAfterTheEndButOnlyRegularServesMessages) {
    const struct { TWaitStyle style; bool timersFire; } cases[] = {{wRegular, true}, {wSuspend, false}};
    for (const auto& c : cases) {
        TExecFile exec(nullptr);
        exec.CommandLine = Quoted(ChildProgram()) + " sleep 600";
        exec.Wait = true;
        exec.WaitStyle = c.style;
        g_timerTicks = 0;
        // The timer must be set before Execute, which blocks this thread until the child ends. At
        // 20 ms, the 600 ms of sleep leave room for about 30 ticks if messages are served.
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
        ASSERT_TRUE(exec.Execute());
        // A timer without a window gets its id from SetTimer, so that returned value is the one to
        // kill.
        KillTimer(nullptr, timer);
        EXPECT_FALSE(exec.Waiting());
        EXPECT_EQ(WaitForSingleObject(exec.ProcessInfo().hProcess, 0), WAIT_OBJECT_0) << "returned before the end";
        EXPECT_TRUE(exec.ProcessEnded());
        EXPECT_EQ(g_timerTicks > 0, c.timersFire) << "wait style " << int(c.style) << ", ticks " << g_timerTicks;
        MSG msg;
        // KillTimer does not take back a WM_TIMER already in the queue. Removing it undispatched
        // keeps it out of the next case's count.
        while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        }
    }
}

TEST(ExecFileWait, WithoutWaitReturnsAtOnce) {
    TExecFile exec(nullptr);
    exec.CommandLine = Quoted(ChildProgram()) + " sleep 5000";
    ASSERT_TRUE(exec.Execute());
    // A zero timeout only asks for the state: WAIT_TIMEOUT means the child is still in its five
    // seconds of sleep.
    EXPECT_EQ(WaitForSingleObject(exec.ProcessInfo().hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(exec.ProcessInfo().hProcess, 0);
}

TEST(ExecFileWait, QuitRequestDuringRegularWaitIsHandedBack) {
    TExecFile exec(nullptr);
    exec.CommandLine = Quoted(ChildProgram()) + " sleep 30000";
    exec.Wait = true;
    // The quit request is pending before Execute starts, so the wait meets it long before the
    // child's 30 seconds are over.
    PostQuitMessage(42);
    ASSERT_TRUE(exec.Execute());
    EXPECT_FALSE(exec.Waiting());
    // The child is still running, so it was the quit request that ended the wait, and Execute
    // still reported a successful start.
    EXPECT_EQ(WaitForSingleObject(exec.ProcessInfo().hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    MSG msg;
    // PM_REMOVE also takes the request off the queue, so message loops in later tests on this
    // thread do not see it. Its wParam carries the exit code given to PostQuitMessage.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit request was swallowed";
    EXPECT_EQ(msg.wParam, 42u);
    TerminateProcess(exec.ProcessInfo().hProcess, 0);
}
