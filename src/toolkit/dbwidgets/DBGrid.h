#pragma once
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include "toolkit/Export.h"
#include "toolkit/db/Table.h"

class QMenu;

// A grid over a data source: one row per row of the cursor, read by position as the view needs
// it (never the whole table), the current row following the cursor and the reverse.
namespace tk {

class DBGrid;

// A column of the grid: the field it shows, its width in pixels (-1 or 0: a width chosen from
// the field) and its title (empty: the field's display label).
struct DBGridColumn {
    std::string fieldName;  // CP932
    int width = -1;
    QString title;
};

// The model behind the grid. Rows come from Table::TextAt on demand and are kept only for the
// rows the view has asked for since the last change.
class TK_EXPORT DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(DBGrid* grid);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Called with the position of every row read from the cursor.
    std::function<void(int row)> OnRowRead;

private:
    friend class DBGrid;
    struct Column {
        std::string fieldName;
        QString title;
        Field* field = nullptr;
    };
    const QStringList* CachedRow(int row) const;
    QString CellText(int row, int column) const;
    QString ShownText(int row, int column, QString text) const;
    void ClearCache() {
        cache_.clear();
        shown_.clear();
        marks_.clear();
    }
    void ForgetRow(int row) {
        cache_.erase(row);
        for (size_t c = 0; c < columns_.size(); ++c) shown_.erase(ShownKey(row, static_cast<int>(c)));
        marks_.erase(row);
    }
    static long long ShownKey(int row, int column) { return static_cast<long long>(row) * 4096 + column; }

    DBGrid* grid_;
    std::vector<Column> columns_;
    int rows_ = 0;
    mutable std::unordered_map<int, QStringList> cache_;
    // Texts as OnCellText made them, and the answers of RowMark, kept like cache_.
    mutable std::unordered_map<long long, QString> shown_;
    mutable std::unordered_map<int, bool> marks_;
};

class TK_EXPORT DBGrid : public QTableView, private DataObserver {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    // The source must outlive the grid, or be unset first.
    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return source_; }
    Table* DataSet() const { return source_ ? source_->DataSet() : nullptr; }

    // Columns by field name. An empty list shows every field of the cursor.
    void SetColumns(const std::vector<DBGridColumn>& columns);
    // The columns in the order they are shown (after the user moved them) with their widths.
    std::vector<DBGridColumn> Columns() const;

    // A read-only grid never changes a row itself; an editable one edits cells in place (the
    // row is posted when the cursor moves on), inserts with Ins and deletes with Ctrl+Del.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return readOnly_; }
    // Fields whose cells are never edited in place, also in an editable grid (names compared
    // without case): keys typed there find rows instead.
    void SetReadOnlyFields(const std::vector<std::string>& fields) { readOnlyFields_ = fields; }
    bool ConfirmDelete = true;

    // Type-to-find. A printable key that cannot edit the current cell moves the cursor to the
    // first row whose text in the FindField column (empty or absent: the current cell's column)
    // begins with the letters typed so far, compared without case. Letters typed within the
    // application's keyboard input interval of each other extend the prefix; a longer pause
    // starts a new one. A prefix that matches no row leaves the cursor where it is.
    std::string FindField;  // CP932
    // Milliseconds of a steady clock for the pause rule (replaceable for tests).
    std::function<qint64()> FindClock;
    const QString& FindPrefix() const { return findPrefix_; }

    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* PopupMenu() const { return popup_; }

    // Double-click on a row; a typed character (set it to QChar() to consume it).
    std::function<void()> OnDblClick;
    std::function<void(QChar& key)> OnKeyPress;

    // Row marks: a band of RowMarkColor in the row indicator of each row for which RowMark
    // (given the row's position in the cursor) is true, and RowMarkHint as the indicator's
    // tooltip there. Asked as rows are painted, never while the cursor's controls are disabled
    // (the last answer is shown then); a hook that throws marks nothing.
    std::function<bool(int row)> RowMark;
    QColor RowMarkColor = QColor(255, 140, 0);
    QString RowMarkHint;
    bool RowMarked(int row) const;
    // What a cell shows besides its field's text (not what is edited or found): called with the
    // row's position, the column's field name and the text, which it may change.
    std::function<void(int row, const std::string& fieldName, QString& text)> OnCellText;
    // Reads the rows shown again and repaints them and their marks, after the answers of the
    // hooks above changed while the cursor did not.
    void RedrawRows();

    DBGridModel* Model() const { return model_; }
    // The row shown as the cursor's row, -1 when none.
    int IndicatorRow() const { return indicatorRow_; }
    DataSetState IndicatorState() const { return indicatorState_; }

signals:
    void DblClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyboardSearch(const QString& search) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class DBGridModel;
    friend class DBGridDelegate;
    void DataSetChanged() override;
    void RecordMoved() override;
    void RecordChanged(Field* field) override;
    void StateChanged() override;
    void ActiveChanged() override;
    void UpdateRecord() override;

    bool Active() const;
    bool Editing() const;
    int CountRows() const;  // rows the model should have now
    int CursorRow() const;  // model row of the cursor's row
    bool CanEditColumn(int column) const;
    int FindColumn() const;
    bool BeginCellEdit(const QModelIndex& index);
    void EditorCreated(QWidget* editor) { editor_ = editor; }
    void ResolveColumns();
    void ApplyWidths(const std::vector<int>& widths);
    int DefaultWidth(const DBGridModel::Column& column) const;
    void RefreshRows();
    void SyncToCursor();
    void FocusLeft();
    void DeleteCurrent();

    DataSource* source_ = nullptr;
    DBGridModel* model_;
    std::vector<DBGridColumn> spec_;
    bool readOnly_ = false;
    QMenu* popup_ = nullptr;
    bool syncing_ = false;
    int indicatorRow_ = -1;
    DataSetState indicatorState_ = DataSetState::Inactive;
    QPointer<QWidget> editor_;
    std::vector<std::string> readOnlyFields_;
    QString findPrefix_;
    qint64 lastFindKey_ = 0;
};

}  // namespace tk
