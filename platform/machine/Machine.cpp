// SPDX-License-Identifier: MIT
#include "Machine.h"

#include <thread>

namespace pendulix {

// Keeps one process-wide pair of pointers to the bus and clock in use; a guard swaps them on
// construction and puts the earlier pair back on destruction, so nested guards must end in reverse
// order.
void SteadyClock::WaitTone(std::chrono::nanoseconds length) {
    std::this_thread::sleep_until(toneStart_ + length);
}

namespace {

class UnconnectedPorts : public IPortBus {
public:
    void Out(std::uint16_t, std::uint8_t) override {}
    std::uint8_t In(std::uint16_t) override { return 0xFF; }
};

struct Installed {
    UnconnectedPorts noPorts;
    SteadyClock steady;
    IPortBus* ports = &noPorts;
    IClock* clock = &steady;
};

// Built on first call, so even static initialisers find the defaults ready.
Installed& TheInstalled() {
    static Installed installed;
    return installed;
}

} // namespace

IPortBus& InstalledPorts() {
    return *TheInstalled().ports;
}

IClock& InstalledClock() {
    return *TheInstalled().clock;
}

ScopedMachine::ScopedMachine(IPortBus& ports, IClock& clock)
    : previousPorts_(TheInstalled().ports), previousClock_(TheInstalled().clock) {
    // Only the addresses are kept, so both objects must outlive the guard.
    TheInstalled().ports = &ports;
    TheInstalled().clock = &clock;
}

ScopedMachine::~ScopedMachine() {
    TheInstalled().ports = previousPorts_;
    TheInstalled().clock = previousClock_;
}

} // namespace pendulix
