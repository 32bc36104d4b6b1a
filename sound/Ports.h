// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

// Writes the low 8 bits of value to an I/O port as one byte, on the installed
// machine's bus.
void PortOut(std::uint16_t port, std::uint16_t value);
// Reads one byte from an I/O port, zero-extended.
std::uint16_t PortIn(std::uint16_t port);

} // namespace pendulix
