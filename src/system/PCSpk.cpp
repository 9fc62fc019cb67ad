// TPCSpeaker: single tones on the PC speaker (Beep on the NT family, the timer chip's ports elsewhere).
#include "system/PCSpk.h"

#include <windows.h>

#include "framework/Application.h"
#include "system/SystemDeclarations.h"

bool IsNTFamily = true;

void DetectPlatformFamily() {
    // Not the version query: a compatibility setting ("Windows 98") makes it report the 95/98/Me
    // platform on an NT system, where port I/O from a program is a privileged-instruction crash on
    // the first tone. ntdll.dll is in every NT process before its first instruction; 95/98/Me have it
    // in no program that does not import it, and ours import only kernel32, user32 and the like
    // (tests/e2e/test_imports.py keeps it so).
    IsNTFamily = GetModuleHandleA("ntdll.dll") != nullptr;
}

namespace {
// Settled before main, so before any component exists.
const bool kFamilyDetected = (DetectPlatformFamily(), true);

class MachineIO : public SpeakerIO {
public:
    void Beep(uint32_t frequency, uint32_t duration) override { ::Beep(frequency, duration); }
    void Sleep(uint32_t duration) override { ::Sleep(duration); }
    uint32_t TickCount() override { return GetTickCount(); }
#if defined(__i386__)
    uint8_t In(uint16_t port) override {
        uint8_t value;
        __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
        return value;
    }
    void Out(uint16_t port, uint8_t value) override { __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
#else
    uint8_t In(uint16_t port) override { throw Exception("No port I/O in this build (reading port " + IntToStr(port) + ")"); }
    void Out(uint16_t port, uint8_t) override { throw Exception("No port I/O in this build (writing port " + IntToStr(port) + ")"); }
#endif
};
}  // namespace

SpeakerIO& MachineSpeakerIO() {
    static MachineIO io;
    return io;
}

namespace speaker {
uint16_t Divisor(uint16_t frequency) {
    const uint32_t quotient = kTimerClock / (uint32_t{frequency} + 1);
    return quotient > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(quotient);
}

void SpeakerOn(SpeakerIO& io, uint16_t divisor) {
    const uint8_t gate = io.In(kGatePort);
    // Open the gate and set the counter's mode only from silence; a sounding speaker just takes
    // the new divisor.
    if ((gate & kGateBits) == 0) {
        io.Out(kGatePort, gate | kGateBits);
        io.Out(kControlPort, kCounter2Mode3);
    }
    io.Out(kCounter2Port, static_cast<uint8_t>(divisor & 0xFF));
    io.Out(kCounter2Port, static_cast<uint8_t>(divisor >> 8));
}

void SpeakerOff(SpeakerIO& io) {
    io.Out(kGatePort, io.In(kGatePort) & static_cast<uint8_t>(~kGateBits));
}

bool PlayToneDirect(SpeakerIO& io, uint16_t frequency, int32_t duration) {
    if (frequency > kHighestDirect) return false;
    SpeakerOn(io, Divisor(frequency));
    if (duration < 0) return false;
    const uint32_t start = io.TickCount();
    // Wrapping difference, so a tone across the counter's 49-day wrap still ends.
    while (io.TickCount() - start <= static_cast<uint32_t>(duration)) {
    }
    SpeakerOff(io);
    return true;
}
}  // namespace speaker

const ClassInfo& TPCSpeaker::StaticClass() {
    static const ClassInfo info = Bind(declared::PCSpeaker(), TComponent::StaticClass(), {});
    return info;
}
const ClassInfo& TPCSpeaker::Class() const { return StaticClass(); }

TPCSpeaker::TPCSpeaker(TComponent* owner)
    : TComponent(owner), io_(&MachineSpeakerIO()), ntFamily_(IsNTFamily || !kDirectPortsBuilt) {}

void TPCSpeaker::PlayTone(uint16_t frequency, int32_t duration) {
    if (ntFamily_) {
        // Sleep and Beep read the duration as unsigned: a negative one would block for weeks.
        const uint32_t ms = duration < 0 ? 0 : static_cast<uint32_t>(duration);
        if (frequency <= speaker::kNTSilentUpTo) io_->Sleep(ms);
        else io_->Beep(frequency, ms);
    } else if (!speaker::PlayToneDirect(*io_, frequency, duration)) {
        return;
    }
    Application().ProcessMessages();
}
