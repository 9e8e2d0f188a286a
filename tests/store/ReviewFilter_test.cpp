#include "store/ReviewFilter.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <QDateTime>

#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/ReviewTable.h"
#include "support/TestUtil.h"

namespace {

using Mode = TReviewMode;

class ReviewFilterTest : public ::testing::Test {
protected:
    void SetUp() override { testutil::FillReviewTable(data, file()); }
    std::string file() const { return dir.file("Review.DB"); }

    // "Alpha 2 | Beta 0": the listed units with their counts under the filter's mode.
    std::string UnitList() {
        std::string out;
        tk::Table& u = data.Units;
        for (int i = 0; i < u.RecordCount(); ++i) {
            const std::string name = u.TextAt(i, u.FieldByName("NAME"));
            out += (out.empty() ? "" : " | ") + name + " " + std::to_string(filter.UnitCounts(name).Of(filter.Mode()));
        }
        return out;
    }
    // The class-list entries of the current unit with their counts.
    std::string EntryList() {
        std::string out;
        tk::Table& c = data.ClassNames;
        for (int i = 0; i < c.RecordCount(); ++i)
            out += (out.empty() ? "" : " | ") + c.TextAt(i, c.FieldByName("DisplayName")) + " " +
                   std::to_string(filter.EntryCounts(c, i).Of(filter.Mode()));
        return out;
    }
    std::string MemberList() {
        std::string out;
        tk::Table& m = data.ClassMembers;
        for (int i = 0; i < m.RecordCount(); ++i) out += (out.empty() ? "" : " ") + m.TextAt(i, m.FieldByName("NAME"));
        return out;
    }
    void GoTo(const char* unit, const char* entry) {
        ASSERT_TRUE(data.Units.Locate("NAME", {unit}, tk::loCaseInsensitive)) << unit;
        ASSERT_TRUE(data.ClassNames.Locate("NAME", {entry}, tk::loCaseInsensitive)) << entry;
    }
    std::string Stored(const char* name, const char* field) {
        tk::Table& d = data.Declarations;
        EXPECT_TRUE(d.Locate("NAME", {name}, tk::loCaseInsensitive)) << name;
        return d.FieldByName(field).AsString();
    }

    testutil::TempDir dir;
    TUnitData data;
    TReviewFilter filter{data};
};

struct Listing {
    Mode mode;
    const char *units, *alphaEntries;
    const char* tfooMembers;  // nullptr: TFoo is not listed
    const char* alphaTopLevel;
};

// Each filter's rows and counts, switched back and forth. The top-level rows of a unit are in
// the order of their kinds: classes, constants, the unit's own row.
const Listing kListings[] = {
    {Mode::NeedsReview, "Alpha 2", "TFoo 1 | <Alpha> 1", "Run", "Alpha"},
    {Mode::NoComment, "Alpha 3 | Gamma 1", "TFoo 1 | <Alpha> 2", "FCount", "TBar MaxSize"},
    {Mode::All, "Alpha 0 | Beta 0 | Gamma 0", "TBar 0 | TFoo 0 | <Alpha> 0", "FCount Run Stop",
     "TBar TFoo MaxSize Alpha"},
    {Mode::Important, "Alpha 2", "TBar 1 | <Alpha> 1", nullptr, "MaxSize"},
    {Mode::NeedsReview, "Alpha 2", "TFoo 1 | <Alpha> 1", "Run", "Alpha"},
};

}  // namespace

// The same after the table was closed and opened again: the filter is still in force.
TEST_F(ReviewFilterTest, EachFilterListsItsRowsWithCountsAndHoldsAcrossReopening) {
    const TReviewCounts totals = filter.Totals();
    EXPECT_EQ(totals.needsReview, 2);
    EXPECT_EQ(totals.noComment, 4);
    EXPECT_EQ(totals.important, 2);
    for (int pass = 0; pass < 2; ++pass) {
        for (const Listing& l : kListings) {
            SCOPED_TRACE(std::to_string(pass) + ": mode " + std::to_string(static_cast<int>(l.mode)));
            filter.SetMode(l.mode);
            if (pass == 1) {
                data.SetTablesActive(false);
                EXPECT_EQ(filter.Totals().noComment, 0);
                data.OpenDatabase(file(), false);
            }
            EXPECT_EQ(UnitList(), l.units);
            ASSERT_TRUE(data.Units.Locate("NAME", {"Alpha"}));
            EXPECT_EQ(EntryList(), l.alphaEntries);
            ASSERT_EQ(data.ClassNames.Locate("NAME", {"TFoo"}), l.tfooMembers != nullptr);
            if (l.tfooMembers) EXPECT_EQ(MemberList(), l.tfooMembers);
            ASSERT_TRUE(data.ClassNames.Locate("TYPE", {"Unit"}));
            EXPECT_EQ(MemberList(), l.alphaTopLevel);
            EXPECT_EQ(filter.Totals().needsReview, 2);
        }
    }
}

TEST_F(ReviewFilterTest, SwitchingKeepsTheRowsWhereTheyAreStillListed) {
    GoTo("Alpha", "TFoo");
    ASSERT_TRUE(data.ClassMembers.Locate("NAME", {"Run"}));
    filter.SetMode(Mode::NeedsReview);
    EXPECT_EQ(data.Units.FieldByName("NAME").AsString(), "Alpha");
    EXPECT_EQ(data.ClassNames.FieldByName("NAME").AsString(), "TFoo");
    EXPECT_EQ(data.ClassMembers.FieldByName("NAME").AsString(), "Run");
    filter.SetMode(Mode::Important);  // TFoo has no important member: the first entry instead
    EXPECT_EQ(data.ClassNames.FieldByName("NAME").AsString(), "TBar");
    EXPECT_EQ(data.ClassMembers.FieldByName("NAME").AsString(), "Go");
    filter.SetMode(Mode::All);
    EXPECT_EQ(data.ClassMembers.FieldByName("NAME").AsString(), "Go");
}

// A post through the views updates the counts at once; the row stays listed, with its entry and
// its unit, until the filter is applied again.
TEST_F(ReviewFilterTest, APostedRowStaysListedUntilTheFilterIsAppliedAgain) {
    filter.SetMode(Mode::NeedsReview);
    GoTo("Alpha", "TFoo");
    tk::Table& m = data.ClassMembers;
    ASSERT_TRUE(m.Locate("NAME", {"Run"}));
    m.Edit();
    m.FieldByName("MODIFIED").SetAsDateTime(QDateTime::currentDateTime());
    m.Post();
    EXPECT_EQ(m.FieldByName("NAME").AsString(), "Run");
    EXPECT_EQ(MemberList(), "Run");
    EXPECT_EQ(filter.Totals().needsReview, 1);
    EXPECT_EQ(UnitList(), "Alpha 1");
    EXPECT_EQ(EntryList(), "TFoo 0 | <Alpha> 1");

    filter.Reapply();
    EXPECT_EQ(UnitList(), "Alpha 1");
    EXPECT_EQ(EntryList(), "<Alpha> 1");

    // The last one: the unit stays until the filter is applied again, then the list is empty.
    ASSERT_TRUE(data.ClassNames.Locate("TYPE", {"Unit"}));
    ASSERT_TRUE(m.Locate("NAME", {"Alpha"}));
    m.Edit();
    m.FieldByName("COMMENT").SetAsString("");
    m.Post();
    EXPECT_EQ(filter.Totals().needsReview, 0);
    EXPECT_EQ(filter.Totals().noComment, 5);
    EXPECT_EQ(UnitList(), "Alpha 0");
    filter.Reapply();
    EXPECT_TRUE(data.Units.IsEmpty());
    EXPECT_TRUE(data.ClassNames.IsEmpty());
    EXPECT_TRUE(data.ClassMembers.IsEmpty());
}

// Changes that do not go through the three views (another cursor, a delete, rows appended as
// an import does) are found at the next question.
TEST_F(ReviewFilterTest, OtherChangesAreCountedAgain) {
    filter.SetMode(Mode::NoComment);
    EXPECT_EQ(filter.Totals().noComment, 4);
    {
        tk::Table other;
        other.SetDatabaseName(data.Declarations.DatabaseName());
        other.SetTableName(data.Declarations.TableName());
        other.Open();
        ASSERT_TRUE(other.Locate("NAME", {"Stop"}));
        other.Edit();
        other.FieldByName("COMMENT").SetAsString("");
        other.Post();
    }
    EXPECT_EQ(filter.Totals().noComment, 5);
    data.Units.First();
    EXPECT_EQ(UnitList(), "Alpha 4 | Gamma 1");

    ASSERT_TRUE(data.Units.Locate("NAME", {"Gamma"}));
    data.Units.Delete();
    EXPECT_EQ(filter.Totals().noComment, 4);
    EXPECT_EQ(UnitList(), "Alpha 4");

    // Every unit deleted: nothing is left to count.
    filter.SetMode(Mode::All);
    while (!data.Units.IsEmpty()) {
        data.Units.First();
        data.Units.Delete();
    }
    EXPECT_EQ(filter.Totals().noComment, 0);
    EXPECT_EQ(filter.Totals().important, 0);

    // Rows stored as an import stores them.
    data.Importing = true;
    data.Declarations.Append();
    data.Declarations.FieldByName("NAME").SetAsString("Delta");
    data.Declarations.FieldByName("TYPE").SetAsString("Unit");
    data.Declarations.FieldByName("UNIT").SetAsString("Delta");
    data.Declarations.Post();
    data.Importing = false;
    data.RefreshViews();
    EXPECT_EQ(filter.Totals().noComment, 1);
    filter.SetMode(Mode::NoComment);
    EXPECT_EQ(UnitList(), "Delta 1");
}

TEST_F(ReviewFilterTest, RowsThatNeedReview) {
    data.Units.First();  // Alpha
    ASSERT_TRUE(data.ClassNames.Locate("TYPE", {"Unit"}));
    tk::Table& m = data.ClassMembers;
    std::string marked;
    for (int i = 0; i < m.RecordCount(); ++i)
        if (TReviewFilter::NeedsReview(m, i)) marked += m.TextAt(i, m.FieldByName("NAME")) + " ";
    EXPECT_EQ(marked, "Alpha ");
    EXPECT_TRUE(TReviewFilter::NeedsReview(data.Units, 0));   // Alpha's own row
    EXPECT_FALSE(TReviewFilter::NeedsReview(data.Units, 1));  // Beta: stamped
    EXPECT_FALSE(TReviewFilter::NeedsReview(data.Units, 2));  // Gamma: no comment
}

// A post that leaves the row as it was stored is no edit: MODIFIED keeps its value.
TEST_F(ReviewFilterTest, APostThatChangesNothingLeavesTheStampAlone) {
    GoTo("Alpha", "TFoo");
    tk::Table& m = data.ClassMembers;
    ASSERT_TRUE(m.Locate("NAME", {"Run"}));
    struct Step {
        const char* field;
        const char* value;
        bool stamped;
    } steps[] = {
        {"COMMENT", "Runs.", false},      // the same text written again
        {"IMPORTANT", "False", false},    // as it was
        {"COMMENT", "Runs fast.", true},  // a change
    };
    for (const Step& s : steps) {
        m.Edit();
        m.FieldByName(s.field).SetAsString(s.value);
        m.Post();
        EXPECT_EQ(Stored("Run", "MODIFIED").empty(), !s.stamped) << s.field << "=" << s.value;
    }
    // Ticked and cleared in one edit: nothing changed.
    ASSERT_TRUE(m.Locate("NAME", {"Stop"}));
    const std::string stamp = Stored("Stop", "MODIFIED");
    m.Edit();
    m.FieldByName("IMPORTANT").SetAsBoolean(true);
    m.FieldByName("IMPORTANT").SetAsBoolean(false);
    m.Post();
    EXPECT_EQ(Stored("Stop", "MODIFIED"), stamp);
}

// On a server table, others' changes arrive all the time and each pass over the rows reads
// them all from the server: the counts stay as they were until the interval is over, and say
// that a pass is due; then one pass brings them up to date.
TEST(ReviewFilterOnAServer, OthersChangesAreCountedAgainAtMostOncePerInterval) {
    MORVANE_REQUIRE_PG(cluster);
    testutil::TempDir dir;
    std::string why;
    const std::string address = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
    TUnitData data;
    testutil::FillDeclarations(data, address,
                               {{"Stock", "Unit", "Stock", "", ""},
                                {"Limit", "Const", "Stock", "", "", "Limit = 1;"},
                                {"Count", "Var", "Stock", "", "", "Count: Integer;", "Counts."}});
    TReviewFilter filter(data);
    filter.ServerRescanInterval = 3600 * 1000;
    const TReviewCounts before = filter.Totals();
    EXPECT_EQ(before.needsReview, 1);
    EXPECT_EQ(before.noComment, 2);
    EXPECT_FALSE(filter.RescanDue());

    TUnitData other;
    other.OpenDatabase(address + "&application_name=other", false);
    ASSERT_TRUE(other.Declarations.Locate("NAME", {"Limit"}));
    other.Declarations.Edit();
    other.Declarations.FieldByName("COMMENT").SetAsString("The limit.");
    other.Declarations.Post();
    for (int i = 0; i < 200 && !data.Declarations.CheckExternalChanges(); ++i) {
        pollfd p{data.Declarations.ChangeNotifySocket(), POLLIN, 0};
        ::poll(&p, 1, 100);
    }

    EXPECT_EQ(filter.Totals().noComment, 2);  // as they were: the interval is not over
    EXPECT_TRUE(filter.RescanDue());
    // A post of this window's own meanwhile is counted at once, and the pass stays owed.
    data.Units.First();
    data.Units.Edit();
    data.Units.FieldByName("COMMENT").SetAsString("The stock.");
    data.Units.Post();
    EXPECT_EQ(filter.Totals().noComment, 1);
    EXPECT_TRUE(filter.RescanDue());
    filter.ServerRescanInterval = 0;
    EXPECT_EQ(filter.Totals().noComment, 0);
    EXPECT_EQ(filter.Totals().needsReview, 1);
    EXPECT_FALSE(filter.RescanDue());
}
