// TPCSpeaker: single tones on the PC speaker (Beep on the NT family, the timer chip's ports elsewhere).
#pragma once
#include <cstdint>

#include "framework/Components.h"
#include "system/PCSpkPorts.h"

// True on the NT family, whatever version a compatibility setting makes the system report. Set once
// at start-up by DetectPlatformFamily (a static initialiser of this unit calls it; the program entry
// may call it again, before any component exists).
extern bool IsNTFamily;
void DetectPlatformFamily();

// Hardware of the direct path: counter 2 of the 8253/8254 interval timer drives the speaker, and
// bits 0 and 1 of the keyboard controller's port B gate it.
namespace speaker {
constexpr uint32_t kTimerClock = 1193181;
constexpr uint16_t kControlPort = 0x43;
constexpr uint16_t kCounter2Port = 0x42;
constexpr uint16_t kGatePort = 0x61;
constexpr uint8_t kCounter2Mode3 = 0xB6;  // counter 2, low then high byte, square wave, binary
constexpr uint8_t kGateBits = 0x03;
constexpr uint16_t kHighestDirect = 5000;
constexpr uint16_t kNTSilentUpTo = 50;

// The counter 2 divisor for a frequency: clock / (frequency + 1). Below about 18 Hz the quotient does
// not fit the 16-bit counter, which then gets its slowest setting, 0xFFFF.
uint16_t Divisor(uint16_t frequency);
void SpeakerOn(SpeakerIO& io, uint16_t divisor);
void SpeakerOff(SpeakerIO& io);
// Sounds one tone by the ports, timed by a busy wait on the tick counter. Frequencies above 5000 Hz are
// not sounded; a negative duration returns at once and leaves the tone sounding.
// Returns whether the tone ran its course (so the caller lets messages be handled).
bool PlayToneDirect(SpeakerIO& io, uint16_t frequency, int32_t duration);
}  // namespace speaker

class TPCSpeaker : public TComponent {
public:
    explicit TPCSpeaker(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    // Sounds frequency (Hz) for duration (ms), then lets pending window messages be handled once.
    // On the NT family 50 Hz and below is a rest; a negative duration counts as 0 there.
    void PlayTone(uint16_t frequency, int32_t duration);

    // Routes the tones through io as if the system's family were ntFamily (tests).
    void UseIO(SpeakerIO& io, bool ntFamily) { io_ = &io; ntFamily_ = ntFamily; }

private:
    SpeakerIO* io_;
    bool ntFamily_;
};
