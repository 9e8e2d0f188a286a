#pragma once
#include <functional>

#include <QDialog>

#include "store/ConditionHost.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TFormPanel;
class TMorvanes;
class TMyIni;
class TUnitData;

// The report dialog: the report kind, the units to include (all of them at first) and the
// condition (the shared condition panel, hosted while the dialog is shown). On OK with at
// least one unit included it remembers the choices in the application settings file
// ("Report", "ReportCondition") and runs the kind with a report-data and a report-condition
// object built for that run alone.
class TReportForm : public QDialog {
    Q_OBJECT
public:
    // `data` is the data module whose table the dialog reports on.
    explicit TReportForm(TUnitData* data, QWidget* parent = nullptr);

    // Fills and shows the dialog and runs the report when it is confirmed. Returns whether a
    // report ran. A failure of the report passes on to the caller, after display updates of
    // ClassMembers are back on and both objects are gone.
    bool Execute();

    // Where the dialog takes its table (given at construction) and its kinds (null: the
    // program's own list, Morvanes).
    TUnitData* DataModule = nullptr;
    TMorvanes* KindList = nullptr;

    // How the dialog is run modally; tests replace it to press a button instead of a user.
    // Returns a QDialog::DialogCode. nullptr restores exec().
    using TModalRunner = std::function<int(TReportForm* form)>;
    static void SetModalRunner(TModalRunner runner);

    // Position of the first selected entry of `list`, or -1.
    int GetFirstSelection(QListWidget* list) const;
    // Moves the selected entries of `source` to `target` (which stays sorted).
    void MoveSelected(QListWidget* source, QListWidget* target);
    // Focuses `list` and selects the entry at `position`, brought into the list's range.
    void SetItem(QListWidget* list, int position);
    void SetButtons();

    void KindChange();
    void IncludeBtnClick();
    void IncAllBtnClick();
    void ExcludeBtnClick();
    void ExcAllBtnClick();
    void SrcListDblClick();
    void DstListDblClick();

    QLabel* KindLabel;
    QComboBox* KindBox;
    QTabWidget* Pages;
    QWidget* UnitPage;
    QWidget* ConditionPage;
    QWidget* VersionPage;
    QLabel* SrcLabel;
    QLabel* DstLabel;
    QListWidget* SrcList;
    QListWidget* DstList;
    QToolButton* IncludeBtn;
    QToolButton* IncAllBtn;
    QToolButton* ExcludeBtn;
    QToolButton* ExAllBtn;
    TFormPanel* ConditionPanel;
    QPlainTextEdit* VersionMemo;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    TMyIni* Settings;

private:
    TConditionHost condition_;
    TUnitData* Data() const;
    TMorvanes* Kinds() const;
};

extern TReportForm* ReportForm;

// Inserts `item` into `list` at its place in the list's order (letters compared without
// regard to case), so the list stays sorted.
void AddSorted(QListWidget* list, QListWidgetItem* item);
