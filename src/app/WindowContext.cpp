/*
 * Keeps the window's title, position label and visit history in step with the open table. The
 * window's idle update calls IdleUpdate, which refreshes the title, drops the history when the
 * table name changes, then updates the label and starts the dwell timer when the current member
 * row changes. When that timer runs out, SettleVisit records the row; GoBack and GoForward,
 * reached from the two actions or the mouse buttons, record it at once and then step through the
 * history. The free functions at the top ask before a missing table file is created.
 */
#include "app/WindowContext.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>

#include "app/MainForm.h"
#include "store/UnitData.h"
#include "toolkit/db/Table.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

namespace {

// One value for the whole program, in the form TUnitData::TableFileName gives, so that UpdateTitle
// can compare it with the open table's name in the same form. Empty means there is no temporary
// table.
std::string& temporaryTable() {
    static std::string name;
    return name;
}

int& visitDwell() {
    static int ms = 1000;
    return ms;
}

TCreateTableQuestion& createTableQuestion() {
    static TCreateTableQuestion question;
    return question;
}

QString BaseName(const std::string& path) {
    if (tk::IsServerAddress(path)) return tk::ToQString(tk::ServerTableName(path));
    const size_t sep = tk::LastPathSeparator(path);
    return tk::ToQString(sep == std::string::npos ? path : path.substr(sep + 1));
}

}  // namespace

bool AskCreateTable(QWidget* parent, const QString& fileName) {
    if (createTableQuestion()) return createTableQuestion()(parent, fileName);
    return QMessageBox::question(parent, ApplicationTitle(), U("%1 はありません。\n作成しますか?").arg(fileName)) ==
           QMessageBox::Yes;
}

void SetCreateTableQuestion(TCreateTableQuestion question) { createTableQuestion() = std::move(question); }

bool ConfirmNewTable(QWidget* parent, const std::string& fileName) {
    const std::string local = tk::LocalFileName(TUnitData::TableFileName(fileName));
    // Only a path that is plainly missing leads to the question; whatever else is found there goes
    // on to the open.
    if (tk::InspectPath(local).kind != tk::PathKind::Missing) return true;
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(local)));
    if (!info.dir().exists()) return true;
    return AskCreateTable(parent, info.fileName());
}

TWindowContext::TWindowContext(TMainForm* window) : QObject(window), window_(window) {
    setObjectName("WindowContext");
    // Read before UpdateTitle has ever changed it, since every later title is built on this text.
    // With title_ starting equal to it, a window without a table is not touched.
    programTitle_ = window->windowTitle();
    title_ = programTitle_;

    PositionLabel = new QLabel(window->StatusBar);
    PositionLabel->setObjectName("PositionLabel");
    window->StatusBar->addPermanentWidget(PositionLabel);

    auto action = [this, window](const char* name, const char* caption, Qt::Key key, bool (TWindowContext::*go)()) {
        auto* a = new QAction(U(caption), window);
        a->setObjectName(name);
        a->setShortcut(QKeySequence(Qt::ALT | key));
        a->setShortcutContext(Qt::WindowShortcut);
        // Adding the action to the window is what makes its shortcut work, as it is put in no menu
        // or toolbar here.
        window->addAction(a);
        connect(a, &QAction::triggered, this, [this, go] { Guarded([&] { (this->*go)(); }); });
        return a;
    };
    BackAction = action("BackAction", "戻る", Qt::Key_Left, &TWindowContext::GoBack);
    ForwardAction = action("ForwardAction", "進む", Qt::Key_Right, &TWindowContext::GoForward);

    VisitTimer = new QTimer(this);
    VisitTimer->setObjectName("VisitTimer");
    VisitTimer->setSingleShot(true);
    connect(VisitTimer, &QTimer::timeout, this, [this] { SettleVisit(); });

    // The mouse's back and forward buttons act wherever on the window they are pressed, also
    // over a list, which would otherwise take the press for itself.
    qApp->installEventFilter(this);
}

TWindowContext::~TWindowContext() = default;

QString TWindowContext::TitleFor(const QString& programTitle, const std::string& fileName, bool readOnly,
                                 bool temporary) {
    QString title = programTitle + QStringLiteral(" - ") + BaseName(TUnitData::TableFileName(fileName));
    if (temporary) title += U(" (一時テーブル)");
    if (readOnly) title += U(" (読み取り専用)");
    return title;
}

void TWindowContext::SetTemporaryTable(const std::string& fileName) {
    temporaryTable() = fileName.empty() ? std::string() : TUnitData::TableFileName(fileName);
}

int TWindowContext::VisitDwell() { return visitDwell(); }
void TWindowContext::SetVisitDwell(int milliseconds) { visitDwell() = milliseconds; }

bool TWindowContext::Browsable() const {
    TUnitData* data = window_->DataModule();
    if (!data || !data->Declarations.Active() || data->Importing) return false;
    for (const tk::Table* view : {&data->Units, &data->ClassNames, &data->ClassMembers})
        if (view->ControlsDisabled()) return false;
    return true;
}

// Browsable must have been true just before: the data module is used here without a check. A row
// still being inserted gives -1, so it is never timed or recorded.
int TWindowContext::CurrentMember() const {
    tk::Table& members = window_->DataModule()->ClassMembers;
    if (!members.Active() || members.State() == tk::DataSetState::Insert || members.IsEmpty()) return -1;
    const tk::Field* id = members.FindField("ID");
    return id && !id->IsNull() ? static_cast<int>(id->AsInteger()) : -1;
}

void TWindowContext::IdleUpdate() {
    TUnitData* data = window_->DataModule();
    const bool open = data && data->Declarations.Active();
    UpdateTitle(data, open);
    BackAction->setEnabled(open);
    ForwardAction->setEnabled(open);
    if (!open || data->DatabaseFileName != historyTable_) {
        history_.Clear();
        // Forgetting the candidate makes the new table's first row start its own dwell, even when
        // its ID equals that of the old table's row.
        candidate_ = -1;
        VisitTimer->stop();
        historyTable_ = open ? data->DatabaseFileName : std::string();
    }
    if (!open) {
        if (!PositionLabel->text().isEmpty()) PositionLabel->clear();
        // Marks the label as not showing any numbers, so that a table opened next writes it again
        // even if its positions and counts match the last ones.
        std::fill(std::begin(shown_), std::end(shown_), -2);
        return;
    }
    if (!Browsable()) return;
    UpdatePosition(data);
    const int id = CurrentMember();
    // start() restarts a running timer. With a dwell of 1000 ms, passing IDs 5, 6 and 7 at 200 ms
    // each records only 7, one second after it became current.
    if (id != candidate_) {
        candidate_ = id;
        if (id < 0)
            VisitTimer->stop();
        else
            VisitTimer->start(visitDwell());
    }
}

void TWindowContext::UpdateTitle(TUnitData* data, bool open) {
    QString title = programTitle_;
    if (open) {
        const bool temporary =
            !temporaryTable().empty() && TUnitData::TableFileName(data->DatabaseFileName) == temporaryTable();
        title = TitleFor(programTitle_, data->DatabaseFileName, data->Declarations.ReadOnly(), temporary);
    }
    if (title == title_) return;
    title_ = title;
    window_->setWindowTitle(title);
    // A server table is no file of this machine.
    window_->setWindowFilePath(
        open && !tk::IsServerAddress(data->DatabaseFileName)
            ? QFileInfo(tk::ToQString(TUnitData::TableFileName(data->DatabaseFileName))).absoluteFilePath()
            : QString());
}

// Positions and counts come from the cursors the lists show, which hold them at hand.
void TWindowContext::UpdatePosition(TUnitData* data) {
    const tk::Table* views[] = {&data->Units, &data->ClassNames, &data->ClassMembers};
    int now[6];
    // Each list fills a pair: position, then count. RecNo counts from 0, so for the second list
    // RecNo 2 of 10 rows puts 3 and 10 in places 2 and 3.
    for (int i = 0; i < 3; ++i) {
        now[2 * i] = views[i]->RecNo() + 1;
        now[2 * i + 1] = views[i]->RecordCount();
    }
    if (std::equal(std::begin(now), std::end(now), std::begin(shown_))) return;
    std::copy(std::begin(now), std::end(now), std::begin(shown_));
    PositionLabel->setText(U("ユニット %1 / %2  クラス %3 / %4  メンバ %5 / %6")
                               .arg(now[0])
                               .arg(now[1])
                               .arg(now[2])
                               .arg(now[3])
                               .arg(now[4])
                               .arg(now[5]));
}

// Reads the row again instead of trusting candidate_, as the views may have changed since the
// timer started. Calling it twice on one row is harmless: Visit ignores the ID it already stands
// on.
void TWindowContext::SettleVisit() {
    if (!Browsable()) return;
    const int id = CurrentMember();
    if (id >= 0) history_.Visit(id);
}

bool TWindowContext::GoBack() { return Go(&TVisitHistory::Back); }
bool TWindowContext::GoForward() { return Go(&TVisitHistory::Forward); }

bool TWindowContext::Go(bool (TVisitHistory::*step)(const std::function<bool(int)>&)) {
    if (!Browsable()) return false;
    // The row being left counts as visited, so that the other way comes back to it.
    SettleVisit();
    // A false from GoToDeclaration makes the history drop that visit and try the next one in the
    // same direction.
    const bool moved = (history_.*step)([this](int id) { return window_->GoToDeclaration(id); });
    // The next idle update then sees no change of row and starts no dwell for the one just
    // reached.
    candidate_ = CurrentMember();
    VisitTimer->stop();
    return moved;
}

// Installed on the application, so it sees the events of every object; the cheap type test comes
// first for that reason. A press on something that is not a widget, in another window or during a
// modal dialog is passed on.
bool TWindowContext::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::BackButton && mouse->button() != Qt::ForwardButton) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || QApplication::activeModalWidget()) return false;
    Guarded([&] { mouse->button() == Qt::BackButton ? GoBack() : GoForward(); });
    // The press is consumed even when there was no visit to go to, so the widget under the mouse
    // never receives it.
    return true;
}
