#pragma once
// The large table the window benchmarks open: rows shaped like imported units (per unit its
// own row, top-level routines, classes of 40 members over every access section).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <QDateTime>

#include "store/UnitData.h"

namespace bench {

// Writes `records` rows in `units` units into `file`. `fill` sets COMMENT, MODIFIED and
// IMPORTANT of row number `n` (0-based, in writing order) on the appended row.
inline void BuildDeclarationTable(const std::string& file, int records, int units,
                                  const std::function<void(tk::Table& row, int n, const std::string& name)>& fill) {
    TUnitData data;
    data.OpenDatabase(file, false);
    data.Importing = true;
    tk::Table& t = data.Declarations;
    data.DisableAllControls();
    const int perUnit = std::max(1, records / units);
    const char* access[] = {"Private", "Protected", "Public", "Published"};
    const char* kinds[] = {"Procedure", "Function", "Property", "Field"};
    const QDateTime created(QDate(2024, 4, 1), QTime(12, 0));
    int written = 0;
    t.StartTransaction();
    auto add = [&](const std::string& name, const char* type, const std::string& unit, const std::string& cls,
                   const char* acc) {
        t.Append();
        t.FieldByName("NAME").SetAsString(name);
        t.FieldByName("TYPE").SetAsString(type);
        t.FieldByName("UNIT").SetAsString(unit);
        t.FieldByName("CLASS").SetAsString(cls);
        t.FieldByName("ACCESS").SetAsString(acc);
        t.FieldByName("CREATED").SetAsDateTime(created);
        t.FieldByName("DECLARATION").SetAsString(name + ": declaration text;");
        fill(t, written, name);
        t.Post();
        ++written;
    };
    for (int u = 0; u < units && written < records; ++u) {
        const std::string unit = "Unit" + std::to_string(u);
        add(unit, "Unit", unit, "", "");
        int left = std::min(perUnit, records - written) - 1;
        for (int i = 0; i < left / 10 && written < records; ++i)
            add("Routine" + std::to_string(i), "Procedure", unit, "", "");
        left -= left / 10;
        for (int c = 0; left > 0 && written < records; ++c) {
            const std::string cls = "TClass" + std::to_string(c);
            add(cls, "Class", unit, "", "");
            --left;
            for (int m = 0; m < 40 && left > 0 && written < records; ++m, --left)
                add("Member" + std::to_string(m), kinds[m % 4], unit, cls, access[m % 4]);
        }
        if (u % 20 == 19) {
            t.Commit();
            t.StartTransaction();
        }
    }
    t.Commit();
    data.EnableAllControls();
    data.Importing = false;
    std::printf("built %s: %d records, %d units\n", file.c_str(), written, units);
}

}  // namespace bench
