#pragma once
#include <functional>

#include <QFileDialog>
#include <QString>

#include "toolkit/Export.h"

namespace tk {

// Why `path` cannot be written as a new or replaced file, or an empty text when it can: its
// folder does not exist, or the file is read-only. Read-only means that its owner's write
// permission is off or that this process may not write it; the permission bits are read
// themselves, since the superuser passes every access check.
TK_EXPORT QString SaveTargetProblem(const QString& path);

// A save-file dialog (Qt's own, never the platform's) that refuses a file name in a folder that
// does not exist, or a read-only file, before it closes: it tells why in a box over itself and
// stays open for another choice. A name it accepts is confirmed first when the file exists.
class TK_EXPORT SaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit SaveFileDialog(QWidget* parent = nullptr, const QString& caption = QString());

    // The box that tells why a name was refused; tests replace it. nullptr: a warning box.
    using TRefusal = std::function<void(QWidget* dialog, const QString& text)>;
    static void SetRefusalHandler(TRefusal handler);

    void accept() override;
};

}  // namespace tk
