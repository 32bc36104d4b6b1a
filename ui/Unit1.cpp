// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Unit2.h"
#include "platform/controls/ClientAlign.h"
#include "platform/controls/FormInit.h"
#include "platform/controls/PageFocus.h"
#include "platform/events/EventBoundary.h"
#include "platform/shell/HelpViewer.h"
#include "platform/shell/TApplication.h"
#include "settings/Settings.h"
#include "sound/PlayTone.h"

#include <QCloseEvent>
#include <QTimer>

#include <cmath>

namespace pendulix {

TPendixFrm* PendixFrm = nullptr;
std::int16_t OctaveShift = 0;

namespace {
// A component's tag: the number the window description gives it.
std::int32_t TagOf(const QObject* component) {
    return component->property("Tag").toInt();
}
// Every tuner tone: 15 work units, 15001 iterations of the work loop.
constexpr std::uint8_t kTunerLength = 15;
} // namespace

TPendixFrm::TPendixFrm(QWidget* parent) : QMainWindow(parent), Timer1(new TTimer(this)) {
    PendixFrm = this;
    setupUi(this);
    // The icon is drawn from its picture at every size the window system
    // keeps (about 2 ms): done once the window is on screen, off the way to
    // it.
    QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(QStringLiteral(":/pendulix.svg"))); });
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->SetEnabled(false);
    Timer1->OnTimer = [this](QObject* sender) { Timer1Timer(sender); };

    const double ratio = InitForm(this);
    // The description gives the client area below the menu; the frame around
    // it is the window manager's.
    const int clientWidth = ScaleInt(property("ClientWidth").toInt(), ratio);
    const int clientHeight = ScaleInt(property("ClientHeight").toInt(), ratio);
    resize(clientWidth, clientHeight + Menu1->sizeHint().height());
    // The controls stand where the description puts them: a smaller window
    // would cut them off.
    setMinimumSize(size());
    move(property("Left").toInt(), property("Top").toInt());

    // Each page fills the client area below the toolbar, hidden or not: a
    // page shown while the one it replaces is still up must not share the
    // room with it, nor be painted at half its height.
    AlignToClient(ClientLayout, {BoxSetup, BoxView, BoxTune});

    // The toolbar's buttons take no focus, so a control of the page being
    // left would otherwise keep taking keys out of sight.
    for (QWidget* page : {BoxSetup, BoxView, BoxTune})
        HandFocusToFormWhenHidden(page);

    ConnectHandler(btRun, &QAbstractButton::clicked, this, [this] { btRunClick(btRun); });
    ConnectHandler(btTest1, &QPushButton::clicked, this, [this] { btTestClick(btTest1); });
    ConnectHandler(btTest2, &QPushButton::clicked, this, [this] { btTestClick(btTest2); });
    for (TSpeedButton* octave : {sp1, sp2, sp3, sp4, sp5})
        ConnectHandler(octave, &QAbstractButton::clicked, this,
                       [this, octave] { spClick(octave); });
    ConnectHandler(btFreq, &QPushButton::clicked, this, [this] { PanelClick(btFreq); });
    for (TPanel* key :
         {panC, panCD, panD, panDE, panE, panF, panFG, panG, panGA, panA, panAB, panB})
        ConnectHandler(key, &TPanel::Clicked, this, [this, key] { PanelClick(key); });
    for (TLabel* letter : {Label13, Label14, Label15, Label16, Label17, Label18, Label19})
        ConnectHandler(letter, &TLabel::Clicked, this, [this, letter] { PanelClick(letter); });
    for (TImage* string : {img1, img2, img3, img4, img5, img6})
        ConnectHandler(string, &TImage::Clicked, this, [this, string] { PanelClick(string); });
    ConnectHandler(btSetup, &QAbstractButton::clicked, this, [this] { btSetupClick(btSetup); });
    ConnectHandler(btView, &QAbstractButton::clicked, this, [this] { btViewClick(btView); });
    ConnectHandler(btTune, &QAbstractButton::clicked, this, [this] { btTuneClick(btTune); });
    ConnectHandler(SpeedButton3, &QAbstractButton::clicked, this,
                   [this] { HelpMeClick(SpeedButton3); });
    ConnectHandler(Exit1, &QAction::triggered, this, [this] { Exit1Click(Exit1); });
    ConnectHandler(HelpMe1, &QAction::triggered, this, [this] { HelpMeClick(HelpMe1); });
    ConnectHandler(About1, &QAction::triggered, this, [this] { About1Click(About1); });

    Application->DoCreate([this] { FormCreate(this); });
}

TPendixFrm::~TPendixFrm() {
    if (PendixFrm == this)
        PendixFrm = nullptr;
}

std::array<TImage*, 8> TPendixFrm::Balls() const {
    return {ball1, ball2, ball3, ball4, ball5, ball6, ball7, ball8};
}

void TPendixFrm::btRunClick(QObject*) {
    Timer1->SetTag(0);
    btRun->SetHint(btRun->Down() ? QStringLiteral("stop") : QStringLiteral("start"));
    // A tempo of 0 can only be read while it is still being typed (the tool
    // button takes no focus, so the field is not yet clamped); it is taken as
    // the field's minimum rather than dividing by zero.
    std::int32_t tempo = Tempo->Value();
    if (tempo == 0)
        tempo = Tempo->MinValue();
    const double interval = std::trunc(60000.0 / tempo);
    std::uint16_t interval_ms =
        static_cast<std::uint16_t>(static_cast<std::int64_t>(interval) & 0xFFFF);
    if (interval_ms < 150)
        interval_ms = 150;
    Timer1->SetInterval(interval_ms);
    Timer1->SetEnabled(btRun->Down());
}

void TPendixFrm::Timer1Timer(QObject*) {
    const std::int32_t counter = Timer1->Tag();
    // The page counts as visible by its own setting, on screen or not; the
    // pictures are repainted when the event loop runs again, after the tone.
    if (!BoxView->isHidden()) {
        const auto balls = Balls();
        for (std::size_t k = 0; k < balls.size(); ++k)
            balls[k]->setVisible(counter == static_cast<std::int32_t>(k));
    }
    if (btSound->Down()) {
        const double frequency = counter == 0 ? bpHi->Value() : bpLo->Value();
        PlayTone(frequency, static_cast<std::uint8_t>(bpLen->Value()));
    }
    // Beats of 0 can only be read while it is being typed; it is taken as 1
    // (every beat the first of its bar) rather than dividing by zero.
    std::int32_t beats = Beats->Value();
    if (beats == 0)
        beats = 1;
    const std::int64_t next = static_cast<std::int64_t>(counter) + 1;
    Timer1->SetTag(static_cast<std::int32_t>(next % beats));
    // What the balls show, told to assistive technology (a change of name
    // is announced).
    if (!BoxView->isHidden())
        BoxView->setAccessibleName(QStringLiteral("beat %1 of %2").arg(next).arg(beats));
}

void TPendixFrm::btTestClick(QObject* Sender) {
    if (btRun->Down())
        return;
    const TSpinEdit* field = Sender == btTest1 ? bpHi : bpLo;
    const double frequency = static_cast<std::uint16_t>(field->Value());
    PlayTone(frequency, static_cast<std::uint8_t>(bpLen->Value()));
}

void TPendixFrm::spClick(QObject* Sender) {
    OctaveShift = static_cast<std::int16_t>(TagOf(Sender) & 0xFFFF);
}

void TPendixFrm::PanelClick(QObject* Sender) {
    if (btRun->Down())
        return;
    if (Sender == btFreq) {
        PlayTone(spFreq->Value(), kTunerLength);
    } else if (qobject_cast<TImage*>(Sender)) {
        // A string sounds its own pitch, whatever the octave.
        PlayTone(TagOf(Sender) / 100.0, kTunerLength);
    } else if (qobject_cast<TPanel*>(Sender) || qobject_cast<TLabel*>(Sender)) {
        const double octave = std::exp(std::log(2.0) * OctaveShift);
        PlayTone(TagOf(Sender) / 100.0 * octave, kTunerLength);
    }
}

void TPendixFrm::btSetupClick(QObject*) {
    BoxSetup->setVisible(true);
    BoxView->setVisible(false);
    BoxTune->setVisible(false);
}

void TPendixFrm::btViewClick(QObject*) {
    BoxView->setVisible(true);
    BoxSetup->setVisible(false);
    BoxTune->setVisible(false);
}

void TPendixFrm::btTuneClick(QObject*) {
    BoxTune->setVisible(true);
    BoxView->setVisible(false);
    BoxSetup->setVisible(false);
}

void TPendixFrm::Exit1Click(QObject*) {
    close();
}

void TPendixFrm::HelpMeClick(QObject*) {
    Application->HelpCommand(HELP_CONTENTS, 0);
}

void TPendixFrm::About1Click(QObject*) {
    if (AboutBox)
        AboutBox->exec();
}

void TPendixFrm::FormCreate(QObject*) {
    ReadSettings();
}

void TPendixFrm::FormClose(QObject*, TCloseAction&) {
    WriteSettings();
}

namespace {

// A spin field as the settings see it: its value as read from its text (as
// typed, not yet clamped), and the clamping setter.
class SpinSetting : public ISettingField {
public:
    explicit SpinSetting(TSpinEdit* field) : field_(field) {}
    std::int32_t SettingValue() const override { return field_->Value(); }
    void SetSettingValue(std::int32_t value) override { field_->SetValue(value); }

private:
    TSpinEdit* field_;
};

// The form's spin field for each setting.
struct SpinSettings {
    explicit SpinSettings(const TPendixFrm& form)
        : tempo(form.Tempo), beats(form.Beats), beepLength(form.bpLen), beepFirst(form.bpHi),
          beepOther(form.bpLo) {}
    SpinSetting tempo, beats, beepLength, beepFirst, beepOther;
};

} // namespace

void TPendixFrm::ReadSettings() {
    SpinSettings fields(*this);
    pendulix::ReadSettings(SettingFieldsOf(fields));
}

void TPendixFrm::WriteSettings() {
    SpinSettings fields(*this);
    pendulix::WriteSettings(SettingFieldsOf(fields));
}

void TPendixFrm::closeEvent(QCloseEvent* event) {
    TCloseAction action = TCloseAction::caHide;
    if (!Dispatch([&] { FormClose(this, action); })) {
        // The error has been shown; the close stops here: the window stays
        // open and the program runs on.
        event->ignore();
        return;
    }
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    event->accept();
    if (Application->MainForm() == this)
        Application->Terminate();
}

} // namespace pendulix
