// SPDX-License-Identifier: MIT
#pragma once

#include "platform/timing/TTimer.h"
#include "ui_Unit1.h"

#include <QMainWindow>

#include <array>
#include <cstdint>

namespace pendulix {

// What a form's close handler may decide about the close.
enum class TCloseAction { caNone, caHide };

// The main window: toolbar, the three pages (setup, beat display, tuner) and
// the menu. Its components are its fields, named as in the window description.
class TPendixFrm : public QMainWindow, public Ui::TPendixFrm {
    Q_OBJECT
public:
    explicit TPendixFrm(QWidget* parent = nullptr);
    ~TPendixFrm() override;

    TTimer* Timer1;

    void btRunClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void btTestClick(QObject* Sender);
    void spClick(QObject* Sender);
    void PanelClick(QObject* Sender);
    void btSetupClick(QObject* Sender);
    void btViewClick(QObject* Sender);
    void btTuneClick(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void HelpMeClick(QObject* Sender);
    void About1Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);

    void ReadSettings();
    void WriteSettings();

    // The eight beat pictures, ball1 first.
    std::array<TImage*, 8> Balls() const;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The tuner's octave offset, -2..2; 0 with every start of the program.
extern std::int16_t OctaveShift;

// The one main window, while it exists.
extern TPendixFrm* PendixFrm;

} // namespace pendulix
