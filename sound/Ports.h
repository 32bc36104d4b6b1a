#pragma once

#include "platform/speaker/PortBus.h"

#include <cstdint>

namespace pendulix {

// Writes the low 8 bits of value to an I/O port as one byte.
void PortOut(std::uint16_t port, std::uint16_t value);
// Reads one byte from an I/O port, zero-extended.
std::uint16_t PortIn(std::uint16_t port);

// Installs the bus the two reach; nullptr leaves the ports unconnected (reads
// give 0xFF, writes go nowhere). Returns the bus installed before.
IPortBus* SetPortBus(IPortBus* bus);

} // namespace pendulix
