/*
 * Routes each beep through one replaceable process-wide handler, or Qt's own when that is empty.
 */
#include "Beep.h"

#include <QApplication>

namespace pendulix {

namespace {
// Built on first use, so callers need no static initialization order.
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

void SetBeepHandler(std::function<void()> handler) {
    Handler() = std::move(handler);
}

} // namespace pendulix
