// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace pendulix {

// A control with sizes of its own beyond its geometry (a glyph, say) that must
// follow when its form is scaled.
class TScalable {
public:
    virtual ~TScalable() = default;
    virtual void ChangeScale(double ratio) = 0;
};

// The classic colour names the window descriptions use ("clSilver", "clBtnFace",
// ...). Unknown names give an invalid colour.
QColor ResolveColor(const QString& name);

// The windows are laid out for a text height of 16 px, which is what their
// font (height -13, i.e. 13 px at 96 dpi) gives at 96 dpi. Where the logical
// resolution makes that font taller or shorter, every position and size is
// scaled by the ratio of the two text heights.
double FormScaleRatio(const QFont& formFont);

// Scales every position, size and size constraint below form (not the form
// itself) by ratio. A ratio of 1 leaves everything as it is.
void ScaleFormContents(QWidget* form, double ratio);

// Applies the data that the window descriptions carry as dynamic properties:
// "FontHeight" (negative: character height in pixels at 96 dpi), "Color" and
// "FontColor" (classic colour names), and makes every push button take Enter
// while it has the focus. Then scales the contents; returns the ratio used, so
// the caller can scale the form's own size.
double InitForm(QWidget* form);

// Scales a design size in pixels by ratio, rounding as the platform does.
int ScaleInt(int value, double ratio);

} // namespace pendulix
