// SPDX-License-Identifier: MIT
#pragma once

#include "platform/machine/PortBus.h"

#include <cstdint>

namespace pendulix {

// Writes the low 8 bits of value to an I/O port as one byte.
void PortOut(std::uint16_t port, std::uint16_t value);
// Reads one byte from an I/O port, zero-extended.
std::uint16_t PortIn(std::uint16_t port);

// The bus the two reach for the life of the guard; with none installed the
// ports are unconnected (reads give 0xFF, writes go nowhere).
class ScopedPortBus {
public:
    explicit ScopedPortBus(IPortBus& bus);
    ~ScopedPortBus();
    ScopedPortBus(const ScopedPortBus&) = delete;
    ScopedPortBus& operator=(const ScopedPortBus&) = delete;

private:
    IPortBus* previous_;
};

} // namespace pendulix
