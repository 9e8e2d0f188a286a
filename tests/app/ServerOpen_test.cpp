// Opening a table on a PostgreSQL server from the window: the ファイル menu's entry and its
// address dialog, the password dialog, the recent list, the command line, a missing table and a
// server that cannot be reached.
#include "app/ServerOpenForm.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/WindowContext.h"
#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/db/Table.h"
#include "toolkit/dbwidgets/DBGrid.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/IdleHandler.h"
#include "widgets/IniSettings.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using testutil::PgCluster;
using testutil::TempDir;

const std::vector<testutil::DeclRow> kRows = {
    {"Alpha", "Unit", "Alpha", "", ""},
    {"Hello", "Procedure", "Alpha", "", "", "procedure Hello;"},
    {"Stock", "Unit", "Stock", "", ""},
    {"TItem", "Class", "Stock", "", "", "TItem = class"},
    {"Create", "Constructor", "Stock", "TItem", "Public", "constructor Create;", "Makes an item."},
};

// Clicks a dialog's OK or Cancel as a user would; true when the dialog was accepted.
bool Click(QDialog& form, QDialogButtonBox* buttons, QDialogButtonBox::StandardButton which) {
    form.show();
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    return form.result() == QDialog::Accepted;
}

// A cluster of its own whose pg_hba asks the role "writer" (password "right") for a password on
// the Unix socket; everyone else connects as before. The table "locked" belongs to the writer.
PgCluster* PasswordCluster(std::string* why) {
    static std::unique_ptr<PgCluster> cluster;
    static std::string failure;
    if (!cluster && failure.empty()) {
        if (PgCluster::BinDir().empty()) {
            failure = "no PostgreSQL server programs";
        } else {
            cluster = std::make_unique<PgCluster>();
            const std::string hba = cluster->DataDir() + "/pg_hba.conf";
            const std::string before = testutil::ReadFile(hba);
            {
                std::ofstream out(hba, std::ios::trunc);  // the file keeps its owner
                out << "local all writer scram-sha-256\n" << before;
            }
            std::string out;
            if (cluster->Sql("SET password_encryption = 'scram-sha-256'; CREATE ROLE writer LOGIN PASSWORD 'right'",
                             &out) != 0)
                failure = "CREATE ROLE: " + out;
            cluster->Stop();
            cluster->Start();
        }
    }
    if (!failure.empty()) {
        *why = failure;
        return nullptr;
    }
    return cluster.get();
}

class ServerOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", dir.file("no-pgpass").c_str(), 1);
        SetSettingsFileOverride(dir.file("morvane.ini"));
        SetMessageDlgHandler([this](TMsgKind, const QString& text, TMsgButtons) {
            boxes.push_back(text);
            return int(mrOk);
        });
        SetCreateTableQuestion([this](QWidget*, const QString& name) {
            asked.push_back(name);
            return createAnswer;
        });
    }
    void TearDown() override {
        if (MainForm) EndProgram();
        for (const std::string& address : forget) tk::SetSessionPassword(address, "");
        SetServerOpenRunner(nullptr);
        SetServerPasswordRunner(nullptr);
        SetCreateTableQuestion(nullptr);
        SetMessageDlgHandler(nullptr);
        SetSettingsFileOverride("");
        unsetenv("PGPASSFILE");
    }
    void start(const QStringList& args = {}) {
        StartProgram(args);
        MainForm->show();
        QApplication::setActiveWindow(MainForm);
        RunIdle();
    }
    // A table file with the rows, open in the window.
    std::string openFile() {
        const std::string file = dir.file("Local.DB");
        if (std::filesystem::exists(file))
            UnitData->OpenDatabase(file, false);
        else
            testutil::FillDeclarations(*UnitData, file, kRows);
        RunIdle();
        return file;
    }
    // The address dialog answers with `address` and OK; `seen` gets what it was prefilled with.
    void answerAddress(const std::string& address, QString* seen = nullptr) {
        SetServerOpenRunner([=, this](TServerOpenForm& form) {
            ++addressDialogs;
            if (seen) *seen = form.AddressEdit->text();
            form.AddressEdit->setText(tk::ToQString(address));
            return Click(form, form.Buttons, QDialogButtonBox::Ok);
        });
    }
    // The password dialog answers with the passwords in turn, then with Cancel; it records
    // every prompt and reason it showed.
    void answerPasswords(std::vector<std::string> passwords) {
        SetServerPasswordRunner([this, passwords](TServerPasswordForm& form) {
            EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Password);
            prompts.push_back(form.PromptLabel->text());
            reasons.push_back(form.ReasonLabel->isVisibleTo(&form) ? form.ReasonLabel->text() : QString());
            const size_t n = prompts.size() - 1;
            if (n >= passwords.size()) return Click(form, form.Buttons, QDialogButtonBox::Cancel);
            QTest::keyClicks(form.PasswordEdit, tk::ToQString(passwords[n]));
            return Click(form, form.Buttons, QDialogButtonBox::Ok);
        });
    }
    static int gridRows(tk::DBGrid* grid) { return grid->model()->rowCount(); }
    static bool serverHas(PgCluster* cluster, const std::string& table) {
        std::string out;
        EXPECT_EQ(cluster->Sql("SELECT to_regclass('\"" + table + "\"') IS NOT NULL", &out), 0) << out;
        return out.rfind("t", 0) == 0;
    }

    TempDir dir;
    std::vector<QString> boxes, asked, prompts, reasons;
    std::vector<std::string> forget;  // addresses whose session password goes at the end
    bool createAnswer = false;
    int addressDialogs = 0;
};

// The entry follows the file open entry; no two entries of the menu share a letter and no two
// actions of the window share a shortcut.
TEST_F(ServerOpenTest, MenuEntryFollowsTheFileOpenAndCollidesWithNothing) {
    start();
    const QList<QAction*> file = MainForm->FileMenu->actions();
    const qsizetype at = file.indexOf(MainForm->OpenDatabaseAction);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, file.size());
    EXPECT_EQ(file[at + 1], MainForm->OpenServerDatabaseAction);
    EXPECT_EQ(MainForm->OpenServerDatabaseAction->text(), U("サーバーのデータベースを開く(&S)..."));

    std::set<QChar> letters;
    for (QAction* a : file) {
        const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= a->text().size()) continue;
        EXPECT_TRUE(letters.insert(a->text()[amp + 1].toUpper()).second) << a->text().toStdString();
    }
    std::set<QString> keys;
    for (QAction* a : MainForm->findChildren<QAction*>())
        for (const QKeySequence& key : a->shortcuts())
            EXPECT_TRUE(keys.insert(key.toString()).second)
                << key.toString().toStdString() << " again on " << a->objectName().toStdString();
    EXPECT_TRUE(keys.count(MainForm->OpenServerDatabaseAction->shortcut().toString()));
}

// OK keeps the dialog open with the engine's reason for an address it refuses (a password in
// it among them), and closes it for a well-formed one. Nothing is connected to.
TEST_F(ServerOpenTest, DialogRefusesWhatTheEngineRefuses) {
    const struct {
        const char* address;
        const char* reason;  // part of the message shown; nullptr: accepted
    } cases[] = {
        {"", "アドレスを入力してください"},
        {"/home/me/UnitData.DB", "サーバーのアドレスではありません"},
        {"postgresql://db.example.com/team", "テーブル名がありません"},
        {"postgresql://db.example.com/team?table=bad-name", "テーブル名に使えません"},
        {"postgresql://writer:secret@db.example.com/team?table=decls", "パスワードが含まれています"},
        {"postgresql://db.example.com/team?table=decls&password=secret", "パスワードが含まれています"},
        {"postgresql://writer@db.example.com:5432/team?table=decls", nullptr},
        {"  postgres://db.example.com/team?sslmode=require&table=decls  ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        TServerOpenForm form(nullptr, "");
        EXPECT_TRUE(form.HintLabel->text().contains(QStringLiteral("postgresql://")));
        form.AddressEdit->setText(U(c.address));
        const bool accepted = Click(form, form.Buttons, QDialogButtonBox::Ok);
        EXPECT_EQ(accepted, c.reason == nullptr);
        if (c.reason) {
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.ErrorLabel->isVisible());
            EXPECT_TRUE(form.ErrorLabel->text().contains(U(c.reason))) << form.ErrorLabel->text().toStdString();
            EXPECT_FALSE(form.ErrorLabel->text().contains(QStringLiteral("secret")));
        } else {
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(form.Address(), QString(U(c.address)).trimmed().toStdString());
        }
    }
}

// A refused address, then Cancel: the open table, the recent list and the settings stay. With
// no address accepted before, the dialog offers the latest server address of the recent list.
TEST_F(ServerOpenTest, CancelAfterARefusedAddressChangesNothing) {
    start();
    const std::string file = openFile();
    const std::string recent = "postgresql://db.example.com/team?table=decls";
    MainForm->RecentDatabases->Add(recent);
    MainForm->RecentDatabases->Add(file);
    QString prefilled;
    SetServerOpenRunner([&](TServerOpenForm& form) {
        prefilled = form.AddressEdit->text();
        form.AddressEdit->setText(QStringLiteral("postgresql://writer:secret@db.example.com/team?table=decls"));
        EXPECT_FALSE(Click(form, form.Buttons, QDialogButtonBox::Ok));
        return Click(form, form.Buttons, QDialogButtonBox::Cancel);
    });
    MainForm->OpenServerDatabaseAction->trigger();
    RunIdle();
    EXPECT_EQ(prefilled, QString::fromStdString(recent));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(UnitData->DatabaseFileName, file);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
    EXPECT_EQ(MainForm->RecentDatabases->Count(), 2);
    EXPECT_EQ(MainForm->RecentDatabases->Item(0), file);
    EXPECT_EQ(MainForm->Settings->ReadString("ServerDatabase", "LastAddress", "?"), "?");
}

// The menu entry opens a server table as the file open does: the pending comment is posted
// first, the grids fill, the title names the table; the address goes into the recent list
// (shown by table and host) and is offered the next time.
TEST_F(ServerOpenTest, MenuEntryOpensAServerTable) {
    MORVANE_REQUIRE_PG(cluster);
    start();
    const std::string address = cluster->Address("shared_decls");
    testutil::FillDeclarations(*UnitData, address, kRows);
    const std::string file = openFile();
    ASSERT_EQ(UnitData->Units.FieldByName("NAME").AsString(), "Alpha");
    UnitData->Units.Edit();
    UnitData->Units.FieldByName("COMMENT").SetAsString("typed before");

    QString prefilled;
    answerAddress(address, &prefilled);
    MainForm->OpenServerDatabaseAction->trigger();
    RunIdle();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(prefilled, QString());
    EXPECT_EQ(UnitData->DatabaseFileName, address);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
    EXPECT_GE(gridRows(MainForm->ClassesGrid), 1);
    EXPECT_GE(gridRows(MainForm->MembersGrid), 1);
    EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Morvane - shared_decls"));
    EXPECT_EQ(MainForm->windowFilePath(), QString());
    ASSERT_EQ(MainForm->RecentDatabases->Count(), 1);
    EXPECT_EQ(MainForm->RecentDatabases->Item(0), address);
    EXPECT_EQ(MainForm->RecentDatabaseActions[0]->text(), QStringLiteral("&1 : shared_decls (") +
                                                              QString::fromStdString(cluster->Folder()) +
                                                              QStringLiteral("/morvane)"));

    TUnitData probe;
    probe.OpenDatabase(file, true);
    ASSERT_TRUE(probe.Declarations.Locate("NAME", {"Alpha"}));
    EXPECT_EQ(probe.Declarations.FieldByName("COMMENT").AsString(), "typed before");

    MainForm->OpenServerDatabaseAction->trigger();
    RunIdle();
    EXPECT_EQ(prefilled, QString::fromStdString(address));
}

// The recent list keeps the address: a file opened after it, the server entry reopens the table.
TEST_F(ServerOpenTest, RecentListReopensAServerTable) {
    MORVANE_REQUIRE_PG(cluster);
    start();
    const std::string address = cluster->Address("recent_decls");
    testutil::FillDeclarations(*UnitData, address, kRows);
    answerAddress(address);
    MainForm->OpenServerDatabaseAction->trigger();
    const std::string file = openFile();
    MainForm->RecentDatabases->Add(file);
    MainForm->UpdateRecentDatabaseMenu();
    ASSERT_EQ(MainForm->RecentDatabases->Item(1), address);
    EXPECT_TRUE(MainForm->RecentDatabaseActions[1]->text().startsWith(QStringLiteral("&2 : recent_decls (")));

    MainForm->RecentDatabaseActions[1]->trigger();
    RunIdle();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
    EXPECT_EQ(UnitData->DatabaseFileName, address);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
    EXPECT_EQ(MainForm->RecentDatabases->Item(0), address);
    EXPECT_EQ(MainForm->RecentDatabaseActions[1]->text(), QStringLiteral("&2 : ") + QString::fromStdString(file));

    // And after a restart, from the settings file, with the reopen at start-up.
    MainForm->AutoLoadLastData->setChecked(true);
    EndProgram();
    start();
    RunIdle();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
    EXPECT_EQ(UnitData->DatabaseFileName, address);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
}

// A table the server does not hold is asked for by its table name, from the menu, the recent
// list, the command line and the reopen at start-up: yes creates and opens it, no leaves the
// server and the window as they were.
TEST_F(ServerOpenTest, MissingServerTableIsAskedBeforeItIsCreated) {
    MORVANE_REQUIRE_PG(cluster);
    enum class Path { Menu, Recent, CommandLine, Reopen };
    int n = 0;
    for (Path path : {Path::Menu, Path::Recent, Path::CommandLine, Path::Reopen}) {
        for (bool yes : {false, true}) {
            const std::string table = "missing_" + std::to_string(++n);
            SCOPED_TRACE(table);
            const std::string address = cluster->Address(table);
            asked.clear();
            boxes.clear();
            createAnswer = yes;
            std::string file;
            if (path == Path::CommandLine) {
                start({tk::ToQString(address)});
            } else if (path == Path::Reopen) {
                TMyIni ini;
                ApplySettingsFile(ini);
                ini.WriteBool("Options", "AutoLoadLastData", true);
                TRecentHistory history;
                history.SetIni(&ini);
                history.SetSection("Database");
                history.SetMaxCount(5);
                history.Add(address);
                start();
            } else {
                start();
                file = openFile();
            }
            if (path == Path::Menu) {
                answerAddress(address);
                MainForm->OpenServerDatabaseAction->trigger();
            } else if (path == Path::Recent) {
                MainForm->RecentDatabases->Add(address);
                MainForm->UpdateRecentDatabaseMenu();
                MainForm->RecentDatabaseActions[0]->trigger();
            }
            RunIdle();
            EXPECT_EQ(asked, std::vector<QString>{QString::fromStdString(table)});
            EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
            EXPECT_EQ(serverHas(cluster, table), yes);
            if (yes) {
                EXPECT_TRUE(UnitData->Declarations.Active());
                EXPECT_EQ(UnitData->DatabaseFileName, address);
                EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Morvane - ") + QString::fromStdString(table));
            } else if (path == Path::CommandLine || path == Path::Reopen) {
                EXPECT_FALSE(UnitData->Declarations.Active());
            } else {
                EXPECT_EQ(UnitData->DatabaseFileName, file);
                EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
            }
            EndProgram();
        }
    }
}

// A server that cannot be reached: one clear message, no question, nothing created, the open
// table as it was.
TEST_F(ServerOpenTest, UnreachableServerSaysSoAndOpensNothing) {
    start();
    const std::string file = openFile();
    const std::string address = "postgresql://morvane@/morvane?host=" + dir.file("no-server") + "&table=decls";
    createAnswer = true;
    answerAddress(address);
    MainForm->OpenServerDatabaseAction->trigger();
    RunIdle();
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].contains(U("\"") + QString::fromStdString(address) + U("\" を開けません")))
        << boxes[0].toStdString();
    EXPECT_EQ(UnitData->DatabaseFileName, file);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
    EXPECT_EQ(MainForm->RecentDatabases->Count(), 0);
}

// The password dialog: a wrong password asks again with the server's reason, the right one
// opens; the dialog names user, server and database and never a password; the settings file
// afterwards holds the address and no password.
TEST_F(ServerOpenTest, PasswordDialogAsksUntilTheServerTakesOne) {
    std::string why;
    PgCluster* cluster = PasswordCluster(&why);
    if (!cluster) GTEST_SKIP() << why;
    const std::string address = "postgresql://writer@/morvane?host=" + cluster->Folder() + "&table=locked";
    forget.push_back(address);
    start();
    testutil::FillDeclarations(*UnitData, cluster->Address("locked"), kRows);
    ASSERT_EQ(cluster->Sql("ALTER TABLE locked OWNER TO writer"), 0);
    const std::string file = openFile();
    createAnswer = false;

    answerPasswords({"wrong", "right"});
    answerAddress(address);
    MainForm->OpenServerDatabaseAction->trigger();
    RunIdle();
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(prompts.size(), 2u);
    for (const QString& prompt : prompts) {
        EXPECT_TRUE(prompt.contains(QStringLiteral("writer"))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(QString::fromStdString(cluster->Folder()))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(QStringLiteral("morvane"))) << prompt.toStdString();
        EXPECT_FALSE(prompt.contains(QStringLiteral("wrong")) || prompt.contains(QStringLiteral("right")));
    }
    EXPECT_EQ(reasons[0], QString());
    EXPECT_TRUE(reasons[1].contains(QStringLiteral("password authentication failed"))) << reasons[1].toStdString();
    EXPECT_FALSE(reasons[1].contains(QStringLiteral("wrong")));
    EXPECT_EQ(UnitData->DatabaseFileName, address);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);

    EndProgram();
    const std::string ini = testutil::ReadFile(dir.file("morvane.ini"));
    EXPECT_NE(ini.find(address), std::string::npos);
    EXPECT_EQ(ini.find("right"), std::string::npos);
    EXPECT_EQ(ini.find("wrong"), std::string::npos);
    (void)file;
}

// Cancel in the password dialog ends the open with nothing changed, from the menu, the recent
// list and the command line; with the right password the command line opens the table.
TEST_F(ServerOpenTest, PasswordCancelChangesNothingOnEveryPath) {
    std::string why;
    PgCluster* cluster = PasswordCluster(&why);
    if (!cluster) GTEST_SKIP() << why;
    const std::string address = "postgresql://writer@/morvane?host=" + cluster->Folder() + "&table=locked";
    forget.push_back(address);
    {
        std::string out;
        if (cluster->Sql("SELECT 1 FROM pg_tables WHERE tablename = 'locked'", &out) == 0 && out.empty()) {
            start();
            testutil::FillDeclarations(*UnitData, cluster->Address("locked"), kRows);
            ASSERT_EQ(cluster->Sql("ALTER TABLE locked OWNER TO writer"), 0);
            EndProgram();
        }
    }
    createAnswer = true;

    // Menu and recent list: the file stays open, the list as it was.
    start();
    const std::string file = openFile();
    MainForm->RecentDatabases->Add(address);
    MainForm->RecentDatabases->Add(file);
    MainForm->UpdateRecentDatabaseMenu();
    answerPasswords({});
    answerAddress(address);
    MainForm->OpenServerDatabaseAction->trigger();
    MainForm->RecentDatabaseActions[1]->trigger();
    RunIdle();
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(UnitData->DatabaseFileName, file);
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
    EXPECT_EQ(MainForm->RecentDatabases->Item(0), file);
    EndProgram();

    // The command line: Cancel leaves the window without a table; the right password opens it.
    prompts.clear();
    start({tk::ToQString(address)});
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(UnitData->Declarations.Active());
    EndProgram();
    answerPasswords({"right"});
    prompts.clear();
    start({tk::ToQString(address)});
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
    EXPECT_EQ(gridRows(MainForm->UnitsGrid), 2);
    EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Morvane - locked"));
}

// How the recent list and the password dialog read an address.
TEST_F(ServerOpenTest, AddressesAreReadForPeople) {
    const struct {
        const char* address;
        const char* caption;
    } cases[] = {
        {"postgresql://writer@db.example.com:5433/team?table=decls", "decls (db.example.com:5433/team)"},
        {"postgres://db.example.com/team?table=decls&sslmode=require", "decls (db.example.com/team)"},
        {"postgresql://writer@/team?host=%2Fvar%2Frun%2Fpostgresql&table=decls", "decls (/var/run/postgresql/team)"},
        {"postgresql://[::1]:5432/team?table=decls", "decls ([::1]:5432/team)"},
        {"/home/me/UnitData.DB", "/home/me/UnitData.DB"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecentDatabaseCaption(c.address), U(c.caption)) << c.address;
    const TServerAddressParts parts = SplitServerAddress("postgresql://writer@db.example.com:5433/team?table=decls");
    EXPECT_EQ(parts.user, "writer");
    EXPECT_EQ(parts.host, "db.example.com");
    EXPECT_EQ(parts.port, "5433");
    EXPECT_EQ(parts.database, "team");
    EXPECT_EQ(parts.table, "decls");
    EXPECT_TRUE(IsDatabaseArgument({QStringLiteral("postgresql://db.example.com/team?table=decls")}));
    EXPECT_FALSE(
        IsDatabaseArgument({QStringLiteral("postgresql://db.example.com/team?table=decls"), QStringLiteral("more")}));
}

}  // namespace
