// SPDX-License-Identifier: MIT
#pragma once

#include "Clock.h"
#include "PortBus.h"

namespace pendulix {

// The machine the program's port routines, tones and timers reach (UI thread):
// one port bus and one clock. With none installed the ports are unconnected
// (reads give 0xFF, writes go nowhere) and the clock is the steady clock.
IPortBus& InstalledPorts();
IClock& InstalledClock();

// Installs a bus and a clock for the guard's life: the program's sound path
// once, for the whole run; a test its recording bus.
class ScopedMachine {
public:
    ScopedMachine(IPortBus& ports, IClock& clock);
    ~ScopedMachine();
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;

private:
    IPortBus* previousPorts_;
    IClock* previousClock_;
};

} // namespace pendulix
