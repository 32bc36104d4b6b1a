#include "platform/speaker/AudioOut.h"
#include "platform/speaker/SpeakerEngine.h"
#include "platform/widgets/TApplication.h"
#include "sound/Ports.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace pendulix;

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // The PC speaker: the stream opens now and stays open, so the first tone
    // is on time. Without a device the ports still answer and nothing sounds.
    SpeakerEngine speaker;
    AudioOut audio(speaker);
    SpeakerPortBus ports(audio.Open() ? &speaker : nullptr);
    SetPortBus(&ports);

    Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    Application->SetHelpFile(QStringLiteral("PENDULIX.HLP"));
    Application->CreateForm(PendixFrm);
    Application->CreateForm(AboutBox);
    const int exitCode = Application->Run();
    SetPortBus(nullptr);
    return exitCode;
}
