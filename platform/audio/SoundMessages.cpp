// SPDX-License-Identifier: MIT
#include "SoundMessages.h"

#include <cstdio>

namespace pendulix {

// Prints each message as one line on stderr; a null detail becomes "unknown" first, since %s must
// not be given a null pointer.
void SoundMessages::Say(SoundMessage message, const char* detail) {
    const char* why = detail ? detail : "unknown";
    switch (message) {
    case SoundMessage::NoServer:
        std::fprintf(stderr, "pendulix: no sound device (%s); running silently\n", why);
        break;
    // Takes no reason: a detail passed with Lost or Back is dropped.
    case SoundMessage::Lost:
        std::fprintf(stderr,
                     "pendulix: the sound device was lost; sound resumes when it is back\n");
        break;
    case SoundMessage::Back:
        std::fprintf(stderr, "pendulix: the sound device is back\n");
        break;
    // The timeline says this before it closes the stream, while Error() still tells of the refused
    // write.
    case SoundMessage::RewritesRefused:
        std::fprintf(stderr,
                     "pendulix: the sound server refused to rewrite its queue (%s); "
                     "playing with a short queue\n",
                     why);
        break;
    }
}

} // namespace pendulix
