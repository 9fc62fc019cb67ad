// The machine as a speaker tone reaches it (Beep, Sleep, ports, tick counter), replaceable by tests.
#pragma once
#include <cstdint>

class SpeakerIO {
public:
    virtual ~SpeakerIO() = default;
    virtual void Beep(uint32_t frequency, uint32_t duration) = 0;
    virtual void Sleep(uint32_t duration) = 0;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
    virtual uint32_t TickCount() = 0;
};

// Port I/O is only built into 32-bit x86 programs: only Windows 95/98/Me let an application touch
// the ports, and those systems run nothing else. Every system that runs a 64-bit program is NT.
#if defined(__i386__)
constexpr bool kDirectPortsBuilt = true;
#else
constexpr bool kDirectPortsBuilt = false;
#endif

// The machine itself. In and Out raise an Exception where port I/O is not built in.
SpeakerIO& MachineSpeakerIO();
