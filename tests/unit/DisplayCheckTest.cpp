// SPDX-License-Identifier: MIT
#include "app/DisplayCheck.h"
#include "CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pendulix {
namespace {

// What Qt 6.4.2 (Debian 12) says on the way to its fatal message, word for
// word, as a handler installed before QGuiApplication receives it.
const QtMessage kXcbNoServer{"qt.qpa.xcb", "could not connect to display "};
// Qt puts the display name at the end of this message, so with DISPLAY unset the text above stops
// after "display " and here it ends in ":77".
const QtMessage kXcbNoServer77{"qt.qpa.xcb", "could not connect to display :77"};
// Found but not loaded has two readings, and the message before it decides: after a "could not
// connect" the display is at fault, with no such message the plugin itself is.
const QtMessage kXcbRefused{"qt.qpa.plugin",
                            "Could not load the Qt platform plugin \"xcb\" in \"\" even though "
                            "it was found."};
const QtMessage kXcbMissing{"qt.qpa.plugin",
                            "Could not find the Qt platform plugin \"xcb\" in \"\""};
// Unlike its xcb counterpart this message has an empty category and names no display, so the
// wayland-9 in the expected lines can only come from the environment.
const QtMessage kWaylandNoServer{"", "Failed to create wl_display (No such file or directory)"};
const QtMessage kWaylandRefused{"qt.qpa.plugin",
                                "Could not load the Qt platform plugin \"wayland\" in \"\" even "
                                "though it was found."};
const QtMessage kWaylandMissing{"qt.qpa.plugin",
                                "Could not find the Qt platform plugin \"wayland\" in \"\""};
// A second plugin name that the cases expect to lead to the same Debian package as "wayland".
const QtMessage kWaylandEglMissing{"qt.qpa.plugin",
                                   "Could not find the Qt platform plugin \"wayland-egl\" in \"\""};
// A misspelt name gives the same wording as a real plugin that is absent. Only the name tells them
// apart, and the expected line then points at QT_QPA_PLATFORM instead of a package.
const QtMessage kTypoMissing{"qt.qpa.plugin",
                             "Could not find the Qt platform plugin \"wayand\" in \"\""};
// Said on the way by other parts of Qt; it is not about the platform.
const QtMessage kRuntimeDir{"default", "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "
                                       "'/tmp/runtime-root'"};

// The fatal text holds a blank line and a plugin list after its first line. Where it is passed on
// to the user, the cases expect only that first line, with "pendulix: " in front.
const char kNoPlugin[] =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
    "wayland-egl, minimal, linuxfb, offscreen, xcb, eglfs, vnc, vkkhrdisplay, minimalegl, "
    "wayland.\n";

// One run of Qt's messages with the environment it happened in, and the single line the user
// should get for it.
struct LineCase {
    std::string what;
    std::vector<QtMessage> seen;
    // The cases fill this by position: the DISPLAY value, the WAYLAND_DISPLAY value, then the
    // QT_QPA_PLATFORM value. An empty string there is reported as not set.
    DisplayEnvironment environment;
    std::string line;
    // Stands last with a default so that a case may leave it out; only the case about another
    // fatal message gives its own.
    std::string fatal = kNoPlugin;
    // GoogleTest finds this by argument-dependent lookup and prints the case's description where
    // it would otherwise dump the bytes of the struct.
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }
};

class NoDisplayLineTest : public ::testing::TestWithParam<LineCase> {};

// The whole line is compared, so wording, punctuation and the order of the variables are all fixed
// by the cases.
TEST_P(NoDisplayLineTest, SaysWhatStoodInTheWay) {
    const LineCase& c = GetParam();
    EXPECT_EQ(NoDisplayLine(c.seen, c.fatal, c.environment), c.line);
}

// The shared start of the lines that blame the display. It is a std::string so that the cases can
// append a literal with +.
const std::string kNoDisplay = "pendulix: no display could be opened ";

// The cases also fix which cause wins. A plugin that is not installed is named even when a display
// failure was reported before it, as with ":77" followed by the missing wayland-egl. When both
// displays fail, both variables are listed, Wayland first. A fatal message that is not about
// plugins is passed on although an xcb connection failure was seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplayLineTest,
    ::testing::Values(
        // Only xcb is tried when neither variable is set.
        LineCase{
            "nothing set", {kXcbNoServer, kXcbRefused}, {}, kNoDisplay + "(DISPLAY is not set)"},
        LineCase{"an X display that is not there",
                 {kXcbNoServer77, kXcbRefused},
                 {":77", "", ""},
                 kNoDisplay + "(DISPLAY=:77)"},
        LineCase{"a Wayland display that is not there",
                 {kWaylandNoServer, kWaylandRefused, kXcbNoServer, kXcbRefused},
                 {"", "wayland-9", ""},
                 kNoDisplay + "(WAYLAND_DISPLAY=wayland-9)"},
        LineCase{"neither display is there",
                 {kWaylandNoServer, kWaylandRefused, kXcbNoServer77, kXcbRefused},
                 {":77", "wayland-9", ""},
                 kNoDisplay + "(WAYLAND_DISPLAY=wayland-9, DISPLAY=:77)"},
        // XDG_SESSION_TYPE=wayland alone has Qt try the Wayland plugin too.
        LineCase{"a Wayland session with no display named",
                 {kWaylandNoServer, kWaylandRefused, kXcbNoServer, kXcbRefused},
                 {},
                 kNoDisplay + "(neither WAYLAND_DISPLAY nor DISPLAY is set)"},
        LineCase{"a Wayland session without the Wayland plugin",
                 {kWaylandMissing, kXcbNoServer, kXcbRefused},
                 {"", "wayland-0", ""},
                 "pendulix: Qt's \"wayland\" platform plugin is not installed (Debian package "
                 "qt6-wayland)"},
        LineCase{"the missing plugin tried after a display that is not there",
                 {kXcbNoServer77, kXcbRefused, kWaylandEglMissing},
                 {":77", "wayland-0", "xcb;wayland-egl"},
                 "pendulix: Qt's \"wayland-egl\" platform plugin is not installed (Debian "
                 "package qt6-wayland)"},
        LineCase{"an X session without the xcb plugin",
                 {kXcbMissing},
                 {":0", "", ""},
                 "pendulix: Qt's \"xcb\" platform plugin is not installed (Debian package "
                 "libqt6gui6)"},
        // With no word of its server, the plugin itself would not load (a
        // library of its own missing).
        LineCase{"a plugin that would not load",
                 {kRuntimeDir, kXcbRefused},
                 {":0", "", ""},
                 "pendulix: Qt's \"xcb\" platform plugin is installed but could not be loaded "
                 "(Debian package libqt6gui6)"},
        LineCase{"a plugin name no package has",
                 {kTypoMissing},
                 {":0", "", "wayand"},
                 "pendulix: Qt's \"wayand\" platform plugin is not installed "
                 "(QT_QPA_PLATFORM=wayand)"},
        // QT_LOGGING_RULES can silence the plugins' messages; then only the
        // environment is left to go by.
        LineCase{"messages filtered, nothing set", {}, {}, kNoDisplay + "(DISPLAY is not set)"},
        LineCase{"messages filtered, a display set",
                 {},
                 {":0", "", ""},
                 "pendulix: This application failed to start because no Qt platform plugin "
                 "could be initialized. Reinstalling the application may fix this problem."},
        LineCase{"another fatal message",
                 {kXcbNoServer},
                 {":0", "", ""},
                 "pendulix: QWidget: Must construct a QApplication before a QWidget",
                 "QWidget: Must construct a QApplication before a QWidget\nsecond line"}),
    PENDULIX_CASE_NAME(what));

} // namespace
} // namespace pendulix
