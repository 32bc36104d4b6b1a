// SPDX-License-Identifier: MIT
#pragma once

#include "CaseName.h"
#include "platform/shell/HelpViewer.h"
#include "platform/shell/TApplication.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace pendulix {

// Records help requests instead of opening the viewer.
class RecordingHelpSystem : public IHelpSystem {
public:
    struct Request {
        QString file;
        unsigned command;
        std::uintptr_t data;
        bool operator==(const Request&) const = default;
    };
    bool HelpCommand(const QString& file, unsigned command, std::uintptr_t data) override {
        requests.push_back({file, command, data});
        return true;
    }
    std::vector<Request> requests;
};

// The two windows as the program entry creates them, the main window shown
// and active.
class FormFixture : public ::testing::Test {
protected:
    FormFixture() {
        // Each test has a configuration folder of its own.
        EXPECT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        Application->SetHelpSystem(&help);
        Application->CreateForm(PendixFrm);
        Application->CreateForm(AboutBox);
        form.reset(PendixFrm);
        about.reset(AboutBox);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    ~FormFixture() override {
        about.reset();
        form.reset();
        Application->SetHelpSystem(nullptr);
    }

    // Runs act once the next modal window is up (the about box, a message box),
    // from inside its event loop.
    static void WhenModal(std::function<void(QWidget*)> act) {
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            act(modal);
        });
        poll->start();
    }

    // The settings file the form reads at creation and writes at close.
    QString SettingsPath() const { return config.filePath(QStringLiteral("PENDULIX.INI")); }

    QTemporaryDir config;
    RecordingHelpSystem help;
    std::unique_ptr<TPendixFrm> form;
    std::unique_ptr<TAboutBox> about;
};

} // namespace pendulix
