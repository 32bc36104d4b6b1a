// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>
#include <QTimer>

#include <cstdint>

namespace pendulix {

class TSpinButton;

// A numeric field with up/down arrows.
//
// Value() reads the current text by the integer-text rule: text that is not an
// integer gives MinValue, a number outside the range is returned as typed. The
// text is clamped only when the keyboard focus moves to another control of the
// same window while the field is in view. SetValue clamps into
// MinValue..MaxValue (when the two differ) and shows the value in decimal.
// Typing accepts digits, a sign, the decimal separator and control keys other
// than Enter; anything else is refused with a beep. The arrows and the Up/Down
// keys step by Increment through SetValue.
class TSpinEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(int Value READ Value WRITE SetValue)

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    std::int32_t MinValue() const { return min_; }
    void SetMinValue(std::int32_t value) { min_ = value; }
    std::int32_t MaxValue() const { return max_; }
    void SetMaxValue(std::int32_t value) { max_ = value; }
    std::int32_t Increment() const { return increment_; }
    void SetIncrement(std::int32_t value) { increment_ = value; }

    std::int32_t Value() const;
    void SetValue(std::int32_t value);

    // One arrow step up (+1) or down (-1).
    void Step(int direction);
    // The step a press of an arrow makes: the field takes the focus, then
    // steps.
    void ArrowStep(int direction);

    // The arrow part of the field.
    TSpinButton* Button() const { return button_; }

    // Where the character at offset is drawn, in the field's coordinates; an
    // empty rectangle for an offset outside the text.
    QRect CharacterRect(int offset) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::int32_t CheckValue(std::int64_t value) const;

    std::int32_t min_ = 0;
    std::int32_t max_ = 0;
    std::int32_t increment_ = 1;
    TSpinButton* button_;
};

// The up and down arrows of a TSpinEdit, stacked at its right edge. Pressing an
// arrow focuses the field and steps at once; held down it repeats after 400 ms,
// then every 100 ms.
class TSpinButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialRepeatMs = 400;
    static constexpr int kRepeatMs = 100;
    static constexpr int kDesignWidth = 15;

    explicit TSpinButton(TSpinEdit* edit);

    // Which arrow a point of this widget lies on: +1 up, -1 down.
    int ArrowAt(QPoint pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Repeat();

    TSpinEdit* edit_;
    QTimer repeat_;
    int pressed_ = 0;
    bool inside_ = false;
};

} // namespace pendulix
