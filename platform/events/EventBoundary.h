// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <exception>
#include <functional>

namespace pendulix {

// The event boundary: every event handler runs through Dispatch, which catches
// an error it raises before it can unwind through the toolkit's own frames
// (which are not built to be unwound) and hands it to the error handler that
// the application object installs: the default error box. Returns false when
// the handler raised an error.
bool Dispatch(const std::function<void()>& handler);

// The two halves of Dispatch, for a caller that must tidy up between catching
// an error and showing it (the box runs a nested event loop).
std::exception_ptr Capture(const std::function<void()>& handler);
void Report(const std::exception_ptr& error);

// Where Dispatch sends the errors it catches, for the life of the guard (the
// application object installs its error box; tests record them). With none
// installed, an error is printed on stderr.
class ScopedErrorHandler {
public:
    using Handler = std::function<void(const std::exception&)>;
    explicit ScopedErrorHandler(Handler handler);
    ~ScopedErrorHandler();
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    Handler previous_;
};

// Connects a signal to a handler that runs through Dispatch.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, const QObject* context,
                                       Handler handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)] { Dispatch(handler); });
}

} // namespace pendulix
