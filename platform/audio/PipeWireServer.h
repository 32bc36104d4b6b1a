// SPDX-License-Identifier: MIT
#pragma once

#include "CycleServer.h"

#include <memory>

namespace pendulix {

class CycleTimeline;
class Doorbell;

// PipeWire through its own library: one connection and one playback stream,
// float mono at 48 kHz, named "Pendulix", driven from libpipewire's loop on a
// thread of its own (the sound thread); each cycle's frames are asked for on
// the graph's own real-time thread. Every libpipewire result is checked: what fails is reported as
// a refused call or as OnLost, never taken for done.
class PipeWireServer : public ICycleServer {
public:
    PipeWireServer();
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Whether PipeWire plays this machine's sound: its daemon answers on its
    // own socket and has an audio sink to play to. A PipeWire that is there
    // for screen sharing only, beside another sound server, has none. Asks
    // and waits for the answer (a few milliseconds; a second at the most).
    static bool PlaysSound();

    // Starts the sound thread and tells the timeline to look for the server;
    // every handler of the timeline is then called on that thread, OnWake
    // whenever the doorbell rings. False when the thread could not be
    // started (the program then runs silently).
    bool Start(CycleTimeline& timeline, const Doorbell& doorbell);
    // Ends the timeline's stream, then the thread.
    void Stop();

    bool Connect() override;
    bool OpenStream(std::int64_t latencyFrames) override;
    bool SetLatency(std::int64_t latencyFrames) override;
    bool SetActive(bool active) override;
    void CloseStream() override;
    void Disconnect() override;
    void ArmTimer(std::chrono::nanoseconds after) override;
    std::string Error() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pendulix
