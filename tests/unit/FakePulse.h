// SPDX-License-Identifier: MIT
#pragma once

// A stand-in for the part of libpulse that PulseServer calls, linked into the
// unit tests in place of the library: no thread, no server, no socket. The
// test says what the server answers and when; every callback libpulse would
// make on its loop's thread is made from the test's own, as the test drives
// it.
#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pendulix::fakepulse {

struct Write {
    std::size_t bytes;
    std::int64_t offset;
    pa_seek_mode_t seek;
};

struct Fake {
    // --- what the server does (the test sets) ------------------------------
    bool connectFails = false;
    // pa_context_get_server_info could not send the query.
    bool serverInfoUnsent = false;
    // pa_stream_get_buffer_attr has nothing to say.
    bool bufferAttrMissing = false;
    // The queue's length the server grants, in bytes; 0: as asked.
    std::uint32_t grantedTlength = 0;
    // pa_stream_write's result, and the error pa_context_errno then says.
    int writeResult = 0;
    int error = PA_OK;

    // --- what PulseServer did (the test reads) -----------------------------
    int contexts = 0;                   // connections begun
    int streams = 0;                    // playback streams made
    std::vector<pa_buffer_attr> opened; // each stream's queue as connected
    std::vector<pa_buffer_attr> shaped; // each new shape asked for
    std::vector<Write> writes;
    // The loop's timer: armed, and how long after the moment it was armed.
    bool timerArmed = false;
    pa_usec_t timerAfterUs = 0;

    // --- the server answers (the test calls) --------------------------------
    void SetContextState(pa_context_state_t state);
    // Answers the server-info query; nullptr: the query failed.
    void AnswerServerInfo(const char* serverName);
    // tell: the stream's state callback hears of it (otherwise only
    // pa_stream_get_state says so).
    void SetStreamState(pa_stream_state_t state, bool tell = true);
    void AnswerShape(bool success);
    // The stream asks for this many bytes more.
    void AskFor(std::size_t bytes);
    // A new timing reading: whether the stream plays, the sink's latency.
    void SayTiming(bool playing, pa_usec_t sinkUsec);
    // The timer falls due.
    void FireTimer();
};

// The fake, fresh after Reset (call it before PulseServer::Start).
Fake& Pulse();
void Reset();

} // namespace pendulix::fakepulse
