#pragma once
// The one offscreen QApplication of a GUI test program.
#include <QApplication>

namespace guitest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace guitest
