#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/profile/Profile.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"

namespace {

// A TMyIni on a private file in a temporary folder.
struct PrivateIni {
    testutil::TempDir dir;
    TMyIni ini;
    PrivateIni() {
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName("test.ini");
    }
    std::string path() const { return dir.file("test.ini"); }
    std::string text() const { return testutil::ReadFile(path()); }
};

// Messages as CP932, the way the settings component raises and tells them.
std::string J(const char* utf8) { return tk::Utf8ToCp932(utf8); }

std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const tk::Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

}  // namespace

TEST(MyIni, AFreshComponentAddressesTheExecutablesIniFile) {
    QFileInfo exe(QCoreApplication::applicationFilePath());
    const std::string name = exe.completeBaseName().toStdString() + ".ini";
    const std::string folder = exe.absolutePath().toStdString() + "/";

    TMyIni ini;
    // What a window design may hold, applied in design order: refused for this kind.
    ini.SetIniFile(ITypeApplicationIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetFileName("other.ini");
    ini.SetPathName("/tmp");
    EXPECT_EQ(ini.IniFile(), ITypeApplicationIni);
    EXPECT_EQ(ini.IniDir(), IDirApplication);
    EXPECT_EQ(ini.FileName(), name);
    EXPECT_EQ(ini.PathName(), folder);
    EXPECT_EQ(ini.SettingsFilePath(), folder + name);
    // The same through the property system.
    EXPECT_TRUE(ini.setProperty("FileName", QVariant::fromValue(std::string("x.ini"))));
    EXPECT_EQ(ini.property("FileName").value<std::string>(), name);
}

TEST(MyIni, KindsAndFolders) {
    QStandardPaths::setTestModeEnabled(true);
    const std::string config = tk::WindowsFolder();
    TMyIni ini;
    ini.SetIniFile(ITypeWinIni);
    EXPECT_EQ(ini.IniDir(), IDirWindows);
    EXPECT_EQ(ini.FileName(), "win.ini");
    ini.SetIniFile(ITypeSystemIni);
    EXPECT_EQ(ini.FileName(), "system.ini");
    EXPECT_EQ(ini.SettingsFilePath(), config + "/system.ini");

    ini.SetIniFile(ITypePrivateIni);
    ini.SetFileName("mine.ini");
    EXPECT_EQ(ini.SettingsFilePath(), config + "/mine.ini");  // kept from the previous kind
    ini.SetIniDir(IDirSystem);
    EXPECT_EQ(ini.PathName(), tk::SystemFolder() + "/");
    ini.SetPathName("/ignored");  // only under IDirSpecify
    EXPECT_EQ(ini.PathName(), tk::SystemFolder() + "/");
    ini.SetIniDir(IDirSpecify);
    struct {
        const char *set, *want;
    } paths[] = {{"/data", "/data/"}, {"/data/", "/data/"}, {"", ""}};
    for (const auto& p : paths) {
        ini.SetPathName(p.set);
        EXPECT_EQ(ini.PathName(), p.want);
    }
    ini.SetIniFile(ITypeApplicationIni);
    EXPECT_EQ(ini.IniDir(), IDirApplication);
    EXPECT_EQ(ini.PathName(), TMyIni::ApplicationFolder());

    // The win.ini kind reads and writes the general settings file.
    std::filesystem::remove(tk::WinIniPath());
    TMyIni win;
    win.SetIniFile(ITypeWinIni);
    win.WriteString("Morvane", "Probe", "1");
    EXPECT_EQ(tk::GetProfileString("Morvane", "Probe", "", 255), "1");
    std::filesystem::remove(tk::WinIniPath());
}

TEST(MyIni, FixedKindsRefuseFolderAndName) {
    QStandardPaths::setTestModeEnabled(true);
    TMyIni ini;
    ini.SetIniFile(ITypeSystemIni);
    const std::string path = ini.SettingsFilePath();
    EXPECT_EQ(path, tk::WindowsFolder() + "/system.ini");
    ini.SetIniDir(IDirSpecify);  // only private files choose a folder
    ini.SetFileName("other.ini");
    ini.SetPathName("/elsewhere");
    EXPECT_EQ(ini.IniDir(), IDirWindows);
    EXPECT_EQ(ini.SettingsFilePath(), path);

    // Choosing the kind it already has keeps a private file's own name and folder.
    ini.SetIniFile(ITypePrivateIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetPathName("/data");
    ini.SetFileName("mine.ini");
    ini.SetIniFile(ITypePrivateIni);
    EXPECT_EQ(ini.SettingsFilePath(), "/data/mine.ini");
    ini.SetIniDir(IDirSpecify);  // unchanged: nothing happens
    EXPECT_EQ(ini.PathName(), "/data/");
    ini.SetIniDir(IDirApplication);
    EXPECT_EQ(ini.PathName(), TMyIni::ApplicationFolder());
    ini.SetPathName("/data");  // refused again outside IDirSpecify
    EXPECT_EQ(ini.PathName(), TMyIni::ApplicationFolder());
}

TEST(MyIni, StringsIntegersAndFlags) {
    PrivateIni p;
    TMyIni& ini = p.ini;
    EXPECT_EQ(ini.ReadString("S", "k", "dflt"), "dflt");  // no file yet
    ini.WriteString("S", "Long", std::string(300, 'z'));
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(254, 'z'));

    ini.WriteInteger("S", "n", -42);
    EXPECT_EQ(ini.ReadInteger("S", "n", 0), -42);
    EXPECT_EQ(ini.ReadInteger("S", "missing", 7), 7);

    ini.WriteString("S", "two", "2");
    ini.WriteBool("S", "off", false);
    ini.WriteBool("S", "on", true);
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "off", true));
    EXPECT_TRUE(ini.ReadBool("S", "on", false));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
    EXPECT_NE(p.text().find("off=0\r\non=1\r\n"), std::string::npos);

    // Another component on the same file sees every write at once.
    TMyIni other;
    other.SetIniFile(ITypePrivateIni);
    other.SetIniDir(IDirSpecify);
    other.SetPathName(p.dir.path().string());
    other.SetFileName("test.ini");
    other.WriteInteger("S", "n", 5);
    EXPECT_EQ(ini.ReadInteger("S", "n", 0), 5);
}

TEST(MyIni, DefaultsGoThroughTheTextConversion) {
    PrivateIni p;
    TMyIni& ini = p.ini;
    EXPECT_EQ(ini.ReadInteger("S", "n", -5), -5);
    EXPECT_EQ(ini.ReadString("S", "k", std::string(300, 'q')), std::string(254, 'q'));
    ini.WriteString("S", "empty", "");
    EXPECT_EQ(ini.ReadString("S", "empty", "dflt"), "");  // a present key wins over the default
    EXPECT_EQ(Message([&] { ini.ReadBool("S", "empty", true); }),
              p.path() + J(" [S] empty: '' は正しい整数ではありません"));
    ini.WriteString("S", "minus", "-1");
    EXPECT_TRUE(ini.ReadBool("S", "minus", false));
}

// A settings file that cannot be written does not fail the write, but the first failure for
// each file is told, with the file and the system's reason.
TEST(MyIni, AFailedWriteIsToldOncePerFile) {
    testutil::TempDir dir;
    std::vector<std::string> told;
    TMyIni::SetFailureHandler([&](const std::string& m) { told.push_back(tk::Cp932ToUtf8(m)); });
    auto iniIn = [&](const std::string& folder) {
        auto ini = std::make_unique<TMyIni>();
        ini->SetIniFile(ITypePrivateIni);
        ini->SetIniDir(IDirSpecify);
        ini->SetPathName((dir.path() / folder).string());
        ini->SetFileName("test.ini");
        return ini;
    };
    auto missing = iniIn("missing"), other = iniIn("other"), fine = iniIn("");
    EXPECT_NO_THROW(missing->WriteString("S", "k", "v"));
    missing->WriteInteger("S", "n", 1);
    fine->WriteString("S", "k", "v");
    other->WriteBool("S", "b", true);
    TMyIni::SetFailureHandler(nullptr);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], missing->SettingsFilePath() + " に書き込めません: No such file or directory");
    EXPECT_NE(told[1].find(other->SettingsFilePath()), std::string::npos);
    EXPECT_EQ(fine->ReadString("S", "k", ""), "v");
}

TEST(MyIni, AValueThatIsNoIntegerRaises) {
    PrivateIni p;
    struct {
        const char *stored, *message;
    } cases[] = {
        {"abc", "'abc' は正しい整数ではありません"},
        {"12abc", "'12abc' は正しい整数ではありません"},
        {"", "'' は正しい整数ではありません"},
        {"0x10", "'0x10' は正しい整数ではありません"},
    };
    // The message names the file, the section and the key before the conversion's own text.
    for (const auto& c : cases) {
        p.ini.WriteString("S", "v", c.stored);
        const std::string located = p.path() + " [S] v: " + J(c.message);
        EXPECT_EQ(Message([&] { p.ini.ReadInteger("S", "v", 0); }), located);
        EXPECT_EQ(Message([&] { p.ini.ReadBool("S", "v", false); }), located);
        try {
            p.ini.ReadInteger("S", "v", 0, 2, 16);
            ADD_FAILURE() << c.stored;
        } catch (const TSettingsError& e) {
            EXPECT_EQ(e.File(), p.path());
            EXPECT_EQ(e.Section(), "S");
            EXPECT_EQ(e.Key(), "v");
            EXPECT_EQ(e.Reason(), J(c.message));
        }
    }
    // Beyond the int range a plain read has no integer to give; a read with a range does.
    p.ini.WriteString("S", "v", "99999999999");
    EXPECT_EQ(Message([&] { p.ini.ReadInteger("S", "v", 0); }),
              p.path() + J(" [S] v: '99999999999' は正しい整数ではありません"));
    EXPECT_EQ(p.ini.ReadInteger("S", "v", 0, 2, 16), 16);
    p.ini.WriteString("S", "v", "+17");
    EXPECT_EQ(p.ini.ReadInteger("S", "v", 0), 17);
    p.ini.WriteString("S", "v", "-2147483648");
    EXPECT_EQ(p.ini.ReadInteger("S", "v", 0), INT_MIN);
}

TEST(MyIni, WindowPlacementRoundTrip) {
    PrivateIni p;
    QWidget a;
    a.setGeometry(100, 120, 300, 200);
    p.ini.SaveWindowPlacement("MainForm", &a);
    EXPECT_NE(p.text().find("[MainForm]\r\nFlags=0\r\nShowCmd=1\r\nMinX=-1\r\nMinY=-1\r\nMaxX=-1\r\nMaxY=-1\r\n"
                            "Left=100\r\nTop=120\r\nRight=400\r\nBottom=320\r\n"),
              std::string::npos)
        << p.text();

    QWidget b;
    b.setGeometry(5, 6, 70, 80);
    p.ini.LoadWindowPlacement("MainForm", &b);
    EXPECT_EQ(b.geometry(), QRect(100, 120, 300, 200));
    EXPECT_EQ(b.windowState(), Qt::WindowNoState);

    // A section that does not exist leaves the window as it is.
    QWidget c;
    c.setGeometry(5, 6, 70, 80);
    p.ini.LoadWindowPlacement("Nowhere", &c);
    EXPECT_EQ(c.geometry(), QRect(5, 6, 70, 80));

    // Maximised: the state comes back, the normal rectangle is the one to restore to.
    p.ini.WriteInteger("MainForm", "ShowCmd", 3);
    QWidget d;
    p.ini.LoadWindowPlacement("MainForm", &d);
    EXPECT_TRUE(d.windowState() & Qt::WindowMaximized);

    // A damaged value raises before anything changes.
    p.ini.WriteString("MainForm", "Top", "high");
    QWidget e;
    e.setGeometry(5, 6, 70, 80);
    EXPECT_EQ(Message([&] { p.ini.LoadWindowPlacement("MainForm", &e); }),
              p.path() + J(" [MainForm] Top: 'high' は正しい整数ではありません"));
    EXPECT_EQ(e.geometry(), QRect(5, 6, 70, 80));
}

// --- TRecentHistory -------------------------------------------------------------------

namespace {

struct History {
    PrivateIni p;
    TRecentHistory h;
    History(int maxCount = 5) {
        h.SetIni(&p.ini);
        h.SetSection("Database");
        h.SetMaxCount(maxCount);
    }
    std::string list() const { return p.ini.ReadString("DatabaseMRU", "MRUList", "<none>"); }
    std::string entry(const char* letter) const { return p.ini.ReadString("DatabaseMRU", letter, "<none>"); }
    void store(const std::string& list, const std::vector<std::pair<const char*, const char*>>& entries) {
        p.ini.WriteString("DatabaseMRU", "MRUList", list);
        for (const auto& [k, v] : entries) p.ini.WriteString("DatabaseMRU", k, v);
    }
};

}  // namespace

TEST(RecentHistory, AddToAnEmptyListAllocatesLetters) {
    History t;
    EXPECT_EQ(t.h.MaxCount(), 5);
    EXPECT_EQ(TRecentHistory().MaxCount(), 20);
    EXPECT_EQ(t.h.Count(), 0);
    t.h.Add("/data/one.db");
    EXPECT_EQ(t.list(), "a");
    EXPECT_EQ(t.entry("a"), "/data/one.db");
    t.h.Add("/data/two.db");
    EXPECT_EQ(t.list(), "ba");
    EXPECT_EQ(t.entry("b"), "/data/two.db");
    EXPECT_EQ(t.h.Count(), 2);
    EXPECT_EQ(t.h.Item(0), "/data/two.db");
    EXPECT_EQ(t.h.Item(1), "/data/one.db");
    EXPECT_EQ(t.h.Item(3), "");
    EXPECT_EQ(Message([&] { t.h.Item(5); }), "Index is out of range.");
    EXPECT_EQ(Message([&] { t.h.Item(-1); }), "Index is out of range.");
}

TEST(RecentHistory, AnEqualEntryMovesToTheFront) {
    History t;
    t.store("abc", {{"a", "A"}, {"b", "B"}, {"c", "C"}});
    const std::string before = t.p.text();
    t.h.Add("C");
    EXPECT_EQ(t.list(), "cab");
    // Only the letter list changed.
    std::string after = t.p.text();
    after.replace(after.find("MRUList=cab"), 11, "MRUList=abc");
    EXPECT_EQ(after, before);
    t.h.Add("c");  // comparison is exact: a new entry
    EXPECT_EQ(t.list(), "dcab");
}

TEST(RecentHistory, AFullListReusesTheLeastRecentLetter) {
    History t;
    t.store("edcba", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
    t.h.Add("new");
    EXPECT_EQ(t.list(), "aedcb");
    EXPECT_EQ(t.entry("a"), "new");
    EXPECT_EQ(t.h.Item(0), "new");
    EXPECT_EQ(t.h.Item(4), "2");
}

TEST(RecentHistory, AddingTheMostRecentEntryAgainChangesNothing) {
    History t;
    t.store("ba", {{"a", "A"}, {"b", "B"}});
    const std::string before = t.p.text();
    t.h.Add("B");
    EXPECT_EQ(t.p.text(), before);
    EXPECT_EQ(t.h.Count(), 2);
}

TEST(RecentHistory, TheLeastRecentEntryOfAFullListMovesToTheFront) {
    History t;
    t.store("edcba", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
    t.h.Add("1");  // equal to the entry under "a", the last letter
    EXPECT_EQ(t.list(), "aedcb");
    EXPECT_EQ(t.entry("a"), "1");
    EXPECT_EQ(t.h.Item(4), "2");
    // A list cut on reading is what Add works on: "fedcba" keeps its first five letters
    // "fedcb", then the new text takes the least recent letter "b".
    t.store("fedcba", {{"f", "6"}});
    t.h.Add("new");
    EXPECT_EQ(t.list(), "bfedc");
    EXPECT_EQ(t.entry("b"), "new");
    EXPECT_EQ(t.h.Item(1), "6");
}

TEST(RecentHistory, ALongerStoredListIsCutAndWrittenBack) {
    History t;
    t.store("gfedcba", {{"g", "7"}, {"f", "6"}});
    EXPECT_EQ(t.h.Count(), 5);
    EXPECT_EQ(t.list(), "gfedc");
    EXPECT_EQ(t.h.Item(1), "6");
}

TEST(RecentHistory, ALetterStillInUseIsNotAllocatedTwice) {
    // Cut to "edc" while MaxCount was 3; "a" + length would give "d" again.
    History t;
    t.store("edc", {{"e", "E"}, {"d", "D"}, {"c", "C"}});
    t.h.Add("new");
    EXPECT_EQ(t.list(), "aedc");
    EXPECT_EQ(t.entry("a"), "new");
    EXPECT_EQ(t.entry("d"), "D");
}

TEST(RecentHistory, TheIndexIsCheckedBeforeTheIni) {
    TRecentHistory h;  // MaxCount 20, no Ini
    EXPECT_EQ(Message([&] { h.Item(-1); }), "Index is out of range.");
    EXPECT_EQ(Message([&] { h.Item(20); }), "Index is out of range.");
    EXPECT_EQ(Message([&] { h.Item(19); }), "Ini property is nil.");
}

TEST(RecentHistory, WithoutIniEveryOperationRaises) {
    TRecentHistory h;
    EXPECT_EQ(Message([&] { h.Count(); }), "Ini property is nil.");
    EXPECT_EQ(Message([&] { h.Item(0); }), "Ini property is nil.");
    EXPECT_EQ(Message([&] { h.Add("x"); }), "Ini property is nil.");
    // An Ini that is destroyed is gone for the history too.
    auto* ini = new TMyIni;
    h.SetIni(ini);
    delete ini;
    EXPECT_EQ(Message([&] { h.Count(); }), "Ini property is nil.");
}

// --- Values out of range, placements that cannot be used, files that cannot be read ----

TEST(MyIni, ARangedReadTakesTheNearestBound) {
    PrivateIni p;
    struct {
        const char* stored;
        int want;
    } cases[] = {
        {"100000000", 16},
        {"2147483647", 16},
        {"-2147483648", 2},
        {"123456789012345678901234567890", 16},
        {"-99999999999999999999", 2},
        {"0", 2},
        {"2", 2},
        {" 9 ", 9},
        {"16", 16},
        {"17", 16},
    };
    for (const auto& c : cases) {
        p.ini.WriteString("ImportOption", "TabWidth", c.stored);
        EXPECT_EQ(p.ini.ReadInteger("ImportOption", "TabWidth", 8, 2, 16), c.want) << c.stored;
    }
    EXPECT_EQ(p.ini.ReadInteger("ImportOption", "Missing", 8, 2, 16), 8);
    EXPECT_EQ(p.ini.ReadInteger("ImportOption", "Missing", 40, 2, 16), 16);  // the default too
}

namespace {

// A window whose default place is (5, 6) 300 x 200, loaded from a stored rectangle.
QRect LoadedGeometry(PrivateIni& p, long long left, long long top, long long right, long long bottom) {
    for (auto [key, v] : {std::pair{"Left", left}, {"Top", top}, {"Right", right}, {"Bottom", bottom}})
        p.ini.WriteString("MainForm", key, std::to_string(v));
    QWidget w;
    w.setGeometry(5, 6, 300, 200);
    p.ini.LoadWindowPlacement("MainForm", &w);
    return w.geometry();
}

}  // namespace

TEST(MyIni, AStoredPlacementThatCannotBeUsedKeepsTheDefaultPlace) {
    PrivateIni p;
    const QRect def(5, 6, 300, 200);
    struct {
        const char* what;
        long long left, top, right, bottom;
        QRect want;
    } cases[] = {
        {"the int extremes", INT_MIN, INT_MIN, INT_MAX, INT_MAX, def},
        {"far off to the top left, 20 x 40", -32767, -32767, -32747, -32727, def},
        {"off every screen", 50000, 50000, 50400, 50300, def},
        {"too small", 10, 10, 60, 30, def},
        {"wider than any window", 0, 0, 20000000, 300, def},
        {"right before left", 400, 10, 100, 300, def},
        {"partly off the screen but reachable", -100, -10, 300, 290, QRect(-100, -10, 400, 300)},
        {"an ordinary place", 40, 50, 440, 350, QRect(40, 50, 400, 300)},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadedGeometry(p, c.left, c.top, c.right, c.bottom), c.want) << c.what;

    // A window's own minimum counts as well.
    p.ini.WriteString("MainForm", "Right", "240");
    p.ini.WriteString("MainForm", "Bottom", "250");
    QWidget big;
    big.setMinimumSize(250, 100);
    big.setGeometry(5, 6, 300, 200);
    p.ini.LoadWindowPlacement("MainForm", &big);
    EXPECT_EQ(big.geometry(), def);

    // An unknown show command keeps the state; a known one still applies with a bad rectangle.
    LoadedGeometry(p, INT_MIN, 0, INT_MAX, 10);
    p.ini.WriteInteger("MainForm", "ShowCmd", 2147483647);
    QWidget w;
    p.ini.LoadWindowPlacement("MainForm", &w);
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
    p.ini.WriteInteger("MainForm", "ShowCmd", 3);
    p.ini.LoadWindowPlacement("MainForm", &w);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
}

// A fifo or a device at the settings path reads as defaults at once, says so once per file,
// and CheckReadable refuses it by name. The alarm turns a read that blocks into a failure.
TEST(MyIni, ASettingsPathThatIsNoRegularFileIsToldOnceAndReadsAsDefaults) {
    testutil::TempDir dir;
    const std::string fifo = dir.file("fifo.ini"), zero = dir.file("zero.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    std::vector<std::string> told;
    TMyIni::SetFailureHandler([&](const std::string& m) { told.push_back(m); });
    alarm(20);
    for (const std::string& name : {std::string("fifo.ini"), std::string("zero.ini")}) {
        TMyIni ini;
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName(name);
        EXPECT_EQ(ini.ReadInteger("MainForm", "Left", 7), 7);
        EXPECT_EQ(ini.ReadString("MainForm", "Top", "d"), "d");
        EXPECT_EQ(ini.ReadInteger("ImportOption", "TabWidth", 8, 2, 16), 8);
        try {
            ini.CheckReadable();
            ADD_FAILURE() << name;
        } catch (const TSettingsError& e) {
            EXPECT_EQ(e.File(), ini.SettingsFilePath());
            EXPECT_EQ(e.Message(), e.File() + ": " + e.Reason());
            EXPECT_EQ(e.Reason(), J(name == "fifo.ini" ? "通常のファイルではありません (名前付きパイプ)"
                                                       : "通常のファイルではありません (デバイス)"));
        }
    }
    alarm(0);
    TMyIni::SetFailureHandler(nullptr);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], fifo + J(": 通常のファイルではありません (名前付きパイプ)。設定は読み込みません"));
    EXPECT_EQ(told[1], zero + J(": 通常のファイルではありません (デバイス)。設定は読み込みません"));

    // A missing file is no error: defaults, nothing told, nothing refused.
    PrivateIni p;
    EXPECT_NO_THROW(p.ini.CheckReadable());
}
