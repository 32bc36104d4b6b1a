// SPDX-License-Identifier: MIT
#pragma once

#include "FormInit.h"
#include "Glyph.h"

#include <QAbstractButton>

namespace pendulix {

// A toolbar button with a classic raised face that never takes the keyboard
// focus. Buttons of one parent that share a GroupIndex other than 0 form a group
// in which at most one is down: a click flips Down before the click handler
// runs, and a button going down raises the others of its group. In a group
// without AllowAllUp the down button stays down when clicked (its handler still
// runs). GroupIndex 0 makes a plain push button that is never down.
class TSpeedButton : public QAbstractButton, public TScalable {
    Q_OBJECT
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QString Glyph READ GlyphPath WRITE SetGlyphPath)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)

public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int groupIndex);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool allow);
    bool Down() const { return isChecked(); }
    void SetDown(bool down);
    QString Hint() const { return toolTip(); }
    // The hint is the tooltip and, for screen readers, the button's name.
    void SetHint(const QString& hint) {
        setToolTip(hint);
        setAccessibleName(hint.isEmpty() ? text() : hint);
    }

    QString GlyphPath() const { return glyph_.Path(); }
    void SetGlyphPath(const QString& path);
    int NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int count);
    int Margin() const { return margin_; }
    void SetMargin(int margin);
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);
    // Layout size of one glyph image.
    QSize GlyphSize() const { return glyph_.ImageSize(); }
    void ChangeScale(double ratio) override;

    QSize sizeHint() const override;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RaiseOthersInGroup();

    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    int margin_ = -1;
    int spacing_ = 4;
    TGlyph glyph_;
};

} // namespace pendulix
