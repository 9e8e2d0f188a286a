/*
 * Imports the same unit twice into a fresh table and checks that the second pass lands on the rows
 * of the first. The fixture keeps settings, table and source in one temporary folder, and
 * importText writes a unit there and imports it, collecting errors. Between the passes the test
 * edits one row, so a replaced row would show by its lost comment.
 */
#include "store/UnitImport.h"

#include <gtest/gtest.h>

#include "app/Myini.h"
#include "parser/unitpars.h"
#include "store/UnitDB.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"

namespace {

class ImportReviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName("morvane.ini");
        data.OpenDatabase(dir.file("UnitData.DB"), false);
    }
    TUnitImport::Result importText(const std::string& name, const std::string& text) {
        testutil::WriteFile(dir.file(name), text);
        // A new object for each call, so the second import carries over no state from the first
        // import object.
        TUnitImport import(&data, &parser, &ini);
        import.OnFileError = [this](const std::string&, const std::string& m) {
            errors.push_back(m);
            return true;
        };
        return import.Import({dir.file(name)});
    }
    // Leaves the cursor past the last row, so a caller must Locate a row before using its fields.
    int rows() {
        int n = 0;
        for (data.Declarations.First(); !data.Declarations.Eof(); data.Declarations.Next()) ++n;
        return n;
    }

    // Declared first and so destroyed last: the folder outlives the table opened inside it.
    testutil::TempDir dir;
    TMyIni ini;
    TUnitData data;
    TUnitParser parser;
    std::vector<std::string> errors;
};

}  // namespace

// Names longer than their 64-byte column are stored cut; the next import must find those rows
// again instead of adding a copy each time.
TEST_F(ImportReviewTest, LongIdentifiersAreMergedOnReimport) {
    const std::string longConst(70, 'L'), longClass = "T" + std::string(69, 'C');
    const std::string unit = "unit Alpha;\r\ninterface\r\nconst\r\n  " + longConst + " = 1;\r\ntype\r\n  " +
                             longClass + " = class\r\n  public\r\n    procedure Run;\r\n  end;\r\n"
                             "implementation\r\nend.\r\n";
    importText("Alpha.pas", unit);
    ASSERT_EQ(rows(), 4);  // the unit, the constant, the class, its method
    ASSERT_TRUE(data.Declarations.Locate("NAME", {"Run"}));
    data.Declarations.Edit();
    data.Declarations.FieldByName("COMMENT").SetAsString("mine");
    data.Declarations.Post();
    // The post stamped MODIFIED; without that, the last check could not show that the re-import
    // left it alone.
    ASSERT_FALSE(data.Declarations.FieldByName("MODIFIED").IsNull());

    importText("Alpha.pas", unit);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(rows(), 4);
    ASSERT_TRUE(data.Declarations.Locate("NAME", {"Run"}));
    // The 70 characters are cut to "T" and 63 of the "C"s.
    EXPECT_EQ(data.Declarations.FieldByName("CLASS").AsString(), longClass.substr(0, 64));
    EXPECT_EQ(data.Declarations.FieldByName("COMMENT").AsString(), "mine");
    EXPECT_FALSE(data.Declarations.FieldByName("MODIFIED").IsNull());  // declaration unchanged
}
