#include "app/WindowLayout.h"

#include <algorithm>

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>

#include "app/CommentEditor.h"
#include "app/CommentRuler.h"
#include "app/MainForm.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/text/Cp932.h"
#include "widgets/Panel.h"
#include "widgets/SplitPanel.h"

namespace {

// The item and comment areas beside the member list: the item's caption and a name, and the
// main buttons of the comment toolbars.
constexpr int kMinItemWidth = 200;

// A list area across: its title bar's caption and every button of its navigator.
int ListMinWidth(const TPanel& titleBar) { return titleBar.minimumSizeHint().width(); }

// The height of a multi-line box that shows `lines` lines of text above its horizontal scroll
// bar (the declaration does not wrap, the comment editor has both bars).
int TextLinesHeight(const QWidget& box, int lines) {
    const QFontMetrics fm(box.font());
    const QStyle* style = box.style();
    return lines * std::max(fm.height(), fm.lineSpacing()) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8 +
           style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
}

// A list area: title bar, column titles, two rows and a horizontal scroll bar.
int ListMinHeight(const tk::DBGrid& grid, int titleBarHeight) {
    return titleBarHeight + grid.horizontalHeader()->sizeHint().height() +
           2 * grid.verticalHeader()->defaultSectionSize() + grid.horizontalScrollBar()->sizeHint().height() +
           2 * grid.frameWidth();
}

}  // namespace

// A cell's text is shortened when it is wider than the cell less the style's text margin on
// both sides and the grid line.
int CellWidthFor(const tk::DBGrid& grid, const QStringList& texts) {
    const QFontMetrics fm(grid.font());
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t));
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return widest + 2 * margin + (grid.showGrid() ? 1 : 0);
}

int DateColumnWidth(const tk::DBGrid& grid) {
    // Digits need not be equally wide: the widest one in every place.
    const QFontMetrics fm(grid.font());
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest)) widest = QLatin1Char(d);
    const QString four(4, widest), two(2, widest);
    return CellWidthFor(grid, {four + QLatin1Char('-') + two + QLatin1Char('-') + two});
}

bool IsDateField(tk::Table& view, const std::string& field) {
    for (const tk::FieldDef& d : view.FieldDefs())
        if (tk::SameTextAscii(d.name, field)) return d.type == tk::FieldType::DateTime;
    return false;
}

TMemberColumnWidths MemberColumnWidths(const tk::DBGrid& grid, int areaWidth) {
    TMemberColumnWidths w{};
    // The kinds of class members and the unit's own declarations; the longest kind words
    // (ResourceString, MethodMapping, DispInterface) are rare and may be shown shortened.
    w.type = CellWidthFor(grid, {QStringLiteral("Constructor"), QStringLiteral("Destructor"),
                                 QStringLiteral("Procedure"), QStringLiteral("Interface")});
    w.access = CellWidthFor(grid, {QStringLiteral("Published"), QStringLiteral("Protected"),
                                   QStringLiteral("Automated"), QStringLiteral("Interface")});
    w.date = DateColumnWidth(grid);
    const int scrollBar = grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
    const int viewport = areaWidth - 2 * grid.frameWidth() - grid.verticalHeader()->width() - scrollBar;
    w.name = std::max(viewport - w.type - w.access - 2 * w.date, CellWidthFor(grid, {QStringLiteral("NAME")}));
    return w;
}

void SetAreaMinimums(TMainForm& form) {
    const int listHeight = ListMinHeight(*form.UnitsGrid, form.UnitsTitleBar->height());
    const int itemHeight =
        form.ItemTitleBar->height() + form.ImportanceStrip->height() + TextLinesHeight(*form.DeclarationMemo, 2);
    int commentHeight = TextLinesHeight(*form.CommentEditor(), 2);
    if (TCommentEditor* area = form.CommentArea)
        commentHeight += area->Ruler->height() + 2 * area->CharacterToolbar->sizeHint().height();
    // Innermost first: each split panel's minimum includes those of the panels it holds.
    form.LowerRightSplit->SetspMinSize1(itemHeight);
    form.LowerRightSplit->SetspMinSize2(commentHeight);
    form.LowerSplit->SetspMinSize1(ListMinWidth(*form.MembersTitleBar));
    form.LowerSplit->SetspMinSize2(kMinItemWidth);
    form.UpperSplit->SetspMinSize1(ListMinWidth(*form.UnitsTitleBar));
    form.UpperSplit->SetspMinSize2(ListMinWidth(*form.ClassesTitleBar));
    form.MainSplit->SetspMinSize1(listHeight);
    form.MainSplit->SetspMinSize2(listHeight);
}
