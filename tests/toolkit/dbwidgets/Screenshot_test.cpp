// A look at the controls together: grid, navigator, check box and memo over a small table with
// Japanese text, grabbed into a PNG. Run on demand:
//   toolkit_dbwidgets_Screenshot_test --gtest_also_run_disabled_tests  (MORVANE_SHOT=path.png)
#include <cstdlib>

#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include "DbTestTable.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/dbwidgets/DBNavigator.h"

TEST(DBWidgetsLook, DISABLED_GrabWindow) {
    // IPAPGothic stands in where the named family is not installed, so the Japanese text does not
    // depend on whichever fallback Qt would pick.
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);

    // Declared before the window and so destroyed after it: the controls are given &t.source, and
    // the window deletes them as its children while the table still exists.
    dbtest::TestTable t(8);
    QWidget window;
    window.setFont(font);
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(QString::fromUtf8("ユニット一覧(&U)"));
    auto* nav = new tk::DBNavigator;
    nav->SetVisibleButtons({tk::NavigateBtn::First, tk::NavigateBtn::Prior, tk::NavigateBtn::Next,
                            tk::NavigateBtn::Last, tk::NavigateBtn::Insert, tk::NavigateBtn::Delete});
    // Six buttons of 22 pixels each, 132 in all; the factor must follow the set of buttons above.
    nav->setFixedSize(6 * 22, 22);
    nav->SetDataSource(&t.source);
    bar->addWidget(title);
    bar->addStretch();
    bar->addWidget(nav);
    layout->addLayout(bar);
    auto* grid = new tk::DBGrid;
    grid->SetColumns({{"NAME", 160}, {"KIND", -1}, {"CREATED", 130}, {"LABEL", 0}});
    grid->SetDataSource(&t.source);
    layout->addWidget(grid);
    auto* check = new tk::DBCheckBox;
    check->setText(QString::fromUtf8("重要"));
    check->SetDataField("FLAG");
    check->SetDataSource(&t.source);
    layout->addWidget(check);
    auto* memo = new tk::DBMemo;
    memo->SetDataField("NOTE");
    memo->SetDataSource(&t.source);
    layout->addWidget(memo);
    window.resize(560, 420);
    dbtest::ShowActive(window);
    t.table.MoveTo(1);
    grid->setFocus();

    // An unset variable gives null and so the default path; one that is set but empty gives an
    // empty path, and the save below fails.
    const char* env = std::getenv("MORVANE_SHOT");
    const QString path = QString::fromLocal8Bit(env ? env : "/tmp/dbwidgets.png");
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Qt picks the image format from the file's suffix, so a path without a known one fails here.
    ASSERT_TRUE(image.save(path));
}
