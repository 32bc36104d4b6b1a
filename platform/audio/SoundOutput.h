// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace pendulix {

class FrameMap;
class ISoundSource;

// The program's one playback stream on the sound server (PulseAudio, or
// PipeWire through pipewire-pulse): float mono at 48 kHz, named "Pendulix".
//
// It keeps about a third of a second rendered ahead in the server's queue,
// as if nothing more were going to sound, so the server asks for more only a
// few times a second; when the program writes inside audio already handed
// over (a tone starts or ends), that stretch is rendered again and written
// over in place. The sound thread reads what the server plays into the frame
// map. When nothing has sounded for a couple of seconds and no timer runs,
// the stream is corked, so an idle window costs nothing; it stays connected,
// and the first sound after a rest is written before the stream is uncorked.
//
// The sound thread runs all the time: while no server plays (none yet, none
// any more, or one that has stopped answering) it takes the program's writes
// into the emulated speaker without sound, so nothing bursts out afterwards,
// and looks for the server again, every second at the most. The UI thread
// never waits on it, and Stop returns whatever the server does.
class SoundOutput {
public:
    struct Figures {
        std::uint64_t writes = 0;   // appended to the server's queue
        std::uint64_t rewrites = 0; // written over in place
        std::uint64_t corks = 0;
        std::uint64_t uncorks = 0;
        std::uint64_t stalls = 0;
        bool connected = false;
        bool corked = false;
        bool rewriting = true; // false once the server refused a rewrite
        double leadMs = 0;
    };

    // timerRunning: whether a timer ticks on the sound clock (the stream then
    // never rests between beats); read on the sound thread.
    SoundOutput(ISoundSource& source, FrameMap& map, std::function<bool()> timerRunning);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Starts the sound thread, which connects to the server.
    void Start();
    // Ends the stream and the thread.
    void Stop();
    // Any thread: writes wait in the source's queue.
    void Wake();

    Figures Snapshot() const;

    // The lead the source must be given: how far behind its stamp a write
    // sounds.
    static double LeadFrames();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pendulix
