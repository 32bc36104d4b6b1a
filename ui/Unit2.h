// SPDX-License-Identifier: MIT
#pragma once

#include "ui_Unit2.h"

#include <QDialog>

namespace pendulix {

// The about box: the program's name and version, shown modally from the
// Help menu. Created hidden at start and hidden again when closed.
class TAboutBox : public QDialog, public Ui::TAboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    void OKButtonClick(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

extern TAboutBox* AboutBox;

} // namespace pendulix
