// SPDX-License-Identifier: MIT
#include "TSpeedButton.h"

#include "Bevel.h"
#include "FormInit.h"

#include <QEvent>
#include <QPainter>

namespace pendulix {

namespace {

// The face of a button that is down: every other pixel highlight, the rest
// button face, as classic toolbars show a latched button.
QBrush DitherBrush(const QColor& face, const QColor& highlight) {
    // The brush repeats this 2 by 2 tile, so one colour on each diagonal gives a checkerboard.
    QImage pattern(2, 2, QImage::Format_RGB32);
    pattern.setPixel(0, 0, highlight.rgb());
    pattern.setPixel(1, 1, highlight.rgb());
    pattern.setPixel(1, 0, face.rgb());
    pattern.setPixel(0, 1, face.rgb());
    return QBrush(pattern);
}

} // namespace

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
}

void TSpeedButton::SetGroupIndex(int groupIndex) {
    groupIndex_ = groupIndex;
    // Down is the Qt checked state, which a button can hold only while checkable. A button that is
    // down and moves from group 1 to group 2 stays down and raises the one that was down in group
    // 2.
    setCheckable(groupIndex != 0);
    if (groupIndex == 0)
        setChecked(false);
    else if (Down())
        RaiseOthersInGroup();
}

void TSpeedButton::SetAllowAllUp(bool allow) {
    allowAllUp_ = allow;
    // The group shares one setting: keep the other members in step.
    if (groupIndex_ == 0 || !parentWidget())
        return;
    for (auto* other : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->groupIndex_ == groupIndex_)
            other->allowAllUp_ = allow;
}

// Unlike a click, a call from code may raise the last down button of a group whatever AllowAllUp
// says.
void TSpeedButton::SetDown(bool down) {
    if (groupIndex_ == 0)
        down = false;
    if (down == Down())
        return;
    setChecked(down);
    if (down)
        RaiseOthersInGroup();
}

void TSpeedButton::RaiseOthersInGroup() {
    if (groupIndex_ == 0 || !parentWidget())
        return;
    for (auto* other : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->groupIndex_ == groupIndex_ && other->Down())
            other->setChecked(false);
}

// Replaces Qt's plain toggle. With A down, a click on B lowers B and raises A through SetDown; a
// click on A raises it only if AllowAllUp is set.
void TSpeedButton::nextCheckState() {
    // Runs on a click, before the clicked signal reaches the handler.
    if (groupIndex_ == 0)
        return;
    if (Down()) {
        if (allowAllUp_)
            setChecked(false);
    } else {
        SetDown(true);
    }
}

void TSpeedButton::SetGlyphPath(const QString& path) {
    // Path and count can be set in either order, as each setter reloads with the other's current
    // value. A count of 4 set first is stored with an empty path and used when the path arrives.
    glyph_.Load(path, glyph_.NumGlyphs());
    update();
}

void TSpeedButton::SetNumGlyphs(int count) {
    glyph_.Load(glyph_.Path(), count);
    update();
}

void TSpeedButton::SetMargin(int margin) {
    margin_ = margin;
    update();
}

void TSpeedButton::SetSpacing(int spacing) {
    spacing_ = spacing;
    update();
}

void TSpeedButton::ChangeScale(double ratio) {
    const QSize size = glyph_.ImageSize();
    // Scales the current size, so calls multiply: 16 at 1.25 gives 20, and a second call gives 25.
    // Loading a glyph afterwards goes back to the picture's own size.
    glyph_.SetImageSize(QSize(ScaleInt(size.width(), ratio), ScaleInt(size.height(), ratio)));
    update();
}

QSize TSpeedButton::sizeHint() const {
    return {25, 25};
}

void TSpeedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(event);
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    const bool pressed = isDown();
    const bool latched = Down();
    const bool sunken = pressed || latched;

    QRect r = rect();
    // Classic toolbar face: a black outline, then the bevel.
    p.setPen(Qt::black);
    // A one-pixel pen draws one pixel beyond the width and height given, so the rectangle is made
    // smaller to keep the right and bottom lines inside the control.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    if (sunken) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), BevelShadow());
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), BevelShadow());
        // Only the top and left have a shadow line here, so only those sides shrink.
        r.adjust(1, 1, 0, 0);
        if (latched && !pressed)
            p.fillRect(r, DitherBrush(face, BevelHighlight()));
        else
            p.fillRect(r, face);
    } else {
        r = Frame3D(p, r, BevelHighlight(), BevelShadow(), 1);
        // A second shadow line at the bottom and right; the face fill below stops one pixel short
        // to spare it.
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BevelShadow());
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), BevelShadow());
        p.fillRect(r.adjusted(0, 0, -1, -1), face);
    }

    // The order of the tests sets the priority: disabled beats pressed, and pressed beats latched,
    // so a down button shows the pressed image while the mouse holds it.
    TGlyph::Image image = TGlyph::Up;
    if (!isEnabled())
        image = TGlyph::Disabled;
    else if (pressed)
        image = TGlyph::Pressed;
    else if (latched)
        image = TGlyph::Down;

    const QSize glyphSize = glyph_.IsEmpty() ? QSize() : glyph_.ImageSize();
    const QFontMetrics fm(font());
    const QSize textSize =
        text().isEmpty() ? QSize() : QSize(fm.horizontalAdvance(text()), fm.height());
    GlyphLayout layout = CalcGlyphLayout(size(), glyphSize, textSize, margin_, spacing_);
    if (sunken) {
        layout.glyph += QPoint(1, 1);
        layout.text += QPoint(1, 1);
    }
    if (!glyph_.IsEmpty())
        p.drawPixmap(layout.glyph, glyph_.Pixmap(image, devicePixelRatioF()));
    if (!text().isEmpty()) {
        if (isEnabled()) {
            p.setPen(palette().color(QPalette::ButtonText));
        } else {
            // A disabled caption looks engraved: a highlight copy one pixel down and right goes
            // first, then the shadow copy over it.
            p.setPen(BevelHighlight());
            p.drawText(QRect(layout.text + QPoint(1, 1), textSize),
                       Qt::AlignLeft | Qt::AlignVCenter, text());
            p.setPen(BevelShadow());
        }
        p.drawText(QRect(layout.text, textSize), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

} // namespace pendulix
