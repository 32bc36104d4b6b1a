// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace pendulix {

// Keys go to the focused control whether or not it can be seen, so a page of
// a form that is hidden while it holds the keyboard focus hands the focus to
// the form itself: nothing on the page takes a key until Tab or a click
// brings the focus back to a control. The control does not move on to another
// control this way, so a spin field keeps its text as typed.
void HandFocusToFormWhenHidden(QWidget* page);

} // namespace pendulix
