// Program entry of morvane.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMainWindow>

namespace {

bool haveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "morvane: no display found (DISPLAY is not set).\n"
                     "Run it under a virtual display, for instance: xvfb-run -a ./run\n");
        return 1;
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName("MainForm");
    window.setWindowTitle("Morvane");
    window.resize(800, 600);
    window.show();
    return app.exec();
}
