// Qt's own dialogs in Japanese: the loading step that the program's application object runs
// at start-up, and English when the translation files are missing.
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include "widgets/QtTranslations.h"

namespace {

// Texts as UTF-8, so that a failure prints them readably.
std::string ButtonText(QMessageBox::StandardButton which) {
    QMessageBox box;
    box.setStandardButtons(which);
    return box.button(which)->text().toStdString();
}

std::string LabelText(QFileDialog& dialog, const char* name) {
    auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : std::string("(no label ") + name + ")";
}

}  // namespace

TEST(QtTranslations, EnglishWithoutTheFilesThenJapaneseAfterLoading) {
    struct Case {
        QMessageBox::StandardButton button;
        const char* english;
        const char* japanese;
    } const buttons[] = {
        {QMessageBox::Ok, "OK", "OK"},          {QMessageBox::Cancel, "Cancel", "キャンセル"},
        {QMessageBox::Yes, "&Yes", "はい(&Y)"}, {QMessageBox::No, "&No", "いいえ(&N)"},
        {QMessageBox::Abort, "Abort", "中止"},  {QMessageBox::Ignore, "Ignore", "無視"},
    };

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EXPECT_FALSE(LoadQtTranslations(empty.path()));
    EXPECT_TRUE(qApp->findChildren<QTranslator*>().isEmpty());
    for (const Case& c : buttons) EXPECT_EQ(ButtonText(c.button), c.english);

    ASSERT_TRUE(LoadQtTranslations()) << "qtbase_ja.qm is not installed";
    for (const Case& c : buttons) EXPECT_EQ(ButtonText(c.button), c.japanese) << c.english;

    QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("*.pas"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(LabelText(dialog, "lookInLabel"), "アドレス:");
    EXPECT_EQ(LabelText(dialog, "fileNameLabel"), "ファイル名(&N):");
    EXPECT_EQ(LabelText(dialog, "fileTypeLabel"), "ファイルの種類:");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "開く");

    // The colour and font dialogs' titles, and the print dialog's.
    EXPECT_EQ(QColorDialog().windowTitle().toStdString(), "色を選択");
    EXPECT_EQ(QFontDialog().windowTitle().toStdString(), "フォントの選択");
    QPrinter printer;
    EXPECT_EQ(QPrintDialog(&printer).windowTitle().toStdString(), "印刷");

    // A second call keeps the one translator instead of stacking another.
    EXPECT_TRUE(LoadQtTranslations());
    EXPECT_EQ(qApp->findChildren<QTranslator*>().size(), 1);
}
