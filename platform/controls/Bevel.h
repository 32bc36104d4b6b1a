// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace pendulix {

// Draws a classic 3-D bevel of the given width just inside rect: topLeft on the
// top and left edges, bottomRight on the bottom and right ones. Returns the
// rectangle inside the bevel.
QRect Frame3D(QPainter& painter, QRect rect, const QColor& topLeft, const QColor& bottomRight,
              int width);

// The classic bevel colours.
inline QColor BevelHighlight() {
    return QColor(255, 255, 255);
}
inline QColor BevelShadow() {
    return QColor(128, 128, 128);
}

} // namespace pendulix
