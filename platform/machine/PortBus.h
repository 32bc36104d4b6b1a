// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

// Byte-wide I/O ports, as the processor's IN and OUT instructions reach them.
// The program installs the emulated PC speaker; tests install a recording bus.
class IPortBus {
public:
    virtual ~IPortBus() = default;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint8_t In(std::uint16_t port) = 0;
};

} // namespace pendulix
