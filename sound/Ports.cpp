// SPDX-License-Identifier: MIT
#include "Ports.h"

#include "platform/machine/Machine.h"

namespace pendulix {

// Passes port reads and writes to the machine's bus, looked up afresh on each call.
void PortOut(std::uint16_t port, std::uint16_t value) {
    // The mask drops the high byte: 0x1234 goes out as 0x34.
    InstalledPorts().Out(port, static_cast<std::uint8_t>(value & 0xFF));
}

std::uint16_t PortIn(std::uint16_t port) {
    return InstalledPorts().In(port);
}

} // namespace pendulix
