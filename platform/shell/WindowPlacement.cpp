// SPDX-License-Identifier: MIT
#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pendulix {

namespace {

QMargins FrameOf(const QWidget* widget) {
    const QWindow* window = widget->windowHandle();
    return window && widget->isVisible() ? window->frameMargins() : QMargins();
}

// The screen a window opens on: its own once it has been shown, else that of
// the window the user is working in, else the primary one.
const QScreen* ScreenFor(const QWidget* window) {
    if (window->isVisible() || window->testAttribute(Qt::WA_WState_Created))
        if (const QScreen* own = window->screen())
            return own;
    if (const QWidget* active = QApplication::activeWindow())
        if (active != window && active->screen())
            return active->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

QPoint CentredFrameTopLeft(const QRect& available, const QSize& client, const QMargins& frame) {
    const QSize outer = client.grownBy(frame);
    return {available.x() + (available.width() - outer.width()) / 2,
            available.y() + (available.height() - outer.height()) / 2};
}

QSize FittedClientSize(const QSize& wanted, const QRect& available, const QMargins& frame) {
    const QSize room = available.size().shrunkBy(frame);
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

QMargins ExpectedFrameMargins(const QWidget* window) {
    if (const QMargins own = FrameOf(window); !own.isNull())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->isMinimized())
            continue;
        if (const QMargins frame = FrameOf(other); !frame.isNull())
            return frame;
    }
    return {};
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = ScreenFor(window);
    if (!screen)
        return;
    // Placed by its client area: a position for the frame is read as one for
    // the client while the window manager has not yet framed the window.
    const QMargins frame = ExpectedFrameMargins(window);
    const QPoint corner = CentredFrameTopLeft(screen->availableGeometry(), window->size(), frame);
    window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window->size()));
}

void KeepOnScreen(QWidget* window) {
    const QScreen* screen = ScreenFor(window);
    if (!screen)
        return;
    // The layout holds the window at least at its minimum size when it shows:
    // take that size now.
    if (QLayout* layout = window->layout())
        layout->activate();
    const QRect available = screen->availableGeometry();
    const QMargins frame = ExpectedFrameMargins(window);
    const QSize size = FittedClientSize(window->size(), available, frame);
    if (size != window->size())
        window->resize(size);
    if (!window->testAttribute(Qt::WA_Moved))
        return; // the window manager places it, and keeps it on the screen
    QRect outer(window->pos(), size.grownBy(frame));
    outer.moveRight(std::min(outer.right(), available.right()));
    outer.moveBottom(std::min(outer.bottom(), available.bottom()));
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    if (outer.topLeft() != window->pos())
        window->move(outer.topLeft());
}

void TieToOwner(QWidget* window, const QWidget* owner) {
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    QWindow* ownerHandle = nullptr;
    if (owner && owner->window() != window && owner->window()->isVisible())
        ownerHandle = owner->window()->windowHandle();
    handle->setTransientParent(ownerHandle);
}

} // namespace pendulix
