// SPDX-License-Identifier: MIT
#include "ClientAlign.h"

#include <QBoxLayout>
#include <QWidget>

namespace pendulix {

// Gives its items the same full rectangle instead of dividing the room between them. AlignToClient
// moves controls from a box layout into one such layout, which the box then asks for sizes and
// hands its rectangle through setGeometry.
TClientLayout::TClientLayout() {
    setContentsMargins(0, 0, 0, 0);
}

TClientLayout::~TClientLayout() {
    // The layout owns its items but not their widgets, which outlive this; takeAt returning null
    // ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TClientLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int TClientLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* TClientLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* TClientLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Overlapping items need the largest width and height, not a sum: 100 by 50 and 80 by 70 give 100
// by 70.
QSize TClientLayout::sizeHint() const {
    QSize size(0, 0);
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->sizeHint());
    return size;
}

QSize TClientLayout::minimumSize() const {
    QSize size(0, 0);
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    return size;
}

Qt::Orientations TClientLayout::expandingDirections() const {
    // The client area is whatever room the other controls leave.
    return Qt::Horizontal | Qt::Vertical;
}

bool TClientLayout::isEmpty() const {
    return items_.isEmpty();
}

void TClientLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    for (QLayoutItem* item : items_) {
        // A widget item leaves a hidden widget where it was; a hidden page
        // must measure the area all the same.
        if (QWidget* widget = item->widget())
            widget->setGeometry(area);
        else
            item->setGeometry(area);
    }
}

void AlignToClient(QBoxLayout* layout, const QList<QWidget*>& controls) {
    if (controls.isEmpty())
        return;
    // Taken before the loop empties the slot. It stays right only if no other listed control
    // stands before the first; -1, when the first is not in the box, appends the area.
    const int index = layout->indexOf(controls.first());
    auto* client = new TClientLayout;
    for (QWidget* control : controls) {
        layout->removeWidget(control);
        client->addWidget(control);
    }
    layout->insertLayout(index, client);
}

} // namespace pendulix
