// SPDX-License-Identifier: MIT
#include "SoundOutput.h"

#include "SoundMessages.h"

namespace pendulix {

// Hands the timeline to the sound thread; a failed start is only reported, not returned.
void SoundOutput::Start() {
    if (!server_.Start(timeline_, doorbell_))
        SoundMessages::Say(SoundMessage::NoServer, "no sound thread could be started");
}

} // namespace pendulix
