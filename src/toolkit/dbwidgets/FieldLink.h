#pragma once
#include <functional>
#include <string>

#include "toolkit/Export.h"
#include "toolkit/db/Table.h"

// The tie between one single-field control and its data source: which field it shows,
// whether it may change it, and which of the source's notices mean "show the value again".
namespace tk {

class TK_EXPORT FieldLink : public DataObserver {
public:
    FieldLink() = default;
    ~FieldLink() override;
    FieldLink(const FieldLink&) = delete;
    FieldLink& operator=(const FieldLink&) = delete;

    // The source must outlive the link, or be unset first.
    void SetDataSource(DataSource* source);
    DataSource* Source() const { return source_; }
    void SetFieldName(const std::string& name);  // CP932, compared without case
    const std::string& FieldName() const { return fieldName_; }

    Table* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
    bool Active() const;      // the cursor is open
    Field* GetField() const;  // nullptr when closed or the field is absent
    bool Editing() const;     // the cursor is in Edit or Insert state
    bool Suspended() const;   // the cursor's controls are disabled
    // The control may change the field: open, writable cursor and field, and either the
    // source edits automatically or the row is already being edited.
    bool CanModify() const;
    // Puts the row into Edit state for a change; false when that is not allowed.
    bool Edit();

    std::function<void()> onDataChange;   // show the field's value again
    std::function<void()> onStateChange;  // editability may have changed
    std::function<void()> onUpdateData;   // write pending input into the field now

private:
    void DataSetChanged() override;
    void RecordMoved() override;
    void RecordChanged(Field* field) override;
    void StateChanged() override;
    void ActiveChanged() override;
    void UpdateRecord() override;
    void FireData() {
        if (onDataChange) onDataChange();
    }
    void FireState() {
        if (onStateChange) onStateChange();
    }

    DataSource* source_ = nullptr;
    std::string fieldName_;
    DataSetState lastState_ = DataSetState::Inactive;
};

}  // namespace tk
