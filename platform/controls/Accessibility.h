// SPDX-License-Identifier: MIT
#pragma once

class QString;
class QWidget;

namespace pendulix {

// Makes our own controls readable and workable through the accessibility
// interfaces (AT-SPI on Linux), as a screen reader sees them:
//  - a TSpinEdit is a spin box named by its label (the label whose buddy it
//    is, or its own accessible name), with its value, range and step, and
//    its text with the caret and the selection (what a review of the screen
//    reads of it); its increase and decrease actions are its arrows' steps;
//  - a TSpeedButton is a button named by its hint; one of a group is a check
//    box that says whether it is down; its one action (Toggle in a group,
//    Press otherwise) is a click, so the group rule and the handler run as
//    for the mouse;
//  - a panel or picture that answers clicks is a push button named by its
//    accessible name, whose Press action is a click; a label on such a
//    control, or lying over it, is part of its face, not an object of its
//    own (its letter is in the control's name);
//  - a button's name holds the caption a sighted helper reads out;
//  - a description that only repeats the name (a hint that is also the
//    name) is left out, so that it is not read twice.
// Installed once, before any window is shown.
void InstallAccessibility();

// The name a control shows to assistive technology: its accessible name, or
// the text of the label that names it without the trailing colon.
QString AccessibleNameOf(const QWidget* widget);

// What a container shows as text, for a screen reader to read as a whole: the
// texts of its labels exactly as shown, in reading order (top to bottom, then
// left to right), each ended as a sentence.
QString TextOfLabels(const QWidget* container);

} // namespace pendulix
