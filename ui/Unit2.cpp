// SPDX-License-Identifier: MIT
#include "Unit2.h"

#include "platform/controls/Accessibility.h"
#include "platform/controls/FormInit.h"
#include "platform/events/EventBoundary.h"
#include "platform/shell/TApplication.h"
#include "platform/shell/WindowPlacement.h"

#include <QKeyEvent>

namespace pendulix {

TAboutBox* AboutBox = nullptr;

// A dialog frame: a title with its system menu and a close box, no minimise
// or maximise, and a fixed size. Window managers that follow the Motif hints
// draw just the close box; openbox gives every dialog a minimise box of its
// own and then an inert maximise box beside it, whatever the window asks.
TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    AboutBox = this;
    setupUi(this);
    const double ratio = InitForm(this);
    setFixedSize(ScaleInt(property("ClientWidth").toInt(), ratio),
                 ScaleInt(property("ClientHeight").toInt(), ratio));
    setModal(true);
    // A screen reader reads a dialog's description when it opens, but of its
    // labels only those of three words or more: the description gives the
    // whole box, read from its own labels.
    setAccessibleDescription(TextOfLabels(Panel1));
    OKButton->setFocus();
    ConnectHandler(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(OKButton); });
}

TAboutBox::~TAboutBox() {
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::OKButtonClick(QObject*) {
    close();
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button, so Esc does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Created with no parent, it would be the transient of nothing: Qt's
    // hidden group leader on X11, no parent at all on Wayland.
    TieToOwner(this, Application->MainForm());
    CentreOnScreen(this);
    OKButton->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace pendulix
