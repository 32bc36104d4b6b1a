// SPDX-License-Identifier: MIT
// Test entry for the tests that need the application object: the offscreen
// platform unless told otherwise, so they run without a display.
#include "platform/shell/TApplication.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's own settings: a folder of the test run's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    pendulix::TApplication app(argc, argv);
    pendulix::Application->SetTitle(QStringLiteral("Pendulix v1.01"));
    pendulix::Application->SetHelpFile(QStringLiteral("PENDULIX.HLP"));
    return RUN_ALL_TESTS();
}
