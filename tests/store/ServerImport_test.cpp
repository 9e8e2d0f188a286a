// The import into a server table while another client writes comments in it: the import
// changes only its own columns, and a comment edit pending over a row the import updated meets
// the conflict at its post instead of overwriting the import's declaration or being lost.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "store/UnitImport.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace {

using Choice = tk::Table::ConflictChoice;

std::string Unit(const std::string& runParams, const std::string& hello) {
    return "unit Alpha;\r\n\r\ninterface\r\n\r\nconst\r\n  Limit = 10; // the limit\r\n\r\ntype\r\n"
           "  TFoo = class(TObject)\r\n  public\r\n    procedure Run(" +
           runParams + ");\r\n  end;\r\n\r\nprocedure " + hello + ";\r\n\r\nimplementation\r\nend.\r\n";
}

class ServerImport : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        cluster = testutil::PgCluster::Shared(&why);
        if (!cluster) GTEST_SKIP() << why;
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName("morvane.ini");
        address = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
        table = tk::ServerTableName(address);
        importing.OpenDatabase(address + "&application_name=importer", false);
        Import(Unit("A: Integer", "Hello"));
        writer.OpenDatabase(address + "&application_name=writer", false);
        // Every row update that names COMMENT or IMPORTANT in its SET list is logged with the
        // client that ran it, whatever values it wrote.
        ASSERT_EQ(cluster->Sql("CREATE TABLE \"" + table +
                               "_log\" (who text, name bytea);"
                               "CREATE FUNCTION \"" +
                               table +
                               "_note\"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "INSERT INTO \"" +
                               table +
                               "_log\" VALUES (current_setting('application_name'), "
                               "NEW.\"NAME\"); RETURN NEW; END $$;"
                               "CREATE TRIGGER comment_written AFTER UPDATE OF \"COMMENT\", \"IMPORTANT\" ON \"" +
                               table + "\" FOR EACH ROW EXECUTE FUNCTION \"" + table + "_note\"();"),
                  0);
    }
    TUnitImport::Result Import(const std::string& text) {
        testutil::WriteFile(dir.file("alpha.pas"), text);
        if (!importer) importer = std::make_unique<TUnitImport>(&importing, &parser, &ini);
        return importer->Import({dir.file("alpha.pas")});
    }
    // Who wrote COMMENT or IMPORTANT of which rows, in order: "writer:Run,...".
    std::string CommentWriters() {
        std::string out;
        EXPECT_EQ(cluster->Sql("SELECT string_agg(who || ':' || convert_from(name, 'SQL_ASCII'), ',') FROM \"" + table +
                                   "_log\"",
                               &out),
                  0);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // The row's column as the server holds it now (through a cursor of its own).
    std::string Stored(const std::string& name, const std::string& cls, const std::string& column) {
        tk::Table t;
        t.SetDatabaseName("");
        t.SetTableName(address + "&application_name=reader");
        t.SetReadOnly(true);
        t.Open();
        if (!t.Locate("NAME;UNIT;CLASS", {name, "Alpha", cls}, tk::loCaseInsensitive)) return "(no row)";
        return t.FieldByName(column).AsString();
    }
    void BeginComment(const std::string& name, const std::string& cls, const std::string& comment) {
        ASSERT_TRUE(writer.Declarations.Locate("NAME;UNIT;CLASS", {name, "Alpha", cls}, tk::loCaseInsensitive));
        writer.Declarations.Edit();
        writer.Declarations.FieldByName("COMMENT").SetAsString(comment);
        writer.Declarations.FieldByName("IMPORTANT").SetAsBoolean(true);
    }

    testutil::PgCluster* cluster = nullptr;
    testutil::TempDir dir;
    TMyIni ini;
    std::string address, table;
    TUnitData importing, writer;
    TUnitParser parser;
    std::unique_ptr<TUnitImport> importer;
};

TEST_F(ServerImport, PendingCommentOverARowTheImportChangedMeetsTheConflictAndKeepsBoth) {
    BeginComment("Run", "TFoo", "explains Run");
    auto r = Import(Unit("A: Integer; B: string", "Hello"));
    ASSERT_EQ(r.failedFiles, 0);
    EXPECT_EQ(r.changed, 1);
    const std::string declaration = Stored("Run", "TFoo", "DECLARATION");
    EXPECT_NE(declaration.find("B: string"), std::string::npos) << declaration;
    EXPECT_TRUE(Stored("Run", "TFoo", "MODIFIED").empty());  // a changed declaration needs review

    // The writer's post would overwrite the import's change unseen: without a handler, refused.
    tk::Table& view = writer.Declarations;
    const auto installed = view.OnPostConflict;  // the data module's: asks only when comments clash
    view.OnPostConflict = nullptr;
    EXPECT_THROW(view.Post(), tk::ConflictError);
    EXPECT_EQ(view.State(), tk::DataSetState::Edit);
    EXPECT_EQ(view.FieldByName("COMMENT").AsString(), "explains Run");
    int asked = 0;
    std::string seen;
    view.OnPostConflict = [&](tk::Table& t) {
        ++asked;
        seen = t.ConflictValue("DECLARATION");
        const Choice choice = installed(t);
        EXPECT_EQ(choice, Choice::KeepMine);  // only the import's columns changed beside the comment
        return choice;
    };
    view.Post();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seen, declaration);
    EXPECT_EQ(Stored("Run", "TFoo", "DECLARATION"), declaration);
    EXPECT_EQ(Stored("Run", "TFoo", "COMMENT"), "explains Run");
    EXPECT_EQ(Stored("Run", "TFoo", "IMPORTANT"), "True");
    EXPECT_FALSE(Stored("Run", "TFoo", "MODIFIED").empty());  // the writer's post stamps it
    EXPECT_EQ(writer.Declarations.FieldByName("DECLARATION").AsString(), declaration);
    EXPECT_EQ(CommentWriters(), "writer:Run");
}

TEST_F(ServerImport, CommentPostedWhileTheImportRunsStaysAndTheImportNeverWritesComments) {
    // The writer posts a comment on Hello after the import's first record, before the import
    // reaches Hello and changes its declaration.
    bool posted = false, checking = true;
    importer->OnStepProgress = [&] {
        checking = checking && importing.Declarations.RevisionCheck();
        if (posted) return;
        posted = true;
        BeginComment("Hello", "", "says hello");
        writer.Declarations.Post();
    };
    auto r = Import(Unit("A: Integer", "Hello(Name: string)"));
    ASSERT_TRUE(posted);
    ASSERT_EQ(r.failedFiles, 0);
    EXPECT_EQ(r.changed, 1);
    EXPECT_NE(Stored("Hello", "", "DECLARATION").find("Name: string"), std::string::npos);
    EXPECT_EQ(Stored("Hello", "", "COMMENT"), "says hello");
    EXPECT_EQ(Stored("Hello", "", "IMPORTANT"), "True");
    // Only the writer named the comment columns; the check is back on the import's cursor.
    EXPECT_EQ(CommentWriters(), "writer:Hello");
    EXPECT_FALSE(checking);  // the import's posts write their columns whatever changed beside them
    EXPECT_TRUE(importing.Declarations.RevisionCheck());
}

TEST_F(ServerImport, TheRevisionCheckIsBackAfterAFailingImport) {
    bool checking = true;
    importer->OnStepProgress = [&] {
        checking = importing.Declarations.RevisionCheck();
        throw tk::Exception("Aborted");
    };
    importer->OnFileError = [](const std::string&, const std::string&) { return false; };
    auto r = Import(Unit("A: Integer; C: Char", "Hello"));
    EXPECT_EQ(r.failedFiles, 1);
    EXPECT_FALSE(checking);
    EXPECT_TRUE(importing.Declarations.RevisionCheck());
    importer->OnStepProgress = [] { throw std::runtime_error("not ours"); };
    EXPECT_THROW(Import(Unit("A: Integer; D: Char", "Hello")), std::runtime_error);
    EXPECT_TRUE(importing.Declarations.RevisionCheck());
}

// The server drops the import's connection in the middle of a file (its backend is ended, as a
// restart does): the file's transaction is gone, so once the connection is back the file is
// stored again from its start, and nothing fails.
TEST_F(ServerImport, AFileCutOffByALostConnectionIsStoredAgainWhenTheServerIsBack) {
    int step = 0;
    importer->OnStepProgress = [&] {
        if (++step != 2) return;
        ASSERT_EQ(cluster->Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE application_name = 'importer'"),
                  0);
    };
    auto r = Import(Unit("A: Integer; E: Double", "Hello(Twice: Boolean)"));
    EXPECT_GT(step, 4);  // the file's records were stored a second time
    ASSERT_EQ(r.failedFiles, 0);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.changed, 2);
    EXPECT_NE(Stored("Run", "TFoo", "DECLARATION").find("E: Double"), std::string::npos);
    EXPECT_NE(Stored("Hello", "", "DECLARATION").find("Twice: Boolean"), std::string::npos);
    EXPECT_EQ(Stored("Limit", "", "NAME"), "Limit");
    EXPECT_FALSE(importing.Declarations.ConnectionLost());
}

// A server that stays away: the file fails with the loss after the wait, and the import stops
// there instead of failing every later file the same way; it is back once the server is.
TEST(ServerImportRestart, AServerThatStaysAwayFailsTheFileAndStopsTheImport) {
    std::string why;
    if (!testutil::PgCluster::Shared(&why)) GTEST_SKIP() << why;
    testutil::PgCluster own;
    testutil::TempDir dir;
    TMyIni ini;
    ini.SetIniFile(ITypePrivateIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetPathName(dir.path().string());
    ini.SetFileName("morvane.ini");
    TUnitData data;
    TUnitParser parser;
    data.OpenDatabase(own.Address("restart_import"), false, true);
    testutil::WriteFile(dir.file("alpha.pas"), Unit("A: Integer", "Hello"));
    testutil::WriteFile(dir.file("beta.pas"), Unit("A: Integer", "Hello"));
    TUnitImport importer(&data, &parser, &ini);
    importer.ReconnectWaitMs = 300;
    int step = 0, waits = 0, fileErrors = 0;
    importer.OnStepProgress = [&] {
        if (++step == 2) own.Stop();
    };
    importer.OnWaitForWriter = [&] { ++waits; };
    importer.OnFileError = [&](const std::string&, const std::string&) { return ++fileErrors, true; };
    auto r = importer.Import({dir.file("alpha.pas"), dir.file("beta.pas")});
    EXPECT_EQ(r.failedFiles, 1);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(fileErrors, 0);  // not asked whether to go on: the next file would fail alike
    EXPECT_GT(waits, 0);
    ASSERT_EQ(r.outcomes.size(), 1u);
    EXPECT_NE(r.outcomes[0].message.find(tk::Utf8ToCp932("接続が切れました")), std::string::npos)
        << r.outcomes[0].message;
    own.Start();
    auto again = importer.Import({dir.file("alpha.pas")});
    EXPECT_EQ(again.failedFiles, 0);
    EXPECT_GT(again.stored, 0);
}

}  // namespace
