// SPDX-License-Identifier: MIT
#include "DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace pendulix {

namespace {

QtMessageHandler g_previous = nullptr;
// The window system said it could not reach its server.
bool g_noConnection = false;

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type != QtFatalMsg) {
        if (platform) {
            g_noConnection = g_noConnection || message.contains(QStringLiteral("connect"));
            return;
        }
        if (g_previous)
            g_previous(type, context, message);
        return;
    }
    std::string line;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool unset = (!display || !*display) && (!wayland || !*wayland);
    if (message.contains(QStringLiteral("platform plugin")) && (unset || g_noConnection)) {
        line = "pendulix: no display could be opened";
        if (display && *display)
            line += std::string(" (DISPLAY=") + display + ")";
        else if (wayland && *wayland)
            line += std::string(" (WAYLAND_DISPLAY=") + wayland + ")";
        else
            line += " (DISPLAY is not set)";
    } else {
        // Some other failure of the window system: its first line.
        line = "pendulix: " + message.section(u'\n', 0, 0).toStdString();
    }
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(1);
}

} // namespace

DisplayCheck::DisplayCheck() {
    g_previous = qInstallMessageHandler(&OnMessage);
}

DisplayCheck::~DisplayCheck() {
    qInstallMessageHandler(g_previous);
}

} // namespace pendulix
