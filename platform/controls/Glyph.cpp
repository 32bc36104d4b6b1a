// SPDX-License-Identifier: MIT
#include "Glyph.h"

#include <QPainter>
#include <QSvgRenderer>

namespace pendulix {

namespace {
// Turns one SVG strip into the images of a button's states and works out where glyph and caption
// go. Load reads the strip and sets the size of one image; Pixmap then serves images from kept_
// and calls Render only for a slot that is empty or was drawn for another pixel ratio. Load and
// SetImageSize empty the slots through Forget, so a kept pixmap matches the current picture and
// size. CalcGlyphLayout works on sizes alone.
std::uint64_t renderCount = 0;
} // namespace

TGlyph::TGlyph() = default;
// Defined here because the header only declares QSvgRenderer, and unique_ptr needs the whole type
// to delete it.
TGlyph::~TGlyph() = default;

void TGlyph::Load(const QString& path, int numGlyphs) {
    path_ = path;
    // A count below 1 becomes 1, as Load and Render both divide by it.
    numGlyphs_ = std::max(1, numGlyphs);
    Forget();
    renderer_.reset();
    size_ = {};
    if (path.isEmpty())
        return;
    renderer_ = std::make_unique<QSvgRenderer>(path);
    if (!renderer_->isValid()) {
        renderer_.reset();
        return;
    }
    const QSize whole = renderer_->defaultSize();
    size_ = QSize(whole.width() / numGlyphs_, whole.height());
}

bool TGlyph::IsEmpty() const {
    return !renderer_;
}

void TGlyph::SetImageSize(QSize size) {
    if (size == size_)
        return;
    size_ = size;
    Forget();
}

void TGlyph::Forget() {
    kept_.fill({});
}

std::uint64_t TGlyph::RenderCount() {
    return renderCount;
}

QPixmap TGlyph::Pixmap(Image image, qreal devicePixelRatio) const {
    if (!renderer_ || size_.isEmpty())
        return {};
    Kept& kept = kept_.at(image);
    if (kept.pixmap.isNull() || kept.devicePixelRatio != devicePixelRatio) {
        kept.pixmap = Render(image, devicePixelRatio);
        kept.devicePixelRatio = devicePixelRatio;
    }
    return kept.pixmap;
}

QPixmap TGlyph::Render(Image image, qreal devicePixelRatio) const {
    ++renderCount;
    int index = image;
    bool faded = false;
    // With one image in the strip, Disabled (1) falls back to cell 0 and is faded, while Pressed
    // (2) falls back to cell 0 at full strength.
    if (index >= numGlyphs_) {
        faded = image == Disabled;
        index = 0;
    }
    const QRectF whole = renderer_->viewBoxF();
    const qreal cellWidth = whole.width() / numGlyphs_;
    QPixmap pixmap(size_ * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (faded)
        painter.setOpacity(0.4);
    // Render the chosen cell of the strip: the renderer draws its view box
    // into the target, so narrow the view box to that cell for this call.
    renderer_->setViewBox(
        QRectF(whole.x() + index * cellWidth, whole.y(), cellWidth, whole.height()));
    renderer_->render(&painter, QRectF(QPointF(0, 0), QSizeF(size_)));
    // All images share this renderer: left narrowed, the next call would take one cell for the
    // whole strip and divide it again.
    renderer_->setViewBox(whole);
    return pixmap;
}

GlyphLayout CalcGlyphLayout(QSize client, QSize glyph, QSize text, int margin, int spacing) {
    // An absent glyph or caption takes no room.
    glyph = glyph.expandedTo(QSize(0, 0));
    text = text.expandedTo(QSize(0, 0));
    GlyphLayout layout;
    layout.glyph.setY((client.height() - glyph.height() + 1) / 2);
    layout.text.setY((client.height() - text.height() + 1) / 2);
    // With no caption or no glyph there is nothing to space apart.
    if (text.width() == 0 || glyph.width() == 0)
        spacing = 0;
    if (margin == -1) {
        if (spacing == -1) {
            const int total = glyph.width() + text.width();
            // Client 100, glyph 16 and text 30 leave 54, so margin and spacing are 18 each and 18
            // remain on the right.
            margin = (client.width() - total) / 3;
            spacing = margin;
        } else {
            const int total = glyph.width() + spacing + text.width();
            margin = (client.width() - total + 1) / 2;
        }
    } else if (spacing == -1) {
        const int room = client.width() - (margin + glyph.width());
        spacing = (room - text.width()) / 2;
    }
    layout.glyph.setX(margin);
    layout.text.setX(margin + glyph.width() + spacing);
    return layout;
}

} // namespace pendulix
