#pragma once
// A small table for the data-aware control tests: ID, NAME, KIND, NOTE (memo), FLAG, CREATED,
// and a calculated LABEL. Rows are "Item00".."Item19" unless told otherwise; row 1 carries
// Japanese text and a two-line note.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QWidget>
#include <QtTest/QTest>

#include "support/TestUtil.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"

namespace dbtest {

inline std::string Sjis(const char* utf8) { return tk::Utf8ToCp932(utf8); }

inline std::string ItemName(int i) {
    if (i == 1) return Sjis("項目ワン");
    char buf[16];
    std::snprintf(buf, sizeof buf, "Item%02d", i);
    return buf;
}

inline void CreateTable(const std::string& folder, const std::string& file, int rows) {
    tk::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(file);
    t.FieldDefs() = {{"ID", tk::FieldType::AutoInc},      {"NAME", tk::FieldType::String, 64},
                     {"KIND", tk::FieldType::String, 16}, {"NOTE", tk::FieldType::Memo},
                     {"FLAG", tk::FieldType::Boolean},    {"CREATED", tk::FieldType::DateTime}};
    t.IndexDefs() = {{"PRIMARY_INDEX", "ID", tk::ixPrimary | tk::ixUnique},
                     {"NAME_INDEX", "NAME", tk::ixCaseInsensitive}};
    t.CreateTable();
    t.Open();
    t.StartTransaction();
    for (int i = 0; i < rows; ++i) {
        t.Append();
        t.FieldByName("NAME").SetAsString(ItemName(i));
        t.FieldByName("KIND").SetAsString(i % 2 ? "true" : "False");
        if (i == 1) t.FieldByName("NOTE").SetAsString(Sjis("一行目\r\n二行目"));
        t.FieldByName("FLAG").SetAsBoolean(i % 3 == 0);
        t.FieldByName("CREATED").SetAsDateTime(QDateTime(QDate(2024, 1, 1 + i % 28), QTime(12, 0)));
        t.Post();
    }
    t.Commit();
    t.Close();
}

// A table file in a fresh folder and one open cursor on it (row key order) with its source.
struct TestTable {
    testutil::TempDir dir;
    tk::Table table;
    tk::DataSource source{&table};

    explicit TestTable(int rows = 20) {
        CreateTable(dir.path().string(), "T.DB", rows);
        Point(table);
        table.AddCalculatedField("LABEL").OnGetText = [](tk::Field& f) {
            return "<" + f.DataSet().FieldByName("NAME").AsString() + ">";
        };
        table.Open();
    }
    void Point(tk::Table& t) const {
        t.SetDatabaseName(dir.path().string());
        t.SetTableName("T.DB");
    }
    // NAME of the row with this ID as stored, through a cursor of its own.
    std::string StoredName(long long id) const { return Stored(id, "NAME"); }
    std::string Stored(long long id, const char* field) const {
        tk::Table other;
        Point(other);
        other.Open();
        if (!other.Locate("ID", {std::to_string(id)})) return "<missing>";
        return other.FieldByName(field).AsString();
    }
    long long CurrentId() { return table.FieldByName("ID").AsInteger(); }
};

// Shows a window and makes it the active one, so that focus moves as for a user.
inline void ShowActive(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

}  // namespace dbtest
