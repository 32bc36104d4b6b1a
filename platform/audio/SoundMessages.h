// SPDX-License-Identifier: MIT
#pragma once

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

} // namespace pendulix
