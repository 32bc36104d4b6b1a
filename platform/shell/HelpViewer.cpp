// SPDX-License-Identifier: MIT
#include "HelpViewer.h"
#include "WindowPlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace pendulix {

QString LocateHelpFile(const QString& file) {
    // Only a bare name is looked up; the places searched are ours, not the
    // caller's.
    const QString name = QFileInfo(file).fileName();
    if (name.isEmpty())
        return {};
    const QDir exeDir(QCoreApplication::applicationDirPath());
    const QString candidates[] = {
        exeDir.filePath(name),
        exeDir.filePath(QStringLiteral("../share/pendulix/") + name),
    };
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return info.canonicalFilePath();
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("pendulix/") + name);
}

THelpViewer::THelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(tr("Help"));
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* contents = new QPushButton(tr("&Contents"), this);
    auto* back = new QPushButton(tr("&Back"), this);
    auto* forward = new QPushButton(tr("&Forward"), this);
    auto* close = new QPushButton(tr("C&lose"), this);
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(contents, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? tr("Help") : title);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(560, 520);
}

QString THelpViewer::NotFoundMessage(const QString& file) {
    return tr("Cannot find the help file %1.").arg(QFileInfo(file).fileName());
}

QString THelpViewer::EmptyMessage(const QString& file) {
    return tr("The help file %1 is empty.").arg(QFileInfo(file).fileName());
}

bool THelpViewer::HelpCommand(const QString& file, unsigned command, std::uintptr_t) {
    switch (command) {
    case HELP_CONTENTS:
        return ShowContents(file);
    case HELP_QUIT:
        close();
        return true;
    default:
        return false;
    }
}

bool THelpViewer::ShowContents(const QString& file) {
    const QString path = LocateHelpFile(file);
    if (path.isEmpty()) {
        QMessageBox::warning(nullptr, tr("Help"), NotFoundMessage(file));
        return false;
    }
    // An empty file (a failed copy, a truncated download) would show a blank
    // window that looks like a broken viewer: say what is wrong instead.
    if (QFileInfo(path).size() == 0) {
        QMessageBox::warning(nullptr, tr("Help"), EmptyMessage(file));
        return false;
    }
    if (path != loaded_) {
        browser_->clearHistory();
        // The file's name does not say what it holds: it is HTML.
        browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
        loaded_ = path;
    } else {
        browser_->home();
    }
    // Its size is the one it was made with, or the one the user left it at:
    // at a large scale factor or on a small screen that can be more than the
    // screen holds, which would hide its lower edge and its scroll bar.
    if (!isVisible()) {
        TakeWindowType();
        KeepOnScreen(this);
    }
    show();
    raise();
    activateWindow();
    return true;
}

void THelpViewer::TakeWindowType() {
    // X11 ties only a dialog to its owner, and one with no owner to the
    // program's hidden group leader: a dialog while the owner is on screen,
    // with the buttons and the sizeable frame of a window all the same;
    // a plain window otherwise.
    const bool owned = owner_ && owner_->window() != this && owner_->window()->isVisible();
    const Qt::WindowType type = owned ? Qt::Dialog : Qt::Window;
    if (windowType() == type)
        return;
    setWindowFlags(type | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
}

void THelpViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    TieToOwner(this, owner_);
}

} // namespace pendulix
