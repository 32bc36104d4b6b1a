// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QTextBrowser;

namespace pendulix {

// Commands of the help viewer.
constexpr unsigned HELP_QUIT = 2;
constexpr unsigned HELP_CONTENTS = 3;

// Whatever shows help files. The application hands it every help request.
class IHelpSystem {
public:
    virtual ~IHelpSystem() = default;
    // Carries out command for the bare help-file name file; false when it
    // could not (it has told the user why).
    virtual bool HelpCommand(const QString& file, unsigned command, std::uintptr_t data) = 0;
};

// Finds a bare help-file name: beside the executable (a build tree), then in
// the installed data folder (../share/pendulix from the executable), then in
// the data folders of the desktop. An empty string when it is nowhere.
QString LocateHelpFile(const QString& file);

// The help viewer: a small window that shows the contents page of an HTML
// help document and follows its links, the transient of its owner (the main
// window) while that is on screen, a window of its own otherwise. A file it
// cannot find is reported in a message box of its own.
class THelpViewer : public QWidget, public IHelpSystem {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);

    bool HelpCommand(const QString& file, unsigned command, std::uintptr_t data) override;

    // The window the viewer belongs to; taken up at its next showing.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    // The text of the viewer's own message for a file it cannot find.
    static QString NotFoundMessage(const QString& file);
    static QString EmptyMessage(const QString& file);

    QTextBrowser* Browser() const { return browser_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ShowContents(const QString& file);
    void TakeWindowType();

    QTextBrowser* browser_;
    QPointer<QWidget> owner_;
    QString loaded_;
};

} // namespace pendulix
