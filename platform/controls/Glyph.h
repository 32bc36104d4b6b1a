// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QSvgRenderer;

namespace pendulix {

// A button glyph: one SVG picture holding NumGlyphs images of equal size side by
// side, in the order up, disabled, pressed, down. Images a glyph lacks fall back
// to the first one (a missing disabled image is drawn faded).
class TGlyph {
public:
    enum Image { Up = 0, Disabled = 1, Pressed = 2, Down = 3 };

    TGlyph();
    ~TGlyph();

    void Load(const QString& path, int numGlyphs);
    bool IsEmpty() const;
    QString Path() const { return path_; }
    int NumGlyphs() const { return numGlyphs_; }
    // Size of one image in layout pixels.
    QSize ImageSize() const { return size_; }
    void SetImageSize(QSize size);
    // One image at a device pixel ratio. It is drawn from the picture the
    // first time and kept until the picture, the image size or the ratio
    // changes, so repainting a button draws a pixmap, not the picture.
    QPixmap Pixmap(Image image, qreal devicePixelRatio) const;

    // How many images all glyphs have drawn from their pictures so far
    // (UI thread only).
    static std::uint64_t RenderCount();

private:
    QPixmap Render(Image image, qreal devicePixelRatio) const;
    void Forget();

    struct Kept {
        QPixmap pixmap;
        qreal devicePixelRatio = 0;
    };

    QString path_;
    int numGlyphs_ = 1;
    QSize size_;
    std::unique_ptr<QSvgRenderer> renderer_;
    // One per image (up, disabled, pressed, down), all of size_.
    mutable std::array<Kept, 4> kept_;
};

// Where a button's glyph and caption go: the classic layout with the glyph to
// the left of the caption. margin -1 centres the pair; spacing -1 spreads the
// free room evenly (with margin -1) or centres the caption in the room beside
// the glyph (with a margin given).
struct GlyphLayout {
    QPoint glyph;
    QPoint text;
};
GlyphLayout CalcGlyphLayout(QSize client, QSize glyph, QSize text, int margin, int spacing);

} // namespace pendulix
