// SPDX-License-Identifier: MIT
#pragma once

#include <QLayout>
#include <QList>

class QBoxLayout;

namespace pendulix {

// Controls aligned to the client area of their parent, as the platform aligns
// them: every one of them fills the whole area, shown or hidden, and two shown
// at once overlap. A box layout would share the room out instead, so while one
// page was shown and the one before it not yet hidden each would get half,
// and a page hidden then would keep half its size until it showed again.
class TClientLayout : public QLayout {
public:
    TClientLayout();
    ~TClientLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    // The area keeps its room with every control in it hidden.
    bool isEmpty() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> items_;
};

// Moves controls out of a box layout into one client area that takes the
// place of the first of them.
void AlignToClient(QBoxLayout* layout, const QList<QWidget*>& controls);

} // namespace pendulix
