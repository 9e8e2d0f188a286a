#pragma once
#include <functional>
#include <string>

#include <QObject>
#include <QString>

#include "app/VisitHistory.h"

class QAction;
class QLabel;
class QTimer;
class QWidget;
class TMainForm;
class TUnitData;

// What the main window tells about where the user is, kept up to date at idle time:
//  - the title: the program's title, the open table's file name, and whether the table is
//    read-only or a temporary one (the demo);
//  - a status bar label with each list's current row and row count;
//  - back and forward through the member rows the user visited (Alt+Left, Alt+Right, the
//    mouse's back and forward buttons anywhere on the window). A row counts as visited when it
//    has stayed the current member row for VisitDwell milliseconds (holding an arrow key down
//    passes rows without visiting them), and the row the user leaves by going back or forward
//    always counts. The visits belong to one table: closing it or opening another forgets them.
// Nothing here counts rows: the lists' cursors know their positions and counts, and while an
// import runs or the views' controls are disabled the label and the visits wait.
class TWindowContext : public QObject {
    Q_OBJECT
public:
    // Adds the label to the window's status bar and the two actions to the window.
    explicit TWindowContext(TMainForm* window);
    ~TWindowContext() override;

    // Run by the window's idle update.
    void IdleUpdate();
    // Back and forward; false when there is no visit that way.
    bool GoBack();
    bool GoForward();
    // Records the current member row as a visit now (what the dwell timer does when it runs out).
    void SettleVisit();
    const TVisitHistory& History() const { return history_; }

    // The title for a table file (CP932 path as the data module names it).
    static QString TitleFor(const QString& programTitle, const std::string& fileName, bool readOnly, bool temporary);
    // Names the table file that lives only as long as the program (the demo's); "" for none.
    static void SetTemporaryTable(const std::string& fileName);
    // How long a row must stay current to count as visited, in milliseconds.
    static int VisitDwell();
    static void SetVisitDwell(int milliseconds);

    QLabel* PositionLabel;
    QAction* BackAction;     // Alt+Left
    QAction* ForwardAction;  // Alt+Right
    QTimer* VisitTimer;      // single shot, restarted whenever the current member row changes

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateTitle(TUnitData* data, bool open);
    void UpdatePosition(TUnitData* data);
    int CurrentMember() const;  // ID of the current member row, -1 when there is none
    bool Browsable() const;     // an open table whose views can be read now
    // Back or forward (TVisitHistory::Back or Forward) through the window's lists.
    bool Go(bool (TVisitHistory::*step)(const std::function<bool(int)>&));

    TMainForm* window_;
    TVisitHistory history_;
    QString programTitle_;
    QString title_;
    std::string historyTable_;  // the table the visits belong to
    int candidate_ = -1;        // the member row the dwell timer runs for
    int shown_[6] = {-2, -2, -2, -2, -2, -2};
};

// The question before a table file that does not exist is created: the open dialog's, and the
// command line's; also before a server table (named by its table name) that the server does not
// hold. `fileName` is shown as given. Tests replace it (nullptr: the real box).
bool AskCreateTable(QWidget* parent, const QString& fileName);
using TCreateTableQuestion = std::function<bool(QWidget* parent, const QString& fileName)>;
void SetCreateTableQuestion(TCreateTableQuestion question);
// For a table file named on the command line (CP932): true when it exists, when the user agrees
// to create it, or when its folder does not exist either (the open then says why it fails).
// A server address goes to OpenServerTable (app/ServerOpenForm.h) instead.
bool ConfirmNewTable(QWidget* parent, const std::string& fileName);
