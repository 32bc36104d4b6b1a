// SPDX-License-Identifier: MIT
// The only file that speaks to the sound server (libpulse).
#include "PulseServer.h"

#include "StreamTimeline.h"
#include "platform/machine/SampleRate.h"
#include "platform/speaker/crossing/Doorbell.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace pendulix {

namespace {
constexpr std::uint32_t kFrameBytes = sizeof(float);

// The queue as the server takes it: written ahead up to its length, more
// asked for once a request's worth has been read; the rest the server's.
pa_buffer_attr AttrOf(const IStreamServer::Request& request) {
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(request.queueFrames * kFrameBytes);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(request.requestFrames * kFrameBytes);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    return attr;
}
} // namespace

struct PulseServer::Impl {
    StreamTimeline* timeline_ = nullptr;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_io_event* wakeEvent_ = nullptr;
    pa_time_event* timer_ = nullptr;
    const Doorbell* doorbell_ = nullptr;
    std::string error_;

    // An operation that could not be started is a refused call; one that
    // was is let go (its result comes through the callbacks, if any).
    bool Done(pa_operation* operation) {
        if (!operation) {
            Failed();
            return false;
        }
        pa_operation_unref(operation);
        return true;
    }

    void Failed() { error_ = context_ ? pa_strerror(pa_context_errno(context_)) : "no connection"; }

    // With the loop locked: the loop's own events go before it does.
    void FreeEvents() {
        if (timer_)
            api_->time_free(timer_);
        if (wakeEvent_)
            api_->io_free(wakeEvent_);
        timer_ = nullptr;
        wakeEvent_ = nullptr;
    }

    void DetachStream() {
        if (!stream_)
            return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_set_started_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    void DetachContext() {
        DetachStream();
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    static void OnContextState(pa_context* c, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Which server it is, before the stream is opened.
            if (!self->Done(pa_context_get_server_info(c, &Impl::OnServerInfo, self)))
                self->timeline_->OnLost();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->Failed();
            self->timeline_->OnLost();
            break;
        default:
            break;
        }
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!info) {
            self->Failed();
            self->timeline_->OnLost();
            return;
        }
        self->timeline_->OnConnected(QueueFactsOf(info->server_name ? info->server_name : ""));
    }

    static void OnStreamState(pa_stream* s, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
            if (!attr) {
                self->Failed();
                self->timeline_->OnLost();
                return;
            }
            self->timeline_->OnStreamReady(attr->tlength / kFrameBytes);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->Failed();
            self->timeline_->OnLost();
            break;
        default:
            break;
        }
    }

    static void OnQueueSet(pa_stream* s, int success, void* data) {
        auto* self = static_cast<Impl*>(data);
        const pa_buffer_attr* attr = success ? pa_stream_get_buffer_attr(s) : nullptr;
        if (!attr) {
            self->Failed();
            self->timeline_->OnLost();
            return;
        }
        self->timeline_->OnQueueSet(attr->tlength / kFrameBytes);
    }

    static void OnWrite(pa_stream*, std::size_t bytes, void* data) {
        static_cast<Impl*>(data)->timeline_->OnWritable(
            static_cast<std::int64_t>(bytes / kFrameBytes));
    }

    static void OnStarted(pa_stream*, void* data) {
        static_cast<Impl*>(data)->timeline_->OnStarted();
    }

    static void OnLatencyUpdate(pa_stream* s, void* data) {
        // Only a reading that libpulse holds and that carries no error.
        const pa_timing_info* timing = pa_stream_get_timing_info(s);
        if (!timing)
            return;
        StreamTiming reading;
        reading.playing = timing->playing != 0;
        reading.sinkLatencyMs = static_cast<double>(timing->sink_usec) / 1000.0;
        // libpulse counts each write made since the reading was asked for
        // into its write index; a flush leaves it unknown.
        if (!timing->write_index_corrupt && !timing->read_index_corrupt)
            reading.queuedFrames =
                (timing->write_index - timing->read_index) / static_cast<std::int64_t>(kFrameBytes);
        // The reading's time is the server's, on this machine's clock.
        reading.ageMs = static_cast<double>(pa_timeval_age(&timing->timestamp)) / 1000.0;
        static_cast<Impl*>(data)->timeline_->OnTiming(reading);
    }

    static void OnWake(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* data) {
        Impl& d = *static_cast<Impl*>(data);
        d.doorbell_->Answer();
        d.timeline_->OnWake();
    }

    static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        static_cast<Impl*>(data)->timeline_->OnTimer();
    }
};

PulseServer::PulseServer() : impl_(std::make_unique<Impl>()) {}

PulseServer::~PulseServer() {
    Stop();
}

bool PulseServer::Start(StreamTimeline& timeline, const Doorbell& doorbell) {
    Impl& d = *impl_;
    if (d.loop_)
        return true;
    d.timeline_ = &timeline;
    d.doorbell_ = &doorbell;
    d.loop_ = pa_threaded_mainloop_new();
    if (!d.loop_ || doorbell.Fd() < 0) {
        if (d.loop_)
            pa_threaded_mainloop_free(d.loop_);
        d.loop_ = nullptr;
        return false;
    }
    d.api_ = pa_threaded_mainloop_get_api(d.loop_);
    pa_threaded_mainloop_lock(d.loop_);
    d.wakeEvent_ = d.api_->io_new(d.api_, doorbell.Fd(), PA_IO_EVENT_INPUT, &Impl::OnWake, &d);
    // The connection is made on the sound thread, off the caller's way.
    timeline.Start();
    pa_threaded_mainloop_unlock(d.loop_);
    pa_threaded_mainloop_set_name(d.loop_, "pendulix-sound");
    if (!d.wakeEvent_ || pa_threaded_mainloop_start(d.loop_) < 0) {
        pa_threaded_mainloop_lock(d.loop_);
        d.FreeEvents();
        pa_threaded_mainloop_unlock(d.loop_);
        pa_threaded_mainloop_free(d.loop_);
        d.loop_ = nullptr;
        return false;
    }
    return true;
}

void PulseServer::Stop() {
    Impl& d = *impl_;
    if (!d.loop_)
        return;
    pa_threaded_mainloop_lock(d.loop_);
    d.timeline_->Stop();
    d.FreeEvents();
    pa_threaded_mainloop_unlock(d.loop_);
    pa_threaded_mainloop_stop(d.loop_);
    pa_threaded_mainloop_free(d.loop_);
    d.loop_ = nullptr;
}

bool PulseServer::Connect() {
    Impl& d = *impl_;
    d.DetachContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pendulix");
    // The id the desktop entry, the icon and the window carry, so that a
    // mixer shows the program's own name and icon beside its stream, and
    // the server saves its volume and output under it: Pendulix's own.
    // (No media role: PulseAudio's stream-restore and WirePlumber file a
    // stream that names one under the role, shared with every music player,
    // where a musician sets the metronome against a backing track.)
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "arpa.home.pendulix");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "arpa.home.pendulix");
    d.context_ = pa_context_new_with_proplist(d.api_, "Pendulix", props);
    pa_proplist_free(props);
    if (!d.context_) {
        d.error_ = "no connection could be made";
        return false;
    }
    pa_context_set_state_callback(d.context_, &Impl::OnContextState, &d);
    // A missing server is not started on our behalf.
    if (pa_context_connect(d.context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        d.Failed();
        return false;
    }
    return true;
}

bool PulseServer::OpenStream(const Request& request) {
    Impl& d = *impl_;
    d.DetachStream();
    if (!d.context_)
        return false;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kSampleRateHz), 1};
    d.stream_ = pa_stream_new(d.context_, "Pendulix", &format, nullptr);
    if (!d.stream_) {
        d.Failed();
        return false;
    }
    pa_stream_set_state_callback(d.stream_, &Impl::OnStreamState, &d);
    pa_stream_set_write_callback(d.stream_, &Impl::OnWrite, &d);
    pa_stream_set_latency_update_callback(d.stream_, &Impl::OnLatencyUpdate, &d);
    pa_stream_set_started_callback(d.stream_, &Impl::OnStarted, &d);
    const pa_buffer_attr attr = AttrOf(request);
    // The server's own timing is asked for only now and then (the requests
    // themselves say what it has read), so it costs no wake-ups of its own.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(d.stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        d.Failed();
        d.DetachStream();
        return false;
    }
    return true;
}

bool PulseServer::SetQueue(const Request& request) {
    Impl& d = *impl_;
    const pa_buffer_attr attr = AttrOf(request);
    return d.stream_ && d.Done(pa_stream_set_buffer_attr(d.stream_, &attr, &Impl::OnQueueSet, &d));
}

void PulseServer::CloseStream() {
    impl_->DetachStream();
}

void PulseServer::Disconnect() {
    impl_->DetachContext();
}

IStreamServer::WriteResult PulseServer::Write(const float* samples, std::int64_t frames,
                                              std::int64_t seekFrames) {
    Impl& d = *impl_;
    if (!d.stream_)
        return WriteResult::Failed;
    if (pa_stream_write(d.stream_, samples, static_cast<std::size_t>(frames) * kFrameBytes, nullptr,
                        seekFrames * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_RELATIVE) == 0)
        return WriteResult::Done;
    d.Failed();
    // A stream that is still there but will not take the seek: a server
    // that does not write over its queue. Anything else is a lost stream.
    const int error = d.context_ ? pa_context_errno(d.context_) : PA_ERR_UNKNOWN;
    const bool refused = seekFrames != 0 && pa_stream_get_state(d.stream_) == PA_STREAM_READY &&
                         (error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID);
    return refused ? WriteResult::SeekRefused : WriteResult::Failed;
}

bool PulseServer::Cork(bool corked) {
    Impl& d = *impl_;
    return d.stream_ && d.Done(pa_stream_cork(d.stream_, corked ? 1 : 0, nullptr, nullptr));
}

bool PulseServer::Flush() {
    Impl& d = *impl_;
    return d.stream_ && d.Done(pa_stream_flush(d.stream_, nullptr, nullptr));
}

bool PulseServer::AskTiming() {
    Impl& d = *impl_;
    return d.stream_ && d.Done(pa_stream_update_timing_info(d.stream_, nullptr, nullptr));
}

void PulseServer::ArmTimer(std::chrono::nanoseconds after) {
    Impl& d = *impl_;
    // The loop takes wall-clock times for its timers.
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv,
                   static_cast<pa_usec_t>(std::max<std::int64_t>(
                       0, std::chrono::duration_cast<std::chrono::microseconds>(after).count())));
    if (d.timer_)
        d.api_->time_restart(d.timer_, &tv);
    else
        d.timer_ = d.api_->time_new(d.api_, &tv, &Impl::OnTimer, &d);
}

std::string PulseServer::Error() const {
    return impl_->error_.empty() ? std::string("unknown") : impl_->error_;
}

} // namespace pendulix
