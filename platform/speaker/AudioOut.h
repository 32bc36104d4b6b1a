#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace pendulix {

class SpeakerEngine;

// The sound device: SDL's default output, 48 kHz mono, with a buffer of 20 ms:
// short enough that a tone is heard at once, long enough that a sound server
// (which SDL keeps only about one buffer ahead) does not run dry when the
// machine is busy, and that its per-buffer traffic costs little while idle.
// The stream opens with the program and stays open, so the first tone is not
// late; the engine renders every buffer in SDL's callback.
//
// With no device (no sound server, no card) Open says so in one line on stderr
// and the program runs on silently, with unchanged timing.
//
// A device lost while the program runs (the sound server stopped, a card
// unplugged) is said once on stderr; from then on a watcher tries to open the
// default output again, every kWatchInterval at first, and the sound resumes,
// without a restart, once one is there. Meanwhile the engine's writes go into the chip
// without sound (SpeakerEngine::Discard).
class AudioOut {
public:
    static constexpr int kBufferFrames = 960;
    static constexpr std::chrono::milliseconds kWatchInterval{500};
    // After this long without a device the watcher tries only every
    // kSlowRetryInterval: each failed attempt costs a connection, and some
    // drivers' libraries print a few lines of their own on stderr.
    static constexpr std::chrono::seconds kFastRetrySpan{10};
    static constexpr std::chrono::seconds kSlowRetryInterval{5};

    explicit AudioOut(SpeakerEngine& engine);
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const;

    // What the device gave: frames per buffer and the driver's name.
    int BufferFrames() const { return bufferFrames_.load(); }
    std::string DriverName() const;

    // How many times a lost device has been opened again.
    int Reopened() const { return reopened_.load(); }

private:
    static void Callback(void* self, std::uint8_t* stream, int length);
    // Opens the default output and starts it; false (SDL's error set) if none.
    bool OpenDevice();
    void Watch();

    SpeakerEngine& engine_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint32_t device_ = 0;
    bool lost_ = false;
    std::atomic<int> bufferFrames_{0};
    std::atomic<int> reopened_{0};
    bool sdlStarted_ = false;
    std::thread watcher_;
};

} // namespace pendulix
