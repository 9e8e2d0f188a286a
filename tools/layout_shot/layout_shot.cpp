// Paints a test window built from the layout components into a PNG, to look at them.
#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>

#include "store/ConditionForm.h"
#include "widgets/Fonts.h"
#include "widgets/FormPanel.h"
#include "widgets/OptionBox97.h"
#include "widgets/SplitPanel.h"

namespace {

// An area with a title bar in the active caption colours above a body.
QWidget* Area(QWidget* parent, const char* name, const char* title, QWidget* body) {
    // The body may arrive without a parent: setParent below hands it to the area, which then
    // deletes it along with the bar.
    auto* area = new TPanel(parent);
    area->setObjectName(name);
    area->SetBevelOuter(bvNone);
    auto* bar = new TPanel(area);
    bar->SetCaption(QString::fromUtf8(title));
    bar->SetBevelOuter(bvRaised);
    bar->SetColor(area->palette().color(QPalette::Highlight));
    // Copied after SetColor, so writing it back keeps any palette change made there; only the text
    // colour is swapped, to pair with the Highlight background.
    QPalette pal = bar->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    bar->setPalette(pal);
    body->setParent(area);
    bar->setGeometry(0, 0, 400, 18);
    body->setGeometry(0, 18, 400, 400);
    // Stands in for a layout: keeps the bar 18 pixels high across the top and gives the body the
    // rest. Its bare pointers stay valid because bar, body and filter are all children of the same
    // area.
    struct Fit : QObject {
        QWidget *bar, *body;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                // The cast holds because the filter is installed only on the area. The widget
                // already has its new size here, so an area of 250 by 180 gives a body of 250 by
                // 162.
                auto* w = static_cast<QWidget*>(o);
                bar->setGeometry(0, 0, w->width(), 18);
                body->setGeometry(0, 18, w->width(), w->height() - 18);
            }
            // False lets the area go on to handle the resize itself.
            return false;
        }
    };
    auto* fit = new Fit;
    fit->setParent(area);
    fit->bar = bar;
    fit->body = body;
    area->installEventFilter(fit);
    return area;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Needs the QApplication above, and runs before any widget asks for a font.
    MapJapaneseFonts();
    const char* out = argc > 1 ? argv[1] : "/tmp/layout_shot.png";

    QMainWindow window;
    window.setObjectName("MainForm");
    window.setWindowTitle("Morvane");
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    window.setFont(font);
    window.menuBar()->addMenu(QString::fromUtf8("ファイル(&F)"));
    window.menuBar()->addMenu(QString::fromUtf8("編集(&E)"));

    auto* tools = window.addToolBar("Character Style");
    auto* sizeBox = new TOptionBox97;
    sizeBox->setObjectName("OptionBox971");
    sizeBox->SetDropdownCombo(true);
    sizeBox->SetItems({"7", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "26", "30", "48"});
    sizeBox->SetItemIndex(2);
    sizeBox->Loaded();
    tools->addWidget(sizeBox);
    auto* plainBox = new TOptionBox97;
    plainBox->SetItems({QString::fromUtf8("左揃え"), QString::fromUtf8("中央")});
    plainBox->SetItemIndex(0);
    plainBox->Loaded();
    tools->addWidget(plainBox);
    auto* emptyBox = new TOptionBox97;
    emptyBox->SetChangeCaptionOnSelect(false);  // keeps its own caption
    emptyBox->setText(QString::fromUtf8("空"));
    emptyBox->Loaded();
    tools->addWidget(emptyBox);

    auto* outer = new TSplitPanel;
    outer->setObjectName("SplitPanel1");
    window.setCentralWidget(outer);
    outer->SetspType(spVertical);
    outer->SetspBevelOuter(bvNone);
    outer->SetspBorderWidth(2);

    auto* top = new TSplitPanel(outer);
    top->setObjectName("SplitPanel4");
    top->SetspBevelOuter(bvRaised);
    top->SetspBorderWidth(2);
    auto* units = Area(top, "Panel10", "ユニット(&U)", new QPlainTextEdit(QString::fromUtf8("SysUtils\nクラス一覧")));
    auto* classes = Area(top, "Panel2", "クラス(&C)", new QLabel(QString::fromUtf8("TObject　TComponent")));
    top->SetspWindow1(units);
    top->SetspWindow2(classes);

    auto* formPanel = new TFormPanel(outer);
    formPanel->setObjectName("FormPanel1");
    formPanel->SetBevelOuter(bvLowered);
    outer->SetspWindow1(top);
    outer->SetspWindow2(formPanel);

    window.resize(520, 420);
    // The two areas share the 520 pixels: 250, a gap of 4, then 266 starting at 254.
    top->setGeometry(0, 0, 520, 180);
    units->setGeometry(0, 0, 250, 180);
    classes->setGeometry(254, 0, 266, 180);
    outer->Realign();
    top->Realign();

    // Lives on the stack and is destroyed before the window, so the panel must let go of it before
    // main returns.
    TConditionForm condition;
    condition.SetKinds(dkConst | dkProcFunc | dkProperty);
    condition.SetLimit(alProtected);
    formPanel->SetForm(&condition);
    window.show();
    // There is no exec() here, so this delivers the pending show and resize events before the
    // grab.
    app.processEvents();

    // Qt picks the image format from the file suffix, and save returns false if it can't write.
    const bool ok = window.grab().save(QString::fromUtf8(out));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", out);
    // Detaches the form while both it and the panel still exist.
    formPanel->SetForm(nullptr);
    return ok ? 0 : 1;
}
