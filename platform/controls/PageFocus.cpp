// SPDX-License-Identifier: MIT
#include "PageFocus.h"

#include <QEvent>
#include <QWidget>

namespace pendulix {

namespace {

class PageFocusFilter : public QObject {
public:
    explicit PageFocusFilter(QWidget* page) : QObject(page), page_(page) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The page's hide event comes before the toolkit would move the focus
        // on to the next control in the keyboard order, which would commit a
        // spin field and could land on another page.
        if (watched == page_ && event->type() == QEvent::Hide && page_->isHidden()) {
            // The form's own focus, not the application's: a form that is not
            // active must not give the focus back to the page when activated.
            QWidget* form = page_->window();
            QWidget* focus = form->focusWidget();
            if (focus && (focus == page_ || page_->isAncestorOf(focus)))
                form->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }

private:
    QWidget* page_;
};

} // namespace

void HandFocusToFormWhenHidden(QWidget* page) {
    page->installEventFilter(new PageFocusFilter(page));
}

} // namespace pendulix
