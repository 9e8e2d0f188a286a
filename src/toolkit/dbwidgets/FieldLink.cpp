/*
 * Ties one control to one field by turning the data source's notices into three callbacks:
 * editability may have changed, show the value again, write pending input. The link is attached to
 * its source as an observer from SetDataSource until it is replaced or destroyed. Where a notice
 * fires both of the first two callbacks, editability goes first.
 */
#include "toolkit/dbwidgets/FieldLink.h"

namespace tk {

FieldLink::~FieldLink() {
    if (source_) source_->Detach(this);
}

void FieldLink::SetDataSource(DataSource* source) {
    if (source == source_) return;
    if (source_) source_->Detach(this);
    source_ = source;
    if (source_) source_->Attach(this);
    // Taken from the new source, so that the next StateChanged does not compare with a state of
    // the old one.
    lastState_ = source_ ? source_->State() : DataSetState::Inactive;
    FireState();
    FireData();
}

void FieldLink::SetFieldName(const std::string& name) {
    fieldName_ = name;
    FireState();
    FireData();
}

bool FieldLink::Active() const {
    Table* t = DataSet();
    return t && t->Active();
}

Field* FieldLink::GetField() const {
    if (!Active() || fieldName_.empty()) return nullptr;
    return DataSet()->FindField(fieldName_);
}

bool FieldLink::Editing() const {
    if (!Active()) return false;
    const DataSetState s = DataSet()->State();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

bool FieldLink::Suspended() const {
    Table* t = DataSet();
    return t && t->ControlsDisabled();
}

bool FieldLink::CanModify() const {
    Field* f = GetField();
    // A field found here implies a source and an open table, so both can be dereferenced from here
    // on.
    if (!f || f->ReadOnly() || DataSet()->ReadOnly()) return false;
    return source_->AutoEdit || Editing();
}

bool FieldLink::Edit() {
    if (!CanModify()) return false;
    if (Editing()) return true;
    return source_->Edit();
}

void FieldLink::DataSetChanged() {
    FireState();
    FireData();
}

void FieldLink::RecordMoved() { FireData(); }

void FieldLink::RecordChanged(Field* field) {
    // A null field counts as a change to any field, so the value is shown again.
    if (!field || field == GetField()) FireData();
}

void FieldLink::StateChanged() {
    const DataSetState now = source_ ? source_->State() : DataSetState::Inactive;
    const DataSetState before = lastState_;
    // Stored before the callbacks run, so a notice they set off compares with the current state.
    lastState_ = now;
    FireState();
    // Entering Edit is usually this control's own doing and must not throw away what is being
    // typed. Leaving it (post, cancel) or starting a new row shows the stored value again.
    if (now != DataSetState::Edit || before == DataSetState::Inactive) FireData();
}

void FieldLink::ActiveChanged() {
    lastState_ = source_ ? source_->State() : DataSetState::Inactive;
    FireState();
    FireData();
}

void FieldLink::UpdateRecord() {
    if (onUpdateData) onUpdateData();
}

}  // namespace tk
