// SPDX-License-Identifier: MIT
#pragma once

#include "platform/machine/Machine.h"
#include "sound/PlayTone.h"
#include "sound/Ports.h"

#include <optional>
#include <ostream>
#include <vector>

namespace pendulix {

struct Access {
    char kind; // 'i' for a read, 'o' for a write, 'w' for the duration
    std::uint32_t port;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
    if (a.kind == 'w')
        return os << "wait(" << a.value << ")";
    return os << (a.kind == 'i' ? "in(" : "out(") << std::hex << "0x" << a.port << ", 0x" << a.value
              << std::dec << ")";
}

// Records every port access and each tone's length, in order, instead of
// sounding; timers tick on the steady clock.
class RecordingBus : public IPortBus, public SteadyClock {
public:
    explicit RecordingBus(std::uint8_t port61 = 0) : port61_(port61) {}
    void Out(std::uint16_t port, std::uint8_t value) override {
        log.push_back({'o', port, value});
        if (port == 0x61)
            port61_ = value;
    }
    std::uint8_t In(std::uint16_t port) override {
        const std::uint8_t value = port == 0x61 ? port61_ : 0xFF;
        log.push_back({'i', port, value});
        return value;
    }
    void BeginTone() override {}
    // The length in work-loop iterations of 25 us.
    void WaitTone(std::chrono::nanoseconds length) override {
        log.push_back({'w', 0, static_cast<std::uint32_t>(length / std::chrono::microseconds(25))});
        port61_ ^= flipsDuringTone;
    }
    void EndTone() override {}

    std::uint8_t Port61() const { return port61_; }

    // Bits of port 0x61 that the hardware changes while a tone sounds (bit 4,
    // the refresh toggle, flips on its own): they read changed at its end.
    std::uint8_t flipsDuringTone = 0;

    // The tones asked for: the divisor written to counter 2 (none for a pause)
    // and the length in work-loop iterations.
    struct Tone {
        std::optional<std::uint16_t> divisor;
        std::uint32_t iterations;
        bool operator==(const Tone&) const = default;
    };
    std::vector<Tone> Tones() const {
        std::vector<Tone> tones;
        std::vector<std::uint8_t> bytes;
        for (const Access& a : log) {
            if (a.kind == 'o' && a.port == 0x42)
                bytes.push_back(static_cast<std::uint8_t>(a.value));
            if (a.kind == 'w') {
                std::optional<std::uint16_t> divisor;
                if (bytes.size() >= 2)
                    divisor =
                        static_cast<std::uint16_t>(bytes[bytes.size() - 2] | (bytes.back() << 8));
                tones.push_back({divisor, a.value});
                bytes.clear();
            }
        }
        return tones;
    }

    std::vector<Access> log;

private:
    std::uint8_t port61_;
    // Installed for the life of the bus.
    ScopedMachine use_{*this, *this};
};

} // namespace pendulix
