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

// Makes a top-level window the transient of owner, the window it belongs to:
// the window manager then keeps it above owner, minimises it with owner and
// may place it over owner. X11 reads it from WM_TRANSIENT_FOR, which Qt
// writes for a window of dialog type only (naming its hidden group leader
// when the window has no transient parent); Wayland from
// xdg_toplevel.set_parent. Both are sent as the window maps, so this is
// called from its show event, when its QWindow exists and is not yet mapped.
// An owner that is not on screen has no window to name: the window then
// stands on its own.
void TieToOwner(QWidget* window, const QWidget* owner);

} // namespace pendulix
