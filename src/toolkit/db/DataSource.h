#pragma once
#include <functional>
#include <vector>

#include "toolkit/Export.h"

// How data-aware controls follow a cursor: a data source connects one cursor to its observers
// (see toolkit/db/Table.h).
namespace tk {

class Table;
class Field;
struct TableImpl;  // internal state of a cursor

enum class DataSetState { Inactive, Browse, Edit, Insert };

// What a data-aware control learns from its data source. All calls come on the GUI thread.
// While the cursor's controls are disabled nothing is sent except UpdateRecord; resuming sends
// one DataSetChanged.
class TK_EXPORT DataObserver {
public:
    virtual ~DataObserver();
    virtual void DataSetChanged() {}             // rows, order or content may have changed: re-read all
    virtual void RecordMoved() {}                // the current row moved to another row
    virtual void RecordChanged(Field* field) {}  // a field of the current row changed (nullptr: several)
    virtual void StateChanged() {}               // Browse/Edit/Insert changed
    virtual void ActiveChanged() {}              // the cursor was opened or closed
    virtual void UpdateRecord() {}               // about to post: write pending edits into the row now
};

// Connects controls to one cursor. Observers are not owned; detach before destroying one.
class TK_EXPORT DataSource {
public:
    explicit DataSource(Table* dataSet = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    void SetDataSet(Table* dataSet);
    Table* DataSet() const { return dataSet_; }

    void Attach(DataObserver* observer);
    void Detach(DataObserver* observer);

    // When true (default), Edit() puts a browsing cursor into Edit state for a control that
    // starts changing a field; when false, Edit() returns false and the control stays read-only.
    bool AutoEdit = true;
    bool Edit();  // true when the cursor is (now) in Edit or Insert state

    DataSetState State() const;

    // Called on every move of the current row, on data changes (field nullptr) and on changes of
    // a field of the current row (that field).
    std::function<void(Field*)> OnDataChange;
    std::function<void()> OnStateChange;

private:
    friend class Table;
    friend struct TableImpl;
    void Send(int event, Field* field);
    Table* dataSet_ = nullptr;
    std::vector<DataObserver*> observers_;
};

}  // namespace tk
