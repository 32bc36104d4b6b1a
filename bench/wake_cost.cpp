// SPDX-License-Identifier: MIT
// What one timer wake-up costs this machine's kernel and scheduler: a thread
// that does nothing but sleep 20 ms at a time, 250 times, and the CPU time it
// was charged. Every audio path wakes a thread once per buffer (and a sound
// server's client library several times), so this figure times the wake-up
// rate is the floor under any audio program's CPU use here. On bare metal it
// is a few microseconds; under virtualisation it can be tens.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

int main() {
    constexpr int kWakes = 250;
    constexpr auto kPeriod = std::chrono::milliseconds(20);
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kWakes; ++i)
        std::this_thread::sleep_for(kPeriod);
    const double perWake = (ThreadCpuSeconds() - start) / kWakes;
    std::printf("CPU per bare timer wake-up: %.1f us\n", perWake * 1e6);
    std::printf("at 50 wake-ups/s (one per 20 ms buffer): %.3f %% of one core\n",
                perWake * 50 * 100);
    std::printf("at 200 wake-ups/s (a PulseAudio stream asking every 5 ms): %.3f %% of one core\n",
                perWake * 200 * 100);
    return 0;
}
