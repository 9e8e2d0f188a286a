#pragma once
#include <string>
#include <vector>

#include "store/UnitDB.h"

// A small declaration table for the report tests: rows given as
// {NAME, TYPE, UNIT, CLASS, ACCESS}, stored through the data module.
namespace reporttest {

struct Row {
    const char *name, *type, *unit, *cls, *access;
};

inline void Fill(TUnitData& data, const std::string& path, const std::vector<Row>& rows) {
    data.OpenDatabase(path, false);
    data.Importing = true;
    tk::Table& d = data.Declarations;
    d.StartTransaction();
    for (const Row& r : rows) {
        d.Append();
        d.FieldByName("NAME").SetAsString(r.name);
        d.FieldByName("TYPE").SetAsString(r.type);
        d.FieldByName("UNIT").SetAsString(r.unit);
        d.FieldByName("CLASS").SetAsString(r.cls);
        d.FieldByName("ACCESS").SetAsString(r.access);
        d.FieldByName("IMPORTANT").SetAsBoolean(false);
        d.Post();
    }
    d.Commit();
    data.Importing = false;
    data.RefreshViews();
}

// Two units: Alpha with a class, an interface and top-level declarations, Beta with one
// class whose members are all private.
inline const std::vector<Row>& TwoUnits() {
    static const std::vector<Row> rows = {
        {"Alpha", "Unit", "Alpha", "", ""},
        {"TFoo", "Class", "Alpha", "", ""},
        {"Create", "Constructor", "Alpha", "TFoo", "Public"},
        {"FSize", "Var", "Alpha", "TFoo", "Private"},
        {"Size", "Property", "Alpha", "TFoo", "Published"},
        {"IThing", "Interface", "Alpha", "", ""},
        {"Go", "Function", "Alpha", "IThing", "Interface"},
        {"MaxSize", "Const", "Alpha", "", ""},
        {"Beta", "Unit", "Beta", "", ""},
        {"TBar", "Class", "Beta", "", ""},
        {"FHidden", "Var", "Beta", "TBar", "Private"},
        {"Gamma", "Unit", "Gamma", "", ""},
    };
    return rows;
}

}  // namespace reporttest
