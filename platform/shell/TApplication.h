// SPDX-License-Identifier: MIT
#pragma once

#include "DisplayLoss.h"
#include "EndSignals.h"
#include "HelpViewer.h"
#include "platform/events/EventBoundary.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pendulix {

// The application object: the program's title and help file, form creation,
// the event loop, and the one place where an error that escapes an event
// handler is caught and shown in the default error box.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // The name the program shows for itself and the caption of its error boxes.
    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    // A bare file name, found by the help system.
    QString HelpFile() const { return helpFile_; }
    void SetHelpFile(const QString& file) { helpFile_ = file; }

    // Hands a command for HelpFile to the help system.
    bool HelpCommand(unsigned command, std::uintptr_t data);

    // Replaces the help viewer (tests record the requests); nullptr restores
    // the viewer.
    void SetHelpSystem(IHelpSystem* system);

    // Creates a form; the first one created becomes the main form.
    template <typename Form> void CreateForm(Form*& reference) {
        reference = new Form();
        forms_.emplace_back(reference);
        if (!mainForm_) {
            mainForm_ = reference;
            mainFormClosed_ = false;
        }
    }

    // Runs a form's creation event: an error it raises is shown in the
    // default error box, and the creation goes on.
    void DoCreate(const std::function<void()>& handler);

    QWidget* MainForm() const { return mainForm_; }

    // Shows the main form and runs the event loop until it has closed; the
    // program's exit code.
    int Run();

    // Ends the event loop: the main form has closed.
    void Terminate();

    // From here on the end of the session stores what a close stores:
    // SIGTERM, SIGHUP and SIGINT close the main form as its close box does
    // (its close handler stores), and the session manager's request to
    // commit data runs store. Nobody is there to answer an error box then,
    // so a failed store is one line on stderr and the program ends with exit
    // code 1. A display connection that breaks runs store too (LoseDisplay).
    void StoreOnSessionEnd(std::function<void()> store);

    // What ends the program's sound when the display connection has broken:
    // the program then ends without leaving its event loop, so this is the
    // last the sound path hears of it. Runs on the UI thread after the store.
    void EndSoundOnDisplayLoss(std::function<void()> endSound);

    // What a broken display connection does, just before Qt's platform
    // plugin ends the program with exit code 1 (TDisplayLoss): the store
    // given to StoreOnSessionEnd runs, as a close would store (the fields'
    // text as typed), its failure one line on stderr; then the sound is
    // ended. Nothing of the display is touched. Only the first call acts,
    // and none once the main form has closed (its close has stored) or an
    // unattended end has begun.
    void LoseDisplay();

    // What an end signal does: the main form closed as by its close box, its
    // errors reported on stderr; a close that fails ends the program with
    // exit code 1. Only the first call acts.
    void CloseUnattended();
    // What the session manager's commit request does: runs the store given
    // to StoreOnSessionEnd; a failure ends the program with exit code 1.
    void CommitSession();

    // The default error box: caption Title (at most 63 characters), the error's
    // text with a full stop, a stop icon and one OK button. Application-modal:
    // the other windows are disabled, timers go on ticking.
    void ShowException(const std::exception& error);

    bool notify(QObject* receiver, QEvent* event) override;

    // The text the default error box shows for an error message.
    static QString ErrorBoxText(const QString& message);
    // The caption the default error box shows for a title.
    static QString ErrorBoxCaption(const QString& title);

    // How long the text caret blinks on without input.
    static constexpr std::chrono::milliseconds kCaretRestMs{10000};

private:
    void RestCaretLater();

    QTimer caretRest_;
    int caretFlash_ms_ = 0;
    QString title_;
    QString helpFile_;
    QPointer<QWidget> mainForm_;
    std::optional<ScopedErrorHandler> errorBox_;
    // The forms live until the application ends.
    std::vector<QPointer<QWidget>> forms_;
    std::unique_ptr<THelpViewer> viewer_;
    IHelpSystem* helpSystem_ = nullptr;
    std::function<void()> sessionStore_;
    std::unique_ptr<TEndSignals> endSignals_;
    std::function<void()> endSound_;
    std::unique_ptr<TDisplayLoss> displayLoss_;
    // An unattended close, a failed commit or a lost display has begun the
    // end.
    bool ending_ = false;
    // The main form has closed (and stored).
    bool mainFormClosed_ = false;
};

// The one application object, valid while it exists.
extern TApplication* Application;

} // namespace pendulix
