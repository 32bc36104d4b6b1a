// SPDX-License-Identifier: MIT
#include "DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace pendulix {

namespace {

// Qt 6.4's words (qguiapplication.cpp, category qt.qpa.plugin) for a plugin
// it did not find and for one it found that would not start; the plugin's
// name follows in quotes.
constexpr std::string_view kNotFound = "Could not find the Qt platform plugin \"";
constexpr std::string_view kNotLoaded = "Could not load the Qt platform plugin \"";

// The Debian 12 packages that hold Qt 6.4's platform plugins
// (/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms), by the name Qt gives
// each plugin.
struct PluginPackage {
    std::string_view plugin;
    std::string_view package;
};
constexpr PluginPackage kPackages[] = {
    {"wayland", "qt6-wayland"},     {"wayland-egl", "qt6-wayland"}, {"xcb", "libqt6gui6"},
    {"offscreen", "libqt6gui6"},    {"minimal", "libqt6gui6"},      {"linuxfb", "libqt6gui6"},
    {"vkkhrdisplay", "libqt6gui6"}, {"eglfs", "libqt6opengl6"},     {"minimalegl", "libqt6opengl6"},
    {"vnc", "qt6-qpa-plugins"},
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A platform plugin's own word that it could not reach its display server:
// xcb's "could not connect to display :0" (qt.qpa.xcb), the Wayland plugin's
// "Failed to create wl_display (...)" (no category in Qt 6.4).
bool IsNoConnection(const QtMessage& m) {
    return (StartsWith(m.category, "qt.qpa") && Contains(m.text, "connect")) ||
           Contains(m.text, "wl_display");
}

// Whether a message belongs to Qt's search for a window system. Those are
// never shown: when the search fails, the one line says what came of it.
bool IsPlatformAttempt(const QtMessage& m) {
    return StartsWith(m.category, "qt.qpa") || IsNoConnection(m);
}

struct Attempt {
    std::string plugin;
    bool found = false;
    // Found, and it would not start because its server could not be reached.
    bool noConnection = false;
};

std::vector<Attempt> Attempts(const std::vector<QtMessage>& seen, bool& noConnection) {
    std::vector<Attempt> attempts;
    bool pending = false;
    noConnection = false;
    for (const QtMessage& m : seen) {
        if (IsNoConnection(m)) {
            pending = noConnection = true;
            continue;
        }
        if (m.category != "qt.qpa.plugin")
            continue;
        const bool notFound = StartsWith(m.text, kNotFound);
        if (!notFound && !StartsWith(m.text, kNotLoaded))
            continue;
        const std::string_view rest =
            std::string_view(m.text).substr((notFound ? kNotFound : kNotLoaded).size());
        Attempt attempt;
        attempt.plugin = std::string(rest.substr(0, rest.find('"')));
        attempt.found = !notFound;
        attempt.noConnection = attempt.found && pending;
        attempts.push_back(std::move(attempt));
        pending = false;
    }
    return attempts;
}

std::string PluginLine(const Attempt& attempt, const DisplayEnvironment& environment) {
    std::string line = "pendulix: Qt's \"" + attempt.plugin + "\" platform plugin ";
    line += attempt.found ? "is installed but could not be loaded" : "is not installed";
    for (const PluginPackage& p : kPackages) {
        if (p.plugin == attempt.plugin)
            return line + " (Debian package " + std::string(p.package) + ")";
    }
    // A name of the user's own, which no package holds.
    if (!environment.qpaPlatform.empty())
        line += " (QT_QPA_PLATFORM=" + environment.qpaPlatform + ")";
    return line;
}

// The variables each plugin's server is named by: DISPLAY for xcb, and
// WAYLAND_DISPLAY for the Wayland plugins (which reach "wayland-0" when it is
// unset).
const char* DisplayVariable(std::string_view plugin) {
    if (plugin == "xcb")
        return "DISPLAY";
    if (StartsWith(plugin, "wayland"))
        return "WAYLAND_DISPLAY";
    return nullptr;
}

std::string NoDisplay(const std::vector<Attempt>& attempts, const DisplayEnvironment& environment) {
    std::vector<std::string_view> variables;
    for (const Attempt& attempt : attempts) {
        const char* variable = DisplayVariable(attempt.plugin);
        if (variable && std::find(variables.begin(), variables.end(), variable) == variables.end())
            variables.push_back(variable);
    }
    if (variables.empty()) {
        // Qt's messages were filtered out: the plugins Qt would have tried.
        if (!environment.waylandDisplay.empty())
            variables.push_back("WAYLAND_DISPLAY");
        variables.push_back("DISPLAY");
    }
    std::vector<std::string> set;
    std::vector<std::string_view> unset;
    for (std::string_view variable : variables) {
        const std::string& value =
            variable == "DISPLAY" ? environment.display : environment.waylandDisplay;
        if (value.empty())
            unset.push_back(variable);
        else
            set.push_back(std::string(variable) + "=" + value);
    }
    std::string what;
    if (!set.empty()) {
        for (const std::string& s : set)
            what += (what.empty() ? "" : ", ") + s;
    } else if (unset.size() == 1) {
        what = std::string(unset[0]) + " is not set";
    } else {
        what = "neither " + std::string(unset[0]) + " nor " + std::string(unset[1]) + " is set";
    }
    return "pendulix: no display could be opened (" + what + ")";
}

} // namespace

std::string NoDisplayLine(const std::vector<QtMessage>& seen, const std::string& fatal,
                          const DisplayEnvironment& environment) {
    if (!Contains(fatal, "platform plugin")) {
        // Some other failure of the window system: its first line.
        return "pendulix: " + fatal.substr(0, fatal.find('\n'));
    }
    bool noConnection = false;
    const std::vector<Attempt> attempts = Attempts(seen, noConnection);
    for (const Attempt& attempt : attempts) {
        if (!attempt.noConnection)
            return PluginLine(attempt, environment);
    }
    const bool unset = environment.display.empty() && environment.waylandDisplay.empty();
    if (!attempts.empty() || noConnection || unset)
        return NoDisplay(attempts, environment);
    return "pendulix: " + fatal.substr(0, fatal.find('\n'));
}

namespace {

// A message held back while the application object is built.
struct Held {
    QtMsgType type;
    bool hasCategory;
    std::string category, file, function;
    int line;
    QString text;
};

std::mutex g_mutex;
QtMessageHandler g_previous = nullptr;
std::vector<QtMessage> g_seen;
std::vector<Held> g_held;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    QtMessage m{context.category ? context.category : "", message.toStdString()};
    if (type == QtFatalMsg) {
        const DisplayEnvironment environment{Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"),
                                             Environment("QT_QPA_PLATFORM")};
        const std::string line = NoDisplayLine(g_seen, m.text, environment) + '\n';
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(1);
    }
    if (!IsPlatformAttempt(m)) {
        g_held.push_back(Held{type, context.category != nullptr, std::move(m.category),
                              context.file ? context.file : "",
                              context.function ? context.function : "", context.line, message});
        return;
    }
    g_seen.push_back(std::move(m));
}

} // namespace

DisplayCheck::DisplayCheck() {
    g_previous = qInstallMessageHandler(&OnMessage);
}

DisplayCheck::~DisplayCheck() {
    qInstallMessageHandler(g_previous);
    std::vector<Held> held;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        held.swap(g_held);
        g_seen.clear();
    }
    if (!g_previous)
        return;
    for (const Held& h : held) {
        const QMessageLogContext context(h.file.c_str(), h.line, h.function.c_str(),
                                         h.hasCategory ? h.category.c_str() : nullptr);
        g_previous(h.type, context, h.text);
    }
}

} // namespace pendulix
