#include "app/Application.h"

#include "widgets/MessageBoxes.h"
#include "widgets/QtTranslations.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt's dialogs speak the language of the program's own captions; without the
    // translation files they stay English.
    LoadQtTranslations();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return false;
    }
}
