// Speaker tones: the NT path's Beep and rest, the direct path's port traffic on a recording fake, and
// the platform family under a claimed older Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Support.h"
#include "system/PCSpk.h"

namespace {
// Records every call; the tick counter moves one millisecond per reading, and port 0x61 keeps what
// was last written to it.
class RecordingIO : public SpeakerIO {
public:
    explicit RecordingIO(uint8_t gate = 0x30) : gate_(gate) {}
    void Beep(uint32_t f, uint32_t d) override { Log("beep " + std::to_string(f) + " " + std::to_string(d)); }
    void Sleep(uint32_t d) override { Log("sleep " + std::to_string(d)); }
    uint8_t In(uint16_t port) override { return port == speaker::kGatePort ? gate_ : 0; }
    void Out(uint16_t port, uint8_t value) override {
        if (port == speaker::kGatePort) gate_ = value;
        char text[32];
        std::snprintf(text, sizeof(text), "out %02X %02X", port, value);
        Log(text);
        if (port == speaker::kGatePort && !(value & speaker::kGateBits)) offAt = ticks_;
    }
    uint32_t TickCount() override { return ticks_++; }

    std::vector<std::string> calls;
    uint32_t offAt = 0;
    void SetTicks(uint32_t t) { ticks_ = t; }

private:
    void Log(const std::string& s) { calls.push_back(s); }
    uint8_t gate_;
    uint32_t ticks_ = 1000;
};

// Whether a message posted before the tone was handled by it.
bool PlayAndSeeMessagesHandled(TPCSpeaker& spk, uint16_t f, int32_t d) {
    PostThreadMessageA(GetCurrentThreadId(), WM_APP + 7, 0, 0);
    spk.PlayTone(f, d);
    MSG msg;
    return !PeekMessageA(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE);
}

using Calls = std::vector<std::string>;
}  // namespace

TEST(SpeakerDivisor, ClockOverFrequencyPlusOneCappedAtCounterRange) {
    const struct { uint16_t frequency; uint16_t divisor; } cases[] = {
        {1000, 1191}, {5000, 238}, {500, 2381}, {18, 62799}, {17, 0xFFFF}, {0, 0xFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(speaker::Divisor(c.frequency), c.divisor) << c.frequency << " Hz";
}

TEST(SpeakerDirect, ThousandHertzFromSilenceProgramsCounterAndSwitchesOffAfterDuration) {
    RecordingIO io(0x30);
    TPCSpeaker spk(nullptr);
    spk.UseIO(io, false);
    EXPECT_TRUE(PlayAndSeeMessagesHandled(spk, 1000, 100));
    EXPECT_EQ(io.calls, (Calls{"out 61 33", "out 43 B6", "out 42 A7", "out 42 04", "out 61 30"}));
    // Start was read at tick 1000; the gate closes at the first reading more than 100 ms later.
    EXPECT_EQ(io.offAt, 1000u + 102u);
}

TEST(SpeakerDirect, SoundingSpeakerOnlyTakesTheNewDivisor) {
    RecordingIO io(0x31);  // gate bit already set
    speaker::SpeakerOn(io, 238);
    EXPECT_EQ(io.calls, (Calls{"out 42 EE", "out 42 00"}));
}

TEST(SpeakerDirect, AboveFiveThousandHertzNothingAtAll) {
    RecordingIO io;
    TPCSpeaker spk(nullptr);
    spk.UseIO(io, false);
    EXPECT_FALSE(PlayAndSeeMessagesHandled(spk, 5001, 100));
    EXPECT_TRUE(io.calls.empty());
    spk.PlayTone(5000, 0);
    EXPECT_EQ(io.calls.at(2), "out 42 EE");  // 1193181 / 5001 = 238
}

TEST(SpeakerDirect, EachToneStartsFromSilenceAndZeroDurationEndsAtFirstTick) {
    RecordingIO io;
    TPCSpeaker spk(nullptr);
    spk.UseIO(io, false);
    spk.PlayTone(1000, 0);
    spk.PlayTone(1200, 0);
    const Calls expected{"out 61 33", "out 43 B6", "out 42 A7", "out 42 04", "out 61 30",
                         "out 61 33", "out 43 B6", "out 42 E1", "out 42 03", "out 61 30"};
    EXPECT_EQ(io.calls, expected);
    EXPECT_EQ(io.offAt, 1000u + 2u + 2u);  // two readings per tone
}

TEST(SpeakerDirect, WaitSurvivesTickCounterWrap) {
    RecordingIO io;
    io.SetTicks(0xFFFFFFF0u);
    EXPECT_TRUE(speaker::PlayToneDirect(io, 1000, 50));
    EXPECT_EQ(io.offAt, 0xFFFFFFF0u + 52u);  // wrapped: 0x22
}

TEST(SpeakerDirect, NegativeDurationLeavesToneSoundingWithoutMessages) {
    RecordingIO io;
    TPCSpeaker spk(nullptr);
    spk.UseIO(io, false);
    EXPECT_FALSE(PlayAndSeeMessagesHandled(spk, 1000, -1));
    EXPECT_EQ(io.calls, (Calls{"out 61 33", "out 43 B6", "out 42 A7", "out 42 04"}));
}

TEST(SpeakerNT, FiftyHertzAndBelowRestOthersBeep) {
    const struct { uint16_t frequency; int32_t duration; const char* call; } cases[] = {
        {50, 30, "sleep 30"}, {0, 10, "sleep 10"}, {51, 30, "beep 51 30"},
        {1000, 100, "beep 1000 100"}, {6000, 5, "beep 6000 5"}, {1000, -5, "beep 1000 0"},
    };
    for (const auto& c : cases) {
        RecordingIO io;
        TPCSpeaker spk(nullptr);
        spk.UseIO(io, true);
        EXPECT_TRUE(PlayAndSeeMessagesHandled(spk, c.frequency, c.duration)) << c.frequency;
        EXPECT_EQ(io.calls, (Calls{c.call})) << c.frequency << " Hz, " << c.duration << " ms";
    }
}

TEST(SpeakerNT, PlatformTestFindsNTUnderWine) {
    DetectPlatformFamily();
    EXPECT_TRUE(IsNTFamily);
    TPCSpeaker spk(nullptr);
    spk.PlayTone(1000, 10);  // the real Beep: silent under Wine, but it must return
}

TEST(SpeakerNT, ClaimedWindows98IsStillTheNTFamily) {
    // Wine's per-program setting, read when a program starts, makes the version query report Windows 98,
    // as a compatibility setting would: the family decision must see through it, or the first tone
    // runs port I/O on an NT system (a privileged-instruction crash). A copy of the child under its own
    // name gets the setting; Windows ignores the key, and the test then has nothing to show.
    testing_support::TempDir dir;
    const std::string name = testing_support::UniqueName("family98") + ".exe";
    const std::string copy = dir / name;
    ASSERT_TRUE(CopyFileA(testing_support::ChildProgram().c_str(), copy.c_str(), FALSE));
    const std::string key = "Software\\Wine\\AppDefaults\\" + name;
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6);
    RegCloseKey(k);
    DWORD code;
    {
        testing_support::ChildProcess child("family", copy);
        code = child.Wait();
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    ASSERT_NE(code, static_cast<DWORD>(STILL_ACTIVE)) << "the child did not end";
    if (code / 10 != VER_PLATFORM_WIN32_WINDOWS) GTEST_SKIP() << "no Windows 98 claimed to the child (exit code " << code << ")";
    EXPECT_EQ(code % 10, 1u) << "the child, told Windows 98 on an NT system, chose the port path";
}
