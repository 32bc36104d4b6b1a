// SPDX-License-Identifier: MIT
#include "SoundMessages.h"

#include <cstdio>

namespace pendulix {

// Words each message for stderr and decides when a stream's loss and return deserve one. Lost sets
// lostTold_ when it speaks, and Ready speaks only while that is set, so a loss passed over in
// silence has a silent return too.
void SoundMessages::Say(SoundMessage message, const char* detail) {
    const char* why = detail ? detail : "unknown";
    switch (message) {
    case SoundMessage::NoServer:
        std::fprintf(stderr, "pendulix: no sound device (%s); running silently\n", why);
        break;
    case SoundMessage::Lost:
        std::fprintf(stderr,
                     "pendulix: the sound device was lost; sound resumes when it is back\n");
        break;
    case SoundMessage::Back:
        std::fprintf(stderr, "pendulix: the sound device is back\n");
        break;
    case SoundMessage::RewritesRefused:
        std::fprintf(stderr,
                     "pendulix: the sound server refused to rewrite its queue (%s); "
                     "playing with a short queue\n",
                     why);
        break;
    }
}

namespace {
// A stream lost again this soon after it came back is not told of again.
constexpr auto kRelapseWithin = std::chrono::seconds(30);
} // namespace

void ServerNews::Ready(Steady::time_point now) {
    everConnected_ = true;
    if (lostTold_) {
        SoundMessages::Say(SoundMessage::Back);
        lostTold_ = false;
        saidBackAt_ = now;
    }
}

void ServerNews::Lost(bool wasPlaying, const char* reason, Steady::time_point now) {
    if (wasPlaying) {
        // Counted from the last return that was told, which a silent return does not move: told at
        // 100 s, a loss at 110 s is silent, one at 130 s is told.
        const bool relapse = saidBackAt_ && now - *saidBackAt_ < kRelapseWithin;
        if (!lostTold_ && !relapse) {
            SoundMessages::Say(SoundMessage::Lost);
            lostTold_ = true;
        }
    } else if (!everConnected_ && !saidAbsent_) {
        // Retries keep failing while no server is there; saidAbsent_ keeps them to one line, and
        // once a stream has been ready this is not said at all.
        SoundMessages::Say(SoundMessage::NoServer, reason);
        saidAbsent_ = true;
    }
}

} // namespace pendulix
