// SPDX-License-Identifier: MIT
#pragma once

#include "StreamServer.h"

#include <memory>

namespace pendulix {

class Doorbell;
class StreamTimeline;

// The sound server through libpulse (PulseAudio, or PipeWire through
// pipewire-pulse): one connection and one playback stream, float mono at
// 48 kHz, named "Pendulix", driven from libpulse's own thread (the sound
// thread). Every libpulse result is checked: what fails is reported as a
// refused call or as OnLost, never taken for done.
class PulseServer : public IStreamServer {
public:
    PulseServer();
    ~PulseServer() override;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the sound thread and tells the timeline to look for the server;
    // every handler of the timeline is then called on that thread, OnWake
    // whenever the doorbell rings. False when the thread could not be
    // started (the program then runs silently).
    bool Start(StreamTimeline& timeline, const Doorbell& doorbell);
    // Ends the timeline's stream, then the thread.
    void Stop();

    bool Connect() override;
    bool OpenStream(const Request& request) override;
    bool SetQueue(const Request& request) override;
    void CloseStream() override;
    void Disconnect() override;
    WriteResult Write(const float* samples, std::int64_t frames, std::int64_t seekFrames) override;
    bool Cork(bool corked) override;
    bool Flush() override;
    bool AskTiming() override;
    void ArmTimer(std::chrono::nanoseconds after) override;
    std::string Error() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pendulix
