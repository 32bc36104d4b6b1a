// SPDX-License-Identifier: MIT
#include "TSpinEdit.h"

#include "Beep.h"
#include "Bevel.h"
#include "platform/profile/IntText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>

#include <limits>

namespace pendulix {

namespace {

// Makes a number field with two arrows out of a line edit. The text is the only store of the
// number: Value parses it, and SetValue and Step write it back through CheckValue, which keeps it
// in range. The arrow keys call Step directly; a press on TSpinButton calls ArrowStep, which takes
// the focus first, and its timer then repeats Step. Typing is filtered by character only, and a
// number out of range is corrected when the focus moves to another control.
bool IsAcceptedCharacter(QChar c) {
    // isDigit also accepts the digits of other scripts, hence the ASCII limit.
    if (c.isDigit() && c.unicode() < 128)
        return true;
    if (c == u'+' || c == u'-')
        return true;
    const QString separator = QLocale::system().decimalPoint();
    return separator.size() == 1 && c == separator.front();
}

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QLineEdit(parent), button_(new TSpinButton(this)) {
    setText(QStringLiteral("0"));
}

std::int32_t TSpinEdit::Value() const {
    const auto parsed = ParseIntText(text().toStdString());
    // Text that does not parse reads as the minimum, so a step from it starts there.
    return parsed ? *parsed : min_;
}

std::int32_t TSpinEdit::CheckValue(std::int64_t value) const {
    // Equal limits mean no range at all. With 20 to 300, 350 becomes 300; with 0 and 0 it stays
    // 350, and only the 32-bit limits below apply.
    if (max_ != min_) {
        if (value < min_)
            value = min_;
        else if (value > max_)
            value = max_;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void TSpinEdit::SetValue(std::int32_t value) {
    setText(QString::number(CheckValue(value)));
}

QRect TSpinEdit::CharacterRect(int offset) const {
    const QString shown = displayText();
    if (offset < 0 || offset >= shown.size())
        return {};
    // The line control draws the cursor line 5 pixels inside the rectangle
    // it reports; the text starts where the advance of what lies before the
    // cursor puts it, which takes in the margins and any scrolling.
    const QRect cursor = cursorRect();
    const QFontMetrics metrics(font());
    // With characters 7 wide, the cursor after two of them and cursor.left() at 19, the text
    // starts at 19 + 5 - 14 = 10 and character 1 at 17.
    const int origin = cursor.left() + 5 - metrics.horizontalAdvance(shown.left(cursorPosition()));
    return {origin + metrics.horizontalAdvance(shown.left(offset)), cursor.top(),
            metrics.horizontalAdvance(shown.mid(offset, 1)), cursor.height()};
}

void TSpinEdit::Step(int direction) {
    if (isReadOnly()) {
        MessageBeep();
        return;
    }
    // In 64 bits: an increment near the 32-bit limits must not overflow.
    const std::int64_t next =
        static_cast<std::int64_t>(Value()) + std::int64_t{direction} * increment_;
    // Stepping up by 5 from 298 with a maximum of 300 gives 303, which is written as 300.
    setText(QString::number(CheckValue(next)));
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        Step(+1);
        return;
    case Qt::Key_Down:
        Step(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter ends here: QLineEdit does not see it, and as the event stays accepted it does not
        // go on to a default button of the form.
        MessageBeep();
        return;
    default:
        break;
    }
    const QString typed = event->text();
    // Keys without printable text, such as Backspace or Home, and Ctrl shortcuts go to the line
    // edit unfiltered, so pasted text is not checked character by character.
    const bool control = typed.isEmpty() || typed.front().category() == QChar::Other_Control ||
                         (event->modifiers() & Qt::ControlModifier);
    if (control || (typed.size() == 1 && IsAcceptedCharacter(typed.front()))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    MessageBeep();
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    // Only a move to another control of this window commits the text; the
    // window losing activation, a menu opening, the menu bar taking the keys
    // (a bare Alt, Alt+F) or the field going out of view with its page leaves
    // it as typed (the user has not moved on from it, and what is read from
    // it meanwhile is the number as typed).
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::MenuBarFocusReason && isVisibleTo(window())) {
        const auto parsed = ParseIntText(text().toStdString());
        // Text that does not parse is left as typed, and so is a number already in range.
        if (parsed && CheckValue(*parsed) != *parsed)
            SetValue(*parsed);
    }
    QLineEdit::focusOutEvent(event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    // The arrows keep their proportion to a field 26 pixels high: at 52 they are twice
    // kDesignWidth, and they are never narrower than 9.
    const int width = std::max(9, height() * TSpinButton::kDesignWidth / 26);
    button_->setGeometry(this->width() - frame - width, frame, width, height() - 2 * frame);
    // Keeps the text from running beneath the arrows.
    setTextMargins(0, 0, width, 0);
}

void TSpinEdit::ArrowStep(int direction) {
    // Taking the focus before stepping lets another spin field commit its text first.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    Step(direction);
}

TSpinButton::TSpinButton(TSpinEdit* edit) : QWidget(edit), edit_(edit) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    repeat_.setTimerType(Qt::PreciseTimer);
    connect(&repeat_, &QTimer::timeout, this, &TSpinButton::Repeat);
}

int TSpinButton::ArrowAt(QPoint pos) const {
    // The split matches the one in paintEvent: at height 25, rows 0 to 11 step up and the rest
    // step down.
    return pos.y() < height() / 2 ? +1 : -1;
}

void TSpinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // pressed_ holds the step direction, +1 or -1, and 0 when no arrow is held.
    pressed_ = ArrowAt(event->position().toPoint());
    inside_ = true;
    update();
    edit_->ArrowStep(pressed_);
    repeat_.start(kInitialRepeatMs);
}

void TSpinButton::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ == 0)
        return;
    const QPoint pos = event->position().toPoint();
    // Sliding off the pressed arrow only pauses the repeat; the timer runs on, so sliding back
    // resumes it.
    const bool inside = rect().contains(pos) && ArrowAt(pos) == pressed_;
    if (inside != inside_) {
        inside_ = inside;
        update();
    }
}

void TSpinButton::mouseReleaseEvent(QMouseEvent*) {
    repeat_.stop();
    pressed_ = 0;
    inside_ = false;
    update();
}

void TSpinButton::Repeat() {
    // The first tick comes after kInitialRepeatMs; from then on the interval is kRepeatMs.
    repeat_.setInterval(kRepeatMs);
    if (pressed_ != 0 && inside_)
        edit_->Step(pressed_);
}

void TSpinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    const int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        const int direction = i == 0 ? +1 : -1;
        const bool sunken = pressed_ == direction && inside_;
        QRect r = halves[i];
        p.fillRect(r, face);
        if (sunken)
            Frame3D(p, r, BevelShadow(), BevelHighlight(), 1);
        else
            Frame3D(p, r, BevelHighlight(), BevelShadow(), 1);
        // A small solid triangle, pointing the way the arrow steps.
        const qreal cx = r.center().x() + 0.5 + (sunken ? 1 : 0);
        const qreal cy = r.center().y() + 0.5 + (sunken ? 1 : 0);
        const qreal w = std::max(2.0, r.width() / 4.0);
        // w is half the base. A half 16 wide and 12 high gives w 4 and h 3: a base of 8, with the
        // tip 4 from it.
        const qreal h = std::max(1.5, std::min(w, r.height() / 4.0));
        QPainterPath arrow;
        if (direction > 0) {
            arrow.moveTo(cx - w, cy + h / 2);
            arrow.lineTo(cx + w, cy + h / 2);
            arrow.lineTo(cx, cy - h / 2 - 1);
        } else {
            arrow.moveTo(cx - w, cy - h / 2);
            arrow.lineTo(cx + w, cy - h / 2);
            arrow.lineTo(cx, cy + h / 2 + 1);
        }
        arrow.closeSubpath();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(arrow, isEnabled() ? Qt::black : BevelShadow());
        // Switched off again so that the bevel of the second half is drawn with sharp edges.
        p.setRenderHint(QPainter::Antialiasing, false);
    }
}

} // namespace pendulix
