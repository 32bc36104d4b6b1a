// SPDX-License-Identifier: MIT
// Preloaded into the program (LD_PRELOAD), this library makes chosen
// libpipewire calls fail the way libpipewire itself fails them, so that the
// end-to-end tests can see what the program does when PipeWire refuses it.
// Which calls fail and when is set as fault_gate.h says, PENDULIX_PW_FAIL and
// so on.
//
// A failing call does nothing and returns what libpipewire returns on
// failure: NULL with errno set for a pointer, a negative errno for an int.
// What the call would have taken over (the properties given to pw_stream_new
// or pw_context_connect) is freed, as libpipewire frees it when it fails. A
// null object passed in is passed on untouched.
//
// Only exported functions can be failed: pw_core_sync, pw_loop_add_timer,
// pw_registry_add_listener and the like are inline calls through spa
// interfaces, made inside the program itself. And only the program's own
// calls fail: libpipewire and the modules it loads into the program make
// many of these calls themselves (pw_properties_new in nearly all it does),
// and a failure there would be one of the shim's making, not one libpipewire
// reports to the program.
// The first time a function fails in a stretch, one line goes to stderr:
//   pendulix-fault-shim: failing pw_stream_set_active (LABEL)
// and when the program ends normally, how many calls of each failed.
#include "fault_gate.h"

#include <pipewire/pipewire.h>

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The functions the shim can fail; their order is Fn's.
enum Fn {
    kMainLoopNew,
    kThreadLoopNew,
    kThreadLoopStart,
    kContextNew,
    kContextConnect,
    kPropertiesNew,
    kStreamNew,
    kStreamConnect,
    kStreamUpdateProperties,
    kStreamSetActive,
    kStreamGetTimeN,
    kStreamDequeueBuffer,
    kStreamQueueBuffer,
    kFnCount
};

constexpr const char* kNames[kFnCount] = {
    "pw_main_loop_new",       "pw_thread_loop_new",   "pw_thread_loop_start",
    "pw_context_new",         "pw_context_connect",   "pw_properties_new",
    "pw_stream_new",          "pw_stream_connect",    "pw_stream_update_properties",
    "pw_stream_set_active",   "pw_stream_get_time_n", "pw_stream_dequeue_buffer",
    "pw_stream_queue_buffer",
};

using fault_gate::Real;
using fault_gate::Say;

// Where the program's own code lies: the executable's mapped, executable
// segments (its sound code is linked into it).
struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

int AddProgramRanges(dl_phdr_info* info, std::size_t, void* data) {
    auto* ranges = static_cast<std::vector<Range>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            ranges->push_back({begin, begin + segment.p_memsz});
        }
    }
    // The first object is the executable.
    return 1;
}

struct Shim {
    fault_gate::Gate<kFnCount> gate{"PENDULIX_PW", kNames};
    std::vector<Range> program;

    Shim() { dl_iterate_phdr(&AddProgramRanges, &program); }

    bool FromProgram(const void* caller) const {
        const auto at = reinterpret_cast<std::uintptr_t>(caller);
        for (const Range& r : program)
            if (at >= r.begin && at < r.end)
                return true;
        return false;
    }

    // Whether this call of f, made from caller, is to fail.
    bool Fails(Fn f, const void* caller) {
        if (!gate.Chosen(f) || !FromProgram(caller))
            return false;
        std::lock_guard lock(gate.mutex);
        return gate.FailsLocked(f);
    }
};

// Never destroyed: the sound threads may still call in while the program's
// static objects are torn down.
Shim& TheShim() {
    static Shim* shim = new Shim;
    return *shim;
}

#define REAL(name) static const auto real = Real<decltype(&::name)>(#name)
// Where the wrapper was called from (read in the wrapper itself).
#define CALLER __builtin_return_address(0)

// A failed call's errno, for a pointer, and what it returns, for an int.
template <typename T> T* Refused(int error) {
    errno = error;
    return nullptr;
}

// The errors, each the likeliest way libpipewire fails the call:
// - an object or loop that cannot be made: out of memory (a loop also fails
//   as its eventfd or epoll cannot be had, which the program takes alike);
constexpr int kNoMemory = ENOMEM;
// - a thread that cannot be started: pthread_create's EAGAIN, negated;
constexpr int kNoThread = EAGAIN;
// - a connection with no daemon to answer on its socket: the native
//   protocol's EHOSTDOWN;
constexpr int kNoDaemon = EHOSTDOWN;
// - a call on a stream whose node has gone (its connection lost): EIO;
constexpr int kNoNode = EIO;
// - a buffer not to be had this cycle: the empty queue's EPIPE;
constexpr int kNoBuffer = EPIPE;
// - a buffer the stream will not take back (not one of its own now, or
//   queued already): EINVAL, the buffer left where it was.
constexpr int kNotTaken = EINVAL;

} // namespace

extern "C" {

// Loaded at start, so that its settings show at once.
__attribute__((constructor)) static void LoadShim() {
    TheShim();
}

__attribute__((destructor)) static void UnloadShim() {
    TheShim().gate.SayCounts();
}

pw_main_loop* pw_main_loop_new(const spa_dict* props) {
    REAL(pw_main_loop_new);
    return TheShim().Fails(kMainLoopNew, CALLER) ? Refused<pw_main_loop>(kNoMemory) : real(props);
}

pw_thread_loop* pw_thread_loop_new(const char* name, const spa_dict* props) {
    REAL(pw_thread_loop_new);
    return TheShim().Fails(kThreadLoopNew, CALLER) ? Refused<pw_thread_loop>(kNoMemory)
                                                   : real(name, props);
}

int pw_thread_loop_start(pw_thread_loop* loop) {
    REAL(pw_thread_loop_start);
    return loop && TheShim().Fails(kThreadLoopStart, CALLER) ? -kNoThread : real(loop);
}

pw_context* pw_context_new(pw_loop* main_loop, pw_properties* props, size_t user_data_size) {
    REAL(pw_context_new);
    if (main_loop && TheShim().Fails(kContextNew, CALLER)) {
        pw_properties_free(props);
        return Refused<pw_context>(kNoMemory);
    }
    return real(main_loop, props, user_data_size);
}

pw_core* pw_context_connect(pw_context* context, pw_properties* properties, size_t user_data_size) {
    REAL(pw_context_connect);
    if (context && TheShim().Fails(kContextConnect, CALLER)) {
        pw_properties_free(properties);
        return Refused<pw_core>(kNoDaemon);
    }
    return real(context, properties, user_data_size);
}

// Variadic: made here as libpipewire makes it, an empty set to which each
// pair with a value and a key that is not empty is added.
pw_properties* pw_properties_new(const char* key, ...) {
    REAL(pw_properties_new);
    if (TheShim().Fails(kPropertiesNew, CALLER))
        return Refused<pw_properties>(kNoMemory);
    pw_properties* properties = real(nullptr, nullptr);
    if (!properties)
        return nullptr;
    va_list pairs;
    va_start(pairs, key);
    while (key) {
        const char* value = va_arg(pairs, const char*);
        if (value && key[0])
            pw_properties_set(properties, key, value);
        key = va_arg(pairs, const char*);
    }
    va_end(pairs);
    return properties;
}

pw_stream* pw_stream_new(pw_core* core, const char* name, pw_properties* props) {
    REAL(pw_stream_new);
    if (core && TheShim().Fails(kStreamNew, CALLER)) {
        pw_properties_free(props);
        return Refused<pw_stream>(kNoMemory);
    }
    return real(core, name, props);
}

int pw_stream_connect(pw_stream* stream, enum spa_direction direction, uint32_t target_id,
                      enum pw_stream_flags flags, const spa_pod** params, uint32_t n_params) {
    REAL(pw_stream_connect);
    return stream && TheShim().Fails(kStreamConnect, CALLER)
               ? -kNoNode
               : real(stream, direction, target_id, flags, params, n_params);
}

int pw_stream_update_properties(pw_stream* stream, const spa_dict* dict) {
    REAL(pw_stream_update_properties);
    return stream && TheShim().Fails(kStreamUpdateProperties, CALLER) ? -kNoNode
                                                                      : real(stream, dict);
}

int pw_stream_set_active(pw_stream* stream, bool active) {
    REAL(pw_stream_set_active);
    return stream && TheShim().Fails(kStreamSetActive, CALLER) ? -kNoNode : real(stream, active);
}

int pw_stream_get_time_n(pw_stream* stream, pw_time* time, size_t size) {
    REAL(pw_stream_get_time_n);
    return stream && TheShim().Fails(kStreamGetTimeN, CALLER) ? -kNoNode : real(stream, time, size);
}

pw_buffer* pw_stream_dequeue_buffer(pw_stream* stream) {
    REAL(pw_stream_dequeue_buffer);
    return stream && TheShim().Fails(kStreamDequeueBuffer, CALLER) ? Refused<pw_buffer>(kNoBuffer)
                                                                   : real(stream);
}

int pw_stream_queue_buffer(pw_stream* stream, pw_buffer* buffer) {
    REAL(pw_stream_queue_buffer);
    return stream && buffer && TheShim().Fails(kStreamQueueBuffer, CALLER) ? -kNotTaken
                                                                           : real(stream, buffer);
}

} // extern "C"
