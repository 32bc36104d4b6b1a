// SPDX-License-Identifier: MIT
// The yardstick for start-up: a bare Qt 6 Widgets window of the main
// window's size with the least any desktop window shows, a menu and a line
// of text (so it, too, loads the fonts), and nothing else.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.menuBar()->addMenu(QStringLiteral("&File"));
    window.setCentralWidget(new QLabel(QStringLiteral("A bare Qt window")));
    window.resize(608, 396);
    window.show();
    return app.exec();
}
