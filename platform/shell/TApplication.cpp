// SPDX-License-Identifier: MIT
#include "TApplication.h"

#include "platform/PlatformError.h"
#include "platform/controls/Accessibility.h"
#include "platform/events/EventBoundary.h"

#include <QFont>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOption>
#include <qdrawutil.h>

#include <cstdio>

namespace pendulix {

TApplication* Application = nullptr;

namespace {

// The fonts the window descriptions name are classic desktop fonts that
// Linux does not ship; these installed families have the same metrics, or
// near them.
void SubstituteClassicFonts() {
    QFont::insertSubstitutions(QStringLiteral("System"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"),
                                                               QStringLiteral("DejaVu Sans Mono")});
}

// The classic desktop's colours: button face and window frames in silver,
// bevels in white and grey, selections in navy. The pictures were drawn on
// silver, so the pages' "button face" must be it too.
QPalette ClassicPalette() {
    QPalette p;
    const QColor silver(0xC0, 0xC0, 0xC0);
    p.setColor(QPalette::Window, silver);
    p.setColor(QPalette::Button, silver);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
    p.setColor(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xE8, 0xE8, 0xE8));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return p;
}

// Fusion, with the classic desktop's group box: an etched line around a face
// of the box's own colour. Fusion's own frame darkens the inside slightly,
// which would show the pictures drawn on silver as lighter squares.
class ClassicStyle : public QProxyStyle {
public:
    ClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameGroupBox) {
            qDrawShadeRect(painter, option->rect, option->palette, true, 1, 0);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Application = this;
    setApplicationName(QStringLiteral("pendulix"));
    // The installed desktop entry's name without ".desktop": on Wayland it is
    // the window's app_id, by which the compositor finds that entry (its name
    // and icon) for the window.
    setDesktopFileName(QStringLiteral("arpa.home.pendulix"));
    // The main form ends the program when it closes, whatever other window
    // (help, a message) is still open.
    setQuitOnLastWindowClosed(false);
    SubstituteClassicFonts();
    setStyle(new ClassicStyle);
    setPalette(ClassicPalette());
    InstallAccessibility();
    errorBox_.emplace([this](const std::exception& error) { ShowException(error); });
    // The text caret stops blinking after a while without input, as desktop
    // fields do: an idle window then repaints nothing.
    caretFlash_ms_ = styleHints()->cursorFlashTime();
    caretRest_.setSingleShot(true);
    caretRest_.setInterval(kCaretRestMs);
    connect(&caretRest_, &QTimer::timeout, this, [this] { styleHints()->setCursorFlashTime(0); });
    caretRest_.start();
}

TApplication::~TApplication() {
    displayLoss_.reset();
    endSignals_.reset();
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        delete it->data();
    if (viewer_)
        viewer_->HelpCommand(helpFile_, HELP_QUIT, 0);
    viewer_.reset();
    errorBox_.reset();
    Application = nullptr;
}

bool TApplication::HelpCommand(unsigned command, std::uintptr_t data) {
    if (!helpSystem_) {
        if (!viewer_)
            viewer_ = std::make_unique<THelpViewer>();
        viewer_->SetOwner(mainForm_);
        return viewer_->HelpCommand(helpFile_, command, data);
    }
    return helpSystem_->HelpCommand(helpFile_, command, data);
}

void TApplication::SetHelpSystem(IHelpSystem* system) {
    helpSystem_ = system;
}

int TApplication::Run() {
    if (mainForm_)
        mainForm_->show();
    else
        return 0;
    return exec();
}

void TApplication::DoCreate(const std::function<void()>& handler) {
    Dispatch(handler);
}

void TApplication::Terminate() {
    // The main form's close has stored: a display lost from here on stores
    // nothing more.
    mainFormClosed_ = true;
    quit();
}

namespace {
// The one line a store that failed unattended leaves: the error box's text.
void ReportUnattended(const std::string& message) {
    const QByteArray text =
        TApplication::ErrorBoxText(QString::fromStdString(message)).toLocal8Bit();
    std::fprintf(stderr, "pendulix: %s\n", text.constData());
}
} // namespace

void TApplication::StoreOnSessionEnd(std::function<void()> store) {
    sessionStore_ = std::move(store);
    if (endSignals_)
        return;
    endSignals_ = std::make_unique<TEndSignals>([this](int) { CloseUnattended(); });
    displayLoss_ = std::make_unique<TDisplayLoss>([this] { LoseDisplay(); });
#if QT_CONFIG(sessionmanager)
    // Qt's session manager quits the event loop at the session's end without
    // closing a window; the settings are stored when it asks for the
    // program's data first.
    connect(this, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { CommitSession(); });
#endif
}

void TApplication::CloseUnattended() {
    if (ending_)
        return;
    ending_ = true;
    if (!mainForm_) {
        quit();
        return;
    }
    std::string failure;
    bool closed = false;
    {
        // Not the error box: nobody may be there to answer it.
        const ScopedErrorHandler toStderr(
            [&failure](const std::exception& error) { failure = error.what(); });
        closed = mainForm_->close();
    }
    if (closed && failure.empty())
        return; // the close has ended the event loop
    ReportUnattended(failure.empty() ? std::string("the main window did not close") : failure);
    exit(1);
}

void TApplication::CommitSession() {
    if (ending_ || !sessionStore_)
        return;
    const std::exception_ptr error = Capture(sessionStore_);
    if (!error)
        return;
    ending_ = true;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ReportUnattended(e.what());
    }
    exit(1);
}

void TApplication::EndSoundOnDisplayLoss(std::function<void()> endSound) {
    endSound_ = std::move(endSound);
}

void TApplication::LoseDisplay() {
    if (ending_ || mainFormClosed_ || !sessionStore_)
        return;
    ending_ = true;
    if (const std::exception_ptr error = Capture(sessionStore_)) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ReportUnattended(e.what());
        }
    }
    if (endSound_)
        endSound_();
}

QString TApplication::ErrorBoxText(const QString& message) {
    if (message.endsWith(u'.'))
        return message;
    return message + u'.';
}

QString TApplication::ErrorBoxCaption(const QString& title) {
    return title.left(63);
}

void TApplication::ShowException(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, ErrorBoxCaption(title_),
                    ErrorBoxText(QString::fromUtf8(error.what())), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TApplication::RestCaretLater() {
    // Blinking again at once: the user is back.
    if (styleHints()->cursorFlashTime() != caretFlash_ms_)
        styleHints()->setCursorFlashTime(caretFlash_ms_);
    caretRest_.start();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        RestCaretLater();
        break;
    default:
        break;
    }
    // The handlers run through Dispatch; this only catches what escapes code
    // that does not, so the program still shows the error and goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    }
    return false;
}

} // namespace pendulix
