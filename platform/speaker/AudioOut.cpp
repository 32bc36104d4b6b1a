// The only file that speaks to SDL.
#include "AudioOut.h"

#include "SpeakerEngine.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>

namespace pendulix {

AudioOut::AudioOut(SpeakerEngine& engine) : engine_(engine) {}

AudioOut::~AudioOut() {
    Close();
}

bool AudioOut::Open() {
    if (device_ != 0)
        return true;
    // The program handles its own signals; SDL must not take SIGINT/SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pendulix");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Pendulix");
    SDL_SetHint(SDL_HINT_APP_NAME, "Pendulix");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "pendulix: no sound device (%s); running silently\n", SDL_GetError());
        return false;
    }
    sdlStarted_ = true;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(engine_.SampleRate());
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = &AudioOut::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device takes, so the
    // engine always renders 48 kHz mono.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        std::fprintf(stderr, "pendulix: no sound device (%s); running silently\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
        return false;
    }
    bufferFrames_ = have.samples;
    engine_.FitLeadToBuffer(bufferFrames_);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOut::Close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (sdlStarted_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
    }
}

std::string AudioOut::DriverName() const {
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}

void AudioOut::Callback(void* self, std::uint8_t* stream, int length) {
    auto* out = static_cast<AudioOut*>(self);
    const auto now = std::chrono::steady_clock::now();
    out->engine_.Render(reinterpret_cast<float*>(stream), length / static_cast<int>(sizeof(float)),
                        now);
}

} // namespace pendulix
