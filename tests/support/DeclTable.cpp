/*
 * Turns plain test rows into records of the declarations table, one Append and Post for each, with
 * the views rebuilt once at the end.
 */
#include "support/DeclTable.h"

#include "store/UnitData.h"

namespace testutil {

void FillDeclarations(TUnitData& data, const std::string& path, const std::vector<DeclRow>& rows) {
    data.OpenDatabase(path, false);
    data.Importing = true;
    tk::Table& d = data.Declarations;
    d.StartTransaction();
    for (const DeclRow& r : rows) {
        d.Append();
        d.FieldByName("NAME").SetAsString(r.name);
        d.FieldByName("TYPE").SetAsString(r.type);
        d.FieldByName("UNIT").SetAsString(r.unit);
        d.FieldByName("CLASS").SetAsString(r.cls);
        d.FieldByName("ACCESS").SetAsString(r.access);
        d.FieldByName("DECLARATION").SetAsString(r.decl);
        d.FieldByName("COMMENT").SetAsString(r.comment);
        d.FieldByName("IMPORTANT").SetAsBoolean(r.important);
        d.Post();
    }
    d.Commit();
    data.Importing = false;
    // Comes after Commit and with Importing off again; with no rows the transaction is empty and
    // this still runs.
    data.RefreshViews();
}

}  // namespace testutil
