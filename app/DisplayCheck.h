// SPDX-License-Identifier: MIT
#pragma once

namespace pendulix {

// Qt ends a program that finds no display from inside the application
// object's construction, with an abort and a paragraph about reinstalling.
// Installed before that construction and removed after it, this says in one
// line on stderr that no display could be opened and ends the program with
// exit code 1; the window system's own warnings on the way are not shown.
class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
};

} // namespace pendulix
