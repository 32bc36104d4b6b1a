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

IPortBus* SetPortBus(IPortBus* bus) {
    IPortBus* previous = g_bus;
    g_bus = bus;
    return previous;
}

} // namespace pendulix
