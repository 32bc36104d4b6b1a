#pragma once

#include "BlepSynth.h"
#include "ClockMap.h"
#include "EventClock.h"
#include "PcSpeaker.h"
#include "PortBus.h"
#include "SpscQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pendulix {

// One port write with the moment it stands for.
struct PortEvent {
    std::chrono::steady_clock::time_point stamp;
    std::uint16_t port;
    std::uint8_t value;
};

// The emulated PC speaker from port writes to samples.
//
// The UI thread posts stamped port writes; the audio callback takes them, maps
// each stamp to the device's sample clock, plays them into the emulated chip at
// that position plus a fixed lead, and renders the speaker's output band-limited.
// Posting never waits; the callback never locks, allocates or blocks.
class SpeakerEngine {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kSampleRate = 48000.0;
    // Level of the square wave: with the overshoot of its band-limited edges
    // its peaks come to about -12 dBFS.
    static constexpr float kAmplitude = 0.21f;

    // leadSamples: how far behind its stamp an event sounds; it must cover a
    // buffer period, the callback's jitter and the kernel's half length.
    explicit SpeakerEngine(double sampleRate = kSampleRate, int leadSamples = 720);

    // UI thread. False when the queue is full and the write was dropped.
    bool Post(const PortEvent& event);

    // Audio callback: fills frames samples, asked for at requestTime.
    void Render(float* out, int frames, Clock::time_point requestTime);

    // While no device renders (it was lost and is being reopened): takes every
    // waiting write into the chip at once, at the first sample the next buffer
    // will hold, so the queue cannot fill and drop writes, the chip's state
    // stays current (a tone under way when the device returns sounds on to its
    // end), and tones that fell in the gap do not all sound together
    // afterwards. Only from the thread that owns the engine while no callback
    // runs.
    void Discard();

    double SampleRate() const { return sampleRate_; }
    int LeadSamples() const { return lead_; }
    // Sets the lead for a device that asks for buffers of frames samples:
    // an event stamped just after a request must still fall after everything
    // that request rendered, with room for the request's jitter. Call before
    // the device starts.
    void FitLeadToBuffer(int frames);
    const ClockMap& Map() const { return map_; }

    // Figures for tests and benchmarks (read from any thread).
    std::uint64_t LateEvents() const { return late_.load(std::memory_order_relaxed); }
    std::uint64_t DroppedEvents() const { return dropped_.load(std::memory_order_relaxed); }
    std::size_t QueueDepth() const { return queue_.Size(); }
    std::size_t MaxQueueDepth() const { return maxDepth_.load(std::memory_order_relaxed); }
    // Starts a new measure of the deepest queue (from the thread that posts).
    void ResetMaxQueueDepth() { maxDepth_.store(0, std::memory_order_relaxed); }

    // How many tones have started in the rendered output, and when the buffer
    // holding the latest start left the callback.
    std::uint64_t OnsetsRendered() const { return onsets_.load(std::memory_order_acquire); }
    Clock::time_point LastOnsetLeft() const {
        return Clock::time_point(Clock::duration(onsetLeft_.load(std::memory_order_relaxed)));
    }

private:
    class Output : public ISpeakerSink {
    public:
        explicit Output(SpeakerEngine& engine) : engine_(engine) {}
        void OnSpeaker(std::int64_t tick, SpeakerState state) override;

    private:
        SpeakerEngine& engine_;
        float value_ = 0;
        bool enabled_ = false;
    };

    // Where an event stamped so falls, before any clamping.
    double Place(Clock::time_point stamp) const;
    std::int64_t TickAt(double position) const;

    // Events further apart than this are placed by the map alone.
    static constexpr Clock::duration kChainSpan = std::chrono::seconds(10);
    // How long the pull towards the map takes to close a difference.
    static constexpr double kPullSeconds = 60.0;
    // A difference from the map beyond this (2 ms) is not jitter.
    static constexpr double kRealignSamples = 96.0;

    double sampleRate_;
    int lead_;
    SpscQueue<PortEvent, 4096> queue_;
    ClockMap map_;
    BlepSynth synth_;
    Output output_;
    PcSpeaker speaker_;
    double lastPosition_ = 0;
    bool chained_ = false;
    Clock::time_point lastStamp_{};
    double lastPlaced_ = 0;
    // Where the last write that found the speaker off was meant to go.
    Clock::time_point lastToneStamp_{};
    double lastToneIntended_ = 0;
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::size_t> maxDepth_{0};
    // Position of the latest tone start not yet rendered, or -1.
    double pendingOnset_ = -1;
    std::atomic<std::uint64_t> onsets_{0};
    std::atomic<Clock::rep> onsetLeft_{0};
};

// The port bus of the emulated speaker: stamps each write with the event clock
// and posts it to the engine; port 0x61 reads back the bits last written. With
// no engine (no sound device) the writes go nowhere and reads still answer.
class SpeakerPortBus : public IPortBus {
public:
    explicit SpeakerPortBus(SpeakerEngine* engine, EventClock& clock = EventClock::Instance());

    void Out(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t In(std::uint16_t port) override;

    void SetEngine(SpeakerEngine* engine) { engine_ = engine; }

private:
    SpeakerEngine* engine_;
    EventClock& clock_;
    std::uint8_t control_ = 0;
};

} // namespace pendulix
