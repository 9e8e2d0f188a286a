#pragma once
#include <QApplication>

// The program's application object: a QApplication whose event delivery shows an exception
// that escaped a command in a box and carries on, instead of ending the program. It loads
// Qt's Japanese texts for Qt's own dialogs.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
