// SPDX-License-Identifier: MIT
#include "TLabel.h"

#include <QEvent>
#include <QMouseEvent>

namespace pendulix {

// Turns a left press and release inside the label into one Clicked, and fits the label to its text
// while AutoSize is on. Both mouse handlers accept their event, which keeps Qt from passing it on
// to the parent.
TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitText();
}

void TLabel::FitText() {
    if (autoSize_)
        resize(sizeHint());
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitText();
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        Click();
}

} // namespace pendulix
