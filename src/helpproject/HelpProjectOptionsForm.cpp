/*
 * Builds and runs the options dialog of a help project run. The constructor places the controls at
 * fixed pixel positions and loads the two mark bitmaps; ShowModal centres the dialog and runs it,
 * after which the texts and the check box can be read from the controls. Two replaceable
 * functions, shared by all instances, take the place of exec() and of the platform's save dialog
 * while they are set. Texts enter and leave as CP932 bytes, while the controls hold them as
 * Unicode.
 */
#include "helpproject/HelpProjectOptionsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "helpproject/HelpBitmaps.h"
#include "toolkit/dbwidgets/SaveFileDialog.h"
#include "toolkit/text/Cp932.h"
#include "widgets/OwnText.h"

// Starts null, and the constructor does not set it: whoever creates the program's dialog has to
// assign it.
THRHelpForm* HRHelpForm = nullptr;

namespace {

// A static inside a function is built on first use, so a runner can be set at any point of
// start-up. An empty one makes ShowModal fall back to exec().
THRHelpForm::TModalRunner& modalRunner() {
    static THRHelpForm::TModalRunner runner;
    return runner;
}
THRHelpForm::TSaveDialog& saveDialog() {
    static THRHelpForm::TSaveDialog dialog;
    return dialog;
}

QPixmap PixmapOf(const std::string& bmp) {
    QPixmap p;
    p.loadFromData(reinterpret_cast<const uchar*>(bmp.data()), static_cast<uint>(bmp.size()), "BMP");
    return p;
}

// The browse glyph: an open folder, 18 by 18.
QPixmap FolderGlyph() {
    QPixmap p(18, 18);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(0, 0, 0));
    g.setBrush(QColor(255, 255, 0));
    g.drawRect(2, 5, 12, 9);
    g.drawRect(2, 3, 5, 2);
    g.setBrush(QColor(128, 128, 0));
    const QPoint lid[] = {{4, 8}, {16, 8}, {14, 14}, {2, 14}};
    g.drawPolygon(lid, 4);
    return p;
}

// An empty result means the user cancelled, the same agreement a replaced save dialog has to keep.
std::string PlatformSaveDialog(THRHelpForm* form) {
    // Overwriting asks first; a name in a folder that does not exist and a read-only file are
    // refused by the dialog, which stays open.
    tk::SaveFileDialog dialog(form, U("Help File Project Name"));
    dialog.setObjectName("ProjectSaveDialog");
    dialog.setDefaultSuffix(QStringLiteral("hpj"));
    dialog.setNameFilter(U("Help File Project (*.hpj)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return tk::FromQString(dialog.selectedFiles().front());
}

}  // namespace

void THRHelpForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }
void THRHelpForm::SetSaveDialog(TSaveDialog dialog) { saveDialog() = std::move(dialog); }

THRHelpForm::THRHelpForm(QWidget* parent) : QDialog(parent) {
    setObjectName("HRHelpForm");
    setWindowTitle(U("レポート: Windows Help Project File"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(U("ＭＳ Ｐゴシック"));
    // The size is in pixels, not points, so the text keeps its proportion to the pixel geometry
    // below on screens of other resolutions.
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(296, 170);

    ProjectFileLabel = new QLabel(U("ヘルププロジェクトファイル名"), this);
    ProjectFileLabel->setObjectName("ProjectFileLabel");
    ProjectFileLabel->setGeometry(8, 8, 280, 14);
    ProjectFileEdit = new QLineEdit(this);
    ProjectFileEdit->setObjectName("ProjectFileEdit");
    ProjectFileEdit->setGeometry(8, 24, 256, 20);
    BrowseButton = new QToolButton(this);
    BrowseButton->setObjectName("BrowseButton");
    BrowseButton->setGeometry(268, 24, 20, 20);
    BrowseButton->setIcon(QIcon(FolderGlyph()));
    BrowseButton->setIconSize(QSize(18, 18));
    // Without focus the button stays out of the Tab order, and a click on it leaves the cursor in
    // the edit field.
    BrowseButton->setFocusPolicy(Qt::NoFocus);
    connect(BrowseButton, &QToolButton::clicked, this, [this] { BrowseButtonClick(); });
    HelpTitleLabel = new QLabel(U("ヘルプファイルのタイトル"), this);
    HelpTitleLabel->setObjectName("HelpTitleLabel");
    HelpTitleLabel->setGeometry(8, 52, 280, 14);
    HelpTitleEdit = new QLineEdit(this);
    HelpTitleEdit->setObjectName("HelpTitleEdit");
    HelpTitleEdit->setGeometry(8, 68, 280, 20);
    EncodeCheck = new QCheckBox(U("全角文字をエンコードする"), this);
    EncodeCheck->setObjectName("EncodeCheck");
    EncodeCheck->setGeometry(8, 98, 280, 18);
    EncodeCheck->setChecked(true);
    CancelButton = new QPushButton(U("キャンセル"), this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(212, 136, 76, 25);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    OkButton = new QPushButton(U("OK"), this);
    OkButton->setObjectName("OkButton");
    OkButton->setGeometry(128, 136, 76, 25);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

    // The file bytes are kept as well as the pixmaps made from them, so KeyBitmap() and
    // RunningBitmap() return the bitmap files unchanged rather than a re-encoded image.
    keyBitmap_ = helpbitmaps::KeyBitmap();
    runningBitmap_ = helpbitmaps::RunningBitmap();
    KeyImage = new QLabel(this);
    KeyImage->setObjectName("KeyImage");
    KeyImage->setGeometry(8, 140, 19, 8);
    KeyImage->setPixmap(PixmapOf(keyBitmap_));
    KeyImage->hide();
    RunningImage = new QLabel(this);
    RunningImage->setObjectName("RunningImage");
    RunningImage->setGeometry(32, 140, 6, 8);
    RunningImage->setPixmap(PixmapOf(runningBitmap_));
    RunningImage->hide();

    // Each call puts its second control directly behind its first, so the calls must follow the
    // chain from front to back. Cancel comes before OK here, although OK is the default button.
    setTabOrder(ProjectFileEdit, HelpTitleEdit);
    setTabOrder(HelpTitleEdit, EncodeCheck);
    setTabOrder(EncodeCheck, CancelButton);
    setTabOrder(CancelButton, OkButton);
}

int THRHelpForm::ShowModal() {
    // Done on each run, because a dialog used again would otherwise open where it was left. On a
    // 1920 by 1080 screen at the origin the centres are (959, 539) and (147, 84), which puts the
    // dialog at (812, 455).
    if (QScreen* screen = this->screen()) move(screen->geometry().center() - rect().center());
    ProjectFileEdit->setFocus();
    return modalRunner() ? modalRunner()(this) : exec();
}

void THRHelpForm::BrowseButtonClick() {
    const std::string path = saveDialog() ? saveDialog()(this) : PlatformSaveDialog(this);
    // After a cancel the path is empty and the name already typed stays.
    if (!path.empty()) SetProjectFileText(path);
}

std::string THRHelpForm::ProjectFileText() const { return tk::FromQString(ProjectFileEdit->text()); }
void THRHelpForm::SetProjectFileText(const std::string& cp932) { ProjectFileEdit->setText(tk::ToQString(cp932)); }
std::string THRHelpForm::HelpTitleText() const { return tk::FromQString(HelpTitleEdit->text()); }
void THRHelpForm::SetHelpTitleText(const std::string& cp932) { HelpTitleEdit->setText(tk::ToQString(cp932)); }
