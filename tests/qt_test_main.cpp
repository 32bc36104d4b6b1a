// Test entry for the tests that need the application object: the offscreen
// platform unless told otherwise, so they run without a display.
#include "platform/widgets/TApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    pendulix::TApplication app(argc, argv);
    pendulix::Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    pendulix::Application->SetHelpFile(QStringLiteral("PENDULIX.HLP"));
    return RUN_ALL_TESTS();
}
