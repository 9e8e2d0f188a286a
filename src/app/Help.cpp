#include "app/Help.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

// The help text lives in a resource of the static core library, so it has to be registered
// explicitly: nothing else refers to the resource's object file.
static void InitHelpResource() { Q_INIT_RESOURCE(Help); }

namespace {

QPointer<QDialog> helpWindow;

// The program's own help file is built in; any other name has nothing to show.
bool IsOwnHelpFile(const QString& helpFile) {
    return helpFile.isEmpty() || helpFile.compare(QStringLiteral("Morvane.hlp"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString HelpContentsHtml() {
    InitHelpResource();
    QFile f(QStringLiteral(":/help/morvane-help.html"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QWidget* HelpWindow() { return helpWindow; }

QWidget* ShowHelp(const QString& helpFile, THelpCommand command) {
    if (!IsOwnHelpFile(helpFile)) throw tk::Exception(tk::Utf8ToCp932("ヘルプファイルが見つかりません。"));
    if (!helpWindow) {
        helpWindow = new QDialog(nullptr, Qt::Window);
        helpWindow->setObjectName("HelpWindow");
        helpWindow->setAttribute(Qt::WA_DeleteOnClose);
        helpWindow->setWindowTitle(QString::fromUtf8("Morvane ヘルプ"));
        helpWindow->resize(640, 560);
        auto* layout = new QVBoxLayout(helpWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new QTextBrowser(helpWindow);
        browser->setObjectName("HelpBrowser");
        browser->setOpenLinks(true);
        browser->setOpenExternalLinks(false);
        browser->setHtml(HelpContentsHtml());
        layout->addWidget(browser);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, helpWindow.data(), &QObject::deleteLater);
    }
    auto* browser = helpWindow->findChild<QTextBrowser*>("HelpBrowser");
    if (command == THelpCommand::Contents && browser) browser->scrollToAnchor(QStringLiteral("contents"));
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
    return helpWindow;
}
