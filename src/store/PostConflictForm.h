#pragma once
#include <functional>
#include <string>

#include <QDialog>

#include "toolkit/db/Table.h"

class QLabel;
class QPushButton;
class QTextEdit;

// The values of a row's user columns as an edit started from them: what the conflict
// question compares with, to tell what this user changed from what someone else changed.
struct TConflictRead {
    bool known = false;  // false: the edit's start was not seen (every difference counts)
    std::string comment, important;
};

// The question asked when a declaration's comment or mark is posted while someone else (another
// user, or an import) has changed it in the store since it was read: the two versions side by
// side, and three answers. Esc (or closing the box) answers none of them.
class TPostConflictForm : public QDialog {
    Q_OBJECT
public:
    enum TAnswer { NoAnswer, KeepMine, TakeTheirs, KeepBoth };

    explicit TPostConflictForm(QWidget* parent = nullptr);

    // Fills the box for the declaration `name` (CP932). `commentClash` and `markClash` say
    // which of the two differ; the texts are shown as they are stored (RTF as rich text).
    void SetVersions(const std::string& name, bool commentClash, bool markClash, const std::string& mineComment,
                     const std::string& theirsComment, bool mineImportant, bool theirsImportant);
    TAnswer Answer() const { return answer_; }
    // Shows the box modally (through the runner when one is set) and gives the answer.
    TAnswer Ask();

    // How the box is run; tests replace it to answer instead of a user. Returns a
    // QDialog::DialogCode. nullptr restores exec().
    using TModalRunner = std::function<int(TPostConflictForm* form)>;
    static void SetModalRunner(TModalRunner runner);

    QLabel* MessageLabel;
    QLabel* MineLabel;    // 自分の変更
    QLabel* TheirsLabel;  // サーバー上の変更
    QTextEdit* MineText;
    QTextEdit* TheirsText;
    QLabel* MineMark;  // the importance of each version
    QLabel* TheirsMark;
    QPushButton* KeepMineButton;
    QPushButton* TakeTheirsButton;
    QPushButton* KeepBothButton;

private:
    TAnswer answer_ = NoAnswer;
};

// What OnPostConflict does for a view of the declaration table: compares the edit buffer, the
// row as stored now and `read`, and asks when a text this user changed was also changed by
// someone else. Changes that do not overlap (a mark here, a comment there; an import's
// declaration columns) are written without asking. Without a window system, and when the
// question is closed without an answer, it throws tk::ConflictError (the edit stays pending).
tk::Table::ConflictChoice AskPostConflict(tk::Table& view, const TConflictRead& read);
// The same against a version of the row given here (`theirs`: the comment and the mark as
// stored), for an edit found to have begun on a row shown before someone else changed it.
tk::Table::ConflictChoice AskConflict(tk::Table& view, const TConflictRead& read, const TConflictRead& theirs);

// One comment holding both versions: mine, a line naming the other version, theirs. Plain
// when both are plain text, else one RTF document.
std::string CombineComments(const std::string& mine, const std::string& theirs);
