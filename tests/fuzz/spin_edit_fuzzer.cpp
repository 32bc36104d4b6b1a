// SPDX-License-Identifier: MIT
// libFuzzer target for the spin field (TSpinEdit) on the offscreen platform.
// Each input is a program of user and code operations on one new field in a
// window beside a push button: keys typed and refused, editing and cursor
// keys, the clipboard, Up/Down and the arrow buttons, focus moving by Tab, by
// mouse and by code, the window losing activation, the field's page hidden
// and shown, SetValue and changes of MinValue, MaxValue and Increment. After
// every operation the field is checked against what it promises (the Check
// functions and the checks beside each operation); a broken promise aborts.
#include "FuzzBytes.h"
#include "ReferenceIntText.h"
#include "platform/controls/Beep.h"
#include "platform/controls/TSpinEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace pendulix;
using namespace pendulix::fuzz;

namespace {

QApplication* app;
QWidget* window;    // holds the field's page and the button
QWidget* page;      // holds the field, as the forms' pages do
QPushButton* other; // another control of the window, to move the focus to
QWidget* elsewhere; // another window, to take the activation away
int beeps = 0;

// Every focus-out the field receives, with its text at that moment and
// whether it was in view.
struct FocusOut {
    Qt::FocusReason reason;
    QString textBefore;
    bool inView;
};

class FocusWatch : public QObject {
public:
    std::vector<FocusOut> events;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            const auto* edit = static_cast<TSpinEdit*>(watched);
            events.push_back({static_cast<QFocusEvent*>(event)->reason(), edit->text(),
                              edit->isVisibleTo(edit->window())});
        }
        return false;
    }
};

void Quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Keys and clicks the button does not take are warned about by the test
    // library on every one; only the serious messages are worth the time.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

std::optional<std::int32_t> ReadByTheRule(const QString& text) {
    return ReferenceIntText(text.toStdString());
}

bool ClampsIntoRange(const TSpinEdit& edit) {
    return edit.MinValue() < edit.MaxValue();
}

std::int64_t Clamped(std::int64_t value, const TSpinEdit& edit) {
    return std::clamp<std::int64_t>(value, edit.MinValue(), edit.MaxValue());
}

// Value() reads the text by the integer-text rule, the minimum when it is not
// an integer; reading it never fails.
void CheckValue(const TSpinEdit& edit) {
    const std::int32_t value = edit.Value();
    const std::optional<std::int32_t> parsed = ReadByTheRule(edit.text());
    if (value != (parsed ? *parsed : edit.MinValue()))
        Broken("Value() is the text read by the rule, else MinValue");
}

// What the clamping setter leaves: the value clamped into the range when
// MinValue < MaxValue, as given when the two are equal, and (with MinValue >
// MaxValue, a range holding nothing) one of the two; shown in decimal.
void CheckSetterResult(const TSpinEdit& edit, std::int64_t given) {
    if (edit.text() != QString::number(edit.Value()))
        Broken("the setter shows the value in decimal");
    if (ClampsIntoRange(edit)) {
        if (edit.Value() != Clamped(given, edit))
            Broken("the setter clamps into MinValue..MaxValue");
    } else if (edit.MinValue() == edit.MaxValue()) {
        if (given >= INT32_MIN && given <= INT32_MAX && edit.Value() != given)
            Broken("with MinValue = MaxValue the setter takes any value");
    } else if (edit.Value() != edit.MinValue() && edit.Value() != edit.MaxValue()) {
        Broken("with MinValue > MaxValue the setter leaves one of the two");
    }
}

// A focus-out to another control of the window commits the text: a number
// outside the range is clamped into it, anything else stays as it was. The
// window losing activation, a popup opening, the menu bar taking the keys or
// the field going out of view (its page hidden) commits nothing.
void CheckFocusOut(const TSpinEdit& edit, const FocusOut& out) {
    const bool commits = out.reason != Qt::ActiveWindowFocusReason &&
                         out.reason != Qt::PopupFocusReason &&
                         out.reason != Qt::MenuBarFocusReason && out.inView;
    const std::optional<std::int32_t> typed = ReadByTheRule(out.textBefore);
    if (!commits || !typed) {
        if (edit.text() != out.textBefore)
            Broken(commits ? "a commit leaves text that is not an integer as it is"
                           : "a focus-out that is no move to another control commits nothing");
        return;
    }
    if (ClampsIntoRange(edit)) {
        if (edit.Value() < edit.MinValue() || edit.Value() > edit.MaxValue())
            Broken("after a commit the value lies in MinValue..MaxValue");
        if (edit.Value() != Clamped(*typed, edit))
            Broken("a commit clamps the number typed");
        if (*typed == Clamped(*typed, edit) && edit.text() != out.textBefore)
            Broken("a commit leaves a number in range as typed");
    } else if (edit.MinValue() == edit.MaxValue()) {
        if (edit.text() != out.textBefore)
            Broken("with MinValue = MaxValue a commit changes nothing");
    } else if (edit.Value() != edit.MinValue() && edit.Value() != edit.MaxValue()) {
        Broken("with MinValue > MaxValue a commit leaves one of the two");
    }
}

struct TypedKey {
    Qt::Key key;
    char16_t character;
};

// The keys typed: the ones the field takes, and others it must refuse, among
// them U+0663 ARABIC-INDIC DIGIT THREE, a digit but not one of 0-9.
constexpr TypedKey kTypedKeys[] = {{Qt::Key_0, u'0'},           {Qt::Key_1, u'1'},
                                   {Qt::Key_2, u'2'},           {Qt::Key_3, u'3'},
                                   {Qt::Key_4, u'4'},           {Qt::Key_5, u'5'},
                                   {Qt::Key_6, u'6'},           {Qt::Key_7, u'7'},
                                   {Qt::Key_8, u'8'},           {Qt::Key_9, u'9'},
                                   {Qt::Key_Minus, u'-'},       {Qt::Key_Plus, u'+'},
                                   {Qt::Key_Dollar, u'$'},      {Qt::Key_Period, u'.'},
                                   {Qt::Key_Comma, u','},       {Qt::Key_Space, u' '},
                                   {Qt::Key_A, u'a'},           {Qt::Key_F, u'F'},
                                   {Qt::Key_X, u'x'},           {Qt::Key_E, u'e'},
                                   {Qt::Key_Eacute, u'\u00e9'}, {Qt::Key_unknown, u'\u0663'},
                                   {Qt::Key_Minus, u'-'},       {Qt::Key_0, u'0'}};

bool IsAcceptedWhenTyped(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return true;
    if (c == u'+' || c == u'-')
        return true;
    const QString separator = QLocale::system().decimalPoint();
    return separator.size() == 1 && separator.front() == QChar(c);
}

QWidget* KeyboardTarget() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : window;
}

// A key as the keyboard sends it to the focused control: a named key with
// the control character a keyboard gives it, if any.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = QString()) {
    QString sent = text;
    if (sent.isNull() && !(modifiers & Qt::ControlModifier)) {
        switch (key) {
        case Qt::Key_Backspace:
            sent = QStringLiteral("\b");
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            sent = QStringLiteral("\t");
            break;
        case Qt::Key_Delete:
            sent = QStringLiteral("\x7f");
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            sent = QStringLiteral("\r");
            break;
        default:
            break;
        }
    }
    QTest::sendKeyEvent(QTest::Click, KeyboardTarget(), key, sent, modifiers);
}

void Activate(QWidget* w) {
    w->activateWindow();
    for (int i = 0; i < 20 && QApplication::activeWindow() != w; ++i)
        QApplication::processEvents();
}

// Some text that typing would refuse: spaces, '$', hexadecimal letters.
QString SomeText(FuzzBytes& bytes) {
    static constexpr char kChars[] = "0123456789+-$ aAfFx.,\t";
    QString text;
    for (unsigned n = bytes.Pick(12); n > 0; --n)
        text += QChar(kChars[bytes.Pick(sizeof kChars - 1)]);
    return text;
}

void RunOperation(TSpinEdit& edit, FocusWatch& watch, FuzzBytes& bytes) {
    const QString before = edit.text();
    const std::int32_t valueBefore = edit.Value();
    const bool keysToField = QApplication::focusWidget() == &edit && edit.isEnabled();
    const int beepsBefore = beeps;

    switch (bytes.Pick(25)) {
    case 0:
    case 1:
    case 2: { // a printable key
        const TypedKey& typed = kTypedKeys[bytes.Pick(std::size(kTypedKeys))];
        const Qt::KeyboardModifiers shift =
            typed.character == u'$' || typed.character == u'+' || typed.character == u'F'
                ? Qt::ShiftModifier
                : Qt::NoModifier;
        QString text(QChar(typed.character));
        if (bytes.Pick(16) == 0) // two characters in one event, as input methods send them
            text += QChar(kTypedKeys[bytes.Pick(std::size(kTypedKeys))].character);
        Key(typed.key, shift, text);
        if (keysToField) {
            // Only digits, a sign and the decimal separator are taken;
            // anything else is refused with a beep and changes nothing.
            const int refusals = beeps - beepsBefore;
            if (refusals > 1 || (refusals == 1 && edit.text() != before))
                Broken("a key refused beeps once and changes nothing");
            if (text.size() == 1 && IsAcceptedWhenTyped(typed.character) != (refusals == 0))
                Broken("digits, a sign and the decimal separator are taken, all else refused");
        }
        break;
    }
    case 3: {
        static constexpr Qt::Key kEditing[] = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home,
                                               Qt::Key_End,       Qt::Key_Left,   Qt::Key_Right};
        Key(kEditing[bytes.Pick(6)], bytes.Pick(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
        if (keysToField && beeps != beepsBefore)
            Broken("editing and cursor keys are taken without a beep");
        break;
    }
    case 4:
    case 5: { // Up or Down: one step through the clamping setter
        const int direction = bytes.Pick(2) ? +1 : -1;
        Key(direction > 0 ? Qt::Key_Up : Qt::Key_Down);
        if (keysToField) {
            if (edit.isReadOnly()) {
                if (edit.text() != before || beeps != beepsBefore + 1)
                    Broken("a read-only field does not step but beeps");
            } else {
                CheckSetterResult(edit, std::int64_t{valueBefore} +
                                            std::int64_t{direction} * edit.Increment());
            }
        }
        break;
    }
    case 6: { // the control shortcuts: select all, cut, copy, paste, undo, redo
        static constexpr Qt::Key kShortcuts[] = {Qt::Key_A, Qt::Key_X, Qt::Key_C,
                                                 Qt::Key_V, Qt::Key_Z, Qt::Key_Y};
        const unsigned which = bytes.Pick(6);
        const char letter = "axcvzy"[which];
        // With no text, with the letter, or with the control character, as
        // keyboards and platforms differ.
        QString text;
        if (const unsigned form = bytes.Pick(3); form == 1)
            text = QChar(letter);
        else if (form == 2)
            text = QChar(letter - 'a' + 1);
        Key(kShortcuts[which], Qt::ControlModifier, text);
        if (keysToField && beeps != beepsBefore)
            Broken("the control shortcuts are taken without a beep");
        break;
    }
    case 7: // text on the clipboard, to be pasted
        QGuiApplication::clipboard()->setText(SomeText(bytes));
        break;
    case 8: // Enter is refused
        Key(bytes.Pick(2) ? Qt::Key_Return : Qt::Key_Enter);
        if (keysToField && (edit.text() != before || beeps != beepsBefore + 1))
            Broken("Enter is refused with a beep");
        break;
    case 9: // the focus to the next or previous control
        if (bytes.Pick(2))
            Key(Qt::Key_Tab);
        else
            Key(Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    case 10: { // the focus moved by code or by a click
        switch (bytes.Pick(4)) {
        case 0:
            other->setFocus(Qt::OtherFocusReason);
            break;
        case 1:
            QTest::mouseClick(other, Qt::LeftButton);
            break;
        case 2:
            edit.setFocus(Qt::OtherFocusReason);
            break;
        default: // a click can only reach a field in view
            if (edit.isVisible())
                QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(2 + bytes.Pick(40), edit.height() / 2));
            break;
        }
        break;
    }
    case 11: { // focus-outs that are not moves to another control
        constexpr Qt::FocusReason kNotMoves[] = {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason,
                                                 Qt::MenuBarFocusReason};
        QFocusEvent out(QEvent::FocusOut, kNotMoves[bytes.Pick(3)]);
        QApplication::sendEvent(&edit, &out);
        break;
    }
    case 12: // the window loses the activation, or gets it back
        Activate(bytes.Pick(2) ? elsewhere : window);
        break;
    case 13:
    case 14: {
        const std::int32_t value = bytes.Int32();
        edit.SetValue(value);
        CheckSetterResult(edit, value);
        break;
    }
    case 15:
        edit.SetMinValue(bytes.Int32());
        break;
    case 16:
        edit.SetMaxValue(bytes.Int32());
        break;
    case 17: { // a small range near zero, as the forms' fields have
        const std::int32_t low = static_cast<std::int32_t>(bytes.Byte()) - 128;
        edit.SetMinValue(low);
        edit.SetMaxValue(low + bytes.Byte());
        break;
    }
    case 18:
        edit.SetIncrement(bytes.Pick(4) ? static_cast<std::int32_t>(bytes.Pick(201)) - 100
                                        : bytes.Int32());
        break;
    case 19: { // an arrow button clicked, or pressed and left, or another button
        TSpinButton* arrows = edit.Button();
        if (!arrows->isVisible())
            break; // out of view, out of the mouse's reach
        const int direction = bytes.Pick(2) ? +1 : -1;
        const Qt::MouseButton button = bytes.Pick(8) == 0 ? Qt::RightButton : Qt::LeftButton;
        const QPoint on(arrows->width() / 2, direction > 0 ? 1 : arrows->height() - 2);
        const QPoint away(on.x(), arrows->height() + 20);
        if (bytes.Pick(3)) {
            QTest::mouseClick(arrows, button, Qt::NoModifier, on);
        } else {
            QTest::mousePress(arrows, button, Qt::NoModifier, on);
            arrows->repaint(); // drawn pressed (painted now: the loop would run the repeat)
            QTest::mouseMove(arrows, away);
            QTest::mouseRelease(arrows, button, Qt::NoModifier, away);
        }
        // The left button steps an enabled field once (a read-only one beeps
        // instead); a disabled field takes no clicks, and other buttons do
        // nothing.
        if (button != Qt::LeftButton || !edit.isEnabled() || edit.isReadOnly()) {
            const bool refusesStep = button == Qt::LeftButton && edit.isEnabled();
            if (edit.text() != before || beeps != beepsBefore + (refusesStep ? 1 : 0))
                Broken("only the left button steps, and a read-only field beeps instead");
        } else {
            CheckSetterResult(edit, std::int64_t{valueBefore} +
                                        std::int64_t{direction} * edit.Increment());
        }
        break;
    }
    case 20:
        edit.setReadOnly(!edit.isReadOnly());
        break;
    case 21:
        // Disabling the focused field moves the focus on, which commits.
        edit.setEnabled(!edit.isEnabled());
        break;
    case 22: // the field's page, or the field alone, hidden or shown
        if (bytes.Pick(2))
            page->setVisible(!page->isVisible());
        else
            edit.setVisible(!edit.isVisibleTo(page));
        break;
    case 23: { // text put in by code, which the rule must read whatever it is
        const QString text = SomeText(bytes);
        edit.setText(text);
        if (edit.text() != text)
            Broken("the field shows the text it was given");
        break;
    }
    default: // the queued events: painting, activation
        QApplication::processEvents();
        break;
    }

    // Every focus-out the field saw in this operation.
    for (const FocusOut& out : watch.events)
        CheckFocusOut(edit, out);
    watch.events.clear();
    CheckValue(edit);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("spin_edit_fuzzer")),
                             nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    app = new QApplication(qtArgc, qtArgv);
    static ScopedBeepHandler countBeeps([] { ++beeps; });

    elsewhere = new QWidget;
    elsewhere->setGeometry(300, 300, 100, 50);
    elsewhere->show();
    window = new QWidget;
    window->resize(200, 50);
    page = new QWidget(window);
    page->setGeometry(0, 0, 90, 50);
    other = new QPushButton(QStringLiteral("other"), window);
    other->setGeometry(100, 10, 60, 25);
    window->show();
    Activate(window);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes bytes(data, size);
    QGuiApplication::clipboard()->clear();
    Activate(window);

    // The field as a form would set it up: range, step, value.
    page->show();
    auto* edit = new TSpinEdit(page);
    edit->setGeometry(10, 10, 57, 26);
    FocusWatch watch;
    edit->installEventFilter(&watch);
    if (bytes.Pick(2)) {
        edit->SetMaxValue(bytes.Int32());
        edit->SetMinValue(bytes.Int32());
    } else {
        const std::int32_t low = static_cast<std::int32_t>(bytes.Byte()) * 10;
        edit->SetMinValue(low);
        edit->SetMaxValue(low + bytes.Byte() * 20);
    }
    edit->SetIncrement(bytes.Pick(2) ? 1 : 100);
    const std::int32_t initial = bytes.Int32();
    edit->SetValue(initial);
    CheckSetterResult(*edit, initial);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    watch.events.clear();

    for (int step = 0; step < 64 && !bytes.Empty(); ++step)
        RunOperation(*edit, watch, bytes);

    edit->removeEventFilter(&watch);
    delete edit;
    return 0;
}
