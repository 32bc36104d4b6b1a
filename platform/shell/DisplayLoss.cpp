// SPDX-License-Identifier: MIT
#include "DisplayLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace pendulix {

namespace {

std::atomic<TDisplayLoss*> g_current{nullptr};
QtMessageHandler g_previous = nullptr;

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's own line first: it says why the program ends.
    if (g_previous)
        g_previous(type, context, message);
    if (type != QtWarningMsg || !TDisplayLoss::IsLossWarning(message))
        return;
    if (TDisplayLoss* loss = g_current.load())
        loss->Lose();
}

bool X11ConnectionBroken() {
#if QT_CONFIG(xcb)
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
#else
    return false;
#endif
}

// Runs at every exit of the process; acts only while an instance is there,
// on the UI thread (where xcb's exit is called), with the X connection in
// error.
extern "C" void AtExit() {
    TDisplayLoss* loss = g_current.load();
    const QCoreApplication* app = QCoreApplication::instance();
    if (!loss || !app || QThread::currentThread() != app->thread())
        return;
    if (X11ConnectionBroken())
        loss->Lose();
}

} // namespace

TDisplayLoss::TDisplayLoss(Handler handler) : handler_(std::move(handler)) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&AtExit); });
    g_current.store(this);
    g_previous = qInstallMessageHandler(&OnMessage);
}

TDisplayLoss::~TDisplayLoss() {
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    TDisplayLoss* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

bool TDisplayLoss::IsLossWarning(const QString& message) {
    // Qt 6.4's words: qxcbconnection.cpp ("The X11 connection broke (error
    // %d). Did the X11 server die?"; later versions name the error after a
    // colon) and qtwayland's qwaylanddisplay.cpp ("The Wayland connection
    // broke. ..." for EPIPE and ECONNRESET, "The Wayland connection
    // experienced a fatal error: %s" otherwise).
    return message.startsWith(QLatin1String("The X11 connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void TDisplayLoss::Lose() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        RunHere();
        return;
    }
    std::unique_lock lock(mutex_);
    if (stage_ == Stage::Armed) {
        // Found through the instance when it runs: the instance may have gone
        // by then (the program ended the usual way meanwhile).
        QMetaObject::invokeMethod(
            app,
            [] {
                if (TDisplayLoss* loss = g_current.load())
                    loss->RunHere();
            },
            Qt::QueuedConnection);
    }
    done_.wait_for(lock, std::chrono::seconds(kHandOverSeconds),
                   [this] { return stage_ == Stage::Done; });
}

void TDisplayLoss::RunHere() {
    {
        const std::lock_guard lock(mutex_);
        if (stage_ != Stage::Armed)
            return;
        stage_ = Stage::Running;
    }
    // The handler reports its own failures; nothing may escape into Qt's
    // plugin, which is about to end the process.
    try {
        if (handler_)
            handler_();
    } catch (...) {
    }
    {
        const std::lock_guard lock(mutex_);
        stage_ = Stage::Done;
    }
    done_.notify_all();
}

} // namespace pendulix
