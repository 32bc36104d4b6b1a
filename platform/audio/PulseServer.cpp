// SPDX-License-Identifier: MIT
// The only file that speaks to the sound server (libpulse).
#include "PulseServer.h"

#include "StreamTimeline.h"
#include "platform/crossing/Doorbell.h"
#include "platform/machine/SampleRate.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace pendulix {

namespace {
constexpr std::uint32_t kFrameBytes = sizeof(float);
} // namespace

struct PulseServer::Impl {
    StreamTimeline* timeline = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_io_event* wakeEvent = nullptr;
    pa_time_event* timer = nullptr;
    const Doorbell* doorbell = nullptr;
    std::string error;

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

    void Failed() { error = context ? pa_strerror(pa_context_errno(context)) : "no connection"; }

    void DetachStream() {
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
        pa_stream_set_started_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void DetachContext() {
        DetachStream();
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    static void OnContextState(pa_context* c, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Which server it is, before the stream is opened.
            if (!self->Done(pa_context_get_server_info(c, &Impl::OnServerInfo, self)))
                self->timeline->OnLost();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->Failed();
            self->timeline->OnLost();
            break;
        default:
            break;
        }
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!info) {
            self->Failed();
            self->timeline->OnLost();
            return;
        }
        ServerInfo server;
        server.pipewire = info->server_name &&
                          std::string(info->server_name).find("PipeWire") != std::string::npos;
        self->timeline->OnConnected(server);
    }

    static void OnStreamState(pa_stream* s, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
            if (!attr) {
                self->Failed();
                self->timeline->OnLost();
                return;
            }
            self->timeline->OnStreamReady(attr->tlength / kFrameBytes);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->Failed();
            self->timeline->OnLost();
            break;
        default:
            break;
        }
    }

    static void OnWrite(pa_stream*, std::size_t bytes, void* data) {
        static_cast<Impl*>(data)->timeline->OnWritable(
            static_cast<std::int64_t>(bytes / kFrameBytes));
    }

    static void OnStarted(pa_stream*, void* data) {
        static_cast<Impl*>(data)->timeline->OnStarted();
    }

    static void OnLatencyUpdate(pa_stream* s, void* data) {
        // Only a reading that libpulse holds and that carries no error.
        const pa_timing_info* timing = pa_stream_get_timing_info(s);
        if (!timing)
            return;
        StreamTiming reading;
        reading.playing = timing->playing != 0;
        reading.sinkLatencyMs = static_cast<double>(timing->sink_usec) / 1000.0;
        static_cast<Impl*>(data)->timeline->OnTiming(reading);
    }

    static void OnWake(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* data) {
        Impl& d = *static_cast<Impl*>(data);
        d.doorbell->Answer();
        d.timeline->OnWake();
    }

    static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        static_cast<Impl*>(data)->timeline->OnTimer();
    }
};

PulseServer::PulseServer() : impl_(std::make_unique<Impl>()) {}

PulseServer::~PulseServer() {
    Stop();
}

bool PulseServer::Start(StreamTimeline& timeline, const Doorbell& doorbell) {
    Impl& d = *impl_;
    if (d.loop)
        return true;
    d.timeline = &timeline;
    d.doorbell = &doorbell;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop || doorbell.Fd() < 0) {
        if (d.loop)
            pa_threaded_mainloop_free(d.loop);
        d.loop = nullptr;
        return false;
    }
    d.api = pa_threaded_mainloop_get_api(d.loop);
    pa_threaded_mainloop_lock(d.loop);
    d.wakeEvent = d.api->io_new(d.api, doorbell.Fd(), PA_IO_EVENT_INPUT, &Impl::OnWake, &d);
    // The connection is made on the sound thread, off the caller's way.
    timeline.Start();
    pa_threaded_mainloop_unlock(d.loop);
    pa_threaded_mainloop_set_name(d.loop, "pendulix-sound");
    if (!d.wakeEvent || pa_threaded_mainloop_start(d.loop) < 0) {
        pa_threaded_mainloop_lock(d.loop);
        if (d.wakeEvent)
            d.api->io_free(d.wakeEvent);
        if (d.timer)
            d.api->time_free(d.timer);
        d.wakeEvent = nullptr;
        d.timer = nullptr;
        pa_threaded_mainloop_unlock(d.loop);
        pa_threaded_mainloop_free(d.loop);
        d.loop = nullptr;
        return false;
    }
    return true;
}

void PulseServer::Stop() {
    Impl& d = *impl_;
    if (!d.loop)
        return;
    pa_threaded_mainloop_lock(d.loop);
    d.timeline->Stop();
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
}

bool PulseServer::Connect() {
    Impl& d = *impl_;
    d.DetachContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pendulix");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "pendulix");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "pendulix");
    d.context = pa_context_new_with_proplist(d.api, "Pendulix", props);
    pa_proplist_free(props);
    if (!d.context) {
        d.error = "no connection could be made";
        return false;
    }
    pa_context_set_state_callback(d.context, &Impl::OnContextState, &d);
    // A missing server is not started on our behalf.
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        d.Failed();
        return false;
    }
    return true;
}

bool PulseServer::OpenStream(const Request& request) {
    Impl& d = *impl_;
    d.DetachStream();
    if (!d.context)
        return false;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kSampleRateHz), 1};
    d.stream = pa_stream_new(d.context, "Pendulix", &format, nullptr);
    if (!d.stream) {
        d.Failed();
        return false;
    }
    pa_stream_set_state_callback(d.stream, &Impl::OnStreamState, &d);
    pa_stream_set_write_callback(d.stream, &Impl::OnWrite, &d);
    pa_stream_set_latency_update_callback(d.stream, &Impl::OnLatencyUpdate, &d);
    pa_stream_set_started_callback(d.stream, &Impl::OnStarted, &d);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(request.queueFrames * kFrameBytes);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(request.requestFrames * kFrameBytes);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // The server's own timing is asked for only now and then (the requests
    // themselves say what it has read), so it costs no wake-ups of its own.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(d.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        d.Failed();
        d.DetachStream();
        return false;
    }
    return true;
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
    if (!d.stream)
        return WriteResult::Failed;
    if (pa_stream_write(d.stream, samples, static_cast<std::size_t>(frames) * kFrameBytes, nullptr,
                        seekFrames * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_RELATIVE) == 0)
        return WriteResult::Done;
    d.Failed();
    // A stream that is still there but will not take the seek: a server
    // that does not write over its queue. Anything else is a lost stream.
    const int error = d.context ? pa_context_errno(d.context) : PA_ERR_UNKNOWN;
    const bool refused = seekFrames != 0 && pa_stream_get_state(d.stream) == PA_STREAM_READY &&
                         (error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID);
    return refused ? WriteResult::SeekRefused : WriteResult::Failed;
}

bool PulseServer::Cork(bool corked) {
    Impl& d = *impl_;
    return d.stream && d.Done(pa_stream_cork(d.stream, corked ? 1 : 0, nullptr, nullptr));
}

bool PulseServer::Flush() {
    Impl& d = *impl_;
    return d.stream && d.Done(pa_stream_flush(d.stream, nullptr, nullptr));
}

bool PulseServer::AskTiming() {
    Impl& d = *impl_;
    return d.stream && d.Done(pa_stream_update_timing_info(d.stream, nullptr, nullptr));
}

void PulseServer::ArmTimer(std::chrono::nanoseconds after) {
    Impl& d = *impl_;
    // The loop takes wall-clock times for its timers.
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv,
                   static_cast<pa_usec_t>(std::max<std::int64_t>(
                       0, std::chrono::duration_cast<std::chrono::microseconds>(after).count())));
    if (d.timer)
        d.api->time_restart(d.timer, &tv);
    else
        d.timer = d.api->time_new(d.api, &tv, &Impl::OnTimer, &d);
}

std::string PulseServer::Error() const {
    return impl_->error.empty() ? std::string("unknown") : impl_->error;
}

} // namespace pendulix
