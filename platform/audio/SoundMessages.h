// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>

namespace pendulix {

// What the sound path has to tell the user, each said in one line on stderr.
enum class SoundMessage {
    NoServer,        // at start: no sound server to play to
    Lost,            // the server went away while playing
    Back,            // a server plays again
    RewritesRefused, // the server will not let audio be written over
};

namespace SoundMessages {
// detail: the server's own words, for the messages that take them.
void Say(SoundMessage message, const char* detail = nullptr);
} // namespace SoundMessages

// What the user is told of the server's comings and goings, by any stream's
// timeline: that there is none at start, once; that it went away while
// playing, once, and that it is back. A stream lost again before it came
// back, or soon after (a call the server keeps refusing), is not told of
// again, nor its return.
class ServerNews {
public:
    using Steady = std::chrono::steady_clock;

    // A stream is ready to play.
    void Ready(Steady::time_point now);
    // The server is not there, went away, or refused a call; wasPlaying: a
    // stream had been opened on it.
    void Lost(bool wasPlaying, const char* reason, Steady::time_point now);

private:
    bool everConnected_ = false;
    bool saidAbsent_ = false;
    // Whether the loss of the stream has been told and its return not yet.
    bool lostTold_ = false;
    std::optional<Steady::time_point> saidBackAt_;
};

} // namespace pendulix
