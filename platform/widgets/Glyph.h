#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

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
    void SetImageSize(QSize size) { size_ = size; }
    QPixmap Render(Image image, qreal devicePixelRatio) const;

private:
    QString path_;
    int numGlyphs_ = 1;
    QSize size_;
    std::unique_ptr<QSvgRenderer> renderer_;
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
