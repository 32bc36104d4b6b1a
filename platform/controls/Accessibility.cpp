// SPDX-License-Identifier: MIT
#include "Accessibility.h"

#include "TPanel.h"
#include "TSpeedButton.h"
#include "TSpinEdit.h"

#include <QAccessibleWidget>
#include <QLabel>

#include <algorithm>

namespace pendulix {

namespace {

// A label's text as a name: no mnemonic marks, no trailing colon.
QString NameFromLabel(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// A control is a button to assistive technology when something answers its
// clicks: the same picture or panel elsewhere is only a picture.
bool AnswersClicks(const QObject* object) {
    if (const auto* panel = qobject_cast<const TPanel*>(object))
        return panel->AnswersClicks();
    if (const auto* image = qobject_cast<const TImage*>(object))
        return image->AnswersClicks();
    return false;
}

// The control a label is the face of: a picture or panel that answers clicks
// and lies under the label's middle, beside it in the same parent (a guitar
// string's letter lies over the left end of its strip). A label inside such a
// control is already part of it (the control has no children to assistive
// technology).
const QWidget* FaceOwner(const QObject* object) {
    const auto* label = qobject_cast<const QLabel*>(object);
    if (!label || !label->parentWidget())
        return nullptr;
    const QPoint middle = label->geometry().center();
    for (const QObject* sibling : label->parentWidget()->children()) {
        const auto* control = qobject_cast<const QWidget*>(sibling);
        if (control && control != label && AnswersClicks(control) &&
            control->geometry().contains(middle))
            return control;
    }
    return nullptr;
}

// A description that says only what the name says (a tool button's hint is
// both) is not read a second time.
QString DescriptionBesides(const QAccessibleInterface* control, const QString& description) {
    return description == control->text(QAccessible::Name) ? QString() : description;
}

// What a completed mouse click on the control does.
void Click(QObject* object) {
    if (auto* panel = qobject_cast<TPanel*>(object))
        panel->Click();
    else if (auto* image = qobject_cast<TImage*>(object))
        image->Click();
}

// A control that is one object to assistive technology: what it holds (a
// spin field's arrows) is part of it.
class WholeControl : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// A number field: a spin box with its value, and its text as a line of text
// with the caret and the selection, so that a screen reader reviews the
// number shown (not the name again, after the label that gives it) and
// follows the caret as the user types.
class SpinEditAccessible : public WholeControl,
                           public QAccessibleValueInterface,
                           public QAccessibleTextInterface {
public:
    explicit SpinEditAccessible(TSpinEdit* edit) : WholeControl(edit, QAccessible::SpinBox) {
        // The value is told as it changes, typed or stepped.
        QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
            QAccessibleValueChangeEvent event(edit, edit->Value());
            QAccessible::updateAccessibility(&event);
        });
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return AccessibleNameOf(Edit());
        case QAccessible::Value:
            return Edit()->text();
        case QAccessible::Description:
            return DescriptionBesides(this, WholeControl::text(t));
        default:
            return WholeControl::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = WholeControl::state();
        state.editable = !Edit()->isReadOnly();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return WholeControl::interface_cast(t);
    }

    // The text interface: offsets count the UTF-16 units of the text shown.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Edit()->hasSelectedText()) {
            *startOffset = Edit()->selectionStart();
            *endOffset = *startOffset + Edit()->selectionLength();
        }
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0)
            return;
        const int start = Clamped(startOffset), end = Clamped(endOffset);
        // QLineEdit leaves the cursor at the end the length points to.
        Edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(Clamped(position)); }
    QString text(int startOffset, int endOffset) const override {
        const int start = Clamped(startOffset);
        return Edit()->displayText().mid(start, Clamped(endOffset) - start);
    }
    int characterCount() const override { return static_cast<int>(Edit()->displayText().size()); }
    QRect characterRect(int offset) const override {
        const QRect rect = Edit()->CharacterRect(offset);
        return rect.isEmpty() ? QRect() : QRect(Edit()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Edit()->mapFromGlobal(point);
        for (int i = 0; i < characterCount(); ++i)
            if (Edit()->CharacterRect(i).contains(local))
                return i;
        return -1;
    }
    // The line edit scrolls to keep its cursor in view.
    void scrollToSubstring(int startIndex, int) override {
        Edit()->setCursorPosition(Clamped(startIndex));
    }
    // One run of the field's own font: no attributes of its own.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = offset < 0 ? 0 : characterCount();
        return {};
    }

    QVariant currentValue() const override { return Edit()->Value(); }
    void setCurrentValue(const QVariant& value) override { Edit()->SetValue(value.toInt()); }
    QVariant maximumValue() const override { return Edit()->MaxValue(); }
    QVariant minimumValue() const override { return Edit()->MinValue(); }
    QVariant minimumStepSize() const override { return Edit()->Increment(); }

    QStringList actionNames() const override {
        return WholeControl::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& action) override {
        if (action == increaseAction())
            Edit()->ArrowStep(+1);
        else if (action == decreaseAction())
            Edit()->ArrowStep(-1);
        else
            WholeControl::doAction(action);
    }

private:
    TSpinEdit* Edit() const { return static_cast<TSpinEdit*>(widget()); }
    // An offset inside the text; -1 (the end, to AT-SPI) and beyond are its end.
    int Clamped(int offset) const {
        return offset < 0 ? characterCount() : std::min(offset, characterCount());
    }
};

class SpeedButtonAccessible : public QAccessibleWidget {
public:
    explicit SpeedButtonAccessible(TSpeedButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    // One of a group is a check box, as Qt shows every button that can stay
    // down (its bridge has no toggle button).
    QAccessible::Role role() const override {
        return Button()->GroupIndex() != 0 ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return AccessibleNameOf(Button());
        if (t == QAccessible::Description)
            return DescriptionBesides(this, QAccessibleWidget::text(t));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = Button()->GroupIndex() != 0;
        state.checked = Button()->Down();
        state.pressed = Button()->isDown();
        return state;
    }
    QStringList actionNames() const override { return {Action()}; }
    void doAction(const QString& action) override {
        if (action == Action())
            Button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    TSpeedButton* Button() const { return static_cast<TSpeedButton*>(widget()); }
    QString Action() const { return Button()->GroupIndex() != 0 ? toggleAction() : pressAction(); }
};

// A panel or picture: a push button while something answers its
// clicks (asked each time: the interface may be made before the form
// connects its handlers), whose letter or caption is then part of its face;
// otherwise what Qt makes of a plain widget or label, less the labels that are
// the faces of its clicking children.
class ClickableAccessible : public QAccessibleWidget {
public:
    ClickableAccessible(QWidget* control, QAccessible::Role plainRole)
        : QAccessibleWidget(control, plainRole) {}

    QAccessible::Role role() const override {
        return AnswersClicks(object()) ? QAccessible::Button : QAccessibleWidget::role();
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return AccessibleNameOf(widget());
        if (t == QAccessible::Description)
            return DescriptionBesides(this, QAccessibleWidget::text(t));
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> children = Children();
        return index >= 0 && index < children.size() ? children[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(Children().indexOf(child));
    }
    // Qt finds the child at a point among childCount() and child(): a point
    // on a face label finds the control under it.
    QAccessibleInterface* childAt(int x, int y) const override {
        return AnswersClicks(object()) ? nullptr : QAccessibleWidget::childAt(x, y);
    }
    QStringList actionNames() const override {
        return AnswersClicks(object()) ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && AnswersClicks(object()) && widget()->isEnabled())
            Click(widget());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QList<QAccessibleInterface*> Children() const {
        QList<QAccessibleInterface*> children;
        if (AnswersClicks(object()))
            return children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child && !FaceOwner(child->object()))
                children << child;
        }
        return children;
    }
};

QAccessibleInterface* CreateAccessible(const QString&, QObject* object) {
    if (auto* edit = qobject_cast<TSpinEdit*>(object))
        return new SpinEditAccessible(edit);
    if (auto* button = qobject_cast<TSpeedButton*>(object))
        return new SpeedButtonAccessible(button);
    if (auto* panel = qobject_cast<TPanel*>(object))
        return new ClickableAccessible(panel, QAccessible::Pane);
    if (auto* image = qobject_cast<TImage*>(object))
        return new ClickableAccessible(image, QAccessible::Graphic);
    return nullptr;
}

} // namespace

QString AccessibleNameOf(const QWidget* widget) {
    if (!widget->accessibleName().isEmpty()) {
        const QString name = widget->accessibleName();
        // A button's caption is what a sighted helper reads out ("press
        // C'-B'"), so its name holds it, before the words that explain it.
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        QString caption = button ? NameFromLabel(button->text()) : QString();
        while (caption.endsWith(QLatin1Char('.')) || caption.endsWith(QChar(0x2026)))
            caption.chop(1);
        if (caption.isEmpty() || name.contains(caption))
            return name;
        return caption + QStringLiteral(", ") + name;
    }
    if (const QWidget* window = widget->window())
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->buddy() == widget)
                return NameFromLabel(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return NameFromLabel(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return NameFromLabel(label->text());
    return {};
}

QString TextOfLabels(const QWidget* container) {
    QList<const QLabel*> labels;
    for (const QLabel* label : container->findChildren<QLabel*>())
        if (!label->text().trimmed().isEmpty())
            labels << label;
    const auto place = [container](const QLabel* label) {
        return label->mapTo(container, QPoint(0, 0));
    };
    std::stable_sort(labels.begin(), labels.end(), [&](const QLabel* a, const QLabel* b) {
        const QPoint pa = place(a), pb = place(b);
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    QString text;
    for (const QLabel* label : labels) {
        if (!text.isEmpty()) {
            // A line that ends without a stop is ended with one, so that a
            // speech synthesiser pauses between the lines.
            if (!QStringLiteral(".!?:").contains(text.back()))
                text += QLatin1Char('.');
            text += QLatin1Char(' ');
        }
        text += label->text().trimmed();
    }
    return text;
}

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&CreateAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace pendulix
