// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace pendulix {

// The way in before the program ends because its display connection broke.
// Qt 6.4's platform plugins end the program there and then, without
// returning from the event loop, and each says so first:
//  - xcb: the UI thread, about to handle the X server's events, finds the
//    connection in error, warns "The X11 connection broke (error N). Did the
//    X11 server die?" and calls exit(1);
//  - wayland: whichever thread dispatches the compositor's events (the UI
//    thread, or the plugin's own thread for frame callbacks) finds the
//    display in error, warns "The Wayland connection broke. Did the Wayland
//    compositor die?" (or "... experienced a fatal error: ...") and calls
//    _exit(1), which runs no exit handler.
// So the warning, seen by Qt's message handler, is the way in on both. On
// X11 an exit handler is a second one, for a warning that logging rules
// keep from the handler: at exit on the UI thread, xcb is asked whether the
// connection is in error.
//
// The handler runs at most once, on the UI thread, and must not touch the
// display (no repaint, no dialog): reading what the widgets hold is fine. A
// warning on another thread hands it to the UI thread and waits until it has
// run (Qt ends the process as soon as the warning returns), for a few
// seconds at most.
//
// One instance at a time; its destructor puts the previous message handler
// back and the exit handler does nothing from then on.
class TDisplayLoss {
public:
    using Handler = std::function<void()>;

    explicit TDisplayLoss(Handler handler);
    ~TDisplayLoss();
    TDisplayLoss(const TDisplayLoss&) = delete;
    TDisplayLoss& operator=(const TDisplayLoss&) = delete;

    // Whether a warning of Qt's is a platform plugin's last word that its
    // display connection broke.
    static bool IsLossWarning(const QString& message);

    // What a broken connection does: runs the handler, once, on the UI
    // thread (from another thread: handed to it, waited for).
    void Lose();

    // How long a thread other than the UI thread waits for the handler.
    static constexpr int kHandOverSeconds = 5;

private:
    enum class Stage { Armed, Running, Done };
    void RunHere();

    Handler handler_;
    std::mutex mutex_;
    std::condition_variable done_;
    Stage stage_ = Stage::Armed;
};

} // namespace pendulix
