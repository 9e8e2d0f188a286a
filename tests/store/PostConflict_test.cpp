// The conflict question of a post over a row that someone else changed on the server: the box
// itself, the comment that keeps both versions, and two data modules on one server table
// answering it each way.
#include "store/PostConflictForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "store/UnitData.h"
#include "support/DeclTable.h"
#include "support/PgCluster.h"
#include "support/TestUtil.h"
#include "toolkit/Exception.h"
#include "toolkit/rtf/RtfDocument.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfWriter.h"
#include "toolkit/text/Cp932.h"

namespace {

std::string J(const char* utf8) { return tk::Utf8ToCp932(utf8); }

const char* const kSeparator = "-------- サーバー上の変更 (ほかの人による) --------";

// RTF of paragraphs, the first run of the first one bold.
std::string Rich(const std::vector<const char*>& paragraphs) {
    tk::RtfDocument doc;
    for (const char* text : paragraphs) {
        tk::RtfParagraph p;
        tk::RtfCharFormat f;
        f.bold = doc.paragraphs.empty();
        tk::AppendRun(p, QString::fromUtf8(text), f);
        doc.paragraphs.push_back(p);
    }
    return tk::WriteRtf(doc);
}

// --- Both versions in one comment --------------------------------------------------------

TEST(CombineComments, PlainStaysPlainAndRichBecomesOneDocument) {
    const std::string sep = J(kSeparator);
    struct Case {
        const char* name;
        std::string mine, theirs;
        bool rich;
        std::string plain;  // the combined comment's plain text (CR LF after each line)
    } cases[] = {
        {"plain", J("私の説明"), J("相手の説明\r\n二行目"), false,
         J("私の説明") + "\r\n" + sep + "\r\n" + J("相手の説明\r\n二行目")},
        {"plain ending in a line end", "Mine.\r\n", "Theirs.", false, "Mine.\r\n" + sep + "\r\nTheirs."},
        {"mine empty", "", "Theirs.", false, sep + "\r\nTheirs."},
        {"rich and plain", Rich({"太字の説明", "二段落目"}), "Plain\r\nlines", true,
         J("太字の説明\r\n二段落目\r\n") + sep + "\r\nPlain\r\nlines\r\n"},
        {"plain and rich", "Plain", Rich({"Rich"}), true, "Plain\r\n" + sep + "\r\nRich\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string combined = CombineComments(c.mine, c.theirs);
        EXPECT_EQ(tk::LooksLikeRtf(combined), c.rich);
        if (c.rich)
            EXPECT_EQ(tk::RichToPlain(combined), c.plain);
        else
            EXPECT_EQ(combined, c.plain);
    }
}

TEST(CombineComments, RichVersionsKeepTheirFormats) {
    const tk::RtfDocument doc = tk::ReadRtf(CombineComments(Rich({"Mine", "more"}), Rich({"Theirs"})));
    ASSERT_EQ(doc.paragraphs.size(), 4u);
    EXPECT_EQ(doc.paragraphs[0].Text(), "Mine");
    EXPECT_TRUE(doc.paragraphs[0].runs[0].format.bold);
    EXPECT_FALSE(doc.paragraphs[1].runs[0].format.bold);
    EXPECT_EQ(doc.paragraphs[2].Text(), QString::fromUtf8(kSeparator));
    EXPECT_EQ(doc.paragraphs[3].Text(), "Theirs");
    EXPECT_TRUE(doc.paragraphs[3].runs[0].format.bold);
}

// --- The box -----------------------------------------------------------------------------

TEST(PostConflictForm, ShowsBothVersionsAsTheyAreWithTheirMarks) {
    TPostConflictForm form;
    form.SetVersions("Create", true, false, Rich({"私の太字"}), J("相手の\r\n説明"), true, false);
    EXPECT_EQ(form.MineLabel->text(), QString::fromUtf8("自分の変更(&1)"));
    EXPECT_EQ(form.TheirsLabel->text(), QString::fromUtf8("サーバー上の変更(&2)"));
    // Rich text is shown rich, not as its source.
    EXPECT_EQ(form.MineText->toPlainText(), QString::fromUtf8("私の太字"));
    EXPECT_TRUE(form.MineText->document()->begin().begin().fragment().charFormat().font().bold());
    EXPECT_EQ(form.TheirsText->toPlainText(), QString::fromUtf8("相手の\n説明"));
    EXPECT_TRUE(form.MineText->isReadOnly());
    EXPECT_TRUE(form.TheirsText->isReadOnly());
    EXPECT_EQ(form.MineMark->text(), QString::fromUtf8("重要: あり"));
    EXPECT_EQ(form.TheirsMark->text(), QString::fromUtf8("重要: なし"));
    const QString message = form.MessageLabel->text();
    EXPECT_TRUE(message.startsWith(QString::fromUtf8("「Create」のコメントは"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8("Esc"))) << message.toStdString();

    form.SetVersions("Run", false, true, "", "", false, true);
    EXPECT_TRUE(form.MessageLabel->text().startsWith(QString::fromUtf8("「Run」の重要マークは")));
    form.SetVersions("Run", true, true, "", "", false, true);
    EXPECT_TRUE(form.MessageLabel->text().startsWith(QString::fromUtf8("「Run」のコメントと重要マークは")));
}

// Each button gives its answer, each with an accelerator of its own; Esc gives none.
TEST(PostConflictForm, ButtonsAnswerAndEscapeAnswersNone) {
    struct Case {
        const char* name;
        QPushButton* TPostConflictForm::*button;  // nullptr: Esc
        TPostConflictForm::TAnswer answer;
        const char* caption;
    } cases[] = {
        {"mine", &TPostConflictForm::KeepMineButton, TPostConflictForm::KeepMine, "自分の変更を残す(&M)"},
        {"theirs", &TPostConflictForm::TakeTheirsButton, TPostConflictForm::TakeTheirs, "サーバー上の変更にする(&T)"},
        {"both", &TPostConflictForm::KeepBothButton, TPostConflictForm::KeepBoth, "両方を残す(&B)"},
        {"Esc", nullptr, TPostConflictForm::NoAnswer, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPostConflictForm form;
        form.SetVersions("Create", true, false, "a", "b", false, false);
        if (c.button) EXPECT_EQ((form.*c.button)->text(), QString::fromUtf8(c.caption));
        TPostConflictForm::SetModalRunner([&](TPostConflictForm* f) {
            f->show();
            if (c.button)
                QTest::mouseClick(f->*c.button, Qt::LeftButton);
            else
                QTest::keyClick(f, Qt::Key_Escape);
            return f->result();
        });
        EXPECT_EQ(form.Ask(), c.answer);
        EXPECT_FALSE(form.isVisible());
        TPostConflictForm::SetModalRunner(nullptr);
    }
}

// --- Two data modules on one server table ---------------------------------------------

// Client A edits a member's comment; client B, on a connection of its own, posts first. Each
// case has a member of its own, so that what one case stored cannot stand in for another's.
class TwoWriters : public ::testing::Test {
protected:
    void SetUp() override {
        MORVANE_REQUIRE_PG(cluster);
        std::string why;
        address = testutil::FreshTable(testutil::Backend::Server, dir.path().string(), &why);
        std::vector<testutil::DeclRow> rows = {{"Stock", "Unit", "Stock", "", ""},
                                               {"TItem", "Class", "Stock", "", "", "TItem = class"}};
        for (const char* name : kMembers)
            rows.push_back(
                {name, "Property", "Stock", "TItem", "Public", std::string("property ") + name + ";", "Was read."});
        testutil::FillDeclarations(a, address, rows);
        b.OpenDatabase(address + "&application_name=b", false);
        TPostConflictForm::SetModalRunner([this](TPostConflictForm* form) {
            ++asked;
            shownMine = form->MineText->toPlainText().toStdString();
            shownTheirs = form->TheirsText->toPlainText().toStdString();
            QPushButton* button = answer == TPostConflictForm::KeepMine     ? form->KeepMineButton
                                  : answer == TPostConflictForm::TakeTheirs ? form->TakeTheirsButton
                                  : answer == TPostConflictForm::KeepBoth   ? form->KeepBothButton
                                                                            : nullptr;
            if (button) button->click();
            return button ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    void TearDown() override { TPostConflictForm::SetModalRunner(nullptr); }
    static void OnMember(TUnitData& d, const char* name) {
        ASSERT_TRUE(d.Units.Locate("NAME", {"Stock"}));
        ASSERT_TRUE(d.ClassNames.Locate("NAME", {"TItem"}));
        ASSERT_TRUE(d.ClassMembers.Locate("NAME", {name}));
    }
    static void Set(tk::Table& view, const char* column, const std::string& value) {
        view.Edit();
        view.FieldByName(column).SetAsString(value);
    }
    // A column of a member as stored, read through a connection of its own.
    std::string Stored(const char* name, const char* column) {
        TUnitData probe;
        probe.OpenDatabase(address + "&application_name=probe", true);
        if (!probe.Declarations.Locate("NAME", {name})) return "<no row>";
        return probe.Declarations.FieldByName(column).AsString();
    }

    static constexpr const char* kMembers[] = {"Code", "Count", "Price", "Size", "Weight", "Width", "Depth"};
    testutil::TempDir dir;
    std::string address;
    TUnitData a, b;
    TPostConflictForm::TAnswer answer = TPostConflictForm::NoAnswer;
    int asked = 0;
    std::string shownMine, shownTheirs;
};

TEST_F(TwoWriters, EachAnswerStoresItsTextAndEscKeepsTheEditPending) {
    const std::string sep = J(kSeparator);
    struct Case {
        const char* member;
        TPostConflictForm::TAnswer answer;
        std::string stored;  // COMMENT afterwards
    } cases[] = {
        {"Code", TPostConflictForm::KeepMine, "Mine."},
        {"Count", TPostConflictForm::TakeTheirs, "Theirs."},
        {"Price", TPostConflictForm::KeepBoth, "Mine.\r\n" + sep + "\r\nTheirs."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        asked = 0;
        OnMember(a, c.member);
        Set(a.ClassMembers, "COMMENT", "Mine.");
        OnMember(b, c.member);
        Set(b.ClassMembers, "COMMENT", "Theirs.");
        b.ClassMembers.Post();

        // Esc first: nothing is written, and A's edit stays as typed, ready to be posted again.
        answer = TPostConflictForm::NoAnswer;
        EXPECT_THROW(a.ClassMembers.Post(), tk::ConflictError);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(shownMine, "Mine.");
        EXPECT_EQ(shownTheirs, "Theirs.");
        EXPECT_EQ(a.ClassMembers.State(), tk::DataSetState::Edit);
        EXPECT_EQ(a.ClassMembers.FieldByName("COMMENT").AsString(), "Mine.");
        EXPECT_EQ(Stored(c.member, "COMMENT"), "Theirs.");

        answer = c.answer;
        a.ClassMembers.Post();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(a.ClassMembers.State(), tk::DataSetState::Browse);
        EXPECT_EQ(Stored(c.member, "COMMENT"), c.stored);
        EXPECT_EQ(a.ClassMembers.FieldByName("COMMENT").AsString(), c.stored);
    }
}

// Changes that do not overlap are both kept without a question: a mark here, a comment there,
// an import's declaration beside a comment, the same text typed on both sides. Keeping both
// when only the comments clash keeps this user's mark.
TEST_F(TwoWriters, ChangesSideBySideAreKeptWithoutAskingAndBothKeepsMyMark) {
    const struct Case {
        const char* member;
        const char *mineColumn, *mineValue, *theirColumn, *theirValue;
        bool theirsImport;
    } cases[] = {
        {"Code", "IMPORTANT", "True", "COMMENT", "Theirs.", false},
        {"Count", "COMMENT", "Mine.", "IMPORTANT", "True", false},
        {"Price", "COMMENT", "Mine.", "DECLARATION", "property Price: Currency;", true},
        {"Size", "COMMENT", "Same.", "COMMENT", "Same.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        OnMember(a, c.member);
        Set(a.ClassMembers, c.mineColumn, c.mineValue);
        b.Importing = c.theirsImport;
        ASSERT_TRUE(b.Declarations.Locate("NAME", {c.member}));
        Set(b.Declarations, c.theirColumn, c.theirValue);
        b.Declarations.Post();
        b.Importing = false;

        a.ClassMembers.Post();
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(Stored(c.member, c.mineColumn), c.mineValue);
        EXPECT_EQ(Stored(c.member, c.theirColumn), c.theirValue);
    }

    OnMember(a, "Weight");
    Set(a.ClassMembers, "IMPORTANT", "True");
    Set(a.ClassMembers, "COMMENT", "Mine.");
    OnMember(b, "Weight");
    Set(b.ClassMembers, "COMMENT", "Theirs.");
    b.ClassMembers.Post();
    answer = TPostConflictForm::KeepBoth;
    a.ClassMembers.Post();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Stored("Weight", "IMPORTANT"), "True");
    EXPECT_EQ(Stored("Weight", "COMMENT"), "Mine.\r\n" + J(kSeparator) + "\r\nTheirs.");
}

// An edit that begins on a row shown before the other client changed it (this client had not
// looked for changes yet) reads the row afresh, but what was typed rests on the older text:
// the post asks, as a post over a newer row does, instead of writing over the other's text.
TEST_F(TwoWriters, EditBegunOnAnOutdatedRowAsksBeforeItIsPosted) {
    const std::string sep = J(kSeparator);
    const struct Case {
        const char* member;
        TPostConflictForm::TAnswer answer;
        std::string stored;  // COMMENT afterwards
        bool stamped;        // MODIFIED set: the post wrote a comment of this user's
    } cases[] = {
        {"Code", TPostConflictForm::KeepMine, "Was read. Mine.", true},
        {"Count", TPostConflictForm::TakeTheirs, "Theirs.", false},
        {"Price", TPostConflictForm::KeepBoth, "Was read. Mine.\r\n" + sep + "\r\nTheirs.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        asked = 0;
        OnMember(a, c.member);
        ASSERT_EQ(a.ClassMembers.FieldByName("COMMENT").AsString(), "Was read.");
        // B writes without the review stamp, so that A's post shows whether it stamps.
        OnMember(b, c.member);
        b.Importing = true;
        Set(b.ClassMembers, "COMMENT", "Theirs.");
        b.ClassMembers.Post();
        b.Importing = false;
        ASSERT_EQ(Stored(c.member, "MODIFIED"), "");

        // A still shows "Was read."; the user types onto it.
        ASSERT_EQ(a.ClassMembers.FieldByName("COMMENT").AsString(), "Was read.");
        a.ClassMembers.Edit();
        a.ClassMembers.FieldByName("COMMENT").SetAsString("Was read. Mine.");
        answer = TPostConflictForm::NoAnswer;
        EXPECT_THROW(a.ClassMembers.Post(), tk::ConflictError);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(shownMine, "Was read. Mine.");
        EXPECT_EQ(shownTheirs, "Theirs.");
        EXPECT_EQ(a.ClassMembers.State(), tk::DataSetState::Edit);
        EXPECT_EQ(Stored(c.member, "COMMENT"), "Theirs.");

        answer = c.answer;
        a.ClassMembers.Post();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(Stored(c.member, "COMMENT"), c.stored);
        EXPECT_EQ(Stored(c.member, "MODIFIED") != "", c.stamped);
    }
}

}  // namespace
