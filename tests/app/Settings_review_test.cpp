#include <functional>

#include <QStandardPaths>
#include <gtest/gtest.h>

#include "widgets/IniSettings.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/profile/Profile.h"

// Second look at the settings components: the order of the checks, the property rules of the
// fixed kinds and the letter list in the cases the first tests leave out.

namespace {

std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const tk::Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

struct History {
    testutil::TempDir dir;
    TMyIni ini;
    TRecentHistory h;
    History() {
        ini.SetIniFile(ITypePrivateIni);
        ini.SetIniDir(IDirSpecify);
        ini.SetPathName(dir.path().string());
        ini.SetFileName("mru.ini");
        h.SetIni(&ini);
        h.SetSection("Database");
        h.SetMaxCount(5);
    }
    std::string text() const { return testutil::ReadFile(dir.file("mru.ini")); }
    std::string list() const { return ini.ReadString("DatabaseMRU", "MRUList", "<none>"); }
    void store(const std::string& letters, const std::vector<std::pair<const char*, const char*>>& entries) {
        ini.WriteString("DatabaseMRU", "MRUList", letters);
        for (const auto& [k, v] : entries) ini.WriteString("DatabaseMRU", k, v);
    }
};

}  // namespace

TEST(SettingsReview, TheIndexIsCheckedBeforeTheIni) {
    TRecentHistory h;  // MaxCount 20, no Ini
    EXPECT_EQ(Message([&] { h.Item(-1); }), "Index is out of range.");
    EXPECT_EQ(Message([&] { h.Item(20); }), "Index is out of range.");
    EXPECT_EQ(Message([&] { h.Item(19); }), "Ini property is nil.");
}

TEST(SettingsReview, AddingTheMostRecentEntryAgainChangesNothing) {
    History t;
    t.store("ba", {{"a", "A"}, {"b", "B"}});
    const std::string before = t.text();
    t.h.Add("B");
    EXPECT_EQ(t.text(), before);
    EXPECT_EQ(t.h.Count(), 2);
}

TEST(SettingsReview, TheLeastRecentEntryOfAFullListMovesToTheFront) {
    History t;
    t.store("edcba", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
    t.h.Add("1");  // equal to the entry under "a", the last letter
    EXPECT_EQ(t.list(), "aedcb");
    EXPECT_EQ(t.ini.ReadString("DatabaseMRU", "a", ""), "1");
    EXPECT_EQ(t.h.Item(4), "2");
    // A list cut on reading is what Add works on: "fedcba" keeps its first five letters
    // "fedcb", then the new text takes the least recent letter "b".
    t.store("fedcba", {{"f", "6"}});
    t.h.Add("new");
    EXPECT_EQ(t.list(), "bfedc");
    EXPECT_EQ(t.ini.ReadString("DatabaseMRU", "b", ""), "new");
    EXPECT_EQ(t.h.Item(1), "6");
}

TEST(SettingsReview, FixedKindsRefuseFolderAndName) {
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

TEST(SettingsReview, DefaultsGoThroughTheTextConversion) {
    testutil::TempDir dir;
    TMyIni ini;
    ini.SetIniFile(ITypePrivateIni);
    ini.SetIniDir(IDirSpecify);
    ini.SetPathName(dir.path().string());
    ini.SetFileName("d.ini");
    EXPECT_EQ(ini.ReadInteger("S", "n", -5), -5);
    EXPECT_EQ(ini.ReadString("S", "k", std::string(300, 'q')), std::string(254, 'q'));
    ini.WriteString("S", "empty", "");
    EXPECT_EQ(ini.ReadString("S", "empty", "dflt"), "");  // a present key wins over the default
    EXPECT_EQ(Message([&] { ini.ReadBool("S", "empty", true); }), dir.file("d.ini") + " [S] empty: '' is not a valid integer value");
    ini.WriteString("S", "minus", "-1");
    EXPECT_TRUE(ini.ReadBool("S", "minus", false));
}
