// SPDX-License-Identifier: MIT
#include "DisplayCheck.h"
#include "SoundPath.h"
#include "platform/shell/TApplication.h"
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
    // The program takes nothing from its command line, and neither does Qt:
    // its options would read any file as a style sheet (-stylesheet) or load
    // other plugins (-platform, -plugin). Only the program's name reaches the
    // application object, which keeps these for its life. Qt's environment
    // variables still count.
    static char fallbackName[] = "pendulix";
    int appArgc = 1;
    char* appArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    TApplication app(appArgc, appArgv);
    displayCheck.reset();

    Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    Application->SetHelpFile(QStringLiteral("PENDULIX.HLP"));
    Application->CreateForm(PendixFrm);
    Application->StoreOnSessionEnd([] {
        if (PendixFrm)
            PendixFrm->WriteSettings();
    });
    Application->EndSoundOnDisplayLoss([&sound] { sound.FinishSound(); });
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
