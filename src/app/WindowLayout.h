#pragma once
#include <string>

#include <QStringList>

class TMainForm;
namespace tk {
class DBGrid;
class Table;
}  // namespace tk

// Sizes of the main window's parts that follow from its font and style: the column widths at
// which grid cells show their text whole, and the smallest the window's areas may become.

// The narrowest column of `grid` whose cells show each of `texts` without shortening it.
int CellWidthFor(const tk::DBGrid& grid, const QStringList& texts);
// The width at which a date column of `grid` shows any date whole (the cell shows the date,
// its tooltip the full stamp).
int DateColumnWidth(const tk::DBGrid& grid);
// Whether `field` is a date column of `view`.
bool IsDateField(tk::Table& view, const std::string& field);

// The designed widths of the member list: the kinds, the access words and the dates shown
// whole, and the name taking the rest of an area `areaWidth` wide, leaving room for a vertical
// scroll bar, so that the list needs no horizontal one.
struct TMemberColumnWidths {
    int name, type, access, date;
};
TMemberColumnWidths MemberColumnWidths(const tk::DBGrid& grid, int areaWidth);

// Gives the split panels of the window minimum sizes: each list shows its title bar and a few
// rows, the item area its title, the importance box and two lines of the declaration, the
// comment area its toolbars, the ruler and two lines. The window then cannot become smaller
// than these, and sizes restored from the settings file are held to them.
void SetAreaMinimums(TMainForm& form);
