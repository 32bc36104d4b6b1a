#include "platform/widgets/TApplication.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace pendulix;

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    Application->SetHelpFile(QStringLiteral("PENDULIX.HLP"));
    Application->CreateForm(PendixFrm);
    Application->CreateForm(AboutBox);
    return Application->Run();
}
