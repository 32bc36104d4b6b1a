// SPDX-License-Identifier: MIT
// Preloaded into the program (LD_PRELOAD), this library makes chosen libpulse
// calls fail the way libpulse itself fails them, so that the end-to-end tests
// can see what the program does when the sound server refuses it. Which
// calls fail and when is set as fault_gate.h says, PENDULIX_PA_FAIL and so on.
//
// A failing call does nothing and returns what libpulse returns on failure:
// NULL for a pa_operation*, pa_stream* or pa_context*, a negative error code
// for an int. Like libpulse, it leaves an error on the context, which
// pa_context_errno reports until a real error takes its place. A null stream
// or context is passed on untouched: libpulse asserts on it, and so it should.
// The first time a function fails in a stretch, one line goes to stderr:
//   pendulix-fault-shim: failing pa_stream_cork (LABEL)
// and when the program ends normally, how many calls of each failed.
#include "fault_gate.h"

#include <pulse/pulseaudio.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The functions the shim can fail; their order is Fn's.
enum Fn {
    kStreamCork,
    kStreamFlush,
    kStreamUpdateTimingInfo,
    kStreamWrite,
    kStreamNew,
    kStreamNewWithProplist,
    kContextGetServerInfo,
    kContextNew,
    kContextNewWithProplist,
    kFnCount
};

constexpr const char* kNames[kFnCount] = {
    "pa_stream_cork",
    "pa_stream_flush",
    "pa_stream_update_timing_info",
    "pa_stream_write",
    "pa_stream_new",
    "pa_stream_new_with_proplist",
    "pa_context_get_server_info",
    "pa_context_new",
    "pa_context_new_with_proplist",
};

using fault_gate::Real;
using fault_gate::Say;

struct Shim {
    fault_gate::Gate<kFnCount> gate{"PENDULIX_PA", kNames};

    // The error left on a context by a failed call, and the context's own
    // error at that time: while that has not changed, ours is the last one.
    struct Left {
        const pa_context* context;
        int real;
        int error;
    };
    std::vector<Left> left;

    // Whether this call of f is to fail. context: where the error is left
    // (may be null).
    bool Fails(Fn f, const pa_context* context, int error, int real) {
        if (!gate.Chosen(f))
            return false;
        std::lock_guard lock(gate.mutex);
        if (!gate.FailsLocked(f))
            return false;
        if (context) {
            Forget(context);
            left.push_back({context, real, error});
        }
        return true;
    }

    // Under the lock: a context made anew may have an old one's address.
    void Forget(const pa_context* context) {
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (it->context == context) {
                left.erase(it);
                return;
            }
        }
    }
};

// Never destroyed: the sound thread may still call in while the program's
// static objects are torn down.
Shim& TheShim() {
    static Shim* shim = new Shim;
    return *shim;
}

#define REAL(name) static const auto real = Real<decltype(&::name)>(#name)

int RealErrno(const pa_context* c) {
    static const auto real = Real<int (*)(const pa_context*)>("pa_context_errno");
    return real(c);
}

// What libpulse says when a call comes at the wrong time for the stream or
// context (one not ready, or its connection gone), the likeliest way for
// these calls to fail.
constexpr int kError = PA_ERR_BADSTATE;

bool StreamCallFails(Fn f, pa_stream* s) {
    if (!s)
        return false;
    const pa_context* c = pa_stream_get_context(s);
    return TheShim().Fails(f, c, kError, c ? RealErrno(c) : 0);
}

bool ContextCallFails(Fn f, pa_context* c) {
    if (!c)
        return false;
    return TheShim().Fails(f, c, kError, RealErrno(c));
}

// A stream that cannot be made leaves its error on the context; a context
// that cannot be made leaves none (c is null).
bool CreationFails(Fn f, pa_context* c, int error) {
    return TheShim().Fails(f, c, error, c ? RealErrno(c) : 0);
}

pa_context* Made(pa_context* c) {
    if (c) {
        Shim& shim = TheShim();
        std::lock_guard lock(shim.gate.mutex);
        shim.Forget(c);
    }
    return c;
}

} // namespace

extern "C" {

// Loaded at start, so that its settings show at once.
__attribute__((constructor)) static void LoadShim() {
    TheShim();
}

__attribute__((destructor)) static void UnloadShim() {
    TheShim().gate.SayCounts();
}

int pa_context_errno(const pa_context* c) {
    const int real = RealErrno(c);
    if (!c)
        return real;
    Shim& shim = TheShim();
    std::lock_guard lock(shim.gate.mutex);
    for (const auto& l : shim.left)
        if (l.context == c && l.real == real)
            return l.error;
    return real;
}

pa_operation* pa_stream_cork(pa_stream* s, int b, pa_stream_success_cb_t cb, void* userdata) {
    REAL(pa_stream_cork);
    return StreamCallFails(kStreamCork, s) ? nullptr : real(s, b, cb, userdata);
}

pa_operation* pa_stream_flush(pa_stream* s, pa_stream_success_cb_t cb, void* userdata) {
    REAL(pa_stream_flush);
    return StreamCallFails(kStreamFlush, s) ? nullptr : real(s, cb, userdata);
}

pa_operation* pa_stream_update_timing_info(pa_stream* s, pa_stream_success_cb_t cb,
                                           void* userdata) {
    REAL(pa_stream_update_timing_info);
    return StreamCallFails(kStreamUpdateTimingInfo, s) ? nullptr : real(s, cb, userdata);
}

int pa_stream_write(pa_stream* s, const void* data, size_t nbytes, pa_free_cb_t free_cb,
                    int64_t offset, pa_seek_mode_t seek) {
    REAL(pa_stream_write);
    // On failure libpulse returns the negated error code and has not taken
    // the data (nor called free_cb).
    return StreamCallFails(kStreamWrite, s) ? -kError
                                            : real(s, data, nbytes, free_cb, offset, seek);
}

pa_stream* pa_stream_new(pa_context* c, const char* name, const pa_sample_spec* ss,
                         const pa_channel_map* map) {
    REAL(pa_stream_new);
    return c && CreationFails(kStreamNew, c, kError) ? nullptr : real(c, name, ss, map);
}

pa_stream* pa_stream_new_with_proplist(pa_context* c, const char* name, const pa_sample_spec* ss,
                                       const pa_channel_map* map, pa_proplist* p) {
    REAL(pa_stream_new_with_proplist);
    return c && CreationFails(kStreamNewWithProplist, c, kError) ? nullptr
                                                                 : real(c, name, ss, map, p);
}

pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
    REAL(pa_context_get_server_info);
    return ContextCallFails(kContextGetServerInfo, c) ? nullptr : real(c, cb, userdata);
}

pa_context* pa_context_new(pa_mainloop_api* api, const char* name) {
    REAL(pa_context_new);
    return api && CreationFails(kContextNew, nullptr, 0) ? nullptr : Made(real(api, name));
}

pa_context* pa_context_new_with_proplist(pa_mainloop_api* api, const char* name,
                                         const pa_proplist* proplist) {
    REAL(pa_context_new_with_proplist);
    return api && CreationFails(kContextNewWithProplist, nullptr, 0)
               ? nullptr
               : Made(real(api, name, proplist));
}

} // extern "C"
