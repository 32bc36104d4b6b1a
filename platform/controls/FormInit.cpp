// SPDX-License-Identifier: MIT
#include "FormInit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace pendulix {

namespace {

constexpr double kDesignDpi = 96.0;

struct NamedColor {
    const char* name;
    QRgb rgb;
};

// The sixteen colours of the VGA palette, under their classic names.
constexpr NamedColor kFixedColors[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x800000},  {"clGreen", 0x008000}, {"clOlive", 0x808000},
    {"clNavy", 0x000080},   {"clPurple", 0x800080},  {"clTeal", 0x008080},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},     {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},  {"clWhite", 0xFFFFFF},
};

void ApplyFontHeight(QWidget* w) {
    const QVariant height = w->property("FontHeight");
    if (!height.isValid())
        return;
    QFont f = w->font();
    // A negative height is the character height in pixels at 96 dpi; giving
    // it in points lets the logical resolution scale it like the rest.
    f.setPointSizeF(std::abs(height.toInt()) * 72.0 / kDesignDpi);
    w->setFont(f);
}

void ApplyColors(QWidget* w) {
    const QString colour = w->property("Color").toString();
    const QString fontColour = w->property("FontColor").toString();
    if (colour.isEmpty() && fontColour.isEmpty())
        return;
    QPalette p = w->palette();
    if (!colour.isEmpty()) {
        const QColor c = ResolveColor(colour);
        if (c.isValid()) {
            p.setColor(QPalette::Window, c);
            p.setColor(QPalette::Button, c);
            w->setAutoFillBackground(true);
        }
    }
    if (!fontColour.isEmpty()) {
        const QColor c = ResolveColor(fontColour);
        if (c.isValid()) {
            p.setColor(QPalette::WindowText, c);
            p.setColor(QPalette::ButtonText, c);
            p.setColor(QPalette::Disabled, QPalette::WindowText, c);
        }
    }
    w->setPalette(p);
}

// The platform's push button is pressed by Enter while it has the focus, in
// any window; Qt's takes Enter outside a dialog only as an auto-default one.
// (It then shows itself as the default button while it has the focus, as
// the platform's does.)
void ApplyEnterToPushButton(QWidget* w) {
    if (auto* button = qobject_cast<QPushButton*>(w))
        button->setAutoDefault(true);
}

bool InLayout(const QLayout* layout, const QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || (item->layout() && InLayout(item->layout(), w)))
            return true;
    }
    return false;
}

// Also in a layout nested in the parent's: its widgets are still the parent's.
bool ManagedByLayout(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return parent && parent->layout() && InLayout(parent->layout(), w);
}

QSize ScaleSize(QSize s, double ratio) {
    auto scale = [ratio](int v) { return v >= QWIDGETSIZE_MAX ? v : ScaleInt(v, ratio); };
    return {scale(s.width()), scale(s.height())};
}

} // namespace

QColor ResolveColor(const QString& name) {
    for (const auto& c : kFixedColors)
        if (name == QLatin1String(c.name))
            return QColor::fromRgb(c.rgb);
    const QPalette p = QApplication::palette();
    if (name == QLatin1String("clBtnFace"))
        return p.color(QPalette::Button);
    if (name == QLatin1String("clBtnShadow"))
        return p.color(QPalette::Dark);
    if (name == QLatin1String("clBtnHighlight"))
        return p.color(QPalette::Light);
    if (name == QLatin1String("clWindow"))
        return p.color(QPalette::Base);
    if (name == QLatin1String("clWindowText"))
        return p.color(QPalette::Text);
    return {};
}

int ScaleInt(int value, double ratio) {
    return static_cast<int>(std::lround(value * ratio));
}

double FormScaleRatio(const QFont& formFont) {
    QFont design = formFont;
    design.setPixelSize(13);
    const int designHeight = QFontMetrics(design).height();
    const int actualHeight = QFontMetrics(formFont).height();
    if (designHeight <= 0 || actualHeight <= 0)
        return 1.0;
    return static_cast<double>(actualHeight) / designHeight;
}

void ScaleFormContents(QWidget* form, double ratio) {
    if (std::abs(ratio - 1.0) < 1e-9)
        return;
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (w->isWindow())
            continue;
        const QSize minSize = ScaleSize(w->minimumSize(), ratio);
        const QSize maxSize = ScaleSize(w->maximumSize(), ratio);
        w->setMinimumSize(minSize);
        w->setMaximumSize(maxSize);
        if (!ManagedByLayout(w)) {
            const QRect g = w->geometry();
            w->setGeometry(ScaleInt(g.x(), ratio), ScaleInt(g.y(), ratio),
                           ScaleInt(g.width(), ratio), ScaleInt(g.height(), ratio));
        }
        if (auto* scalable = dynamic_cast<TScalable*>(w))
            scalable->ChangeScale(ratio);
    }
}

double InitForm(QWidget* form) {
    ApplyFontHeight(form);
    ApplyColors(form);
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* w : children) {
        ApplyFontHeight(w);
        ApplyColors(w);
        ApplyEnterToPushButton(w);
    }
    const double ratio = FormScaleRatio(form->font());
    ScaleFormContents(form, ratio);
    return ratio;
}

} // namespace pendulix
