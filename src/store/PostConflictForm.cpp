/*
 * Settles the case that a row being saved was meanwhile changed by someone else. AskConflict
 * compares three versions of the comment and the mark: the edited fields, the other side's values
 * and those first read. Without a clash it returns KeepMine and asks nothing; otherwise it fills a
 * TPostConflictForm through SetVersions, runs it with Ask and turns the answer into a
 * ConflictChoice. CombineComments joins the comments when both are kept. When no answer can be
 * had, a ConflictError is thrown instead of returning a choice.
 */
#include "store/PostConflictForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "toolkit/Exception.h"
#include "toolkit/dbwidgets/DBControls.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfTextDocument.h"
#include "toolkit/rtf/RtfWriter.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/OwnText.h"

namespace {

TPostConflictForm::TModalRunner& modalRunner() {
    static TPostConflictForm::TModalRunner runner;
    return runner;
}

// The line between the two versions in a combined comment.
const char* const kSeparator = "-------- サーバー上の変更 (ほかの人による) --------";

// A stored comment as the comment editor shows it: RTF as rich text, anything else as text.
void ShowComment(QTextEdit* view, const std::string& bytes) {
    // Bytes that are neither RTF nor plain text give a message in parentheses in place of the
    // comment, so the user can still choose a version.
    if (tk::LooksLikeRtf(bytes))
        tk::ToTextDocument(tk::ReadRtf(bytes), view->document());
    else if (tk::IsPlainText(bytes))
        view->setPlainText(tk::MemoToScreen(bytes));
    else
        view->setPlainText(QStringLiteral("(") + tk::ToQString(tk::StreamReadErrorMessage()) + QStringLiteral(")"));
}

QString MarkText(bool important) { return important ? U("重要: あり") : U("重要: なし"); }

// A comment as paragraphs: RTF as it reads, plain text one paragraph per line.
void AppendParagraphs(tk::RtfDocument& doc, const std::string& bytes) {
    if (tk::LooksLikeRtf(bytes)) {
        tk::RtfDocument part = tk::ReadRtf(bytes);
        doc.paragraphs.insert(doc.paragraphs.end(), part.paragraphs.begin(), part.paragraphs.end());
        return;
    }
    QString text = tk::ToQString(bytes);
    // CRLF must go before the lone CR, or each CRLF would become two line breaks and leave an
    // empty paragraph between the lines. "a\r\nb\r\n" ends as the two paragraphs a and b.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one final line break is dropped, so a blank line at the end survives as a paragraph.
    // Splitting an empty text would give one empty line, hence the return before the loop.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.isEmpty()) return;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        tk::RtfParagraph p;
        tk::AppendRun(p, line, tk::RtfCharFormat());
        doc.paragraphs.push_back(std::move(p));
    }
}

// Whatever is not the word True, the empty value included, counts as not marked.
bool IsTrue(const std::string& value) { return tk::SameTextAscii(value, "True"); }

}  // namespace

void TPostConflictForm::SetModalRunner(TModalRunner runner) { modalRunner() = std::move(runner); }

TPostConflictForm::TPostConflictForm(QWidget* parent) : QDialog(parent) {
    setObjectName("PostConflictForm");
    setWindowTitle(ApplicationTitle().isEmpty() ? QStringLiteral("Morvane") : ApplicationTitle());
    resize(640, 360);

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setWordWrap(true);

    // Takes the member pointers by reference and fills them. The buddy link lets the &1 and &2 in
    // the captions move the focus to the text.
    auto column = [this](QLabel*& label, const char* labelName, const char* caption, QTextEdit*& text,
                         const char* textName, QLabel*& mark, const char* markName) {
        label = new QLabel(U(caption), this);
        label->setObjectName(labelName);
        text = new QTextEdit(this);
        text->setObjectName(textName);
        text->setReadOnly(true);
        label->setBuddy(text);
        mark = new QLabel(this);
        mark->setObjectName(markName);
    };
    column(MineLabel, "MineLabel", "自分の変更(&1)", MineText, "MineText", MineMark, "MineMark");
    column(TheirsLabel, "TheirsLabel", "サーバー上の変更(&2)", TheirsText, "TheirsText", TheirsMark, "TheirsMark");

    KeepMineButton = new QPushButton(U("自分の変更を残す(&M)"), this);
    KeepMineButton->setObjectName("KeepMineButton");
    TakeTheirsButton = new QPushButton(U("サーバー上の変更にする(&T)"), this);
    TakeTheirsButton->setObjectName("TakeTheirsButton");
    KeepBothButton = new QPushButton(U("両方を残す(&B)"), this);
    KeepBothButton->setObjectName("KeepBothButton");
    // No default button: Enter must not pick a version by accident.
    for (QPushButton* b : {KeepMineButton, TakeTheirsButton, KeepBothButton}) b->setAutoDefault(false);
    // answer_ is set before accept(), which ends the modal run and lets Ask read it. The
    // connections below copy this lambda, since it is a local that is gone when a button is
    // clicked.
    auto answer = [this](TAnswer a) {
        answer_ = a;
        accept();
    };
    connect(KeepMineButton, &QPushButton::clicked, this, [answer] { answer(KeepMine); });
    connect(TakeTheirsButton, &QPushButton::clicked, this, [answer] { answer(TakeTheirs); });
    connect(KeepBothButton, &QPushButton::clicked, this, [answer] { answer(KeepBoth); });

    auto* grid = new QGridLayout;
    grid->addWidget(MineLabel, 0, 0);
    grid->addWidget(TheirsLabel, 0, 1);
    grid->addWidget(MineText, 1, 0);
    grid->addWidget(TheirsText, 1, 1);
    grid->addWidget(MineMark, 2, 0);
    grid->addWidget(TheirsMark, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(KeepMineButton);
    buttons->addWidget(TakeTheirsButton);
    buttons->addWidget(KeepBothButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MessageLabel);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
}

void TPostConflictForm::SetVersions(const std::string& name, bool commentClash, bool markClash,
                                    const std::string& mineComment, const std::string& theirsComment,
                                    bool mineImportant, bool theirsImportant) {
    const QString what = commentClash && markClash ? U("コメントと重要マーク")
                         : markClash               ? U("重要マーク")
                                                   : U("コメント");
    MessageLabel->setText(U("「%1」の%2は、読み込んだ後にほかの人 (別の利用者または取り込み) "
                            "が変更して保存しました。どちらを残すか選んでください。\n"
                            "両方を残すと、コメントには二つの版が区切りの行をはさんで入ります "
                            "(重要マークは自分の変更のまま)。\n"
                            "Esc キーで閉じると何も保存せず、変更は編集中のまま残ります。")
                              .arg(tk::ToQString(name), what));
    ShowComment(MineText, mineComment);
    ShowComment(TheirsText, theirsComment);
    MineMark->setText(MarkText(mineImportant));
    TheirsMark->setText(MarkText(theirsImportant));
    answer_ = NoAnswer;
}

TPostConflictForm::TAnswer TPostConflictForm::Ask() {
    // Cleared first so that an answer from an earlier run cannot come back. Esc, or a runner that
    // returns Accepted without pressing a button, then gives NoAnswer.
    answer_ = NoAnswer;
    const int code = modalRunner() ? modalRunner()(this) : exec();
    return code == QDialog::Accepted ? answer_ : NoAnswer;
}

std::string CombineComments(const std::string& mine, const std::string& theirs) {
    // Two plain comments stay plain CP932 text: "a" and "b" become a, the separator and b on three
    // lines. A line break is added only where mine does not end with one. Testing the last byte is
    // enough, as a line feed is never the second byte of a CP932 character.
    if (!tk::LooksLikeRtf(mine) && !tk::LooksLikeRtf(theirs)) {
        std::string out = mine;
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += tk::Utf8ToCp932(kSeparator) + "\r\n" + theirs;
        return out;
    }
    // One RTF version is enough to make the whole result RTF; joining the bytes would mix plain
    // text with RTF markup.
    tk::RtfDocument doc;
    AppendParagraphs(doc, mine);
    tk::RtfParagraph separator;
    tk::AppendRun(separator, U(kSeparator), tk::RtfCharFormat());
    doc.paragraphs.push_back(std::move(separator));
    AppendParagraphs(doc, theirs);
    return tk::WriteRtf(doc);
}

tk::Table::ConflictChoice AskPostConflict(tk::Table& view, const TConflictRead& read) {
    return AskConflict(view, read, TConflictRead{true, view.ConflictValue("COMMENT"), view.ConflictValue("IMPORTANT")});
}

tk::Table::ConflictChoice AskConflict(tk::Table& view, const TConflictRead& read, const TConflictRead& theirs) {
    using Choice = tk::Table::ConflictChoice;
    tk::Field& comment = view.FieldByName("COMMENT");
    tk::Field& important = view.FieldByName("IMPORTANT");
    // Mine are the values now in the fields, edits included. They are copied here, before KeepBoth
    // overwrites the comment field.
    const std::string mineComment = comment.AsString(), theirsComment = theirs.comment;
    const std::string mineMark = important.AsString(), theirsMark = theirs.important;
    // A column clashes when both sides changed it, to different values.
    auto clash = [&](const std::string& mine, const std::string& theirs, const std::string& before) {
        // With "a" before, mine "b" and theirs "a" do not clash, nor do "b" and "b", but "b" and
        // "c" do. When the values first read are not known, a mere difference counts as a clash.
        return mine != theirs && (!read.known || (mine != before && theirs != before));
    };
    const bool commentClash = clash(mineComment, theirsComment, read.comment);
    // Marks are brought to True or False first, so that an empty value against False, or true
    // against True, is no difference.
    const bool markClash = clash(IsTrue(mineMark) ? "True" : "False", IsTrue(theirsMark) ? "True" : "False",
                                 IsTrue(read.important) ? "True" : "False");
    // Only the modified columns are written, so changes side by side in one row keep each other.
    if (!commentClash && !markClash) return Choice::KeepMine;

    // Without a QApplication no widget can be shown, so a clash is refused with an error. Standing
    // after the clash test, this does not stop saves that need no question.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw tk::ConflictError(view.FieldByName("NAME").AsString() +
                                tk::Utf8ToCp932(": ほかの人が同じ宣言を変更したため、保存しませんでした。"));
    TPostConflictForm form(QApplication::activeWindow());
    form.SetVersions(view.FieldByName("NAME").AsString(), commentClash, markClash, mineComment, theirsComment,
                     IsTrue(mineMark), IsTrue(theirsMark));
    switch (form.Ask()) {
    case TPostConflictForm::KeepMine: return Choice::KeepMine;
    case TPostConflictForm::TakeTheirs: return Choice::TakeTheirs;
    case TPostConflictForm::KeepBoth:
        // The mark stays as this user set it; the comment holds both versions.
        if (commentClash) comment.SetAsString(CombineComments(mineComment, theirsComment));
        // The combined comment is in the field before this choice is returned. If only the mark
        // clashed, the comment is left as edited.
        return Choice::ShowBoth;
    case TPostConflictForm::NoAnswer: break;
    }
    // Reached only for NoAnswer. Throwing gives the caller no choice to carry out, so neither
    // version is picked by default.
    throw tk::ConflictError(
        tk::Utf8ToCp932("ほかの人が変更した宣言への変更は保存していません。変更は編集中の"
                        "まま残っています。"));
}
