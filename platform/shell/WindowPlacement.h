// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace pendulix {

// Where a window's frame goes for it to be centred in available (the screen
// less its panels): client is the window's own size, frame what the window
// manager draws around it.
QPoint CentredFrameTopLeft(const QRect& available, const QSize& client, const QMargins& frame);

// The client size nearest to wanted whose frame fits in available.
QSize FittedClientSize(const QSize& wanted, const QRect& available, const QMargins& frame);

// The frame of a window: its own once the window manager has framed it;
// before its first showing, that of another window the manager has framed
// (the main window), as dialogs and windows get the same title bar and
// borders; none when no window is framed yet.
QMargins ExpectedFrameMargins(const QWidget* window);

// Centres a top-level window on its screen, frame and all, also on its first
// showing, before the window manager has said how wide the frame is. A
// window positioned by its frame is placed by the frame's top-left corner,
// so a position worked out from the client alone would put the frame half
// its height too low.
void CentreOnScreen(QWidget* window);

// Shrinks a top-level window that would not fit its screen with its frame
// (a large scale factor, a small screen), and moves it back onto the screen
// where it would stand over an edge.
void KeepOnScreen(QWidget* window);

} // namespace pendulix
