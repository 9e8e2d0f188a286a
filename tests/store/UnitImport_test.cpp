#include "store/UnitImport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "parser/UnitParser.h"
#include "store/UnitData.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace {

using testutil::TempDir;

// A unit with every kind of row the filter and the merge care about.
std::string alphaUnit(const std::string& runParams = "A: Integer", const std::string& limitComment = "the limit",
                      bool withHello = true) {
    std::string s =
        "unit Alpha;\r\n\r\ninterface\r\n\r\nuses Classes;\r\n\r\nconst\r\n"
        "  Limit = 10; // " +
        limitComment +
        "\r\n\r\n"
        "type\r\n"
        "  TFoo = class(TObject)\r\n  private\r\n    FValue: Integer;\r\n  public\r\n"
        "    procedure Run(" +
        runParams +
        ");\r\n"
        "    property Value: Integer read FValue;\r\n  end;\r\n\r\n"
        "  IBar = interface\r\n    procedure Go;\r\n  end;\r\n\r\n"
        "  TBaz = class(TInterfacedObject, IBar)\r\n    procedure IBar.Go = DoGo;\r\n  end;\r\n\r\n"
        "  DDisp = dispinterface\r\n    ['{6B29FC40-CA47-1067-B31D-00DD010662DA}']\r\n    procedure Ping; dispid "
        "1;\r\n  end;\r\n\r\n";
    if (withHello) s += "procedure Hello;\r\n\r\n";
    return s + "implementation\r\nend.\r\n";
}

// The import into a table file, or into a table on the test's server.
class ImportTest : public ::testing::TestWithParam<testutil::Backend> {
protected:
    void SetUp() override {
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName("morvane.ini");
        const std::string store = NewStore("UnitData.DB");
        if (store.empty()) GTEST_SKIP() << why;
        data.OpenDatabase(store, false);
    }
    virtual testutil::Backend Backend() const { return GetParam(); }
    // A table of its own: the file of that name in the test's folder, or a fresh server table.
    std::string NewStore(const std::string& fileName) {
        if (Backend() == testutil::Backend::File) return dir.file(fileName);
        return testutil::FreshTable(Backend(), dir.path().string(), &why);
    }
    std::string why;

    // Writes the unit and imports it; returns the import's result.
    TUnitImport::Result importText(const std::string& name, const std::string& text) {
        testutil::WriteFile(dir.file(name), text);
        return importFiles({dir.file(name)});
    }
    // One import object for the whole test, so that option changes between imports must be
    // noticed by the same object.
    TUnitImport::Result importFiles(const std::vector<std::string>& files) { return importer().Import(files); }
    TUnitImport& importer() {
        if (!importer_) {
            importer_ = std::make_unique<TUnitImport>(&data, &parser, &ini);
            importer_->OnFileError = [this](const std::string&, const std::string& message) {
                errors.push_back(message);
                return true;
            };
        }
        return *importer_;
    }

    bool find(const std::string& name, const std::string& cls = "") {
        return data.Declarations.Locate("NAME;UNIT;CLASS", {name, "Alpha", cls}, tk::loCaseInsensitive);
    }
    std::string field(const std::string& column) { return data.Declarations.FieldByName(column).AsString(); }
    void edit(const std::string& name, const std::string& cls, const std::string& column, const std::string& value) {
        ASSERT_TRUE(find(name, cls)) << name;
        data.Declarations.Edit();
        data.Declarations.FieldByName(column).SetAsString(value);
        data.Declarations.Post();
    }

    TempDir dir;
    TMyIni ini;
    TUnitData data;
    TUnitParser parser;
    std::unique_ptr<TUnitImport> importer_;
    std::vector<std::string> errors;
};

// What only table files do: wait for another process's write lock.
class ImportFileTest : public ImportTest {
protected:
    testutil::Backend Backend() const override { return testutil::Backend::File; }
};

TEST_P(ImportTest, FirstImportStoresEveryRowWithTheDefaults) {
    auto r = importText("alpha.pas", alphaUnit());
    EXPECT_EQ(r.failedFiles, 0) << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(errors.empty());
    // No "ImportOption" section: every kind down to protected members, so the private field is dropped.
    EXPECT_FALSE(find("FValue", "TFoo"));
    for (auto [name, cls] : std::vector<std::pair<std::string, std::string>>{{"Alpha", ""},
                                                                             {"Limit", ""},
                                                                             {"TFoo", ""},
                                                                             {"Run", "TFoo"},
                                                                             {"Value", "TFoo"},
                                                                             {"IBar", ""},
                                                                             {"Go", "IBar"},
                                                                             {"IBar.Go", "TBaz"},
                                                                             {"DDisp", ""},
                                                                             {"Ping", "DDisp"},
                                                                             {"Hello", ""}}) {
        ASSERT_TRUE(find(name, cls)) << name;
        EXPECT_EQ(field("IMPORTANT"), "False") << name;
        EXPECT_EQ(field("MODIFIED"), "") << name;
        EXPECT_EQ(data.Declarations.FieldByName("CREATED").AsDateTime(), parser.FileDate()) << name;
    }
    ASSERT_TRUE(find("Limit"));
    EXPECT_EQ(field("COMMENT"), " the limit\r\n");
    // Tab conversion is off without settings.
    EXPECT_EQ(parser.TabWidth(), 0);
}

TEST_P(ImportTest, ReimportKeepsWhatTheUserWroteAndMarksChangedDeclarations) {
    importText("alpha.pas", alphaUnit());
    edit("Limit", "", "COMMENT", "my own words");  // a top-level row: empty ACCESS
    edit("Run", "TFoo", "COMMENT", "runs it");
    edit("Run", "TFoo", "IMPORTANT", "True");
    ASSERT_TRUE(find("Limit"));
    const std::string limitStamp = field("MODIFIED");
    ASSERT_FALSE(limitStamp.empty());  // a post outside an import stamps MODIFIED

    // The source changes: a new parameter list, another comment on Limit, Hello removed.
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit("A, B: Integer", "changed comment", false));
    QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    later = later.addMSecs(-later.time().msec());
    {
        QFile f(QString::fromStdString(dir.file("alpha.pas")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
    }
    importFiles({dir.file("alpha.pas")});

    ASSERT_TRUE(find("Limit"));  // unchanged declaration: everything kept but CREATED
    EXPECT_EQ(field("COMMENT"), "my own words");
    EXPECT_EQ(field("MODIFIED"), limitStamp);
    EXPECT_EQ(data.Declarations.FieldByName("CREATED").AsDateTime(), parser.FileDate());

    ASSERT_TRUE(find("Run", "TFoo"));  // changed declaration: new text, MODIFIED emptied
    EXPECT_EQ(field("DECLARATION"), "procedure Run(A, B: Integer);\r\n");
    EXPECT_EQ(field("MODIFIED"), "");
    EXPECT_EQ(field("COMMENT"), "runs it");
    EXPECT_EQ(field("IMPORTANT"), "True");

    EXPECT_TRUE(find("Hello"));  // removed from the source, kept in the table
}

TEST_P(ImportTest, StoredLetterCaseWins) {
    importText("alpha.pas", alphaUnit());
    edit("Limit", "", "NAME", "LIMIT");
    const int rows = data.Declarations.RecordCount();
    importFiles({dir.file("alpha.pas")});
    EXPECT_EQ(data.Declarations.RecordCount(), rows);
    ASSERT_TRUE(find("limit"));
    EXPECT_EQ(field("NAME"), "LIMIT");
}

// Records merge by NAME, UNIT and CLASS without case: with the rows an earlier file of the same
// import appended, with rows of the same record earlier in the file, and with rows of a unit
// the table holds under another spelling, or without its unit row.
TEST_P(ImportTest, RecordsMergeWithEarlierRowsOfTheFileAndOfTheTable) {
    const std::string twice =
        "unit Twice;\r\ninterface\r\nprocedure Foo;\r\nprocedure FOO(A: Integer);\r\n"
        "implementation\r\nend.\r\n";
    testutil::WriteFile(dir.file("twice.pas"), twice);
    std::string again = twice;
    again.replace(again.find("unit Twice"), 10, "unit TWICE");
    testutil::WriteFile(dir.file("again.pas"), again);
    testutil::WriteFile(dir.file("orphan.pas"),
                        "unit Orphan;\r\ninterface\r\nprocedure Foo;\r\nimplementation\r\nend.\r\n");
    auto rowsOf = [&](const std::string& unit) {
        int n = 0;
        for (int i = 0; i < data.Declarations.RecordCount(); ++i) {
            data.Declarations.MoveTo(i);
            n += tk::SameTextAscii(field("UNIT"), unit);
        }
        return n;
    };
    importFiles({dir.file("twice.pas"), dir.file("again.pas")});
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(rowsOf("Twice"), 2);  // the unit row and one Foo, its declaration the second one's
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"foo", "twice", ""}, tk::loCaseInsensitive));
    EXPECT_EQ(field("NAME"), "Foo");
    EXPECT_EQ(field("UNIT"), "Twice");
    EXPECT_EQ(field("DECLARATION"), "procedure FOO(A: Integer);\r\n");

    // A unit whose own row is gone while another row of it stays: its file merges into that row.
    importFiles({dir.file("orphan.pas")});
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"Orphan", "Orphan", ""}, tk::loCaseInsensitive));
    data.Declarations.Delete();
    ASSERT_EQ(rowsOf("Orphan"), 1);
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"Foo", "Orphan", ""}, tk::loCaseInsensitive));
    data.Declarations.Edit();
    data.Declarations.FieldByName("COMMENT").SetAsString("kept");
    data.Declarations.Post();
    importFiles({dir.file("orphan.pas")});
    EXPECT_EQ(rowsOf("Orphan"), 2);
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"Foo", "Orphan", ""}, tk::loCaseInsensitive));
    EXPECT_EQ(field("COMMENT"), "kept");
}

TEST_P(ImportTest, FilterAppliesToNewRowsOnly) {
    // Kinds without Class, limit 3 (protected).
    ini.WriteInteger("ImportOption", "Type", 63 & ~2);
    ini.WriteInteger("ImportOption", "Access", 3);
    const TUnitImport::Result first = importText("alpha.pas", alphaUnit());
    // The records dropped are read but not stored: the table holds the stored ones.
    EXPECT_LT(first.stored, first.records);
    EXPECT_EQ(first.stored, data.Declarations.RecordCount());
    EXPECT_EQ(importer().FileStored(), first.stored);
    EXPECT_FALSE(find("TFoo"));            // class row dropped
    EXPECT_TRUE(find("Run", "TFoo"));      // its members stay
    EXPECT_FALSE(find("FValue", "TFoo"));  // private: below the limit
    EXPECT_TRUE(find("IBar"));             // interfaces, dispatch interfaces and mappings pass always
    EXPECT_TRUE(find("DDisp"));
    EXPECT_TRUE(find("IBar.Go", "TBaz"));

    // With every kind off and limit 0 the same rows still pass, and stored rows are still updated.
    ini.WriteInteger("ImportOption", "Type", -256);
    ini.WriteInteger("ImportOption", "Access", 4);
    importFiles({dir.file("alpha.pas")});
    EXPECT_FALSE(find("FValue", "TFoo"));  // kinds now exclude Var: still not stored
    ini.WriteInteger("ImportOption", "Type", -1);
    const TUnitImport::Result all = importFiles({dir.file("alpha.pas")});
    EXPECT_EQ(all.stored, all.records);  // everything admitted: every record is in the table
    EXPECT_EQ(all.stored, data.Declarations.RecordCount());
    ASSERT_TRUE(find("FValue", "TFoo"));  // limit 4 admits it now
    ini.WriteInteger("ImportOption", "Access", 3);
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    edit("FValue", "TFoo", "DECLARATION", "old text");
    importFiles({dir.file("alpha.pas")});
    ASSERT_TRUE(find("FValue", "TFoo"));  // stored private member updated at limit 3
    EXPECT_EQ(field("DECLARATION"), "FValue: Integer;\r\n");
}

// A row the filter drops still uses up its ID, so the rows keep the IDs they had when every
// record was appended and the dropped ones deleted again: the ID is the record's place in the
// order the parser emitted them, gaps where a record was dropped or merged.
TEST_P(ImportTest, RowIdsAreTheRecordsPlacesWhateverTheFilterDrops) {
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    TUnitParser reader;
    std::vector<std::pair<std::string, std::string>> order;  // name, class as emitted
    reader.OnDeclaration = [&](TUnitParser*, const TDeclarationRec& r) { order.emplace_back(r.Name, r.Class); };
    reader.SetFileName(dir.file("alpha.pas"));
    reader.Parse();
    ASSERT_GE(order.size(), 12u);
    // Private members dropped (the default), then also a second unit file behind it; the
    // first dropped record is not the last one, so a later row shows the gap.
    testutil::WriteFile(dir.file("beta.pas"),
                        "unit Beta;\r\ninterface\r\nconst\r\n  B = 2;\r\nimplementation\r\nend.\r\n");
    importFiles({dir.file("alpha.pas"), dir.file("beta.pas")});
    ASSERT_TRUE(errors.empty()) << errors[0];
    for (size_t i = 0; i < order.size(); ++i) {
        const auto& [name, cls] = order[i];
        if (name == "FValue") {
            EXPECT_FALSE(find(name, cls));
            continue;
        }
        ASSERT_TRUE(find(name, cls)) << name;
        EXPECT_EQ(data.Declarations.FieldByName("ID").AsInteger(), static_cast<long long>(i) + 1) << name;
    }
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"B", "Beta", ""}, tk::loCaseInsensitive));
    EXPECT_EQ(data.Declarations.FieldByName("ID").AsInteger(), static_cast<long long>(order.size()) + 2);
}

// Files are read ahead on worker threads; what is stored, what the hooks hear and in which
// order, must not depend on how many.
TEST_P(ImportTest, TheNumberOfReadingThreadsChangesNothing) {
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        std::string text = alphaUnit("A: Integer", "limit " + std::to_string(i), i % 2 == 0);
        text.replace(text.find("Alpha"), 5, "Unit" + std::to_string(i));
        if (i == 7) text = "unit Unit7;\r\ninterface\r\nconst\r\n  A = 1;\r\n  = 3;\r\n";
        if (i == 13) text = "program P;\r\nbegin\r\nend.\r\n";
        files.push_back(dir.file("u" + std::to_string(i) + ".pas"));
        testutil::WriteFile(files.back(), text);
    }
    auto run = [&](int jobs, const std::string& table) {
        TUnitData target;
        target.OpenDatabase(NewStore(table), false);
        TUnitImport importer(&target, &parser, &ini);
        importer.Jobs = jobs;
        std::vector<std::string> heard;
        int steps = 0;
        importer.OnStepProgress = [&] { ++steps; };
        importer.OnFileDone = [&](const std::string& f, int n) {
            heard.push_back(f + ": " + std::to_string(n) + " after " + std::to_string(steps));
        };
        importer.OnFileError = [&](const std::string& f, const std::string& m) {
            heard.push_back(f + ": " + m);
            return true;
        };
        auto r = importer.Import(files);
        heard.push_back("files " + std::to_string(r.files) + ", failed " + std::to_string(r.failedFiles) +
                        ", records " + std::to_string(r.records));
        for (int i = 0, n = target.Declarations.RecordCount(); i < n; ++i) {
            target.Declarations.MoveTo(i);
            std::string row;
            for (const char* c : {"ID", "NAME", "TYPE", "CLASS", "UNIT", "ACCESS", "CREATED", "DECLARATION", "COMMENT"})
                row += target.Declarations.FieldByName(c).AsString() + "|";
            heard.push_back(row);
        }
        return heard;
    };
    const auto one = run(1, "One.DB");
    ASSERT_GT(one.size(), 100u);
    EXPECT_NE(std::find(one.begin(), one.end(), files[7] + ": Syntax Error near Line 5."), one.end());
    for (int jobs : {2, 8}) EXPECT_EQ(run(jobs, "Many" + std::to_string(jobs) + ".DB"), one) << jobs;
}

// The filter is read once per file, before its first record: a change written while one file is
// stored applies from the next file on.
TEST_P(ImportTest, FilterChangesTakeEffectAtTheNextFile) {
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    std::string beta = alphaUnit();
    beta.replace(beta.find("Alpha"), 5, "Beta");
    testutil::WriteFile(dir.file("beta.pas"), beta);
    importer().OnStepProgress = [this] { ini.WriteInteger("ImportOption", "Access", 4); };
    importFiles({dir.file("alpha.pas"), dir.file("beta.pas")});
    EXPECT_FALSE(find("FValue", "TFoo"));  // alpha: limit 3 as read before its first record
    EXPECT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"FValue", "Beta", "TFoo"}, tk::loCaseInsensitive));
}

TEST_P(ImportTest, FailingFileKeepsItsEarlierRecordsAndTheNextFileIsRead) {
    testutil::WriteFile(
        dir.file("broken.pas"),
        "unit Broken;\r\ninterface\r\nconst\r\n  A = 1;\r\n  B = 2;\r\n  = 3;\r\nimplementation\r\nend.\r\n");
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    auto r = importFiles({dir.file("broken.pas"), dir.file("alpha.pas")});
    EXPECT_EQ(r.failedFiles, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Syntax Error near Line 6.");
    EXPECT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"B", "Broken", ""}, tk::loCaseInsensitive));
    EXPECT_TRUE(find("Limit"));
    EXPECT_FALSE(data.Importing);
}

TEST_P(ImportTest, StopAfterAFailureAndMissingFilesEndTheImport) {
    testutil::WriteFile(dir.file("empty.pas"), "");
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    TUnitImport importer(&data, &parser, &ini);
    std::vector<std::string> seen;
    importer.OnFileError = [&](const std::string&, const std::string& message) {
        seen.push_back(message);
        return false;  // Abort
    };
    auto r = importer.Import({dir.file("empty.pas"), dir.file("alpha.pas")});
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(seen, std::vector<std::string>{"File End."});
    EXPECT_FALSE(find("Limit"));

    try {
        importer.Import({dir.file("alpha.pas"), dir.file("missing.pas")});
        FAIL() << "no exception";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "File not found.");
    }
    EXPECT_TRUE(find("Limit"));  // the file before the missing one is stored
    EXPECT_FALSE(data.Importing);
    EXPECT_FALSE(data.Declarations.ControlsDisabled());
}

TEST_P(ImportTest, ProgressFailureEndsTheFileLikeAParseError) {
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    TUnitImport importer(&data, &parser, &ini);
    int steps = 0;
    importer.OnStepProgress = [&] {
        if (++steps == 3) throw tk::Exception("Aborted");
    };
    std::string message;
    importer.OnFileError = [&](const std::string&, const std::string& m) {
        message = m;
        return false;
    };
    importer.Import({dir.file("alpha.pas")});
    EXPECT_EQ(message, "Aborted");
    EXPECT_EQ(data.Declarations.RecordCount(), 3);  // the three records stored before Cancel stay
}

// A file touched since the last import gives its time to every row it finds unchanged, also
// when the file is cut short: the rows it reached before the failure carry the new time.
TEST_P(ImportTest, ATouchedFileCutShortStillDatesTheRowsItReached) {
    importText("alpha.pas", alphaUnit());
    ASSERT_TRUE(find("Alpha"));
    const QDateTime first = data.Declarations.FieldByName("CREATED").AsDateTime();
    QDateTime later = first.addSecs(3600);
    {
        QFile f(QString::fromStdString(dir.file("alpha.pas")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
    }
    TUnitImport importer(&data, &parser, &ini);
    int steps = 0;
    importer.OnStepProgress = [&] {
        if (++steps == 3) throw tk::Exception("Aborted");
    };
    importer.OnFileError = [](const std::string&, const std::string&) { return false; };
    importer.Import({dir.file("alpha.pas")});
    data.RefreshViews();
    std::vector<std::string> dated, undated;
    for (data.Declarations.First(); !data.Declarations.Eof(); data.Declarations.Next())
        (data.Declarations.FieldByName("CREATED").AsDateTime() == later ? dated : undated)
            .push_back(data.Declarations.FieldByName("NAME").AsString());
    EXPECT_EQ(dated.size(), 3u) << testing::PrintToString(dated);  // the records before the failure
    EXPECT_FALSE(undated.empty());                                 // the rest keep the time they had
}

TEST_P(ImportTest, TabConversionFollowsTheOptions) {
    ini.WriteBool("ImportOption", "TabConversion", true);
    ini.WriteInteger("ImportOption", "TabWidth", 4);
    importText("tabs.pas", "unit Tabs;\r\ninterface\r\nconst\r\n\tA = 1;\r\nimplementation\r\nend.\r\n");
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"A", "Tabs", ""}, 0));
    EXPECT_EQ(field("DECLARATION"), "A = 1;\r\n");
    EXPECT_EQ(parser.TabWidth(), 4);
}

// Names longer than their 64-byte column are stored cut; the next import must find those rows
// again instead of adding a copy each time.
TEST_P(ImportTest, LongIdentifiersAreMergedOnReimport) {
    const std::string longConst(70, 'L'), longClass = "T" + std::string(69, 'C');
    const std::string unit = "unit Alpha;\r\ninterface\r\nconst\r\n  " + longConst + " = 1;\r\ntype\r\n  " + longClass +
                             " = class\r\n  public\r\n    procedure Run;\r\n  end;\r\n"
                             "implementation\r\nend.\r\n";
    importText("Alpha.pas", unit);
    ASSERT_EQ(data.Declarations.RecordCount(), 4);  // the unit, the constant, the class, its method
    ASSERT_TRUE(data.Declarations.Locate("NAME", {"Run"}));
    data.Declarations.Edit();
    data.Declarations.FieldByName("COMMENT").SetAsString("mine");
    data.Declarations.Post();
    ASSERT_FALSE(data.Declarations.FieldByName("MODIFIED").IsNull());

    importText("Alpha.pas", unit);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(data.Declarations.RecordCount(), 4);
    ASSERT_TRUE(data.Declarations.Locate("NAME", {"Run"}));
    EXPECT_EQ(data.Declarations.FieldByName("CLASS").AsString(), longClass.substr(0, 64));
    EXPECT_EQ(data.Declarations.FieldByName("COMMENT").AsString(), "mine");
    EXPECT_FALSE(data.Declarations.FieldByName("MODIFIED").IsNull());  // declaration unchanged
}

// Another writer holds the table's write lock: the import waits for it, says so while it
// waits, and stores everything once the lock is free. The table reached through a linked folder
// gets a connection of its own, which locks the file as another process would.
TEST_F(ImportFileTest, AnImportWaitsForAnotherWriterAndSaysSo) {
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "alias");
    TUnitData other;
    other.OpenDatabase(dir.file("alias/UnitData.DB"), false);
    other.Importing = true;
    other.Declarations.StartTransaction();
    other.Declarations.Append();
    other.Declarations.FieldByName("NAME").SetAsString("Other");
    other.Declarations.FieldByName("TYPE").SetAsString("Unit");
    other.Declarations.FieldByName("UNIT").SetAsString("Other");
    other.Declarations.Post();  // the write lock is held until the commit

    TUnitImport importer(&data, &parser, &ini);
    int waits = 0, committedAt = 0;
    importer.OnWaitForWriter = [&] {
        if (++waits == 3) {
            other.Declarations.Commit();
            committedAt = waits;
        }
    };
    importer.OnFileError = [&](const std::string&, const std::string& message) {
        errors.push_back(message);
        return true;
    };
    auto r = importer.Import({dir.file("alpha.pas")});
    EXPECT_EQ(r.failedFiles, 0) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(committedAt, 3);
    EXPECT_EQ(waits, 3);  // no more waiting once the other writer has committed
    EXPECT_TRUE(find("Limit"));
    data.RefreshViews();
    EXPECT_TRUE(data.Units.Locate("NAME", {"Other"}));
}

TEST(ImportCli, ImportsFoldersAndDumpsTheTable) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "src" / "sub");
    testutil::WriteFile(dir.path() / "src" / "sub" / "alpha.pas", alphaUnit());
    testutil::WriteFile(dir.path() / "src" / "broken.pas", "program NotAUnit;\r\nbegin\r\nend.\r\n");
    testutil::WriteFile(dir.path() / "src" / "notes.txt", "not a unit");
    const std::string cli = "'" + testutil::BinPath("morvane-cli") + "'";
    const std::string db = "'" + dir.file("T.DB") + "'";
    std::string out, err;
    int rc = testutil::RunCommand(
        cli + " import --db " + db + " --ini '" + dir.file("none.ini") + "' '" + dir.file("src") + "'", &out, &err);
    EXPECT_EQ(rc, 1) << out << err;  // one file failed
    EXPECT_NE(out.find("broken.pas: This is not a unit file ["), std::string::npos) << out;
    EXPECT_NE(out.find("alpha.pas: 13 records"), std::string::npos) << out;
    EXPECT_EQ(out.find("notes.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("total: 2 files"), std::string::npos) << out;
    EXPECT_TRUE(err.empty()) << err;  // no progress line when stderr is not a terminal

    rc = testutil::RunCommand(cli + " dump --db " + db + " --view ClassMembers --unit alpha --class tfoo", &out, &err);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(out.find("\"NAME\":\"Run\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"NAME\":\"Value\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"NAME\":\"FValue\""), std::string::npos) << out;  // private: filtered at limit 3
}

// Kills an import of 400 units once it has reported `reported` files, with `jobs` reading threads,
// and checks the table opens and holds every file reported as done.
void KillImportAfter(const char* jobs, int reportedWanted) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "src");
    // Enough units that the import is still running when the first one has been reported.
    for (int i = 0; i < 400; ++i) {
        std::string text = alphaUnit();
        text.replace(text.find("Alpha"), 5, "Unit" + std::to_string(1000 + i));
        testutil::WriteFile(dir.path() / "src" / ("u" + std::to_string(1000 + i) + ".pas"), text);
    }
    const std::string cmd = "exec '" + testutil::BinPath("morvane-cli") + "' import --jobs " + jobs + " --db '" +
                            dir.file("K.DB") + "' --ini '" + dir.file("none.ini") + "' '" + dir.file("src") + "'";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[4096];
    int reported = 0;
    while (reported < reportedWanted && std::fgets(line, sizeof line, out))
        if (std::strstr(line, " records")) ++reported;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    ASSERT_EQ(reported, reportedWanted);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";

    TUnitData data;
    data.OpenDatabase(dir.file("K.DB"), false);
    for (int i = 0; i < reportedWanted; ++i)
        EXPECT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"Hello", "Unit" + std::to_string(1000 + i), ""}, 0))
            << i;
    EXPECT_GE(data.Units.RecordCount(), reportedWanted);
}

TEST(ImportCli, AKilledImportLeavesEveryCommittedFileInTheTable) { KillImportAfter("1", 3); }

// Killed while worker threads read ahead of the one that stores: files read but not yet stored
// are lost, every file reported as done is there.
TEST(ImportCli, AKilledParallelImportLeavesEveryCommittedFileInTheTable) { KillImportAfter("8", 40); }

}  // namespace

// TabWidth beyond the dialog's range 2-16 is taken as the nearest bound: a huge width no
// longer builds a huge declaration, and the import ends at once.
TEST_P(ImportTest, TabWidthOutsideTheDialogsRangeIsTheNearestBound) {
    ini.WriteBool("ImportOption", "TabConversion", true);
    struct {
        const char* stored;
        int width;
    } cases[] = {{"100000000", 16}, {"2147483647", 16}, {"99999999999999999999", 16}, {"1", 2}, {"-5", 2}, {"0", 2}};
    for (const auto& c : cases) {
        ini.WriteString("ImportOption", "TabWidth", c.stored);
        auto r = importText("tabs.pas", "unit Tabs;\r\ninterface\r\nconst\r\n\tA\t=\t1;\r\nimplementation\r\nend.\r\n");
        EXPECT_EQ(r.failedFiles, 0) << c.stored;
        EXPECT_EQ(parser.TabWidth(), c.width) << c.stored;
        ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"A", "Tabs", ""}, 0));
        // "A" and its TAB fill the first stop, "=" and its TAB the second.
        const std::string w(static_cast<size_t>(c.width) - 1, ' ');
        EXPECT_EQ(field("DECLARATION"), "A" + w + "=" + w + "1;\r\n") << c.stored;
    }
    EXPECT_TRUE(errors.empty());
}

// A value in the settings file that is no integer stops the import before its first file,
// naming file, section and key; no unit is blamed, nothing is stored, and the views work.
TEST_P(ImportTest, ABadSettingsValueStopsTheImportBeforeTheFirstFile) {
    testutil::WriteFile(dir.file("alpha.pas"), alphaUnit());
    struct {
        const char *key, *value;
        bool tabs;
    } cases[] = {{"TabWidth", "yes", true}, {"TabConversion", "on", false},        {"Type", "all", false},
                 {"Access", "4x", false},   {"CommentFromBlankLine", "no", false}, {"Dialect", "modern", false}};
    std::vector<std::string> started;
    importer().OnFileDone = [&](const std::string& f, int) { started.push_back(f); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        started.clear();
        ini.WriteBool("ImportOption", "TabConversion", c.tabs);
        ini.WriteString("ImportOption", c.key, c.value);
        try {
            importFiles({dir.file("alpha.pas")});
            ADD_FAILURE() << "no error";
        } catch (const TSettingsError& e) {
            EXPECT_EQ(e.Message(), ini.SettingsFilePath() + " [ImportOption] " + c.key + ": '" + c.value +
                                       tk::Utf8ToCp932("' は正しい整数ではありません"));
        }
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(data.Declarations.RecordCount(), 0);
        EXPECT_FALSE(data.Importing);
        ini.WriteString("ImportOption", c.key, "1");
    }
    // Mended, the same import object runs.
    ini.WriteString("ImportOption", "Type", "-1");
    ini.WriteString("ImportOption", "Access", "3");
    EXPECT_EQ(importFiles({dir.file("alpha.pas")}).failedFiles, 0);
    EXPECT_TRUE(find("Hello"));
}

// [ImportOption] Dialect chooses the grammar at each import (0 standard, also when missing;
// beyond 0..1 the nearest bound), and DialectOverride wins over it: a unit only the modern
// grammar reads comes in whole, or stops at its directive with the records before it. One
// parser and one import object throughout, so each import must set the grammar again, back to
// standard as well.
TEST_P(ImportTest, TheDialectSettingReachesTheParser) {
    struct {
        const char* stored;  // nullptr: no key
        std::optional<TDialect> override;
        TDialect read;
    } cases[] = {
        {nullptr, {}, TDialect::Standard},
        {"1", {}, TDialect::Modern},
        {nullptr, {}, TDialect::Standard},
        {"1", {}, TDialect::Modern},
        {"0", {}, TDialect::Standard},
        {"5", {}, TDialect::Modern},
        {"-2", {}, TDialect::Standard},
        {"0", TDialect::Modern, TDialect::Modern},
        {"1", TDialect::Standard, TDialect::Standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "no key") + (c.override ? " overridden" : ""));
        testutil::WriteFile(ini.SettingsFilePath(), "[ImportOption]\r\n");
        if (c.stored) ini.WriteString("ImportOption", "Dialect", c.stored);
        importer().DialectOverride = c.override;
        errors.clear();
        const TUnitImport::Result r =
            importText("over.pas",
                       "unit Alpha;\r\ninterface\r\nprocedure P; overload;\r\nprocedure Q;\r\n"
                       "implementation\r\nend.\r\n");
        EXPECT_EQ(parser.Dialect(), c.read);
        if (c.read == TDialect::Modern) {
            EXPECT_EQ(r.failedFiles, 0);
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(r.records, 3);
        } else {
            EXPECT_EQ(r.failedFiles, 1);
            EXPECT_EQ(errors, std::vector<std::string>{"Syntax Error near Line 3."});
            EXPECT_EQ(r.records, 2);  // the unit and P
        }
    }
    ASSERT_TRUE(find("Q"));
    EXPECT_EQ(field("DECLARATION"), "procedure Q;\r\n");
}

namespace {

// A unit whose declarations carry `v`: Limit with a comment of its own in the source, Plain
// without, TFoo.Run without (the user writes one), TFoo.Stay the same whatever `v`.
std::string gammaUnit(const std::string& v) {
    return "unit Gamma;\r\ninterface\r\nconst\r\n  Limit = " + v + "; // the limit\r\n  Plain = " + v +
           ";\r\ntype\r\n  TFoo = class\r\n  public\r\n    procedure Run(A: " + v +
           ");\r\n    procedure Stay;\r\n  end;\r\nimplementation\r\nend.\r\n";
}

// `count` consts in unit `name`.
std::string constUnit(const std::string& name, int count) {
    std::string s = "unit " + name + ";\r\ninterface\r\nconst\r\n";
    for (int i = 0; i < count; ++i) s += "  C" + std::to_string(i) + " = " + std::to_string(i) + ";\r\n";
    return s + "implementation\r\nend.\r\n";
}

}  // namespace

// A re-import counts the existing rows whose declaration it changed, once each, and names those
// with a comment, which now need review; an unchanged re-import counts none.
TEST_P(ImportTest, ChangedDeclarationsAndRowsNeedingReviewAreCounted) {
    auto r = importText("gamma.pas", gammaUnit("Integer"));
    ASSERT_EQ(r.outcomes.size(), 1u);
    EXPECT_EQ(r.outcomes[0].end, TUnitImport::FileOutcome::End::Read);
    EXPECT_EQ(r.outcomes[0].records, 6);
    EXPECT_EQ(r.changed, 0);  // new rows are not changed ones
    ASSERT_TRUE(data.Declarations.Locate("NAME;UNIT;CLASS", {"Run", "Gamma", "TFoo"}, tk::loCaseInsensitive));
    data.Declarations.Edit();
    data.Declarations.FieldByName("COMMENT").SetAsString("runs it");
    data.Declarations.Post();

    r = importText("gamma.pas", gammaUnit("Word"));
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(r.toReview, 2);
    ASSERT_EQ(r.outcomes.size(), 1u);
    EXPECT_EQ(r.outcomes[0].changed, 3);
    EXPECT_EQ(r.outcomes[0].toReview, (std::vector<std::string>{"Limit", "TFoo.Run"}));

    // The same file twice in one import: its rows count once.
    r = importFiles({dir.file("gamma.pas"), dir.file("gamma.pas")});
    EXPECT_EQ(r.changed, 0);
    testutil::WriteFile(dir.file("gamma2.pas"), gammaUnit("Byte"));
    r = importFiles({dir.file("gamma2.pas"), dir.file("gamma.pas"), dir.file("gamma2.pas")});
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(r.toReview, 2);
    ASSERT_EQ(r.outcomes.size(), 3u);
    EXPECT_EQ(r.outcomes[1].changed, 0);

    // Two records of one key in a new unit (overloads share a row): the row is new, not changed.
    r = importText("over.pas",
                   "unit Over;\r\ninterface\r\ntype\r\n  TA = class\r\n  public\r\n    procedure Foo(A: Integer);\r\n"
                   "    procedure Foo(S: string); // the second\r\n  end;\r\nimplementation\r\nend.\r\n");
    EXPECT_EQ(r.records, 4);
    EXPECT_EQ(r.changed, 0);
    EXPECT_TRUE(r.outcomes[0].toReview.empty());
}

// Cancel, during a file or between two, ends the whole import: nobody is asked about the file
// cut short, later files are not read, and what was stored before stays.
TEST_P(ImportTest, ACancelEndsTheWholeImportWithoutAQuestion) {
    std::vector<std::string> files;
    for (int i = 1; i <= 4; ++i) {
        files.push_back(dir.file("u" + std::to_string(i) + ".pas"));
        testutil::WriteFile(files.back(), constUnit("U" + std::to_string(i), 5));
    }
    struct {
        const char* name;
        bool duringFile;  // at the third record of file 2, else once file 2 is done
        int file2Rows;
        TUnitImport::FileOutcome::End file2End;
    } cases[] = {
        {"during", true, 3, TUnitImport::FileOutcome::End::Cancelled},
        {"between", false, 6, TUnitImport::FileOutcome::End::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUnitData target;
        target.OpenDatabase(dir.file(std::string(c.name) + ".DB"), false);
        TUnitImport importer(&target, &parser, &ini);
        bool cancelled = false;
        int questions = 0;
        importer.CancelRequested = [&] { return cancelled; };
        importer.OnFileError = [&](const std::string&, const std::string&) { return ++questions, true; };
        importer.OnStepProgress = [&] {
            if (c.duringFile && importer.FilesSettled() == 1 && importer.FileRecords() == 3) {
                cancelled = true;
                throw tk::Exception("Aborted");  // as the progress window raises it
            }
        };
        importer.OnFileDone = [&](const std::string& file, int) {
            if (!c.duringFile && file == files[1]) cancelled = true;
        };
        const TUnitImport::Result r = importer.Import(files);
        EXPECT_EQ(questions, 0);
        EXPECT_TRUE(r.cancelled);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.failedFiles, 0);
        ASSERT_EQ(r.outcomes.size(), 2u);
        EXPECT_EQ(r.outcomes[0].end, TUnitImport::FileOutcome::End::Read);
        EXPECT_EQ(r.outcomes[1].end, c.file2End);
        EXPECT_EQ(r.outcomes[1].stored, c.file2Rows);
        EXPECT_EQ(r.stored, 6 + c.file2Rows);
        for (int unit = 1; unit <= 4; ++unit) {
            const bool any = target.Declarations.Exists("UNIT", {"U" + std::to_string(unit)}, tk::loCaseInsensitive);
            EXPECT_EQ(any, unit <= 2) << unit;
        }
        EXPECT_EQ(target.Declarations.RecordCount(), 6 + c.file2Rows);
        EXPECT_FALSE(target.Importing);
    }
}

// While an import runs, it tells how many files are settled and how many records it has read,
// a failing file's records included.
TEST_P(ImportTest, ProgressCountsFollowTheFiles) {
    std::vector<std::string> files;
    const int consts[] = {3, 0, 7};
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir.file("p" + std::to_string(i) + ".pas"));
        testutil::WriteFile(files.back(), constUnit("P" + std::to_string(i), consts[i]));
    }
    files.insert(files.begin() + 1, dir.file("broken.pas"));
    testutil::WriteFile(files[1], "unit Broken;\r\ninterface\r\nconst\r\n  A = 1;\r\n  = 3;\r\n");
    std::vector<std::pair<int, long long>> seen;  // (files settled, records so far) at each record
    importer().OnStepProgress = [&] { seen.emplace_back(importer().FilesSettled(), importer().RecordsSoFar()); };
    const TUnitImport::Result r = importFiles(files);
    // p0: unit + 3; broken: unit + A; p1: unit; p2: unit + 7.
    const std::vector<std::pair<int, long long>> expected = {{0, 1},  {0, 2},  {0, 3},  {0, 4},  {1, 5},
                                                             {1, 6},  {2, 7},  {3, 8},  {3, 9},  {3, 10},
                                                             {3, 11}, {3, 12}, {3, 13}, {3, 14}, {3, 15}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(importer().FilesSettled(), 4);
    EXPECT_EQ(importer().RecordsSoFar(), r.records);
    EXPECT_EQ(r.records, 15);
    ASSERT_EQ(r.outcomes.size(), 4u);
    EXPECT_EQ(r.outcomes[1].end, TUnitImport::FileOutcome::End::Failed);
    EXPECT_EQ(r.outcomes[1].message, "Syntax Error near Line 5.");
    EXPECT_EQ(r.outcomes[1].stored, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportTest, ::testing::Values(testutil::Backend::File, testutil::Backend::Server),
                         [](const auto& info) { return std::string(testutil::BackendName(info.param)); });
