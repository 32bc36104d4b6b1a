// SPDX-License-Identifier: MIT
#pragma once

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

// The help viewer: a small window of its own that shows the contents page of an
// HTML help document and follows its links. A file it cannot find is reported
// in a message box of its own.
class THelpViewer : public QWidget, public IHelpSystem {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);

    bool HelpCommand(const QString& file, unsigned command, std::uintptr_t data) override;

    // The text of the viewer's own message for a file it cannot find.
    static QString NotFoundMessage(const QString& file);
    static QString EmptyMessage(const QString& file);

    QTextBrowser* Browser() const { return browser_; }

private:
    bool ShowContents(const QString& file);

    QTextBrowser* browser_;
    QString loaded_;
};

} // namespace pendulix
