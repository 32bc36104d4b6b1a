// SPDX-License-Identifier: MIT
// What the fault shims (pulse_fault_shim.cpp, pipewire_fault_shim.cpp) share:
// which functions fail and when, said on stderr and counted. Set from the
// environment, PREFIX being the shim's own (PENDULIX_PA, PENDULIX_PW):
//
//   PREFIX_FAIL           the functions to fail, by name, comma-separated
//   PREFIX_FAIL_FILE      they fail only while this file exists; its first
//                         line names the stretch of the test (the stretch
//                         starts again whenever the file is written anew, as
//                         by a rename over it)
//   PREFIX_FAIL_AFTER_MS  without a file: they fail from this many ms after
//                         the library was loaded (0 if not given)
//
// The first time a function fails in a stretch, one line goes to stderr:
//   pendulix-fault-shim: failing NAME (LABEL)
// and, from SayCounts, how many calls of each failed.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace fault_gate {

// Plain write(2): no stdio buffer of the program's to share.
inline void Say(const std::string& line) {
    const std::string text = "pendulix-fault-shim: " + line + "\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

// The next definition of a wrapped function: the library's own.
template <typename F> F Real(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        Say(std::string("no ") + name + " to wrap: " + dlerror());
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

template <std::size_t N> class Gate {
public:
    using Clock = std::chrono::steady_clock;

    Gate(const std::string& prefix, const char* const (&names)[N]) : names_(names) {
        if (const char* list = std::getenv((prefix + "_FAIL").c_str()))
            Choose(list);
        if (const char* path = std::getenv((prefix + "_FAIL_FILE").c_str()))
            file_ = path;
        if (const char* ms = std::getenv((prefix + "_FAIL_AFTER_MS").c_str()))
            after_ = std::chrono::milliseconds(std::strtol(ms, nullptr, 10));
        std::string which;
        for (int f = 0; f < static_cast<int>(N); ++f)
            if (chosen_[I(f)])
                which += std::string(which.empty() ? "" : ",") + names_[I(f)];
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(after_).count();
        if (!which.empty())
            Say("loaded; fails " + which +
                (file_.empty() ? " from " + std::to_string(ms) + " ms on"
                               : " while " + file_ + " exists"));
    }

    bool Chosen(int f) const { return chosen_[I(f)]; }

    // Whether this call of f is to fail: counts it and says so the first
    // time in a stretch. With the lock held (the caller's own bookkeeping
    // may go with it).
    bool FailsLocked(int f) {
        if (!chosen_[I(f)] || !OnLocked())
            return false;
        ++failures_[I(f)];
        if (!said_[I(f)]) {
            said_[I(f)] = true;
            Say(std::string("failing ") + names_[I(f)] +
                (label_.empty() ? "" : " (" + label_ + ")"));
        }
        return true;
    }

    void SayCounts() {
        std::lock_guard lock(mutex);
        for (int f = 0; f < static_cast<int>(N); ++f)
            if (chosen_[I(f)])
                Say(std::string(names_[I(f)]) + ": " + std::to_string(failures_[I(f)]) +
                    " calls failed");
    }

    std::mutex mutex;

private:
    static constexpr std::size_t I(int f) { return static_cast<std::size_t>(f); }

    void Choose(const std::string& list) {
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string name = list.substr(start, end - start);
            bool known = name.empty();
            for (int f = 0; f < static_cast<int>(N); ++f) {
                if (name == names_[I(f)]) {
                    chosen_[I(f)] = true;
                    known = true;
                }
            }
            if (!known)
                Say("cannot fail unknown function \"" + name + "\"");
            start = end + 1;
        }
    }

    // Under the lock: whether the failures are on now.
    bool OnLocked() {
        if (file_.empty())
            return Clock::now() - loaded_ >= after_;
        struct stat now {};
        if (stat(file_.c_str(), &now) != 0) {
            present_ = false;
            return false;
        }
        // The file as last seen: a new inode, time or size starts a new
        // stretch.
        if (!present_ || now.st_ino != seen_.st_ino || now.st_dev != seen_.st_dev ||
            now.st_size != seen_.st_size || now.st_mtim.tv_sec != seen_.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != seen_.st_mtim.tv_nsec) {
            present_ = true;
            seen_ = now;
            label_.clear();
            if (FILE* in = std::fopen(file_.c_str(), "r")) {
                char line[128] = {};
                if (std::fgets(line, sizeof line, in))
                    label_.assign(line, std::strcspn(line, "\r\n"));
                std::fclose(in);
            }
            std::memset(said_, 0, sizeof said_);
        }
        return true;
    }

    const char* const (&names_)[N];
    bool chosen_[N] = {};
    std::string file_;
    Clock::duration after_{};
    Clock::time_point loaded_ = Clock::now();
    bool present_ = false;
    struct stat seen_ {};
    std::string label_;
    bool said_[N] = {};
    unsigned long failures_[N] = {};
};

} // namespace fault_gate
