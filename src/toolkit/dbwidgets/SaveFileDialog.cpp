/*
 * A save dialog that checks the chosen path before it closes. accept() asks SaveTargetProblem for
 * a message; an empty one lets the dialog finish, any other goes to the refusal handler or a
 * warning box.
 */
#include "toolkit/dbwidgets/SaveFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace tk {

namespace {

SaveFileDialog::TRefusal& refusal() {
    // One handler shared by all these dialogs, created on first use; while it is empty the warning
    // box appears.
    static SaveFileDialog::TRefusal handler;
    return handler;
}

}  // namespace

QString SaveTargetProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.absoluteDir().exists()) return QString::fromUtf8("フォルダ %1 がありません。").arg(info.absolutePath());
    // Both tests must pass: a file with its owner write bit cleared is refused even if this user
    // could write it.
    if (info.exists() && !info.isDir() && (!info.permission(QFile::WriteOwner) || !info.isWritable()))
        return QString::fromUtf8("%1 は読み込み専用です。").arg(path);
    return QString();
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption) {
    setOption(QFileDialog::DontUseNativeDialog, true);  // accept() is only called on Qt's own
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
}

void SaveFileDialog::SetRefusalHandler(TRefusal handler) { refusal() = std::move(handler); }

void SaveFileDialog::accept() {
    const QStringList files = selectedFiles();  // with the default suffix added
    // A folder is entered by the dialog itself.
    if (!files.isEmpty() && !QFileInfo(files.front()).isDir()) {
        const QString problem = SaveTargetProblem(files.front());
        if (!problem.isEmpty()) {
            if (refusal())
                refusal()(this, problem);
            else
                QMessageBox::warning(this, windowTitle(), problem);
            // Skipping the base accept() keeps the dialog open for another choice.
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace tk
