// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace pendulix {

// The signals that ask a program to end: kill's default, a hang-up of the
// terminal or session, and the terminal's interrupt key. A handler of one may
// not touch Qt or allocate, so it only writes the signal's number into a
// pipe; the event loop reads the pipe and calls back on the UI thread, where
// the program can end as a close of its window does.
//
// A signal the program was started with ignored stays ignored: whoever started
// it (nohup, a shell's background job) asked for that.
//
// One instance at a time; its destructor puts the previous dispositions back.
class TEndSignals : public QObject {
public:
    using Handler = std::function<void(int signal)>;

    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

    explicit TEndSignals(Handler handler, QObject* parent = nullptr);
    ~TEndSignals() override;
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

    // Whether the signal is caught (not ignored from the start, and the
    // plumbing could be set up).
    bool Catches(int signal) const;

private:
    void Drain();

    Handler handler_;
    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::array<bool, kSignals.size()> caught_{};
    std::array<struct sigaction, kSignals.size()> previous_{};
};

} // namespace pendulix
