// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace pendulix {

// Qt ends a program that finds no display from inside the application
// object's construction, with an abort and a paragraph about reinstalling.
// Installed before that construction and removed after it, this says in one
// line on stderr why no window system could be used (NoDisplayLine) and ends
// the program with exit code 1. What Qt says on the way is held back: the
// window system's attempts are not shown at all, anything else is passed on
// once the application object stands.
class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
};

// One message from Qt, as the message handler receives it (UTF-8).
struct QtMessage {
    std::string category; // empty for none
    std::string text;
};

// The environment that chooses and reaches a window system; empty for unset.
struct DisplayEnvironment {
    std::string display;        // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string qpaPlatform;    // QT_QPA_PLATFORM
};

// The line (with no newline) that stands for Qt's fatal message `fatal`,
// given the messages Qt sent before it. Qt tries its platform plugins in turn
// (wayland first when WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland says so,
// then xcb, or whatever QT_QPA_PLATFORM lists) and says of each one that
// fails whether it was not found or was found but would not start; one that
// would not start because it could not reach its display server said so just
// before. A plugin that is missing, or that would not start for another
// reason, is named with the Debian package it comes in; when every one tried
// only failed to reach its server, the line says that no display could be
// opened and names the variables that were tried.
std::string NoDisplayLine(const std::vector<QtMessage>& seen, const std::string& fatal,
                          const DisplayEnvironment& environment);

} // namespace pendulix
