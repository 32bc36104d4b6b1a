// SPDX-License-Identifier: MIT
#include "Bevel.h"

#include <QPainter>

namespace pendulix {

// Paints nested one-pixel rings from the outside in, shrinking its own copy of rect by a pixel on
// each side per ring.
QRect Frame3D(QPainter& painter, QRect rect, const QColor& topLeft, const QColor& bottomRight,
              int width) {
    // Too small a rectangle ends the rings early: 5 by 5 with width 4 gets two and returns 1 by 1.
    for (int i = 0; i < width && rect.width() > 1 && rect.height() > 1; ++i) {
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width() - 1, 1), topLeft);
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height() - 1), topLeft);
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottomRight);
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottomRight);
        rect.adjust(1, 1, -1, -1);
    }
    return rect;
}

} // namespace pendulix
