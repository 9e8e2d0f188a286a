#pragma once
#include <array>
#include <functional>
#include <vector>

#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include "toolkit/Export.h"
#include "toolkit/db/Table.h"

// A row of flat buttons that move and change the rows of a data source's cursor.
namespace tk {

enum class NavigateBtn { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
constexpr int kNavigateBtnCount = 10;

class TK_EXPORT DBNavigator : public QWidget, private DataObserver {
    Q_OBJECT
public:
    explicit DBNavigator(QWidget* parent = nullptr);
    ~DBNavigator() override;

    // The source must outlive the navigator, or be unset first.
    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return source_; }

    // Buttons shown, always in the order of NavigateBtn. Default: all ten.
    void SetVisibleButtons(const std::vector<NavigateBtn>& buttons);
    std::vector<NavigateBtn> VisibleButtons() const;
    // Tool-tip hints of the shown buttons, in their order; missing entries keep the default.
    void SetHints(const QStringList& hints);
    void SetHint(NavigateBtn button, const QString& hint);
    QString Hint(NavigateBtn button) const;

    bool ConfirmDelete = true;  // Delete asks Confirm(DeleteRecordQuestion()) first
    void SetFlat(bool flat);

    // Runs before a button acts; setting `cancel` stops the action silently (no OnClick).
    std::function<void(NavigateBtn button, bool& cancel)> BeforeAction;
    // Runs after a button has acted (also when a delete was declined).
    std::function<void(NavigateBtn button)> OnClick;

    // Presses a button: the hooks and the delete confirmation run as for a click. Does nothing
    // while the cursor is closed. Failures of the cursor are thrown to the caller; a click on
    // the button itself reports them through ReportError.
    void BtnClick(NavigateBtn button);

    QToolButton* Button(NavigateBtn button) const { return buttons_[static_cast<int>(button)]; }

signals:
    void Clicked(tk::NavigateBtn button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void DataSetChanged() override { UpdateButtons(); }
    void RecordMoved() override { UpdateButtons(); }
    void StateChanged() override { UpdateButtons(); }
    void ActiveChanged() override { UpdateButtons(); }
    void UpdateButtons();
    void LayoutButtons();

    DataSource* source_ = nullptr;
    std::array<QToolButton*, kNavigateBtnCount> buttons_{};
    std::array<bool, kNavigateBtnCount> visible_{};
};

}  // namespace tk
