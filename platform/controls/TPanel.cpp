// SPDX-License-Identifier: MIT
#include "TPanel.h"

#include "Bevel.h"
#include "platform/timing/PaintHold.h"

#include <QEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace pendulix {

namespace {

// Paints bevelled panels and pictures and turns a completed left click on either into Clicked. The
// setters store their value and call update; the drawing follows in paintEvent. Both controls
// share ClickCompleted, which reads and clears the pressed_ flag that mousePressEvent sets. TImage
// puts off reading its file: SetPicture drops the old picture and clears loaded_, and the next
// paint calls Load.
TPanel::Bevel ParseBevel(const QString& name) {
    if (name == QLatin1String("bvRaised"))
        return TPanel::Bevel::Raised;
    if (name == QLatin1String("bvLowered"))
        return TPanel::Bevel::Lowered;
    // A name that is neither of the two gives no bevel.
    return TPanel::Bevel::None;
}

QString BevelName(TPanel::Bevel bevel) {
    switch (bevel) {
    case TPanel::Bevel::Raised:
        return QStringLiteral("bvRaised");
    case TPanel::Bevel::Lowered:
        return QStringLiteral("bvLowered");
    case TPanel::Bevel::None:
        break;
    }
    return QStringLiteral("bvNone");
}

QRect DrawBevel(QPainter& p, QRect r, TPanel::Bevel bevel, int width) {
    switch (bevel) {
    case TPanel::Bevel::Raised:
        return Frame3D(p, r, BevelHighlight(), BevelShadow(), width);
    case TPanel::Bevel::Lowered:
        return Frame3D(p, r, BevelShadow(), BevelHighlight(), width);
    case TPanel::Bevel::None:
        break;
    }
    return r;
}

// Shared click rule of the graphic controls: a press and a release of the
// left button, both on the control.
bool ClickCompleted(QWidget* w, QMouseEvent* event, bool& pressed) {
    const bool wasPressed = pressed;
    // Cleared before the tests, so a press that is dragged off and released outside leaves nothing
    // behind for a later release.
    pressed = false;
    return wasPressed && event->button() == Qt::LeftButton &&
           w->rect().contains(event->position().toPoint());
}

} // namespace

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
    // Qt fills the panel with its palette colour before paintEvent, which draws only bevels and
    // caption.
    setAutoFillBackground(true);
}

QString TPanel::BevelOuter() const {
    return BevelName(outer_);
}
void TPanel::SetBevelOuter(const QString& bevel) {
    outer_ = ParseBevel(bevel);
    update();
}
QString TPanel::BevelInner() const {
    return BevelName(inner_);
}
void TPanel::SetBevelInner(const QString& bevel) {
    inner_ = ParseBevel(bevel);
    update();
}
void TPanel::SetBevelWidth(int width) {
    bevelWidth_ = std::max(1, width);
    update();
}
void TPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

int TPanel::BorderWidth() const {
    // With BevelWidth 2, one bevel gives 2 and both give 4.
    return (outer_ != Bevel::None ? bevelWidth_ : 0) + (inner_ != Bevel::None ? bevelWidth_ : 0);
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = DrawBevel(p, rect(), outer_, bevelWidth_);
    // Starts from the rectangle the outer bevel handed back, so the order matters; the caption is
    // then centred in what this call returns.
    r = DrawBevel(p, r, inner_, bevelWidth_);
    if (!caption_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, caption_);
    }
}

void TPanel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (ClickCompleted(this, event, pressed_))
        Click();
}

bool TPanel::AnswersClicks() const {
    // isSignalConnected is protected in QObject, so the control has to offer the answer itself.
    return isSignalConnected(QMetaMethod::fromSignal(&TPanel::Clicked));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

bool TImage::AnswersClicks() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TImage::Clicked));
}
TImage::~TImage() = default;

void TImage::SetPicture(const QString& path) {
    picture_ = path;
    svg_.reset();
    image_ = QImage();
    loaded_ = false;
    update();
}

void TImage::Load() {
    // Read when first drawn: most pictures start hidden, and reading them
    // all would hold up the first window.
    loaded_ = true;
    if (picture_.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        svg_ = std::make_unique<QSvgRenderer>(picture_);
        // An invalid file leaves nothing to draw, and as loaded_ is already set it is not read
        // again until SetPicture is called.
        if (!svg_->isValid())
            svg_.reset();
    } else if (!picture_.isEmpty()) {
        image_.load(picture_);
    }
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TImage::setVisible(bool visible) {
    // True only for a real change: showing a hidden picture (true, true) or hiding one that is not
    // hidden (false, false). The hold is asked for before the change is made.
    if (visible == isHidden())
        PaintHold::Hold(this);
    QWidget::setVisible(visible);
}

void TImage::changeEvent(QEvent* event) {
    // The attribute makes Qt hand the mouse to the widget beneath, even a sibling. The event also
    // comes when a parent is enabled or disabled, so isEnabled is asked afresh.
    if (event->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QWidget::changeEvent(event);
}

void TImage::paintEvent(QPaintEvent*) {
    if (!loaded_)
        Load();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (svg_) {
        const QRectF target =
            stretch_ ? QRectF(rect()) : QRectF(QPointF(0, 0), QSizeF(svg_->defaultSize()));
        svg_->render(&p, target);
    } else if (!image_.isNull()) {
        p.drawImage(stretch_ ? QRectF(rect()) : QRectF(QPointF(0, 0), QSizeF(image_.size())),
                    image_);
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    if (ClickCompleted(this, event, pressed_))
        Click();
}

} // namespace pendulix
