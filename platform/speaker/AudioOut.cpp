// The only file that speaks to SDL.
#include "AudioOut.h"

#include "SpeakerEngine.h"

#include <SDL.h>

#include <cstdio>

namespace pendulix {

AudioOut::AudioOut(SpeakerEngine& engine) : engine_(engine) {}

AudioOut::~AudioOut() {
    Close();
}

bool AudioOut::Open() {
    std::lock_guard lock(mutex_);
    if (device_ != 0 || lost_)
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
    if (!OpenDevice()) {
        std::fprintf(stderr, "pendulix: no sound device (%s); running silently\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
        return false;
    }
    stopping_ = false;
    watcher_ = std::thread(&AudioOut::Watch, this);
    return true;
}

bool AudioOut::OpenDevice() {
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
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0)
        return false;
    // The device starts paused: its callback does not run yet, so the engine
    // can still be set up from here.
    device_ = device;
    bufferFrames_ = have.samples;
    engine_.FitLeadToBuffer(have.samples);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOut::Watch() {
    std::unique_lock lock(mutex_);
    std::chrono::steady_clock::time_point lostAt{};
    auto interval = [&]() -> std::chrono::steady_clock::duration {
        if (lost_ && std::chrono::steady_clock::now() - lostAt > kFastRetrySpan)
            return kSlowRetryInterval;
        return kWatchInterval;
    };
    while (!wake_.wait_for(lock, interval(), [this] { return stopping_; })) {
        if (!lost_) {
            // SDL marks a device whose server or card went away as stopped,
            // and from then on paces its callback with a sleep.
            if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED)
                continue;
            lost_ = true;
            lostAt = std::chrono::steady_clock::now();
            std::fprintf(stderr,
                         "pendulix: the sound device was lost; sound resumes when it is back\n");
            // Closing joins SDL's audio thread: from here on this thread alone
            // takes from the engine, until a device runs again.
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        engine_.Discard();
        if (OpenDevice()) {
            lost_ = false;
            reopened_.fetch_add(1);
            std::fprintf(stderr, "pendulix: the sound device is back\n");
        }
    }
}

void AudioOut::Close() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
    std::lock_guard lock(mutex_);
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    lost_ = false;
    if (sdlStarted_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted_ = false;
    }
}

bool AudioOut::IsOpen() const {
    std::lock_guard lock(mutex_);
    return device_ != 0;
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
