#pragma once
#include <memory>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class TDeclarationFind;
class TFindResultModel;
class TMainForm;
class TUnitData;

// The find box: a window beside the main window (the user keeps browsing while it is open)
// that finds declarations by a part of their name across the whole table and lists them with
// their kind, class and unit. Choosing a result (Enter, a double click, 移動) puts the main
// window's lists and item area on it; F3 and Shift+F3 go to the next and the previous result.
// The query runs when the window is next idle after a keystroke, so a later keystroke replaces
// an earlier query that has not run yet. Results are cleared when the table closes.
class TFindForm : public QDialog {
    Q_OBJECT
public:
    explicit TFindForm(TMainForm* owner);
    ~TFindForm() override;

    // Shows the box in front with its query selected.
    void Execute();
    // Runs the typed query now instead of at the next idle moment.
    void RunQuery();
    // Goes to the result in that row of the list (selecting it); false when there is no such
    // result or its row is no longer in the table (the box then says so).
    bool GoToResult(int row);
    // F3, Shift+F3: the selected result when it is not the one last gone to (after a new query,
    // or when the user moved the selection), else the one after (before) it, round the end of
    // the list. With no results, shows the box.
    void FindNext();
    void FindPrevious();

    TDeclarationFind* Finder() const { return find_.get(); }

    QLineEdit* FindEdit;
    QTableView* ResultGrid;
    QLabel* StatusLabel;
    QPushButton* GoButton;
    QPushButton* CloseButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The finder over the owner's data module (made again when the owner has another one).
    TDeclarationFind* Find();
    void Step(int direction);
    void ShowCounts();
    void ResetResults();
    int SelectedRow() const;
    void SelectRow(int row);

    TMainForm* owner_;
    TUnitData* data_ = nullptr;
    std::unique_ptr<TDeclarationFind> find_;
    TFindResultModel* model_;
    QTimer* queryTimer_;
    int visited_ = -1;  // the row last gone to, -1 after a new query
};
