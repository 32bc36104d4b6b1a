// SPDX-License-Identifier: MIT
#pragma once

namespace pendulix {

// The output's frame rate: every frame count of the sound path is in these.
// 48 kHz is what desktop sound servers run at by default, so the server
// resamples nothing.
inline constexpr double kSampleRateHz = 48000.0;

} // namespace pendulix
