/*
 * Lays out the about box at fixed pixel positions, reads the version text anew each time the box
 * is shown, and closes it on the first key, press or loss of activation. A press on a child
 * arrives through the event filter and a press on the box itself through mousePressEvent, and both
 * end in FormClick. Deactivation is caught in event before QDialog sees it.
 */
#include "app/AboutForm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "report/VersionInfo.h"
#include "toolkit/text/Cp932.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Panel.h"

TAboutForm* AboutForm = nullptr;

// Fonts are sized in pixels like the geometry, since the window cannot grow to fit larger text.
// Create new children before the closing loop, which filters only widgets that exist by then.
TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("AboutForm");
    setFixedSize(265, 90);
    QFont base(QString::fromUtf8("ＭＳ Ｐゴシック"));
    base.setPixelSize(12);
    setFont(base);

    BoxPanel = new TPanel(this);
    BoxPanel->setObjectName("BoxPanel");
    BoxPanel->SetBevelWidth(2);
    BoxPanel->setGeometry(0, 0, 265, 90);

    ProductName = new QLabel(QStringLiteral("Morvane"), BoxPanel);
    ProductName->setObjectName("ProductName");
    QFont name(QString::fromUtf8("ＭＳ Ｐゴシック"));
    name.setPixelSize(19);
    name.setBold(true);
    name.setItalic(true);
    ProductName->setFont(name);
    ProductName->setGeometry(12, 8, 120, 26);

    Version = new QLabel(BoxPanel);
    Version->setObjectName("Version");
    Version->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    Version->setGeometry(132, 8, 121, 24);

    auto* rule = new QFrame(BoxPanel);
    rule->setObjectName("Rule");
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(8, 36, 249, 4);

    DescriptionLabel = new QLabel(QString::fromUtf8("Pascal ユニットのドキュメント作成ツール"), BoxPanel);
    DescriptionLabel->setObjectName("DescriptionLabel");
    DescriptionLabel->setGeometry(12, 46, 241, 16);
    CopyrightLabel = new QLabel(QString::fromUtf8("Copyright (C) Morvane developers"), BoxPanel);
    CopyrightLabel->setObjectName("CopyrightLabel");
    CopyrightLabel->setGeometry(12, 66, 241, 16);

    // A click on anything in the box closes it, so the children pass their presses here.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

void TAboutForm::FormShow() {
    TVerInfo info;
    info.SetFileName(tk::FromQString(QCoreApplication::applicationFilePath()));
    Version->setText(tk::ToQString(info.GetString(eFileVersion)));
}

void TAboutForm::showEvent(QShowEvent* event) {
    // Centres on the area free of taskbars: with 1920 x 1080 available at the origin, (959, 539)
    // minus (132, 44) puts the corner at (827, 495).
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TAboutForm::keyPressEvent(QKeyEvent*) { close(); }

void TAboutForm::mousePressEvent(QMouseEvent*) { FormClick(); }

bool TAboutForm::event(QEvent* event) {
    // Closing can itself deactivate the window; the visibility test keeps that from closing it
    // again.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) close();
    return QDialog::event(event);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        FormClick();
        // The press is used up here, so it does not travel on to the parent as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
