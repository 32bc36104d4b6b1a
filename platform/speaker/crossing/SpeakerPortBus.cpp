// SPDX-License-Identifier: MIT
#include "SpeakerPortBus.h"

#include "platform/machine/PortBus.h"

namespace pendulix {

void SpeakerPortBus::Out(std::uint16_t port, std::uint8_t value) {
    const PortEvent event{clock_.Stamp(), port, value};
    if (port == kSpeakerPort) {
        // Set before the early return, so In() reads back this byte even when the write is not
        // queued again.
        control_ = value;
        // The tone's own switch-off, queued already when it began to wait.
        if (expectedOff_ && expectedOff_->frame == event.frame && expectedOff_->value == value) {
            expectedOff_.reset();
            return;
        }
    }
    expectedOff_.reset();
    Queue(event);
}

void SpeakerPortBus::WaitTone(std::chrono::nanoseconds length) {
    // Only bits 0 and 1 are cleared: 0x4B held in control_ gives 0x48. control_ itself stays as it
    // is until the tone's own write reaches Out().
    expectedOff_ =
        PortEvent{clock_.ToneEnd(length), kSpeakerPort, static_cast<std::uint8_t>(control_ & 0xFC)};
    Queue(*expectedOff_);
    queue_.Publish();
    clock_.WaitTone(length);
}

void SpeakerPortBus::EndTone() {
    clock_.EndTone();
    queue_.Publish();
}

void SpeakerPortBus::Queue(const PortEvent& event) {
    const std::uint16_t port = event.port;
    // The held write has to go in first, or the sound thread would take the two out of order. If
    // it still does not fit, a newer port 0x61 write replaces it, and a write to another port is
    // counted as dropped.
    if (pendingControl_) {
        if (!queue_.Push(*pendingControl_)) {
            if (port == kSpeakerPort)
                pendingControl_ = event;
            else
                dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        pendingControl_.reset();
    }
    if (queue_.Push(event))
        return;
    if (port == kSpeakerPort)
        pendingControl_ = event;
    else
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

std::uint8_t SpeakerPortBus::In(std::uint16_t port) {
    if (port == kSpeakerPort)
        return control_;
    return 0xFF;
}

} // namespace pendulix
