// SPDX-License-Identifier: MIT
#include "Beep.h"

#include <QApplication>

namespace pendulix {

namespace {
// MessageBeep calls one shared handler, empty until a guard fills it; nested guards must end in
// reverse order, because each puts back the handler it displaced.
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

void MessageBeep() {
    if (Handler())
        Handler()();
    else
        QApplication::beep();
}

ScopedBeepHandler::ScopedBeepHandler(std::function<void()> handler)
    : previous_(std::move(Handler())) {
    Handler() = std::move(handler);
}

ScopedBeepHandler::~ScopedBeepHandler() {
    Handler() = std::move(previous_);
}

} // namespace pendulix
