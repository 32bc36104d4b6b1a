// SPDX-License-Identifier: MIT
// The only file that speaks to PipeWire's own library (libpipewire).
#include "PipeWireServer.h"

#include "CycleTimeline.h"
#include "platform/machine/SampleRate.h"
#include "platform/speaker/crossing/Doorbell.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <time.h>

namespace pendulix {

namespace {

constexpr std::uint32_t kFrameBytes = sizeof(float);
// A cycle asked for more than its own length and this after its own time
// is one the graph runs to catch up (CycleTiming::catchingUp), and so are
// those after it until one comes within this of its time (measured: the
// graph's thread asks for a cycle 0.05 to 0.2 ms after it begins). One that
// came that late for any other reason would already be a cycle lost, and the
// timeline would play on from the frame heard then all the same.
constexpr auto kCatchUpSlack = std::chrono::milliseconds(2);
constexpr const char* kName = "Pendulix";
// The id the desktop entry, the icon and the window carry: a mixer shows the
// program's own name and icon beside its stream, and the session manager
// keeps its volume and output under it. (No media role: a session manager
// files a stream that has one under the role, shared with every music
// player.)
constexpr const char* kId = "arpa.home.pendulix";

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::string LatencyText(std::int64_t frames) {
    return std::to_string(frames) + "/" + std::to_string(static_cast<int>(kSampleRateHz));
}

std::string ErrorText(int result) {
    return std::strerror(result < 0 ? -result : result);
}

// A mutex that lends its holder the priority of a thread that waits for it:
// the graph's real-time thread waiting on this loop's thread, preempted on a
// busy machine while it holds the mutex, would otherwise wait for it as long
// as the machine's other work runs.
class InheritingMutex {
public:
    InheritingMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        if (pthread_mutex_init(&mutex_, &attr) != 0)
            pthread_mutex_init(&mutex_, nullptr);
        pthread_mutexattr_destroy(&attr);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&mutex_); }
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    // Waits no longer than `wait`.
    bool LockWithin(std::chrono::nanoseconds wait) {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        const long long ns = until.tv_nsec + wait.count();
        until.tv_sec += static_cast<time_t>(ns / 1000000000);
        until.tv_nsec = static_cast<long>(ns % 1000000000);
        return pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &until) == 0;
    }

private:
    pthread_mutex_t mutex_;
};

} // namespace

struct PipeWireServer::Impl {
    CycleTimeline* timeline_ = nullptr;
    const Doorbell* doorbell_ = nullptr;
    pw_thread_loop* thread_ = nullptr;
    pw_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    spa_hook coreListener_{};
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};
    spa_source* wakeSource_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_source* lostEvent_ = nullptr;
    spa_source* refusedEvent_ = nullptr;
    // A buffer the stream would not take back (pw_stream_queue_buffer's
    // negative errno), for the loop's thread: the graph's thread only says
    // so.
    std::atomic<int> refused_{0};
    // The timeline's handlers run one at a time: on this loop's thread, and
    // the cycles on the graph's own (real-time) thread.
    InheritingMutex timelineMutex_;
    // Frames of cycles the graph's thread filled with silence, not let wait
    // any longer for the timeline (the graph's thread only).
    std::int64_t missedFrames_ = 0;
    // What the graph keeps ahead of its cycle of the frames handed over
    // (the graph's thread only). The loop's thread asks for a count afresh
    // where the stream starts or wakes.
    struct Count {
        bool based = false;
        bool first = false; // one cycle counted since the base
        std::int64_t baseNs = 0;
        std::uint64_t ticks = 0;
        std::int64_t asked = 0;
        double ahead = 0;
    } count_;
    std::atomic<bool> recount_{true};
    // The graph catches up on time it lost (the graph's thread only).
    bool catchingUp_ = false;
    int syncSeq_ = -1;
    bool connected_ = false;
    bool streamReady_ = false;
    std::string error_;

    // With the loop locked.
    void FreeSources() {
        for (spa_source** source : {&wakeSource_, &timer_, &lostEvent_, &refusedEvent_}) {
            if (*source)
                pw_loop_destroy_source(loop_, *source);
            *source = nullptr;
        }
    }

    void DetachStream() {
        if (!stream_)
            return;
        spa_hook_remove(&streamListener_);
        pw_stream_disconnect(stream_);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        streamReady_ = false;
        // What its cycles refused is of a stream that is gone.
        refused_ = 0;
    }

    void DetachCore() {
        DetachStream();
        if (!core_)
            return;
        spa_hook_remove(&coreListener_);
        pw_core_disconnect(core_);
        core_ = nullptr;
        connected_ = false;
    }

    // A loss found inside one of libpipewire's own callbacks is told from
    // the loop, after it: the timeline then ends the stream and the
    // connection, which must not be done from within their own events.
    void Lose(const std::string& why) {
        if (error_.empty() || why != error_)
            error_ = why;
        if (lostEvent_)
            pw_loop_signal_event(loop_, lostEvent_);
    }

    static void OnLostEvent(void* data, std::uint64_t) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->timelineMutex_);
        self->timeline_->OnLost();
    }

    // On the graph's thread: a buffer the stream did not take back is lost
    // to it, and a stream that has lost its buffers is asked for no more
    // cycles it can fill (measured: with its two buffers refused, it played
    // silence to the end, though the call worked again). The stream is
    // lost as by any refused call, and opened anew with buffers of its own.
    void Refuse(int result) {
        int none = 0;
        if (refused_.compare_exchange_strong(none, result) && refusedEvent_)
            pw_loop_signal_event(loop_, refusedEvent_);
    }

    static void OnRefusedEvent(void* data, std::uint64_t) {
        auto* self = static_cast<Impl*>(data);
        const int result = self->refused_.exchange(0);
        if (result >= 0)
            return;
        self->error_ = "a buffer was refused: " + ErrorText(result);
        std::lock_guard lock(self->timelineMutex_);
        self->timeline_->OnLost();
    }

    static void OnCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Impl*>(data);
        if (id != PW_ID_CORE || seq != self->syncSeq_ || self->connected_)
            return;
        // The daemon answers: the stream is opened on it. Its cycles are
        // asked for on the graph's thread, and what is filled in one plays
        // in it.
        self->connected_ = true;
        std::lock_guard lock(self->timelineMutex_);
        self->timeline_->OnConnected();
    }

    static void OnCoreError(void* data, std::uint32_t id, int, int result, const char* message) {
        auto* self = static_cast<Impl*>(data);
        // An error of the connection itself (the daemon went away: EPIPE);
        // one of the stream comes through its own state.
        if (id == PW_ID_CORE)
            self->Lose(message && *message ? message : ErrorText(result));
    }

    static void OnStreamState(void* data, pw_stream_state, pw_stream_state state,
                              const char* error) {
        auto* self = static_cast<Impl*>(data);
        switch (state) {
        case PW_STREAM_STATE_ERROR:
            self->Lose(error ? error : "the stream failed");
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            // The server took the stream away.
            if (self->streamReady_)
                self->Lose("the stream was disconnected");
            break;
        case PW_STREAM_STATE_PAUSED:
        case PW_STREAM_STATE_STREAMING:
            if (!self->streamReady_) {
                self->streamReady_ = true;
                std::lock_guard lock(self->timelineMutex_);
                self->timeline_->OnStreamReady();
            }
            break;
        default:
            break;
        }
    }

    static void OnProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        pw_stream* stream = self->stream_;
        pw_buffer* buffer = stream ? pw_stream_dequeue_buffer(stream) : nullptr;
        if (!buffer)
            return;
        spa_buffer* spa = buffer->buffer;
        spa_data* plane = spa && spa->n_datas > 0 ? &spa->datas[0] : nullptr;
        if (!plane || !plane->data || !plane->chunk) {
            self->Queue(stream, buffer);
            return;
        }
        const std::uint32_t room = plane->maxsize / kFrameBytes;
        // What the graph asks for this cycle (its resampler's need); the
        // whole buffer where it does not say.
        std::uint32_t frames =
            buffer->requested > 0
                ? static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer->requested, room))
                : room;
        CycleTiming timing;
        pw_time time{};
        const auto now = std::chrono::steady_clock::now();
        const bool recounted = self->recount_.exchange(false);
        if (recounted)
            self->count_.based = false;
        double ahead = 0;
        if (pw_stream_get_time_n(stream, &time, sizeof time) == 0 && time.now > 0 &&
            time.rate.denom > 0) {
            ahead = self->Ahead(time, frames, timing.missedFrames);
            // The report's time is CLOCK_MONOTONIC, the steady clock's.
            timing.at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time.now));
            // A report from another cycle than this one (a stream made
            // active again gets its last one first) says nothing of now.
            const auto cycle =
                std::chrono::nanoseconds(static_cast<std::int64_t>(frames) * 1000000000 /
                                         static_cast<std::int64_t>(kSampleRateHz));
            // Past a start's or a wake's first cycle, one that lies more
            // than a cycle behind is this cycle's own, late because the
            // graph catches up on time it lost (it hung), running the
            // cycles it missed one after another: their ticks race ahead of
            // what was handed over, which is no count of frames missed, and
            // the count starts afresh from the first cycle in time.
            // The last cycle of those may lie less than a cycle behind; the
            // graph is in time again with the first that lies within the
            // slack.
            const auto lag = now - timing.at;
            self->catchingUp_ = !recounted && (lag > cycle + kCatchUpSlack ||
                                               (self->catchingUp_ && lag > kCatchUpSlack));
            if (self->catchingUp_) {
                timing.catchingUp = true;
                self->count_.based = false;
                ahead = 0;
                timing.missedFrames = 0;
            }
            if (timing.at > now || now - timing.at > cycle)
                timing.at = now;
            const double delayMs = static_cast<double>(time.delay) * 1000.0 *
                                   static_cast<double>(time.rate.num) /
                                   static_cast<double>(time.rate.denom);
            const double queuedMs =
                (static_cast<double>(time.queued + time.buffered) + ahead) * 1000.0 / kSampleRateHz;
            timing.heardAfterMs = std::max(0.0, delayMs) + queuedMs;
        } else {
            self->count_.based = false;
            timing.at = now;
        }
        auto* samples = static_cast<float*>(plane->data);
        // The other handlers are short, but one may be ending or resting
        // the stream, which waits for this thread in turn: after a
        // millisecond the cycle is silence (a stream ends or rests only
        // while nothing sounds), and the next goes on from where this one
        // would have ended.
        if (self->timelineMutex_.LockWithin(std::chrono::milliseconds(1))) {
            timing.missedFrames += self->missedFrames_;
            self->missedFrames_ = 0;
            self->timeline_->OnCycle(samples, frames, timing);
            self->timelineMutex_.unlock();
        } else {
            std::fill(samples, samples + frames, 0.0f);
            self->missedFrames_ += frames;
        }
        plane->chunk->offset = 0;
        plane->chunk->stride = static_cast<std::int32_t>(kFrameBytes);
        plane->chunk->size = frames * kFrameBytes;
        buffer->size = frames;
        self->Queue(stream, buffer);
    }

    void Queue(pw_stream* stream, pw_buffer* buffer) {
        const int result = pw_stream_queue_buffer(stream, buffer);
        if (result < 0)
            Refuse(result);
    }

    // How many of the frames handed over before this cycle's the graph has
    // still to play when this cycle begins: they are heard before this
    // cycle's. The graph takes frames ahead of its cycle as it changes its
    // cycle: measured going from 256 frames to 2048, it asks for 2048 in the
    // last short cycle, plays 256 of them, and keeps the rest ahead of what
    // it asks for next, 37 ms for as long as the stream plays (going back,
    // it asks for less until that is played). Its reports do not say so: it
    // is counted here. A cycle's ticks are where it ends, so the ticks from
    // one cycle to the next are what the later one plays; the first cycle
    // after a start plays as much as the time to the next says. Ticks beyond
    // what was handed over were played as silence (missed).
    double Ahead(const pw_time& time, std::uint32_t asked, std::int64_t& missed) {
        Count& c = count_;
        const double framesPerTick = kSampleRateHz * static_cast<double>(time.rate.num) /
                                     static_cast<double>(time.rate.denom);
        double played = 0;
        if (!c.based || time.ticks < c.ticks) {
            c = Count{true, true, time.now, time.ticks, asked, 0};
            return 0;
        }
        if (c.first) {
            // What the first cycle played: its length in time.
            c.first = false;
            const double first =
                std::round(static_cast<double>(time.now - c.baseNs) * kSampleRateHz / 1e9);
            c.ahead = std::max(0.0, static_cast<double>(c.asked) - first);
        }
        played = static_cast<double>(time.ticks - c.ticks) * framesPerTick;
        const double ahead = c.ahead;
        double after = ahead + static_cast<double>(asked) - played;
        if (after < 0) {
            missed += static_cast<std::int64_t>(std::llround(-after));
            after = 0;
        }
        c.ahead = after;
        c.ticks = time.ticks;
        c.asked = asked;
        return ahead;
    }

    static void OnWake(void* data, int, std::uint32_t) {
        Impl& d = *static_cast<Impl*>(data);
        d.doorbell_->Answer();
        std::lock_guard lock(d.timelineMutex_);
        d.timeline_->OnWake();
    }

    static void OnTimer(void* data, std::uint64_t) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->timelineMutex_);
        self->timeline_->OnTimer();
    }

    pw_core_events coreEvents_{};
    pw_stream_events streamEvents_{};

    Impl() {
        coreEvents_.version = PW_VERSION_CORE_EVENTS;
        coreEvents_.done = &Impl::OnCoreDone;
        coreEvents_.error = &Impl::OnCoreError;
        streamEvents_.version = PW_VERSION_STREAM_EVENTS;
        streamEvents_.state_changed = &Impl::OnStreamState;
        streamEvents_.process = &Impl::OnProcess;
    }
};

PipeWireServer::PipeWireServer() : impl_(std::make_unique<Impl>()) {}

PipeWireServer::~PipeWireServer() {
    Stop();
}

bool PipeWireServer::Start(CycleTimeline& timeline, const Doorbell& doorbell) {
    Impl& d = *impl_;
    if (d.thread_)
        return true;
    if (doorbell.Fd() < 0)
        return false;
    InitOnce();
    d.timeline_ = &timeline;
    d.doorbell_ = &doorbell;
    d.thread_ = pw_thread_loop_new("pendulix-sound", nullptr);
    if (!d.thread_)
        return false;
    d.loop_ = pw_thread_loop_get_loop(d.thread_);
    d.context_ = pw_context_new(d.loop_, nullptr, 0);
    if (!d.context_) {
        pw_thread_loop_destroy(d.thread_);
        d.thread_ = nullptr;
        return false;
    }
    pw_thread_loop_lock(d.thread_);
    d.wakeSource_ = pw_loop_add_io(d.loop_, doorbell.Fd(), SPA_IO_IN, false, &Impl::OnWake, &d);
    d.timer_ = pw_loop_add_timer(d.loop_, &Impl::OnTimer, &d);
    d.lostEvent_ = pw_loop_add_event(d.loop_, &Impl::OnLostEvent, &d);
    d.refusedEvent_ = pw_loop_add_event(d.loop_, &Impl::OnRefusedEvent, &d);
    const bool sources = d.wakeSource_ && d.timer_ && d.lostEvent_ && d.refusedEvent_;
    // The connection is made on the sound thread, off the caller's way.
    if (sources) {
        std::lock_guard lock(d.timelineMutex_);
        timeline.Start();
    }
    pw_thread_loop_unlock(d.thread_);
    if (!sources || pw_thread_loop_start(d.thread_) < 0) {
        pw_thread_loop_lock(d.thread_);
        d.FreeSources();
        pw_thread_loop_unlock(d.thread_);
        pw_context_destroy(d.context_);
        pw_thread_loop_destroy(d.thread_);
        d.context_ = nullptr;
        d.thread_ = nullptr;
        return false;
    }
    return true;
}

void PipeWireServer::Stop() {
    Impl& d = *impl_;
    if (!d.thread_)
        return;
    pw_thread_loop_lock(d.thread_);
    {
        std::lock_guard lock(d.timelineMutex_);
        d.timeline_->Stop();
    }
    d.FreeSources();
    pw_thread_loop_unlock(d.thread_);
    pw_thread_loop_stop(d.thread_);
    pw_context_destroy(d.context_);
    pw_thread_loop_destroy(d.thread_);
    d.context_ = nullptr;
    d.thread_ = nullptr;
}

bool PipeWireServer::Connect() {
    Impl& d = *impl_;
    d.DetachCore();
    d.error_.clear();
    pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, kName, PW_KEY_APP_ID, kId,
                                             PW_KEY_APP_ICON_NAME, kId, nullptr);
    if (!props) {
        d.error_ = "no connection could be made";
        return false;
    }
    // Takes props, whatever it returns.
    d.core_ = pw_context_connect(d.context_, props, 0);
    if (!d.core_) {
        d.error_ = ErrorText(errno);
        return false;
    }
    pw_core_add_listener(d.core_, &d.coreListener_, &d.coreEvents_, &d);
    // The daemon's answer to a round trip says it is there and serves.
    d.syncSeq_ = pw_core_sync(d.core_, PW_ID_CORE, 0);
    if (d.syncSeq_ < 0) {
        d.error_ = ErrorText(d.syncSeq_);
        d.DetachCore();
        return false;
    }
    return true;
}

bool PipeWireServer::OpenStream(std::int64_t latencyFrames) {
    Impl& d = *impl_;
    d.DetachStream();
    if (!d.core_)
        return false;
    const std::string latency = LatencyText(latencyFrames);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                             "Playback", PW_KEY_MEDIA_NAME, kName, PW_KEY_NODE_NAME,
                                             kName, PW_KEY_NODE_DESCRIPTION, kName, PW_KEY_APP_NAME,
                                             kName, PW_KEY_APP_ID, kId, PW_KEY_APP_ICON_NAME, kId,
                                             PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    if (!props) {
        d.error_ = "no stream could be made";
        return false;
    }
    d.stream_ = pw_stream_new(d.core_, kName, props);
    if (!d.stream_) {
        d.error_ = ErrorText(errno);
        return false;
    }
    pw_stream_add_listener(d.stream_, &d.streamListener_, &d.streamEvents_, &d);
    d.recount_ = true;
    std::uint8_t pod[256];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof pod);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = static_cast<std::uint32_t>(kSampleRateHz);
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    // Each cycle is asked for on the graph's own thread, at its priority,
    // and played in that cycle: a click waits for no other thread.
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int result =
        params[0] ? pw_stream_connect(d.stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1)
                  : -EINVAL;
    if (result < 0) {
        d.error_ = ErrorText(result);
        d.DetachStream();
        return false;
    }
    return true;
}

bool PipeWireServer::SetLatency(std::int64_t latencyFrames) {
    Impl& d = *impl_;
    if (!d.stream_)
        return false;
    const std::string latency = LatencyText(latencyFrames);
    const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.c_str())};
    const spa_dict dict = SPA_DICT_INIT(items, 1);
    const int result = pw_stream_update_properties(d.stream_, &dict);
    if (result < 0) {
        d.error_ = ErrorText(result);
        return false;
    }
    return true;
}

bool PipeWireServer::SetActive(bool active) {
    Impl& d = *impl_;
    if (!d.stream_)
        return false;
    if (active)
        d.recount_ = true;
    const int result = pw_stream_set_active(d.stream_, active);
    if (result < 0) {
        d.error_ = ErrorText(result);
        return false;
    }
    return true;
}

void PipeWireServer::CloseStream() {
    impl_->DetachStream();
}

void PipeWireServer::Disconnect() {
    impl_->DetachCore();
}

void PipeWireServer::ArmTimer(std::chrono::nanoseconds after) {
    Impl& d = *impl_;
    if (!d.timer_)
        return;
    // A zero time would disarm the timer: at once is a nanosecond from now.
    const auto ns = std::max<std::int64_t>(1, after.count());
    timespec value{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pw_loop_update_timer(d.loop_, d.timer_, &value, nullptr, false);
}

std::string PipeWireServer::Error() const {
    return impl_->error_.empty() ? std::string("unknown") : impl_->error_;
}

// --- whether PipeWire plays the sound --------------------------------------

namespace {

struct Probe {
    pw_main_loop* loop = nullptr;
    int seq = -1;
    bool sink = false;
    bool answered = false;
};

void OnProbeGlobal(void* data, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                   const spa_dict* props) {
    auto* probe = static_cast<Probe*>(data);
    if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props)
        return;
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (mediaClass && std::strcmp(mediaClass, "Audio/Sink") == 0)
        probe->sink = true;
}

void OnProbeDone(void* data, std::uint32_t id, int seq) {
    auto* probe = static_cast<Probe*>(data);
    if (id == PW_ID_CORE && seq == probe->seq) {
        probe->answered = true;
        pw_main_loop_quit(probe->loop);
    }
}

void OnProbeError(void* data, std::uint32_t id, int, int, const char*) {
    if (id == PW_ID_CORE)
        pw_main_loop_quit(static_cast<Probe*>(data)->loop);
}

void OnProbeTimeout(void* data, std::uint64_t) {
    pw_main_loop_quit(static_cast<Probe*>(data)->loop);
}

} // namespace

bool PipeWireServer::PlaysSound() {
    InitOnce();
    Probe probe;
    probe.loop = pw_main_loop_new(nullptr);
    if (!probe.loop)
        return false;
    pw_loop* loop = pw_main_loop_get_loop(probe.loop);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (core) {
        pw_core_events coreEvents{};
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.done = &OnProbeDone;
        coreEvents.error = &OnProbeError;
        pw_registry_events registryEvents{};
        registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        registryEvents.global = &OnProbeGlobal;
        spa_hook coreListener{};
        spa_hook registryListener{};
        pw_core_add_listener(core, &coreListener, &coreEvents, &probe);
        pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        spa_source* timeout = pw_loop_add_timer(loop, &OnProbeTimeout, &probe);
        if (registry && timeout) {
            pw_registry_add_listener(registry, &registryListener, &registryEvents, &probe);
            // Every global the daemon has is told before its answer to this.
            probe.seq = pw_core_sync(core, PW_ID_CORE, 0);
            timespec limit{1, 0};
            if (probe.seq >= 0 && pw_loop_update_timer(loop, timeout, &limit, nullptr, false) >= 0)
                pw_main_loop_run(probe.loop);
            spa_hook_remove(&registryListener);
        }
        if (timeout)
            pw_loop_destroy_source(loop, timeout);
        if (registry)
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
    }
    if (context)
        pw_context_destroy(context);
    pw_main_loop_destroy(probe.loop);
    return probe.answered && probe.sink;
}

} // namespace pendulix
