// SPDX-License-Identifier: MIT
#include "DisplayCheck.h"
#include "SoundPath.h"
#include "platform/widgets/TApplication.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QTimer>

#include <optional>

using namespace pendulix;

int main(int argc, char** argv) {
    // The sound path outlives the application object, which deletes the
    // forms: a timer still running then lets its clock know.
    SoundPath sound;
    std::optional<DisplayCheck> displayCheck(std::in_place);
    TApplication app(argc, argv);
    displayCheck.reset();

    Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    Application->SetHelpFile(QStringLiteral("PENDULIX.HLP"));
    Application->CreateForm(PendixFrm);
    Application->StoreOnSessionEnd([] {
        if (PendixFrm)
            PendixFrm->WriteSettings();
    });
    // The about box and the sound server's connection (made on the sound
    // thread) come once the event loop runs, off the way to the first shown
    // window.
    QTimer::singleShot(0, [&sound] {
        Application->CreateForm(AboutBox);
        sound.output.Start();
    });
    const int exitCode = Application->Run();
    // The settings were stored when the main window closed; the stream ends
    // whatever the server does.
    sound.output.Stop();
    return exitCode;
}
