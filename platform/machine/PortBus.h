// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

// The PC's ports the speaker answers at: counter 2 of the 8254 interval
// timer, the timer's mode register, and the system control port whose bits
// 0 and 1 gate counter 2 and let its output drive the speaker.
inline constexpr std::uint16_t kCounter2Port = 0x42;
inline constexpr std::uint16_t kTimerModePort = 0x43;
inline constexpr std::uint16_t kSpeakerPort = 0x61;

// Byte-wide I/O ports, as the processor's IN and OUT instructions reach them.
// The program installs the emulated PC speaker; tests install a recording bus.
class IPortBus {
public:
    virtual ~IPortBus() = default;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint8_t In(std::uint16_t port) = 0;
};

} // namespace pendulix
