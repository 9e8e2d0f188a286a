/*
 * Shows a cursor's rows in a Qt table view and keeps view and cursor on the same row. Notices from
 * the DataSource lead to ResolveColumns, RefreshRows and SyncToCursor, in that order where several
 * are needed: rows have to exist in the model before one can be selected. The model reads rows on
 * demand and keeps their texts until the next change. In the other direction currentChanged moves
 * the cursor, and a cell editor's text reaches the field through setData. The flag syncing_ stops
 * a selection made by SyncToCursor from moving the cursor again.
 */
#include "toolkit/dbwidgets/DBGrid.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/text/Cp932.h"

namespace tk {

// ---- row indicator -------------------------------------------------------------------------

// The vertical header: a narrow strip that marks the cursor's row (a triangle while browsing,
// an I-beam while the row is edited, an asterisk for a new row).
class DBGridIndicator : public QHeaderView {
public:
    explicit DBGridIndicator(DBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
        setFixedWidth(12);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // The header style leaves the painter clipped to the title area; draw on a clean state.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        // Painted over the style's background and under the indicator, one pixel in on each side
        // so that the section's border stays visible.
        if (grid_->RowMarked(logicalIndex)) painter->fillRect(rect.adjusted(1, 1, -1, -1), grid_->RowMarkColor);
        // Uses the row and state that SyncToCursor recorded, so painting does not ask the cursor.
        if (logicalIndex != grid_->IndicatorRow()) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QPointF c = QRectF(rect).center();
        const QColor ink = palette().color(QPalette::WindowText);
        switch (grid_->IndicatorState()) {
        case DataSetState::Edit: {
            painter->setPen(QPen(ink, 1.2));
            painter->drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
            painter->drawLine(QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 2, c.y() - 4));
            painter->drawLine(QPointF(c.x() - 2, c.y() + 4), QPointF(c.x() + 2, c.y() + 4));
            break;
        }
        case DataSetState::Insert: {
            painter->setPen(QPen(ink, 1.2));
            // Three lines through the centre at 90, 150 and 210 degrees, each drawn 3.5 pixels to
            // both sides, make the six arms of the asterisk.
            for (int i = 0; i < 3; ++i) {
                QLineF l(c, QPointF(c.x(), c.y() - 3.5));
                l.setAngle(90 + 60 * i);
                const QPointF d = l.p2() - l.p1();
                painter->drawLine(c - d, c + d);
            }
            break;
        }
        default: {
            QPolygonF tri;
            tri << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 2.5, c.y()) << QPointF(c.x() - 2, c.y() + 4);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ink);
            painter->drawPolygon(tri);
            break;
        }
        }
        painter->restore();
    }

private:
    DBGrid* grid_;
};

// Cell editors are only created when the row may be changed; creating one puts the row into
// Edit state, as typing into a data-aware control does.
class DBGridDelegate : public QStyledItemDelegate {
public:
    explicit DBGridDelegate(DBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The row has to be in Edit state before the editor exists; when that is refused, the null
        // return keeps the view from opening one.
        if (!grid_->BeginCellEdit(index)) return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Lets the grid know of the open editor, which UpdateRecord commits and StateChanged
        // closes.
        grid_->EditorCreated(editor);
        return editor;
    }

private:
    DBGrid* grid_;
};

// ---- model ---------------------------------------------------------------------------------

DBGridModel::DBGridModel(DBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

// A valid parent is a cell, and cells of a table have no children.
int DBGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Null when the row was not read yet. The pointer leads into cache_ and is good only until that is
// cleared.
const QStringList* DBGridModel::CachedRow(int row) const {
    auto it = cache_.find(row);
    return it == cache_.end() ? nullptr : &it->second;
}

// Text of one cell. The cursor's own row shows the edit buffer while it is being edited, and
// the row of a pending insert exists only there. Everything else is read by position, one row
// at a time, and kept until the next change. While the cursor's controls are disabled nothing is
// read: only what was already read is shown.
QString DBGridModel::CellText(int row, int column) const {
    Table* t = grid_->DataSet();
    if (!t || !t->Active()) return QString();
    const bool suspended = t->ControlsDisabled();
    // The edited row bypasses the cache, since its buffer can change with each keystroke or
    // assignment.
    if (!suspended && grid_->Editing() && row == grid_->CursorRow()) {
        Field* f = columns_[static_cast<size_t>(column)].field;
        return f ? ToQString(f->AsString()) : QString();
    }
    if (const QStringList* cached = CachedRow(row)) return cached->value(column);
    if (suspended || row >= t->RecordCount()) return QString();
    // Bounds the memory while scrolling through a long table. Everything goes at once; rows still
    // on screen are read again when they are next painted.
    if (cache_.size() > 2048) cache_.clear();
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(columns_.size()));
    // Reads all columns of the row together, so its other cells are then answered from the cache.
    for (const Column& c : columns_) {
        QString s;
        if (c.field) {
            s = ToQString(t->TextAt(row, *c.field));
            if (c.field->DataType() == FieldType::Memo || c.field->DataType() == FieldType::FmtMemo) {
                // A cell shows one line, so a memo is cut at its first line end: "one\r\ntwo"
                // shows as "one".
                const qsizetype eol = s.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
                if (eol >= 0) s.truncate(eol);
            }
        }
        texts << s;
    }
    if (OnRowRead) OnRowRead(row);
    return cache_.emplace(row, std::move(texts)).first->second.value(column);
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
    // Answered before any text is needed, so asking for the alignment never reads a row.
    if (role == Qt::TextAlignmentRole) {
        Field* f = columns_[static_cast<size_t>(index.column())].field;
        if (f && (f->DataType() == FieldType::Integer || f->DataType() == FieldType::AutoInc))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
    QString text;
    // Qt calls data() while painting, and no exception may leave it; after a failure the cell is
    // empty.
    RunReported([&] { text = CellText(index.row(), index.column()); });
    // Date columns are narrow: the cell shows the date, the tooltip the date and time.
    Field* f = columns_[static_cast<size_t>(index.column())].field;
    // Only the displayed text is shortened. The edit role returns it whole, so a cell editor
    // starts with the time included.
    if (role == Qt::DisplayRole && f && f->DataType() == FieldType::DateTime) text.truncate(10);
    if (role == Qt::ToolTipRole && (!f || f->DataType() != FieldType::DateTime)) return {};
    if (role == Qt::DisplayRole && grid_->OnCellText) return ShownText(index.row(), index.column(), std::move(text));
    return text;
}

// The text of a cell after OnCellText, kept until the next change; while the cursor's controls
// are disabled, what was made before (or the field's text alone).
QString DBGridModel::ShownText(int row, int column, QString text) const {
    const long long key = ShownKey(row, column);
    auto it = shown_.find(key);
    if (it != shown_.end()) return it->second;
    Table* t = grid_->DataSet();
    // This text is returned without being stored, so OnCellText gets its turn once the controls
    // are enabled again.
    if (!t || !t->Active() || t->ControlsDisabled()) return text;
    RunReported([&] { grid_->OnCellText(row, columns_[static_cast<size_t>(column)].fieldName, text); });
    if (shown_.size() > 8192) shown_.clear();
    // Stored even if the handler threw, so a failing handler reports once per cell and not at
    // every repaint.
    return shown_.emplace(key, std::move(text)).first->second;
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return columns_[static_cast<size_t>(section)].title;
    // The base class would answer with row numbers.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
    if (orientation == Qt::Vertical && role == Qt::ToolTipRole)
        return grid_->RowMarked(section) && !grid_->RowMarkHint.isEmpty() ? QVariant(grid_->RowMarkHint) : QVariant();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (grid_->CanEditColumn(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

bool DBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // A field writes into the cursor's current row, so a value for any other row is refused.
    if (role != Qt::EditRole || !index.isValid() || index.row() != grid_->CursorRow()) return false;
    Field* f = columns_[static_cast<size_t>(index.column())].field;
    DataSource* source = grid_->GetDataSource();
    if (!f || !source) return false;
    return RunReported([&] {
        if (!source->Edit()) return;
        const std::string bytes = FromQString(value.toString());
        // Closing an editor with the text unchanged does not write the field.
        if (bytes != f->AsString()) f->SetAsString(bytes);
    });
}

// ---- grid ----------------------------------------------------------------------------------

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DBGridModel(this)) {
    setVerticalHeader(new DBGridIndicator(this));
    setModel(model_);
    setItemDelegate(new DBGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid for the next control instead of stepping through the cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // The selection stays as visible when the grid has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
    SetReadOnly(false);
    // Listens to the whole application because a cell editor is a child that takes the focus from
    // the grid; a focus-out of the grid alone would not mean the user left. `now` is null when the
    // application itself loses the focus, and that does not count as leaving either.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const bool wasInside = old && (old == this || isAncestorOf(old));
        const bool isInside = now && (now == this || isAncestorOf(now));
        // A popup (the grid's own menu, a drop-down) borrows the focus without leaving.
        if (wasInside && now && !isInside && now->window()->windowType() != Qt::Popup) FocusLeft();
    });
}

DBGrid::~DBGrid() {
    // The source would otherwise go on notifying a destroyed grid.
    if (source_) source_->Detach(this);
}

void DBGrid::SetDataSource(DataSource* source) {
    if (source == source_) return;
    if (source_) source_->Detach(this);
    source_ = source;
    if (source_) source_->Attach(this);
    // Runs for a null source too and then empties the grid.
    ActiveChanged();
}

void DBGrid::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    // Double clicks are not among the triggers; they serve OnDblClick and the DblClick signal.
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                                   QAbstractItemView::SelectedClicked);
}

bool DBGrid::RowMarked(int row) const {
    if (!RowMark || row < 0) return false;
    // RowMark is asked once per row; painting and the tooltip then use the kept answer.
    auto it = model_->marks_.find(row);
    if (it != model_->marks_.end()) return it->second;
    Table* t = DataSet();
    // This answer is not kept, so the row is asked about again once the cursor can be read.
    if (!t || !t->Active() || t->ControlsDisabled()) return false;
    bool marked = false;
    try {
        // The row of a pending insert is not stored yet: nothing to mark.
        marked = row < t->RecordCount() && RowMark(row);
    } catch (...) {
        // This runs during painting, so the failure is not reported; the row counts as unmarked,
        // and that answer is kept like any other.
        marked = false;
    }
    if (model_->marks_.size() > 4096) model_->marks_.clear();
    model_->marks_.emplace(row, marked);
    return marked;
}

// For the case that RowMark or OnCellText would now answer differently although the data has not
// changed.
void DBGrid::RedrawRows() {
    model_->ClearCache();
    viewport()->update();
    verticalHeader()->viewport()->update();
}

bool DBGrid::Active() const {
    Table* t = DataSet();
    return t && t->Active();
}

bool DBGrid::Editing() const {
    Table* t = DataSet();
    if (!t) return false;
    const DataSetState s = t->State();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

int DBGrid::CountRows() const {
    Table* t = DataSet();
    if (!t || !t->Active()) return 0;
    // A row being appended is not among the cursor's rows until it is posted; it is shown last.
    return t->RecordCount() + (t->State() == DataSetState::Insert ? 1 : 0);
}

int DBGrid::CursorRow() const {
    Table* t = DataSet();
    if (!t || !t->Active()) return -1;
    // Matches the extra row of CountRows: with 5 stored rows an insert makes 6 rows, and the
    // cursor's is number 5, the last.
    if (t->State() == DataSetState::Insert) return t->RecordCount();
    return t->RecNo();
}

bool DBGrid::CanEditColumn(int column) const {
    if (readOnly_ || !Active() || DataSet()->ReadOnly()) return false;
    if (column < 0 || column >= model_->columnCount()) return false;
    Field* f = model_->columns_[static_cast<size_t>(column)].field;
    if (!f || f->ReadOnly()) return false;
    for (const std::string& name : readOnlyFields_)
        if (SameTextAscii(name, f->FieldName())) return false;
    // Without AutoEdit a cell can be edited only after the row was put into Edit or Insert state
    // by other means.
    return source_->AutoEdit || Editing();
}

bool DBGrid::BeginCellEdit(const QModelIndex& index) {
    // The view moves the cursor first, through currentChanged. If that move was refused, the rows
    // differ and no editor opens.
    if (!index.isValid() || !CanEditColumn(index.column()) || index.row() != CursorRow()) return false;
    bool ok = false;
    RunReported([&] { ok = source_->Edit(); });
    return ok;
}

void DBGrid::SetColumns(const std::vector<DBGridColumn>& columns) {
    spec_ = columns;
    model_->columns_.clear();  // force a rebuild with the new widths
    ResolveColumns();
}

std::vector<DBGridColumn> DBGrid::Columns() const {
    std::vector<DBGridColumn> result;
    const QHeaderView* h = horizontalHeader();
    // Goes by visual position, so the result has the order the user dragged the columns into and
    // can be given back to SetColumns.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        const auto& c = model_->columns_[static_cast<size_t>(logical)];
        const DBGridColumn* given = nullptr;
        for (const DBGridColumn& s : spec_)
            if (SameTextAscii(s.fieldName, c.fieldName)) given = &s;
        // The title is the one given in the list, not the heading on screen. A column headed by
        // its field's DisplayLabel comes back with an empty title and keeps following that label.
        result.push_back({c.fieldName, h->sectionSize(logical), given ? given->title : QString()});
    }
    return result;
}

// Builds the model's columns from the chosen list (or every field of the cursor) and binds them
// to the cursor's fields. The header is rebuilt only when the list of columns changed, so that
// widths and order the user set survive opening and closing the cursor.
void DBGrid::ResolveColumns() {
    Table* t = DataSet();
    const bool active = t && t->Active();
    std::vector<DBGridModel::Column> cols;
    std::vector<int> widths;
    if (!spec_.empty()) {
        for (const DBGridColumn& s : spec_) {
            DBGridModel::Column c;
            c.fieldName = s.fieldName;
            // On a closed cursor the chosen columns stay, with no field and therefore blank cells.
            c.field = active ? t->FindField(s.fieldName) : nullptr;
            c.title = !s.title.isEmpty() ? s.title
                      : c.field          ? ToQString(c.field->DisplayLabel())
                                         : ToQString(s.fieldName);
            cols.push_back(std::move(c));
            widths.push_back(s.width);
        }
    } else if (active) {
        for (int i = 0; i < t->FieldCount(); ++i) {
            Field& f = t->Fields(i);
            cols.push_back({f.FieldName(), ToQString(f.DisplayLabel()), &f});
            // -1 makes ApplyWidths choose the default width.
            widths.push_back(-1);
        }
    }
    bool same = cols.size() == model_->columns_.size();
    for (size_t i = 0; same && i < cols.size(); ++i) same = cols[i].fieldName == model_->columns_[i].fieldName;
    if (same) {
        // Replaced even when the names are the same, because the field pointers and titles can
        // differ after the cursor was closed or opened.
        model_->columns_ = std::move(cols);
        model_->ClearCache();
        if (model_->columnCount() > 0) emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columnCount() - 1);
        return;
    }
    // Columns and row count change inside one reset, so the view never sees new columns with an
    // old count.
    model_->beginResetModel();
    model_->columns_ = std::move(cols);
    model_->rows_ = CountRows();
    model_->ClearCache();
    model_->endResetModel();
    // Only after the reset does the header have the sections to be resized.
    ApplyWidths(widths);
}

void DBGrid::ApplyWidths(const std::vector<int>& widths) {
    for (size_t i = 0; i < model_->columns_.size(); ++i) {
        const int w = i < widths.size() ? widths[i] : -1;
        horizontalHeader()->resizeSection(static_cast<int>(i), w > 0 ? w : DefaultWidth(model_->columns_[i]));
    }
}

// A width from the kind and size of the field, never narrower than the title.
int DBGrid::DefaultWidth(const DBGridModel::Column& column) const {
    const QFontMetrics fm(font());
    int chars = 16;
    if (column.field) {
        switch (column.field->DataType()) {
        // Keeps short and long texts within reason: size 64 counts as 32 characters, size 1 as 4.
        case FieldType::String: chars = std::clamp(column.field->Size(), 4, 32); break;
        case FieldType::DateTime: chars = 10; break;
        case FieldType::Boolean: chars = 5; break;
        case FieldType::Integer:
        case FieldType::AutoInc: chars = 10; break;
        default: chars = 20; break;
        }
    }
    // With an average character of 7 pixels, a date column gets 10 * 7 + 8 = 78 pixels, unless the
    // title with its margin of 12 needs more.
    const int byText = chars * fm.averageCharWidth() + 8;
    const int byTitle = fm.horizontalAdvance(column.title) + 12;
    return std::max(byText, byTitle);
}

// Brings the row count in step with the cursor. Rows are inserted or removed at the end and
// everything shown is repainted; the header keeps its columns.
void DBGrid::RefreshRows() {
    const int rows = CountRows();
    if (rows > model_->rows_) {
        // Qt wants the announcement before rows_ changes, with both row numbers inclusive: going
        // from 3 to 5 rows announces 3 to 4.
        model_->beginInsertRows(QModelIndex(), model_->rows_, rows - 1);
        model_->rows_ = rows;
        model_->endInsertRows();
    } else if (rows < model_->rows_) {
        model_->beginRemoveRows(QModelIndex(), rows, model_->rows_ - 1);
        model_->rows_ = rows;
        model_->endRemoveRows();
    }
    // Texts are kept by row position, and a row added or deleted in the middle shifts all that
    // follow, so none can stay.
    model_->ClearCache();
    viewport()->update();
    verticalHeader()->viewport()->update();
}

// Selects and shows the cursor's row.
void DBGrid::SyncToCursor() {
    const int oldRow = indicatorRow_;
    Table* t = DataSet();
    indicatorState_ = t ? t->State() : DataSetState::Inactive;
    indicatorRow_ = model_->rows_ > 0 ? CursorRow() : -1;
    // The cursor may already be past the rows the model knows of; the last known row is used then.
    if (indicatorRow_ >= model_->rows_) indicatorRow_ = model_->rows_ - 1;
    // Selecting below triggers currentChanged, which would take it for a user's move and call
    // MoveTo.
    syncing_ = true;
    if (indicatorRow_ < 0) {
        selectionModel()->clear();
    } else {
        // Stays in the user's column; without a current cell it takes the leftmost column on
        // screen, which need not be column 0 once columns were moved.
        int column = currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
        if (column < 0) column = 0;
        const QModelIndex idx = model_->index(indicatorRow_, column);
        if (idx.isValid()) {
            // Skipped when the row is already current and selected, so that repeated notices do
            // not disturb the selection.
            if (currentIndex().row() != indicatorRow_ || !selectionModel()->isRowSelected(indicatorRow_))
                selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(idx, QAbstractItemView::EnsureVisible);
        }
    }
    syncing_ = false;
    if (oldRow != indicatorRow_) verticalHeader()->viewport()->update();
}

void DBGrid::DataSetChanged() {
    ResolveColumns();
    RefreshRows();
    SyncToCursor();
}

void DBGrid::RecordMoved() {
    // The start or end of an insert changes the count, since CountRows adds one row for it.
    if (CountRows() != model_->rows_) RefreshRows();
    SyncToCursor();
}

void DBGrid::RecordChanged(Field*) {
    if (CountRows() != model_->rows_) {
        RefreshRows();
    } else {
        const int row = CursorRow();
        // Only the changed row is read again; the rest of the cache stays.
        model_->ForgetRow(row);
        if (row >= 0 && row < model_->rows_ && model_->columnCount() > 0)
            emit model_->dataChanged(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
    }
    SyncToCursor();
}

void DBGrid::StateChanged() {
    if (!Editing() && editor_) {
        // The row was posted or cancelled elsewhere: what the cell editor holds is stale.
        QWidget* editor = editor_;
        // Cleared before closing, so that nothing called on the way finds the stale editor and
        // commits it.
        editor_ = nullptr;
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    RefreshRows();
    SyncToCursor();
    // The indicator's symbol depends on the state, and SyncToCursor repaints the strip only when
    // the row changes.
    verticalHeader()->viewport()->update();
}

void DBGrid::ActiveChanged() {
    ResolveColumns();
    RefreshRows();
    SyncToCursor();
}

void DBGrid::UpdateRecord() {
    // Sends the editor's text through the delegate to setData, and so into the field, while the
    // editor stays open.
    if (editor_ && state() == QAbstractItemView::EditingState) commitData(editor_);
}

// Leaving the grid gives up a new row that nothing was typed into yet.
void DBGrid::FocusLeft() {
    Table* t = DataSet();
    // A new row with changes is kept: Modified() ends the call here.
    if (!t || !t->Active() || t->State() != DataSetState::Insert || t->Modified()) return;
    RunReported([t] { t->Cancel(); });
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Nothing to do when SyncToCursor made the selection or when only the column changed.
    if (syncing_ || !current.isValid() || current.row() == CursorRow()) return;
    Table* t = DataSet();
    if (!t || !t->Active()) return;
    const int row = current.row();
    RunReported([&] {
        if (t->State() == DataSetState::Insert && row >= t->RecordCount()) return;
        t->MoveTo(row);
    });
    SyncToCursor();  // the cursor may not have gone where the view went (a refused post)
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Home and End go to the first and last row in the same column, where QTableView would move
    // within the row. Without a current cell the column is -1 and becomes 0.
    const int column = std::max(0, currentIndex().column());
    if (action == MoveHome && model_->rows_ > 0) return model_->index(0, column);
    if (action == MoveEnd && model_->rows_ > 0) return model_->index(model_->rows_ - 1, column);
    return QTableView::moveCursor(action, modifiers);
}

// Takes the column of FindField, then the current one, then the leftmost on screen. A FindField
// that is not among the columns falls through to the others; -1 means the grid has no columns.
int DBGrid::FindColumn() const {
    if (!FindField.empty())
        for (size_t i = 0; i < model_->columns_.size(); ++i)
            if (SameTextAscii(model_->columns_[i].fieldName, FindField)) return static_cast<int>(i);
    if (currentIndex().isValid()) return currentIndex().column();
    return model_->columnCount() > 0 ? horizontalHeader()->logicalIndex(0) : -1;
}

// The view calls this for a printable key that did not open a cell editor. Rows are read in
// order through the model's row cache until one matches, so a search costs one read per row
// before the match, and nothing for rows already shown.
void DBGrid::keyboardSearch(const QString& search) {
    Table* t = DataSet();
    if (search.isEmpty() || !t || !t->Active() || t->ControlsDisabled()) return;
    const qint64 now =
        FindClock
            ? FindClock()
            : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Keys typed in quick succession extend the prefix: "a" and then "b" look for "ab". After a
    // longer pause "b" starts a new search.
    if (now - lastFindKey_ > QApplication::keyboardInputInterval()) findPrefix_.clear();
    lastFindKey_ = now;
    findPrefix_ += search;
    const int column = FindColumn();
    if (column < 0) return;
    RunReported([&] {
        const int rows = t->RecordCount();
        // Each key searches again from the top, so the first match in the cursor's order wins.
        // Without a match the cursor stays where it is.
        for (int row = 0; row < rows; ++row) {
            if (!model_->CellText(row, column).startsWith(findPrefix_, Qt::CaseInsensitive)) continue;
            if (row != CursorRow()) t->MoveTo(row);
            return;
        }
    });
    SyncToCursor();
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The base class disposes of the editor, so the grid has to forget it first.
    if (editor == editor_) editor_ = nullptr;
    QTableView::closeEditor(editor, hint);
}

void DBGrid::DeleteCurrent() {
    Table* t = DataSet();
    // Checked before the question, so the user is not asked about a deletion that cannot happen.
    if (readOnly_ || !t || !t->Active() || t->ReadOnly() || t->IsEmpty()) return;
    if (ConfirmDelete && !Confirm(DeleteRecordQuestion())) return;
    RunReported([t] { t->Delete(); });
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // While a cell editor is open, Delete, Insert and Escape must not act on the row.
    if (state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Without this the Delete and Insert keys of the numeric keypad would not compare equal to
    // NoModifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QString text = event->text();
    // Only printable single characters are offered; a handler that sets the key to null swallows
    // it.
    if (OnKeyPress && text.size() == 1 && text[0].isPrint()) {
        QChar key = text[0];
        OnKeyPress(key);
        if (key.isNull()) {
            event->accept();
            return;
        }
    }
    Table* t = DataSet();
    switch (event->key()) {
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier || mods == Qt::NoModifier) {
            DeleteCurrent();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
            if (!readOnly_ && t && t->Active() && !t->ReadOnly()) RunReported([t] { t->Insert(); });
            // Accepted even when the grid is read-only, so the key does nothing further there.
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Outside an edit Escape goes on to the base class.
        if (t && t->Active() && Editing()) {
            RunReported([t] { t->Cancel(); });
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // A failing handler is reported, and the signal is still emitted after it.
    if (OnDblClick) RunReported([this] { OnDblClick(); });
    emit DblClick();
}

void DBGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (!popup_) {
        QTableView::contextMenuEvent(event);
        return;
    }
    popup_->popup(event->globalPos());
    event->accept();
}

}  // namespace tk
