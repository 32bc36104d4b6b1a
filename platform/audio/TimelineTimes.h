// SPDX-License-Identifier: MIT
// The frames and times both timelines keep to, whichever way their server
// takes the stream's audio.
#pragma once

#include "platform/machine/SampleRate.h"

#include <chrono>
#include <cstdint>

namespace pendulix::timeline {

constexpr std::int64_t FramesOf(double ms) {
    return static_cast<std::int64_t>(ms * kSampleRateHz / 1000);
}

constexpr double MsOf(std::int64_t frames) {
    return static_cast<double>(frames) * 1000.0 / kSampleRateHz;
}

// While a timer runs nothing sounds on a click, and each beat is stamped on
// its frame whenever the UI thread wakes for it: each tick is woken this much
// earlier still, so a UI thread or sound thread held up that long on a busy
// machine still writes every beat in time for its frame.
constexpr double kRunMarginMs = 15;
// Time for the sound thread to be woken and take a write before the server
// takes what it is for.
constexpr double kWriteMs = 0.5;

// Nothing sounded and no timer running for this long: the stream rests.
constexpr auto kRestAfter = std::chrono::seconds(2);
// A playing server has not asked for anything for this long: it hangs.
constexpr auto kStallAfter = std::chrono::milliseconds(500);
// A server that has not connected, or started a new or woken stream, after
// this long hangs as well (a null sink holds a new stream back for up to
// 2 s).
constexpr auto kStartLimit = std::chrono::seconds(5);
// Looking for a server that is not there: soon at first, then every second.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLastRetry = std::chrono::milliseconds(1000);
// While no stream plays, the writes are taken into the speaker this often.
constexpr auto kDiscardEvery = std::chrono::milliseconds(500);

} // namespace pendulix::timeline
