// SPDX-License-Identifier: MIT
#include "Ports.h"

namespace pendulix {

namespace {
IPortBus* g_bus = nullptr;
}

void PortOut(std::uint16_t port, std::uint16_t value) {
    if (g_bus)
        g_bus->Out(port, static_cast<std::uint8_t>(value & 0xFF));
}

std::uint16_t PortIn(std::uint16_t port) {
    return g_bus ? g_bus->In(port) : 0xFF;
}

ScopedPortBus::ScopedPortBus(IPortBus& bus) : previous_(g_bus) {
    g_bus = &bus;
}

ScopedPortBus::~ScopedPortBus() {
    g_bus = previous_;
}

} // namespace pendulix
