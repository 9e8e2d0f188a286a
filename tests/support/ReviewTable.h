#pragma once
// A small table with every case the review filters tell apart: comments written and stamped,
// written and not stamped (their declaration changed since), empty, important rows, classes
// with and without matching members, a unit without any comment.
#include <string>
#include <vector>

#include <QDateTime>

#include "store/UnitData.h"
#include "support/DeclTable.h"

namespace testutil {

// Alpha: its unit row (commented, unstamped), classes TFoo (commented, stamped) and TBar (no
// comment), the constant MaxSize (no comment, important); TFoo's members Run (commented,
// unstamped), Stop (commented, stamped), FCount (no comment); TBar's member Go (commented,
// stamped, important). Beta: unit row, class TQux and its member Size, all commented and stamped.
// Gamma: only its unit row, without a comment.
//   needs review: Alpha's unit row, Run               (2)
//   no comment:   TBar, MaxSize, FCount, Gamma's row  (4)
//   important:    MaxSize, Go                         (2)
inline void FillReviewTable(TUnitData& data, const std::string& path) {
    struct Row {
        DeclRow row;
        bool stamped;
    };
    const std::vector<Row> rows = {
        {{"Alpha", "Unit", "Alpha", "", "", "uses Beta;", "Alpha unit."}, false},
        {{"TFoo", "Class", "Alpha", "", "", "TFoo = class", "A foo."}, true},
        {{"TBar", "Class", "Alpha", "", "", "TBar = class"}, false},
        {{"MaxSize", "Const", "Alpha", "", "", "MaxSize = 10;", "", true}, false},
        {{"Run", "Procedure", "Alpha", "TFoo", "Public", "procedure Run;", "Runs."}, false},
        {{"Stop", "Procedure", "Alpha", "TFoo", "Public", "procedure Stop;", "Stops."}, true},
        {{"FCount", "Var", "Alpha", "TFoo", "Private", "FCount: Integer;"}, false},
        {{"Go", "Function", "Alpha", "TBar", "Public", "function Go: Boolean;", "Goes.", true}, true},
        {{"Beta", "Unit", "Beta", "", "", "", "Beta unit."}, true},
        {{"TQux", "Class", "Beta", "", "", "TQux = class", "A qux."}, true},
        {{"Size", "Property", "Beta", "TQux", "Public", "property Size: Integer;", "Its size."}, true},
        {{"Gamma", "Unit", "Gamma", "", "", ""}, false},
    };
    std::vector<DeclRow> plain;
    for (const Row& r : rows) plain.push_back(r.row);
    FillDeclarations(data, path, plain);
    // Stamped as a user's edit of long ago would have left them.
    data.Importing = true;
    tk::Table& d = data.Declarations;
    for (const Row& r : rows) {
        if (!r.stamped) continue;
        d.Locate("NAME;UNIT;CLASS", {r.row.name, r.row.unit, r.row.cls}, tk::loCaseInsensitive);
        d.Edit();
        d.FieldByName("MODIFIED").SetAsDateTime(QDateTime(QDate(2024, 5, 1), QTime(9, 30)));
        d.Post();
    }
    data.Importing = false;
    data.RefreshViews();
}

}  // namespace testutil
