// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

namespace pendulix {

// A text label. Like the classic label it takes the clicks made on it, whether
// or not anything listens to Clicked: a click on a label never falls through
// to the control beneath it.
//
// With AutoSize the label takes the size of its text, keeping its top left
// corner, as its font changes.
class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
public:
    explicit TLabel(QWidget* parent = nullptr);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // What a completed click does.
    void Click() { emit Clicked(); }

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitText();

    bool pressed_ = false;
    bool autoSize_ = false;
};

} // namespace pendulix
