// SPDX-License-Identifier: MIT
#include "SpeakerPortBus.h"

#include "platform/machine/PortBus.h"

namespace pendulix {

namespace {

PortEvent::Kind KindNow(const SoundClock& clock) {
    return clock.InTick() ? PortEvent::Kind::Timed : PortEvent::Kind::Now;
}

} // namespace

void SpeakerPortBus::Out(std::uint16_t port, std::uint8_t value) {
    const PortEvent event{clock_.Stamp(), port, value, KindNow(clock_)};
    if (port == kSpeakerPort) {
        // Kept whether or not the queue takes the write, since In and WaitTone read it.
        control_ = value;
        // The tone's own switch-off, queued already when it began to wait.
        if (expectedOff_ && expectedOff_->frame == event.frame && expectedOff_->value == value) {
            expectedOff_.reset();
            return;
        }
    }
    // A write that differs ends the expectation, so a later repeat of that switch-off is queued as
    // usual.
    expectedOff_.reset();
    Queue(event);
}

void SpeakerPortBus::WaitTone(std::chrono::nanoseconds length) {
    // Out compares stamps exactly, so this frame must be the one the clock stands at after its
    // WaitTone. With 0x4B in control_ the byte is 0x48.
    expectedOff_ = PortEvent{clock_.ToneEnd(length), kSpeakerPort,
                             static_cast<std::uint8_t>(control_ & 0xFC), KindNow(clock_)};
    Queue(*expectedOff_);
    queue_.Publish();
    clock_.WaitTone(length);
}

// If only the expected switch-off was written since WaitTone, nothing was pushed and Publish does
// not ring.
void SpeakerPortBus::EndTone() {
    clock_.EndTone();
    queue_.Publish();
}

void SpeakerPortBus::SetTimerRunning(bool running) {
    if (!running) {
        // Queued before the sound thread is told, so it finds the end with
        // the run's last writes.
        Queue({clock_.EndRun(), 0, 0, PortEvent::Kind::EndOfRun});
        queue_.Publish();
    }
    output_.SetTimerRunning(running);
}

void SpeakerPortBus::Queue(const PortEvent& event) {
    const std::uint16_t port = event.port;
    // The held write is older, so it goes in first to keep the order. While the queue still
    // refuses it, a newer port 0x61 write replaces it, and a write to another port is counted as
    // dropped.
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
