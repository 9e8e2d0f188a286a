// morvane-cli copy between table files and server tables: every column and ID as stored, and
// nothing replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"

namespace {

const std::string kCli = "'" + testutil::BinPath("morvane-cli") + "'";

std::string EveryByte() {
    std::string s;
    for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
    return s;
}

// A table with Japanese texts, a comment of every byte value, a stamp, a mark, and a gap in
// the IDs where a row was deleted.
void MakeSource(const std::string& path) {
    TUnitData data;
    testutil::FillDeclarations(data, path,
                               {{"Alpha", "Unit", "Alpha", "", "", "uses Beta;", "\x83\x86\x83\x6a\x83\x62\x83\x67"},
                                {"TFoo", "Class", "Alpha", "", "", "TFoo = class", EveryByte(), true},
                                {"Gone", "Const", "Alpha", "", "", "Gone = 1;"},
                                {"\x95\x5c", "Var", "Alpha", "TFoo", "Public", "\x95\x5c: Integer;", "'\"\\?$1"}});
    ASSERT_TRUE(data.Declarations.Locate("NAME", {"Gone"}));
    data.Declarations.Delete();
    ASSERT_TRUE(data.Declarations.Locate("NAME", {"TFoo"}));
    data.Declarations.Edit();
    data.Declarations.FieldByName("DECLARATION").SetAsString("TFoo = class(TObject)");
    data.Declarations.Post();  // stamps MODIFIED
}

std::string Dump(const std::string& table) {
    std::string out, err;
    EXPECT_EQ(testutil::RunCommand(kCli + " dump --db '" + table + "'", &out, &err), 0) << table << ": " << err;
    return out;
}

// Every stored value of every row, as the engine holds it.
std::vector<std::string> RawRows(const std::string& table) {
    tk::Table t;
    t.SetTableName(TUnitData::TableFileName(table));
    t.SetReadOnly(true);
    t.Open();
    std::vector<std::string> rows;
    for (int i = 0; i < t.RecordCount(); ++i) {
        std::string row;
        for (const tk::Value& v : t.RowAt(i))
            row += (v.null ? "-" : "+") + std::to_string(v.integer) + ":" + v.text + "|";
        rows.push_back(row);
    }
    return rows;
}

int Copy(const std::string& from, const std::string& to, std::string* err = nullptr) {
    std::string out;
    return testutil::RunCommand(kCli + " copy --from '" + from + "' --to '" + to + "'", &out, err);
}

TEST(CopyCommand, FileToServerToFileAndServerToServerKeepEveryByte) {
    MORVANE_REQUIRE_PG(cluster);
    testutil::TempDir dir;
    const std::string source = dir.file("Source.DB"), back = dir.file("Back.DB");
    const std::string server = cluster->Address("copied"), server2 = cluster->Address("copied_again");
    MakeSource(source);
    std::string err;
    ASSERT_EQ(Copy(source, server, &err), 0) << err;
    ASSERT_EQ(Copy(server, back, &err), 0) << err;
    ASSERT_EQ(Copy(server, server2, &err), 0) << err;
    const std::string dump = Dump(source);
    EXPECT_NE(dump.find("\"ID\":4"), std::string::npos) << dump;  // the ID after the gap
    for (const std::string& t : {server, back, server2}) {
        EXPECT_EQ(Dump(t), dump) << t;
        EXPECT_EQ(RawRows(t), RawRows(source)) << t;
    }
    // The copy goes on where the source would: the next row gets the next ID.
    TUnitData data;
    data.OpenDatabase(back, false);
    data.Declarations.Append();
    data.Declarations.FieldByName("NAME").SetAsString("New");
    data.Declarations.Post();
    EXPECT_EQ(data.Declarations.FieldByName("ID").AsInteger(), 5);
}

TEST(CopyCommand, NothingIsReplacedAndAMissingSourceMakesNothing) {
    testutil::TempDir dir;
    MakeSource(dir.file("A.DB"));
    testutil::WriteFile(dir.path() / "B.DB", "keep me\n");
    std::string err;
    EXPECT_EQ(Copy(dir.file("A.DB"), dir.file("B.DB"), &err), 1);
    EXPECT_NE(err.find("exists already"), std::string::npos) << err;
    EXPECT_EQ(testutil::ReadFile(dir.path() / "B.DB"), "keep me\n");
    EXPECT_EQ(Copy(dir.file("Missing.DB"), dir.file("C.DB"), &err), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "C.DB"));
    EXPECT_EQ(Copy(dir.file("A"), dir.file("C"), &err), 0) << err;  // names as --db takes them
    EXPECT_EQ(RawRows(dir.file("C.DB")), RawRows(dir.file("A.DB")));
    EXPECT_EQ(Copy(dir.file("A.DB"), "", &err), 2);
}

}  // namespace
