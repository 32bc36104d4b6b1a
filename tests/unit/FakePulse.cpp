// SPDX-License-Identifier: MIT
#include "FakePulse.h"

#include <utility>

using pendulix::fakepulse::Pulse;

// Stands in for libpulse by defining its opaque types and the API functions the tests link
// against, all backed by one process-wide World. Calls from the code under test record what was
// asked in the Fake and leave their callbacks in the context, stream or timer; the Fake's methods
// later run those callbacks on the test's own thread. The World points only at the newest context,
// stream and timer, so the test can reach no older ones. Connecting merely moves a state to
// connecting or creating, and the test supplies what follows. Because the World outlives a test,
// Reset has to come first.
struct pa_threaded_mainloop {
    pa_mainloop_api api{};
};
struct pa_io_event {};
struct pa_time_event {
    pa_time_event_cb_t callback;
    void* userdata;
    timeval deadline;
};
struct pa_proplist {};
struct pa_operation {};

struct pa_context {
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    pa_context_notify_cb_t stateCallback = nullptr;
    void* stateUserdata = nullptr;
    pa_server_info_cb_t infoCallback = nullptr;
    void* infoUserdata = nullptr;
};

struct pa_stream {
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    pa_stream_notify_cb_t stateCallback = nullptr;
    void* stateUserdata = nullptr;
    pa_stream_request_cb_t writeCallback = nullptr;
    void* writeUserdata = nullptr;
    pa_stream_notify_cb_t latencyCallback = nullptr;
    void* latencyUserdata = nullptr;
    pa_stream_success_cb_t shapeCallback = nullptr;
    void* shapeUserdata = nullptr;
    pa_buffer_attr attr{};
    pa_timing_info timing{};
};

namespace pendulix::fakepulse {
namespace {

// The moment the loop's clock stands at: timers are armed relative to it.
constexpr timeval kWallClock{1000, 0};

// The pointers are borrowed. The code that called the matching new function owns the object, and
// freeing it clears the pointer here if it still names that object.
struct World {
    Fake fake;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* timer = nullptr;
};

World& TheWorld() {
    static World world;
    return world;
}

// Static storage, so pa_threaded_mainloop_free has nothing to delete. Reset leaves it alone too.
pa_threaded_mainloop theLoop;

pa_usec_t UsecOf(const timeval& tv) {
    return static_cast<pa_usec_t>(tv.tv_sec) * 1000000u + static_cast<pa_usec_t>(tv.tv_usec);
}

// Records the delay as well as the deadline: 1000 s and 25000 us gives 25000. The difference is
// unsigned, so a deadline must not lie before kWallClock.
void Arm(pa_time_event* event, const timeval* tv) {
    event->deadline = *tv;
    Pulse().timerArmed = true;
    Pulse().timerAfterUs = UsecOf(*tv) - UsecOf(kWallClock);
}

pa_io_event* IoNew(pa_mainloop_api*, int, pa_io_event_flags_t, pa_io_event_cb_t, void*) {
    return new pa_io_event;
}
void IoFree(pa_io_event* event) {
    delete event;
}
pa_time_event* TimeNew(pa_mainloop_api*, const timeval* tv, pa_time_event_cb_t callback,
                       void* userdata) {
    auto* event = new pa_time_event{callback, userdata, {}};
    TheWorld().timer = event;
    Arm(event, tv);
    return event;
}
void TimeRestart(pa_time_event* event, const timeval* tv) {
    Arm(event, tv);
}
void TimeFree(pa_time_event* event) {
    // Freeing an older timer must not disarm the newer one that took its place.
    if (TheWorld().timer == event) {
        TheWorld().timer = nullptr;
        Pulse().timerArmed = false;
    }
    delete event;
}

} // namespace

Fake& Pulse() {
    return TheWorld().fake;
}

// Forgets the context, stream and timer without deleting them, as they belong to the code that
// made them.
void Reset() {
    TheWorld() = World{};
}

void Fake::SetContextState(pa_context_state_t state) {
    pa_context* c = TheWorld().context;
    if (!c)
        return;
    // Stored before the callback runs, so that pa_context_get_state called inside it gives the new
    // state.
    c->state = state;
    // (The callback may end the context.)
    if (c->stateCallback)
        c->stateCallback(c, c->stateUserdata);
}

void Fake::AnswerServerInfo(const char* serverName) {
    pa_context* c = TheWorld().context;
    if (!c || !c->infoCallback)
        return;
    pa_server_info info{};
    info.server_name = serverName;
    // Cleared before the call, so one query gets one answer, and a new query made from inside the
    // callback keeps its own callback.
    const auto callback = std::exchange(c->infoCallback, nullptr);
    callback(c, serverName ? &info : nullptr, c->infoUserdata);
}

void Fake::SetStreamState(pa_stream_state_t state, bool tell) {
    pa_stream* s = TheWorld().stream;
    if (!s)
        return;
    s->state = state;
    if (tell && s->stateCallback)
        s->stateCallback(s, s->stateUserdata);
}

void Fake::AnswerShape(bool success) {
    pa_stream* s = TheWorld().stream;
    if (!s || !s->shapeCallback)
        return;
    // Taken out first, as in AnswerServerInfo: the callback may ask for another shape, and that
    // request must stay pending.
    const auto callback = std::exchange(s->shapeCallback, nullptr);
    callback(s, success ? 1 : 0, s->shapeUserdata);
}

void Fake::AskFor(std::size_t bytes) {
    pa_stream* s = TheWorld().stream;
    if (s && s->writeCallback)
        s->writeCallback(s, bytes, s->writeUserdata);
}

void Fake::SayTiming(bool playing, pa_usec_t sinkUsec) {
    pa_stream* s = TheWorld().stream;
    if (!s)
        return;
    s->timing.playing = playing ? 1 : 0;
    s->timing.sink_usec = sinkUsec;
    // Said as a request has just been met: the queue is full, the server has
    // read all but its length.
    std::int64_t written = 0;
    // Each offset counts as relative to the end of the previous write: 400 bytes at offset -100
    // move the index on by 300.
    for (const Write& write : writes)
        written += write.offset + static_cast<std::int64_t>(write.bytes);
    // A granted length wins over the one asked for at the latest connect; with neither, the queue
    // counts as empty.
    const std::uint32_t queue =
        grantedTlength != 0 ? grantedTlength : (opened.empty() ? 0u : opened.back().tlength);
    s->timing.write_index = written;
    // With 12000 bytes written and a queue of 8000, the server has read 4000. With fewer bytes
    // written than the queue holds, the index is negative.
    s->timing.read_index = written - static_cast<std::int64_t>(queue);
    s->timing.timestamp = kWallClock;
    if (s->latencyCallback)
        s->latencyCallback(s, s->latencyUserdata);
}

void Fake::FireTimer() {
    pa_time_event* event = TheWorld().timer;
    if (!event || !timerArmed)
        return;
    // Disarmed before the callback, so a restart from inside it leaves the timer armed again.
    timerArmed = false;
    // A copy, because the callback may free the event while the deadline passed to it is still in
    // use.
    const timeval deadline = event->deadline;
    event->callback(&theLoop.api, event, &deadline, event->userdata);
}

} // namespace pendulix::fakepulse

using pendulix::fakepulse::theLoop;
using pendulix::fakepulse::TheWorld;

namespace {
// Carries no state and is complete from the start; the caller deletes it through
// pa_operation_unref.
pa_operation* Operation() {
    return new pa_operation;
}
} // namespace

// --- the loop -----------------------------------------------------------------

pa_threaded_mainloop* pa_threaded_mainloop_new() {
    // Only these five entries are set. The rest of the table stays null, so code that starts to
    // use another kind of event needs it added here.
    theLoop.api.io_new = &pendulix::fakepulse::IoNew;
    theLoop.api.io_free = &pendulix::fakepulse::IoFree;
    theLoop.api.time_new = &pendulix::fakepulse::TimeNew;
    theLoop.api.time_restart = &pendulix::fakepulse::TimeRestart;
    theLoop.api.time_free = &pendulix::fakepulse::TimeFree;
    return &theLoop;
}
pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop*) {
    return &theLoop.api;
}
// Locking can be empty because no second thread exists: callbacks run inside the test's calls to
// the Fake.
void pa_threaded_mainloop_lock(pa_threaded_mainloop*) {}
void pa_threaded_mainloop_unlock(pa_threaded_mainloop*) {}
void pa_threaded_mainloop_set_name(pa_threaded_mainloop*, const char*) {}
int pa_threaded_mainloop_start(pa_threaded_mainloop*) {
    return 0;
}
void pa_threaded_mainloop_stop(pa_threaded_mainloop*) {}
void pa_threaded_mainloop_free(pa_threaded_mainloop*) {}

// Time stands still, so a deadline built from this plus a delay gives exactly that delay in
// timerAfterUs.
timeval* pa_gettimeofday(timeval* tv) {
    *tv = pendulix::fakepulse::kWallClock;
    return tv;
}
timeval* pa_timeval_add(timeval* tv, pa_usec_t v) {
    // Going through whole microseconds does the carry: 1000 s 900000 us plus 200000 us becomes
    // 1001 s 100000 us.
    const pa_usec_t usec = pendulix::fakepulse::UsecOf(*tv) + v;
    tv->tv_sec = static_cast<time_t>(usec / 1000000u);
    tv->tv_usec = static_cast<suseconds_t>(usec % 1000000u);
    return tv;
}

pa_usec_t pa_timeval_age(const timeval* tv) {
    const pa_usec_t now = pendulix::fakepulse::UsecOf(pendulix::fakepulse::kWallClock);
    const pa_usec_t then = pendulix::fakepulse::UsecOf(*tv);
    // The distance is taken in either direction, so a time 5000 us ahead of the clock also gives
    // 5000 and the unsigned result cannot wrap.
    return now > then ? now - then : then - now;
}

// --- the connection -----------------------------------------------------------

pa_proplist* pa_proplist_new() {
    return new pa_proplist;
}
int pa_proplist_sets(pa_proplist*, const char*, const char*) {
    return 0;
}
void pa_proplist_free(pa_proplist* p) {
    delete p;
}
void pa_operation_unref(pa_operation* o) {
    delete o;
}
const char* pa_strerror(int) {
    return "refused by the fake";
}

pa_context* pa_context_new_with_proplist(pa_mainloop_api*, const char*, const pa_proplist*) {
    ++Pulse().contexts;
    TheWorld().context = new pa_context;
    return TheWorld().context;
}
void pa_context_set_state_callback(pa_context* c, pa_context_notify_cb_t cb, void* userdata) {
    c->stateCallback = cb;
    c->stateUserdata = userdata;
}
int pa_context_connect(pa_context* c, const char*, pa_context_flags_t, const pa_spawn_api*) {
    // A refused connect leaves the state unconnected and calls no callback; the caller learns of
    // it from the result alone.
    if (Pulse().connectFails)
        return -1;
    c->state = PA_CONTEXT_CONNECTING;
    return 0;
}
void pa_context_disconnect(pa_context* c) {
    c->state = PA_CONTEXT_TERMINATED;
}
void pa_context_unref(pa_context* c) {
    if (TheWorld().context == c)
        TheWorld().context = nullptr;
    delete c;
}
pa_context_state_t pa_context_get_state(const pa_context* c) {
    return c->state;
}
int pa_context_errno(const pa_context*) {
    return Pulse().error;
}
pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
    // No callback is stored here, so this query can get no answer later.
    if (Pulse().serverInfoUnsent)
        return nullptr;
    c->infoCallback = cb;
    c->infoUserdata = userdata;
    return Operation();
}

// --- the stream ---------------------------------------------------------------

pa_stream* pa_stream_new(pa_context*, const char*, const pa_sample_spec*, const pa_channel_map*) {
    ++Pulse().streams;
    TheWorld().stream = new pa_stream;
    return TheWorld().stream;
}
void pa_stream_set_state_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
    s->stateCallback = cb;
    s->stateUserdata = userdata;
}
void pa_stream_set_write_callback(pa_stream* s, pa_stream_request_cb_t cb, void* userdata) {
    s->writeCallback = cb;
    s->writeUserdata = userdata;
}
void pa_stream_set_latency_update_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
    s->latencyCallback = cb;
    s->latencyUserdata = userdata;
}
void pa_stream_set_started_callback(pa_stream*, pa_stream_notify_cb_t, void*) {}
int pa_stream_connect_playback(pa_stream* s, const char*, const pa_buffer_attr* attr,
                               pa_stream_flags_t, const pa_cvolume*, pa_stream*) {
    // Kept twice: the list is for the test to read, the stream's copy is what
    // pa_stream_get_buffer_attr hands back.
    Pulse().opened.push_back(*attr);
    s->attr = *attr;
    s->state = PA_STREAM_CREATING;
    return 0;
}
int pa_stream_disconnect(pa_stream* s) {
    s->state = PA_STREAM_TERMINATED;
    return 0;
}
void pa_stream_unref(pa_stream* s) {
    if (TheWorld().stream == s)
        TheWorld().stream = nullptr;
    delete s;
}
pa_stream_state_t pa_stream_get_state(const pa_stream* s) {
    return s->state;
}
const pa_buffer_attr* pa_stream_get_buffer_attr(pa_stream* s) {
    if (Pulse().bufferAttrMissing)
        return nullptr;
    // The grant replaces tlength alone; the other fields stay as asked. The returned pointer is
    // into the stream and ends with it.
    if (Pulse().grantedTlength != 0)
        s->attr.tlength = Pulse().grantedTlength;
    return &s->attr;
}
pa_operation* pa_stream_set_buffer_attr(pa_stream* s, const pa_buffer_attr* attr,
                                        pa_stream_success_cb_t cb, void* userdata) {
    Pulse().shaped.push_back(*attr);
    // Takes effect at once, while the success callback waits for AnswerShape.
    s->attr = *attr;
    s->shapeCallback = cb;
    s->shapeUserdata = userdata;
    return Operation();
}
// Keeps the size and position but not the data, and never calls the free callback. The write is
// recorded even when writeResult makes it fail.
int pa_stream_write(pa_stream*, const void*, size_t nbytes, pa_free_cb_t, int64_t offset,
                    pa_seek_mode_t seek) {
    Pulse().writes.push_back({nbytes, offset, seek});
    return Pulse().writeResult;
}
// Cork, flush and the timing update succeed without any effect, and their success callbacks are
// never called.
pa_operation* pa_stream_cork(pa_stream*, int, pa_stream_success_cb_t, void*) {
    return Operation();
}
pa_operation* pa_stream_flush(pa_stream*, pa_stream_success_cb_t, void*) {
    return Operation();
}
pa_operation* pa_stream_update_timing_info(pa_stream*, pa_stream_success_cb_t, void*) {
    return Operation();
}
// All zeros until the first SayTiming, which fills this same struct in place.
const pa_timing_info* pa_stream_get_timing_info(pa_stream* s) {
    return &s->timing;
}
