// The first import of files into a server table, whose new rows take their IDs ahead and go to
// the server without waiting row by row: a failure among them still fails that file alone,
// rolled back, and a file cut off by a lost connection is stored again whole.
#include <gtest/gtest.h>

#include <string>

#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "widgets/IniSettings.h"

namespace {

// Gives the importer a CRLF unit with two constants, a class, two methods and a procedure: enough
// records for a hook to act after the first or second one while more are still to come.
std::string Unit(const std::string& name) {
    return "unit " + name +
           ";\r\n\r\ninterface\r\n\r\nconst\r\n  Limit = 10;\r\n  Depth = 3;\r\n\r\ntype\r\n"
           "  TFoo = class(TObject)\r\n  public\r\n    procedure Run;\r\n    procedure Stop;\r\n  end;\r\n\r\n"
           "procedure Hello;\r\n\r\nimplementation\r\nend.\r\n";
}

class ServerImportAhead : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        cluster = testutil::PgCluster::Shared(&why);
        // The skip returns from SetUp and the test body does not run, so the tests can use cluster
        // without a null check.
        if (!cluster) GTEST_SKIP() << why;
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName("morvane.ini");
        address = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
        table = tk::ServerTableName(address);
        // The connection carries its own application name so that a test can pick out the
        // importer's backend in pg_stat_activity and leave the others running.
        data.OpenDatabase(address + "&application_name=importer", false);
        testutil::WriteFile(dir.file("alpha.pas"), Unit("Alpha"));
        testutil::WriteFile(dir.file("beta.pas"), Unit("Beta"));
    }
    // The server's rows per unit: "UNIT:count,...", by unit.
    std::string RowsPerUnit() {
        // UNIT is stored as bytea, hence convert_from. The order inside string_agg makes the text
        // comparable whatever order the groups come in.
        std::string out;
        EXPECT_EQ(cluster->Sql("SELECT string_agg(u || ':' || n, ',' ORDER BY u) FROM (SELECT convert_from(\"UNIT\", "
                               "'SQL_ASCII') AS u, count(*) AS n FROM \"" +
                                   table + "\" GROUP BY 1) s",
                               &out),
                  0)
            << out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    testutil::PgCluster* cluster = nullptr;
    testutil::TempDir dir;
    TMyIni ini;
    std::string address, table;
    TUnitData data;
    TUnitParser parser;
};

TEST_F(ServerImportAhead, AFailingAppendSentAheadFailsItsFileAloneAndTheNextFileIsStored) {
    TUnitImport importer(&data, &parser, &ini);
    int step = 0;
    importer.OnStepProgress = [&] {
        // After the first record another client takes the last ID the file took ahead.
        if (++step != 1) return;
        // last_value is the last ID the sequence has given out. Once the file has taken its IDs
        // ahead, this row sits on the last of them, and the file's own append with that ID breaks
        // the key. format('%I.%I') builds the quoted, schema-qualified name that
        // pg_get_serial_sequence returns.
        ASSERT_EQ(cluster->Sql("INSERT INTO \"" + table +
                               "\" (\"ID\", \"NAME\", \"UNIT\") SELECT last_value, 'intruder'::bytea, "
                               "'Other'::bytea FROM pg_sequences WHERE format('%I.%I', schemaname, sequencename) = "
                               "pg_get_serial_sequence('\"" +
                               table + "\"', 'ID')"),
                  0);
    };
    std::vector<std::string> failed;
    // Returning true lets the import go on to beta.pas.
    importer.OnFileError = [&](const std::string& file, const std::string&) {
        failed.push_back(file);
        return true;
    };
    auto r = importer.Import({dir.file("alpha.pas"), dir.file("beta.pas")});
    EXPECT_EQ(failed, std::vector<std::string>{dir.file("alpha.pas")});
    EXPECT_EQ(r.failedFiles, 1);
    EXPECT_FALSE(r.stopped);
    ASSERT_EQ(r.outcomes.size(), 2u);
    EXPECT_EQ(r.outcomes[0].end, TUnitImport::FileOutcome::End::Failed);
    EXPECT_FALSE(r.outcomes[0].message.empty());
    // One record had already been handled when the clash was set up; the count is zero because the
    // rollback takes the file's rows together.
    EXPECT_EQ(r.outcomes[0].stored, 0);
    EXPECT_EQ(r.outcomes[1].end, TUnitImport::FileOutcome::End::Read);
    EXPECT_GT(r.outcomes[1].stored, 3);
    EXPECT_EQ(r.stored, r.outcomes[1].stored);
    // No Alpha entry may appear, while the other client's row stays: it was committed on a
    // connection of its own.
    EXPECT_EQ(RowsPerUnit(), "Beta:" + std::to_string(r.outcomes[1].stored) + ",Other:1");
    EXPECT_FALSE(data.Declarations.InTransaction());

    // The file goes in whole the next time.
    importer.OnStepProgress = nullptr;
    // The intruder still holds the clashing ID, so this run can succeed only with different ones.
    auto again = importer.Import({dir.file("alpha.pas")});
    EXPECT_EQ(again.failedFiles, 0);
    EXPECT_EQ(RowsPerUnit(),
              "Alpha:" + std::to_string(again.stored) + ",Beta:" + std::to_string(r.outcomes[1].stored) + ",Other:1");
}

TEST_F(ServerImportAhead, AFirstImportCutOffByALostConnectionIsStoredAgainWhole) {
    TUnitImport importer(&data, &parser, &ini);
    int step = 0;
    importer.OnStepProgress = [&] {
        if (++step != 2) return;
        // Ends the backend at the second step, when the file has work to lose. The second argument
        // makes the call wait up to 20 seconds for the backend to be gone, so the hook does not
        // return while the connection is still closing.
        ASSERT_EQ(cluster->Sql("SELECT pg_terminate_backend(pid, 20000) FROM pg_stat_activity "
                               "WHERE application_name = 'importer'"),
                  0);
    };
    auto r = importer.Import({dir.file("alpha.pas")});
    ASSERT_EQ(r.failedFiles, 0);
    EXPECT_GT(step, r.records);  // its records were stored a second time
    EXPECT_GT(r.stored, 3);
    // The table's count equals the reported one, so the cut-off attempt left no rows behind and
    // its records were not counted twice.
    EXPECT_EQ(RowsPerUnit(), "Alpha:" + std::to_string(r.stored));
    EXPECT_FALSE(data.Declarations.ConnectionLost());
}

}  // namespace
