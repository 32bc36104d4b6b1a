// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pendulix {

// What the sound output has done so far, for the benchmarks and the tests
// (read from any thread, as a copy).
struct OutputFigures {
    std::uint64_t writes = 0;   // handed to the server (appended, or a cycle filled)
    std::uint64_t rewrites = 0; // written over in place
    std::uint64_t corks = 0;    // rests begun
    std::uint64_t uncorks = 0;  // rests ended
    std::uint64_t stalls = 0;
    std::uint64_t losses = 0;   // streams lost (a failed call, a gone server)
    std::uint64_t reshapes = 0; // the stream's latency changed
    bool runShape = false;      // the stream shaped for a run
    bool connected = false;
    bool corked = false;   // resting
    bool rewriting = true; // false once the server refused a rewrite
    bool pulls = false;    // the server asks for each cycle's frames
    double leadMs = 0;     // a write made now
    double tickLeadMs = 0; // how far ahead a tick writes
};

} // namespace pendulix
