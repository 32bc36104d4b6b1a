// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace pendulix {

// What a message box showed when it came up.
struct SeenBox {
    QString objectName;
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    int buttons;
    Qt::WindowModality modality;
};

// Watches for modal message boxes while a test runs its event loop, notes what
// each one showed, optionally lets the test act while it is open, then closes it
// with its first button as a user would.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void()> whileOpen = {}) : whileOpen_(std::move(whileOpen)) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Check(); });
        poll_.start();
    }

    std::vector<SeenBox> seen;

private:
    void Check() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.push_back({box->objectName(), box->windowTitle(), box->text(), box->icon(),
                        static_cast<int>(box->buttons().size()), box->windowModality()});
        if (whileOpen_)
            whileOpen_();
        if (!box->buttons().isEmpty())
            box->buttons().front()->click();
        else
            box->reject();
    }

    std::function<void()> whileOpen_;
    QTimer poll_;
};

} // namespace pendulix
