// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

#include <memory>

namespace pendulix {

// A push button with a glyph beside its caption, placed by Margin and Spacing
// as on a toolbar button. Kind "bkOK" makes the standard OK button: green check
// mark, caption "OK", the dialog's default button, closing it with Accepted.
class TBitBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString Kind READ Kind WRITE SetKind)
    Q_PROPERTY(QString Glyph READ GlyphPath WRITE SetGlyphPath)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)

public:
    explicit TBitBtn(QWidget* parent = nullptr);
    ~TBitBtn() override;

    QString Kind() const { return kind_; }
    void SetKind(const QString& kind);
    QString GlyphPath() const;
    void SetGlyphPath(const QString& path);
    int Margin() const { return margin_; }
    void SetMargin(int margin);
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Glyph;
    QString kind_ = QStringLiteral("bkCustom");
    int margin_ = -1;
    int spacing_ = 4;
    std::unique_ptr<Glyph> glyph_;
};

} // namespace pendulix
