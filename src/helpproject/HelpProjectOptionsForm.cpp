#include "helpproject/HelpProjectOptionsForm.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "helpproject/HelpBitmaps.h"
#include "toolkit/text/Cp932.h"

THRHelpForm* HRHelpForm = nullptr;

namespace {

THRHelpForm::TModalRunner& modalRunner() {
    static THRHelpForm::TModalRunner runner;
    return runner;
}
THRHelpForm::TSaveDialog& saveDialog() {
    static THRHelpForm::TSaveDialog dialog;
    return dialog;
}

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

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

std::string PlatformSaveDialog(THRHelpForm* form) {
    QFileDialog dialog(form, U("Help File Project Name"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("hpj"));
    dialog.setNameFilter(U("Help File Project (*.hpj)"));
    // Overwriting asks first (the dialog's default); the folder must exist, as the dialog
    // only returns names inside an existing folder. A read-only file is refused.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        const QString chosen = dialog.selectedFiles().front();
        const QFileInfo info(chosen);
        if (!info.exists() || info.isWritable()) return tk::FromQString(chosen);
        QMessageBox::warning(&dialog, dialog.windowTitle(), U("%1 は読み込み専用です。").arg(chosen));
    }
}

}  // namespace

void THRHelpForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }
void THRHelpForm::SetSaveDialog(TSaveDialog dialog) { saveDialog() = std::move(dialog); }

THRHelpForm::THRHelpForm(QWidget* parent) : QDialog(parent) {
    setObjectName("HRHelpForm");
    setWindowTitle(U("レポート: Windows Help Project File"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(U("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(296, 170);

    Label2 = new QLabel(U("ヘルププロジェクトファイル名"), this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 8, 280, 14);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(8, 24, 256, 20);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setGeometry(268, 24, 20, 20);
    SpeedButton1->setIcon(QIcon(FolderGlyph()));
    SpeedButton1->setIconSize(QSize(18, 18));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    Label1 = new QLabel(U("ヘルプファイルのタイトル"), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 52, 280, 14);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(8, 68, 280, 20);
    CheckBox1 = new QCheckBox(U("全角文字をエンコードする"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(8, 98, 280, 18);
    CheckBox1->setChecked(true);
    BitBtn1 = new QPushButton(U("キャンセル"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(212, 136, 76, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    BitBtn2 = new QPushButton(U("OK"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(128, 136, 76, 25);
    BitBtn2->setDefault(true);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);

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

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, CheckBox1);
    setTabOrder(CheckBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}

int THRHelpForm::ShowModal() {
    if (QScreen* screen = this->screen()) move(screen->geometry().center() - rect().center());
    Edit1->setFocus();
    return modalRunner() ? modalRunner()(this) : exec();
}

void THRHelpForm::SpeedButton1Click() {
    const std::string path = saveDialog() ? saveDialog()(this) : PlatformSaveDialog(this);
    if (!path.empty()) SetProjectFileText(path);
}

std::string THRHelpForm::ProjectFileText() const { return tk::FromQString(Edit1->text()); }
void THRHelpForm::SetProjectFileText(const std::string& cp932) { Edit1->setText(tk::ToQString(cp932)); }
std::string THRHelpForm::HelpTitleText() const { return tk::FromQString(Edit2->text()); }
void THRHelpForm::SetHelpTitleText(const std::string& cp932) { Edit2->setText(tk::ToQString(cp932)); }
