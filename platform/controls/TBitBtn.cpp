// SPDX-License-Identifier: MIT
#include "TBitBtn.h"

#include "Glyph.h"

#include <QDialog>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pendulix {

// Draws a push button whose face comes from the style but whose glyph and caption are placed by
// CalcGlyphLayout. The setters store a value and ask for a repaint; paintEvent has the style draw
// an empty button, then puts glyph and caption on top. This nested struct holds the TGlyph so that
// the header can do without Glyph.h.
struct TBitBtn::Glyph {
    TGlyph glyph;
};

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent), glyph_(std::make_unique<Glyph>()) {}
TBitBtn::~TBitBtn() = default;

void TBitBtn::SetKind(const QString& kind) {
    kind_ = kind;
    if (kind == QLatin1String("bkOK")) {
        setText(tr("OK"));
        setDefault(true);
        SetGlyphPath(QStringLiteral(":/glyphs/ok.svg"));
        // Drops whatever was connected to clicked, so setting the kind twice does not accept the
        // dialog twice. Handlers of other objects go too, so connect them after the kind is set.
        disconnect(this, &QPushButton::clicked, nullptr, nullptr);
        connect(this, &QPushButton::clicked, this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(window()))
                dialog->accept();
        });
    }
    update();
}

QString TBitBtn::GlyphPath() const {
    return glyph_->glyph.Path();
}

void TBitBtn::SetGlyphPath(const QString& path) {
    glyph_->glyph.Load(path, 1);
    update();
}

void TBitBtn::SetMargin(int margin) {
    margin_ = margin;
    update();
}

void TBitBtn::SetSpacing(int spacing) {
    spacing_ = spacing;
    update();
}

void TBitBtn::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared or the style would draw the caption a second time, at a place of
    // its own.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);

    const TGlyph& glyph = glyph_->glyph;
    const QSize glyphSize = glyph.IsEmpty() ? QSize() : glyph.ImageSize();
    const QFontMetrics fm(font());
    const QSize textSize(fm.horizontalAdvance(text()), fm.height());
    GlyphLayout layout = CalcGlyphLayout(size(), glyphSize, textSize, margin_, spacing_);
    if (isDown()) {
        layout.glyph += QPoint(1, 1);
        layout.text += QPoint(1, 1);
    }
    if (!glyph.IsEmpty())
        p.drawPixmap(layout.glyph, glyph.Pixmap(isEnabled() ? TGlyph::Up : TGlyph::Disabled,
                                                devicePixelRatioF()));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(QRect(layout.text, textSize),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = QRect(layout.text, textSize).adjusted(-2, -1, 2, 1);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace pendulix
