// The yardstick for start-up: a bare Qt 6 Widgets window of the main
// window's size, shown at once, nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(608, 396);
    window.show();
    return app.exec();
}
