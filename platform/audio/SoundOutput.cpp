// SPDX-License-Identifier: MIT
// The only file that speaks to the sound server (libpulse).
#include "SoundOutput.h"

#include "SoundMessages.h"
#include "platform/speaker/FrameMap.h"
#include "platform/speaker/SoundSource.h"

#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace pendulix {

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrameBytes = sizeof(float);
constexpr std::int64_t FramesOf(double ms) {
    return static_cast<std::int64_t>(ms * kRate / 1000);
}

// Rendering ahead. The server's latency for the stream comes to about
// (target - 2 x request) / 2 when the stream lets it adjust (PulseAudio's
// rule, which pipewire-pulse follows): 20 ms here, which keeps the server's
// own wake-ups for the stream low, while it asks us for more only every
// 130 ms. A rewrite must stay under 64 KB (pipewire-pulse stalls on larger
// ones): 300 ms of float mono is 57.6 KB.
constexpr double kAheadTargetMs = 300;
constexpr double kAheadRequestMs = 130;
// Without rewrites (a server that refuses them): a short queue that the
// program's writes can still reach in time.
constexpr double kPlainTargetMs = 30;
constexpr double kPlainRequestMs = 10;

// How far behind its stamp a write sounds: the server's latency, the
// frames the server may already have taken beyond what is being heard, and
// time for this thread to be woken and write.
constexpr double kAheadLeadMs = 25;
constexpr double kPlainLeadMs = 45;
// What must lie between what is being heard and a frame written over: the
// server's latency and a margin for the write's way to the server.
constexpr double kReachMarginMs = 3;
// The server's latency as the stream asks for it: (target - 2 x request) / 2.
constexpr double kMaxSinkMs = (kAheadTargetMs - 2 * kAheadRequestMs) / 2;
// pipewire-pulse takes a stream's audio a graph cycle at a time, ahead of what
// it says is being heard (and says its own latency is nothing): the cycle the
// stream's latency asks for, 512 frames.
constexpr double kGraphCycleMs = 512 * 1000.0 / 48000;

// Nothing sounded and no timer running for this long: the stream rests.
constexpr auto kCorkAfter = std::chrono::seconds(2);
// The server has not answered for this long while it should have: it hangs.
constexpr auto kStallAfter = std::chrono::milliseconds(500);
// Looking for a server that is not there: soon at first, then every second.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLastRetry = std::chrono::milliseconds(1000);
// While no stream plays, the writes are taken into the speaker this often.
constexpr auto kDiscardEvery = std::chrono::milliseconds(500);
// How often the server's latency is asked for: every 50 requests, about 5 s.
constexpr std::uint64_t kTimingEvery = 50;

} // namespace

struct SoundOutput::Impl {
    ISoundSource& source;
    FrameMap& map;
    std::function<bool()> timerRunning;

    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_io_event* wakeEvent = nullptr;
    pa_time_event* timer = nullptr;
    std::atomic<int> wakeFd{-1};

    enum class State { Absent, Connecting, Playing, Corked, Stalled };
    State state = State::Absent;
    bool prepared = false;
    bool everConnected = false;
    bool saidAbsent = false;
    bool rewriting = true;
    bool pipewire = false;
    Steady::duration retry = kFirstRetry;

    // The stream's frames: written so far (the write index), and the
    // program's frame that the stream's frame 0 stands for.
    std::int64_t streamWritten = 0;
    std::int64_t offset = 0;
    bool based = false;
    double sinkMs = kMaxSinkMs;
    std::int64_t tlengthFrames = 0;
    std::uint64_t requests = 0;
    Steady::time_point lastAnswer{};
    Steady::time_point quietSince{};
    bool quiet = false;

    std::vector<float> buffer;
    mutable std::mutex figuresMutex;
    Figures figures;

    Impl(ISoundSource& s, FrameMap& m, std::function<bool()> t)
        : source(s), map(m), timerRunning(std::move(t)), buffer(FramesOf(kAheadTargetMs) * 2) {}

    std::int64_t Written() const { return streamWritten + offset; }

    template <typename F> void Update(F change) {
        std::lock_guard lock(figuresMutex);
        change(figures);
    }

    // --- time ------------------------------------------------------------

    void Arm(Steady::duration after) {
        // The loop takes wall-clock times for its timers.
        timeval tv;
        pa_gettimeofday(&tv);
        pa_timeval_add(
            &tv, static_cast<pa_usec_t>(std::max<std::int64_t>(
                     0, std::chrono::duration_cast<std::chrono::microseconds>(after).count())));
        if (timer)
            api->time_restart(timer, &tv);
        else
            timer = api->time_new(api, &tv, &Impl::OnTimer, this);
    }

    double Heard() const { return map.FrameAt(Steady::now()); }

    // After a request has been met the server's queue is full again: the
    // server had read up to what has been written less the queue's length,
    // and the listener hears that frame the server's latency later. (The
    // server's own time readings are no better than this, and on some
    // servers far worse.)
    void Observe() {
        if (!stream || state != State::Playing || !based || tlengthFrames == 0)
            return;
        const double read = static_cast<double>(Written() - tlengthFrames);
        const double heard = read - static_cast<double>(FramesOf(LatencyMs()));
        map.Observe(Steady::now(), heard);
    }

    std::int64_t QueueFrames() const {
        return std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()),
                                      FramesOf(rewriting ? kAheadTargetMs : kPlainTargetMs));
    }

    // How long an uncorked stream takes to be heard: PulseAudio takes it
    // into what its sink has already mixed ahead (it rewinds the sink) and
    // plays it at once; pipewire-pulse starts it with the next graph cycle.
    double StartMs() const { return pipewire ? kGraphCycleMs : 0; }

    // How far behind what the server has read the listener is.
    double LatencyMs() const { return pipewire ? kGraphCycleMs : sinkMs; }

    void AskTiming() { pa_operation_unref(pa_stream_update_timing_info(stream, nullptr, nullptr)); }

    void OnTiming() {
        // Only a playing stream's figure means anything (one held back before
        // it starts reads as seconds); and no server's is longer than what it
        // was asked for.
        const pa_timing_info* timing = stream ? pa_stream_get_timing_info(stream) : nullptr;
        if (timing && timing->playing)
            sinkMs = std::min(timing->sink_usec / 1000.0, kMaxSinkMs);
    }

    // The first frame the server has not taken yet, with a margin for the
    // way of a rewrite to it.
    std::int64_t Reach() const {
        // Without rewrites only what has not been written yet can change.
        if (!rewriting)
            return Written();
        return static_cast<std::int64_t>(std::ceil(map.FrameAt(Steady::now()))) +
               FramesOf(LatencyMs() + kReachMarginMs + (pipewire ? kGraphCycleMs : 0));
    }

    // --- the stream -------------------------------------------------------

    bool WriteFrames(const float* samples, std::int64_t frames, std::int64_t seekFrames) {
        const int result = pa_stream_write(
            stream, samples, static_cast<std::size_t>(frames) * kFrameBytes, nullptr,
            seekFrames * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_RELATIVE);
        return result == 0;
    }

    // Appends frames rendered from the program's frame Written() on.
    void Append(std::int64_t frames) {
        frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(buffer.size()));
        if (frames <= 0)
            return;
        source.Render(Written(), buffer.data(), static_cast<int>(frames));
        if (WriteFrames(buffer.data(), frames, 0))
            streamWritten += frames;
        Update([](Figures& f) { ++f.writes; });
    }

    // Takes the program's writes; where they changed audio already handed to
    // the server, renders it again and writes it over.
    void TakeAndRewrite() {
        const std::int64_t reach = Reach();
        const std::int64_t changed = source.Take(reach);
        if (changed == ISoundSource::kNoChange || changed >= Written()) {
            source.Forget(reach);
            return;
        }
        // Never more than the queue can hold (the map may have just been
        // drawn afresh).
        const std::int64_t from = std::max({changed, reach, Written() - QueueFrames()});
        const std::int64_t frames = Written() - from;
        if (frames > 0 && rewriting) {
            source.Render(from, buffer.data(), static_cast<int>(frames));
            if (WriteFrames(buffer.data(), frames, -frames)) {
                Update([](Figures& f) { ++f.rewrites; });
            } else {
                // The server will not seek: fall back to a short plain queue.
                SoundMessages::Say(SoundMessage::RewritesRefused,
                                   pa_strerror(pa_context_errno(context)));
                rewriting = false;
                Update([](Figures& f) { f.rewriting = false; });
                Reconnect();
                return;
            }
        }
        source.Forget(reach);
    }

    void Rebase() {
        // The stream's next frame is the one to be heard once what it holds
        // has played: the program's frame clock ran on while it did not play.
        const double target = std::max(map.FrameAt(Steady::now()) + FramesOf(LatencyMs()),
                                       static_cast<double>(source.RenderedTo()));
        const std::int64_t frame = static_cast<std::int64_t>(std::ceil(target));
        source.Skip(frame);
        offset = frame - streamWritten;
        based = true;
    }

    void OnWritable(std::size_t bytes) {
        lastAnswer = Steady::now();
        if (state == State::Stalled)
            Resume();
        if (state != State::Playing)
            return;
        if (!based)
            Rebase();
        TakeAndRewrite();
        Append(static_cast<std::int64_t>(bytes / kFrameBytes));
        Observe();
        // The server's latency changes as other streams come and go.
        if (++requests % kTimingEvery == 3)
            AskTiming();
        CheckRest();
    }

    // --- resting ---------------------------------------------------------

    void CheckRest() {
        if (state != State::Playing)
            return;
        const bool nowQuiet = source.Quiet() && !timerRunning() &&
                              Heard() >= static_cast<double>(source.SoundedUntil());
        const auto now = Steady::now();
        if (nowQuiet && !quiet)
            quietSince = now;
        quiet = nowQuiet;
        if (quiet && now - quietSince >= kCorkAfter)
            Cork();
        else
            Arm(quiet ? kCorkAfter - (now - quietSince) : kStallAfter);
    }

    void Cork() {
        // Corked and emptied: the server then holds nothing, and the stream
        // starts again from what is written when it is uncorked.
        state = State::Corked;
        pa_operation_unref(pa_stream_cork(stream, 1, nullptr, nullptr));
        pa_operation_unref(pa_stream_flush(stream, nullptr, nullptr));
        Update([](Figures& f) {
            ++f.corks;
            f.corked = true;
        });
    }

    void Uncork() {
        // Write first, then uncork: the queue is filled with the sound from
        // the frame that will be heard once the stream plays again (the
        // program's frame clock ran on meanwhile), so the first sound after
        // a rest is as quick as any.
        // What was rendered ahead before the rest is silence and lies after
        // the last Forget: it is rendered again from there.
        const std::int64_t frame =
            static_cast<std::int64_t>(std::ceil(map.FrameAt(Steady::now()) + FramesOf(StartMs())));
        source.Skip(frame);
        offset = frame - streamWritten;
        based = true;
        source.Take(Reach());
        Append(QueueFrames());
        pa_operation_unref(pa_stream_cork(stream, 0, nullptr, nullptr));
        map.Anchor(Steady::now() + std::chrono::microseconds(static_cast<long>(StartMs() * 1000)),
                   static_cast<double>(frame));
        AskTiming();
        state = State::Playing;
        quiet = false;
        lastAnswer = Steady::now();
        Update([](Figures& f) {
            ++f.uncorks;
            f.corked = false;
        });
        Arm(kStallAfter);
    }

    // --- faults ----------------------------------------------------------

    void Stall() {
        state = State::Stalled;
        // What the server holds may be a tone rendered on as if it would
        // never end: make it silence, should the server take it up again.
        const std::int64_t reach = static_cast<std::int64_t>(std::ceil(map.FrameAt(Steady::now())));
        const std::int64_t frames = std::clamp<std::int64_t>(
            Written() - reach, 0, static_cast<std::int64_t>(buffer.size()));
        if (frames > 0) {
            std::fill(buffer.begin(), buffer.begin() + frames, 0.0f);
            WriteFrames(buffer.data(), frames, -frames);
        }
        Update([](Figures& f) { ++f.stalls; });
        Arm(kDiscardEvery);
    }

    void Resume() {
        state = State::Playing;
        based = false;
        quiet = false;
    }

    void Discard() {
        source.Skip(static_cast<std::int64_t>(std::ceil(map.FrameAt(Steady::now()))));
        source.Forget(source.RenderedTo());
    }

    // --- the connection --------------------------------------------------

    void Connect() {
        state = State::Connecting;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pendulix");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "pendulix");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "pendulix");
        context = pa_context_new_with_proplist(api, "Pendulix", props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context, &Impl::OnContextState, this);
        // A missing server is not started on our behalf.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            Lost();
    }

    void OpenStream() {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 1};
        stream = pa_stream_new(context, "Pendulix", &format, nullptr);
        pa_stream_set_state_callback(stream, &Impl::OnStreamState, this);
        pa_stream_set_write_callback(stream, &Impl::OnWrite, this);
        pa_stream_set_latency_update_callback(stream, &Impl::OnLatencyUpdate, this);
        const double target = rewriting ? kAheadTargetMs : kPlainTargetMs;
        const double request = rewriting ? kAheadRequestMs : kPlainRequestMs;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(FramesOf(target) * kFrameBytes);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(FramesOf(request) * kFrameBytes);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // The server's own timing is asked for only now and then (the
        // requests themselves say what it has read), so it costs no
        // wake-ups of its own.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        source.SetLead(static_cast<double>(FramesOf(rewriting ? kAheadLeadMs : kPlainLeadMs)));
        Update([this](Figures& f) { f.leadMs = rewriting ? kAheadLeadMs : kPlainLeadMs; });
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            Lost();
    }

    void CloseStream() {
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void CloseContext() {
        CloseStream();
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void Reconnect() {
        CloseStream();
        streamWritten = 0;
        based = false;
        OpenStream();
    }

    // The server is not there, went away, or refused us.
    void Lost() {
        const char* why = context ? pa_strerror(pa_context_errno(context)) : "no context";
        const std::string reason = why;
        const bool wasPlaying =
            state == State::Playing || state == State::Corked || state == State::Stalled;
        CloseContext();
        state = State::Absent;
        streamWritten = 0;
        based = false;
        Update([](Figures& f) {
            f.connected = false;
            f.corked = false;
        });
        if (wasPlaying) {
            SoundMessages::Say(SoundMessage::Lost);
            retry = kFirstRetry;
        } else if (!everConnected && !saidAbsent) {
            SoundMessages::Say(SoundMessage::NoServer, reason.c_str());
            saidAbsent = true;
        }
        Arm(retry);
        retry = std::min<Steady::duration>(retry * 2, kLastRetry);
    }

    static void OnContextState(pa_context* c, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Which server it is decides how far behind what it has read the
            // listener is: known before the stream's first request.
            pa_operation_unref(pa_context_get_server_info(c, &Impl::OnServerInfo, self));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->Lost();
            break;
        default:
            break;
        }
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->pipewire = info && info->server_name &&
                         std::string(info->server_name).find("PipeWire") != std::string::npos;
        if (!self->stream)
            self->OpenStream();
    }

    static void OnLatencyUpdate(pa_stream*, void* data) { static_cast<Impl*>(data)->OnTiming(); }

    static void OnStreamState(pa_stream* s, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            const bool again = self->everConnected;
            self->everConnected = true;
            self->state = State::Playing;
            self->lastAnswer = Steady::now();
            self->quiet = false;
            self->retry = kFirstRetry;
            if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s))
                self->tlengthFrames = attr->tlength / kFrameBytes;
            self->Update([](Figures& f) { f.connected = true; });
            self->AskTiming();
            if (again)
                SoundMessages::Say(SoundMessage::Back);
            self->Arm(kStallAfter);
            break;
        }
        case PA_STREAM_FAILED:
            self->Lost();
            break;
        default:
            break;
        }
    }

    static void OnWrite(pa_stream*, std::size_t bytes, void* data) {
        static_cast<Impl*>(data)->OnWritable(bytes);
    }

    static void OnWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
        std::uint64_t count;
        while (read(fd, &count, sizeof count) > 0) {
        }
        auto* self = static_cast<Impl*>(data);
        switch (self->state) {
        case State::Playing:
            if (!self->based)
                self->Rebase();
            self->TakeAndRewrite();
            self->CheckRest();
            break;
        case State::Corked:
            if (!self->source.Quiet() || self->timerRunning())
                self->Uncork();
            break;
        default:
            self->Discard();
            break;
        }
    }

    static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<Impl*>(data);
        const auto now = Steady::now();
        switch (self->state) {
        case State::Absent:
            if (!self->prepared) {
                self->source.Prepare();
                self->prepared = true;
            }
            self->Discard();
            self->Connect();
            break;
        case State::Playing:
            if (now - self->lastAnswer > kStallAfter) {
                self->Stall();
                break;
            }
            self->CheckRest();
            break;
        case State::Corked:
            self->Discard();
            break;
        case State::Stalled:
        case State::Connecting:
            self->Discard();
            self->Arm(kDiscardEvery);
            break;
        }
    }
};

SoundOutput::SoundOutput(ISoundSource& source, FrameMap& map, std::function<bool()> timerRunning)
    : impl_(std::make_unique<Impl>(source, map, std::move(timerRunning))) {}

SoundOutput::~SoundOutput() {
    Stop();
}

double SoundOutput::LeadFrames() {
    return static_cast<double>(FramesOf(kAheadLeadMs));
}

void SoundOutput::Start() {
    Impl& d = *impl_;
    if (d.loop)
        return;
    d.loop = pa_threaded_mainloop_new();
    d.api = pa_threaded_mainloop_get_api(d.loop);
    d.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pa_threaded_mainloop_lock(d.loop);
    d.wakeEvent = d.api->io_new(d.api, d.wakeFd, PA_IO_EVENT_INPUT, &Impl::OnWake, &d);
    // The connection is made on the sound thread, off the caller's way.
    d.Arm(std::chrono::milliseconds(0));
    pa_threaded_mainloop_unlock(d.loop);
    pa_threaded_mainloop_set_name(d.loop, "pendulix-sound");
    pa_threaded_mainloop_start(d.loop);
}

void SoundOutput::Stop() {
    Impl& d = *impl_;
    if (!d.loop)
        return;
    pa_threaded_mainloop_lock(d.loop);
    d.CloseContext();
    if (d.timer)
        d.api->time_free(d.timer);
    if (d.wakeEvent)
        d.api->io_free(d.wakeEvent);
    d.timer = nullptr;
    d.wakeEvent = nullptr;
    pa_threaded_mainloop_unlock(d.loop);
    pa_threaded_mainloop_stop(d.loop);
    pa_threaded_mainloop_free(d.loop);
    d.loop = nullptr;
    close(d.wakeFd);
    d.wakeFd = -1;
}

void SoundOutput::Wake() {
    const int fd = impl_->wakeFd;
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}

SoundOutput::Figures SoundOutput::Snapshot() const {
    std::lock_guard lock(impl_->figuresMutex);
    return impl_->figures;
}

} // namespace pendulix
