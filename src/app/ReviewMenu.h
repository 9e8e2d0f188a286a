#pragma once
#include <memory>

#include <QObject>

#include "store/ReviewFilter.h"

class QAction;
class QActionGroup;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class TUnitData;

namespace tk {
class DBGrid;
class DBRichEdit;
}  // namespace tk

// The main window's review tools: the menu 表示 with its four filters, the counts of matching
// rows in the unit and class lists while a filter is in force, a mark in the row indicator of
// every row whose comment needs review, the table's totals in the status bar, and the button
// 確認済み (Ctrl+Enter) that marks the current member's comment as reviewed.
class TReviewMenu : public QObject {
    Q_OBJECT
public:
    explicit TReviewMenu(QMainWindow* window);
    ~TReviewMenu() override;

    // The menu goes before `before` in the window's menu bar (at the end when null).
    void AddMenu(QAction* before);
    // The button goes into the importance strip's layout after what it holds.
    void AddButton(QHBoxLayout* strip, QWidget* parent);
    void AddStatusLabel(QStatusBar* bar);
    // The lists to count and mark in, and the comment editor whose text decides whether there
    // is a comment to mark as reviewed.
    void SetGrids(tk::DBGrid* units, tk::DBGrid* classes, tk::DBGrid* members);
    void SetCommentEditor(tk::DBRichEdit* editor) { editor_ = editor; }
    // Binds to the data module (nullptr: unbinds); `data` must outlive the binding.
    void Bind(TUnitData* data);

    TReviewFilter* Filter() const { return filter_.get(); }
    TReviewMode Mode() const;
    // As the menu entries do: posts pending edits first (a failure propagates, nothing changes).
    void SetMode(TReviewMode mode);
    // A row the window goes to by its ID stays listed under the filter (TReviewFilter::Reveal).
    void Reveal(int id);
    // Sets MODIFIED of the current member to now without changing its comment.
    void MarkReviewed();
    // Enabled states, the status label and the lists' counts, at idle time.
    void IdleUpdate();
    // A report reads the views without the filter (see TReviewFilter::Suspend).
    void SuspendForReport();
    void ResumeAfterReport();

    // The status label's text for the table's totals.
    static QString TotalsText(TReviewMode mode, const TReviewCounts& totals);

    QMenu* ViewMenu = nullptr;
    QAction* ModeActions[4] = {};  // すべて, 要確認, 未記述, 重要, in TReviewMode order
    QAction* ReviewedAction = nullptr;
    QPushButton* ReviewedButton = nullptr;
    QLabel* TotalsLabel = nullptr;

private:
    bool CanMarkReviewed() const;
    void CountsChanged();
    void ShowMode();

    QMainWindow* window_;
    QActionGroup* group_;
    TUnitData* data_ = nullptr;
    std::unique_ptr<TReviewFilter> filter_;
    tk::DBGrid *units_ = nullptr, *classes_ = nullptr, *members_ = nullptr;
    tk::DBRichEdit* editor_ = nullptr;
    QTimer* rescanTimer_;  // brings the counts up to date once a deferred pass is due
    bool dirty_ = true;    // the label and the lists' counts wait for the next idle update
    bool shown_ = false;   // the window was on the screen at the last idle update
};
