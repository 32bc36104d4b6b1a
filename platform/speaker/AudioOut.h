#pragma once

#include <cstdint>
#include <string>

namespace pendulix {

class SpeakerEngine;

// The sound device: SDL's default output, 48 kHz mono, with a buffer of 20 ms:
// short enough that a tone is heard at once, long enough that a sound server
// (which SDL keeps only about one buffer ahead) does not run dry when the
// machine is busy, and that its per-buffer traffic costs little while idle. The stream opens with the program and
// stays open, so the first tone is not late; the engine renders every buffer in SDL's callback.
//
// With no device (no sound server, no card) Open says so in one line on stderr
// and the program runs on silently, with unchanged timing.
class AudioOut {
public:
    static constexpr int kBufferFrames = 960;

    explicit AudioOut(SpeakerEngine& engine);
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const { return device_ != 0; }

    // What the device gave: frames per buffer and the driver's name.
    int BufferFrames() const { return bufferFrames_; }
    std::string DriverName() const;

private:
    static void Callback(void* self, std::uint8_t* stream, int length);

    SpeakerEngine& engine_;
    std::uint32_t device_ = 0;
    int bufferFrames_ = 0;
    bool sdlStarted_ = false;
};

} // namespace pendulix
