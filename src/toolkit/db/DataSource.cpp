/*
 * Links one cursor to the observers that display it and passes the cursor's events on to them.
 * SetDataSet keeps the cursor's list of sources and the pointer held here in step, which is why
 * the destructor also goes through it. Send delivers an event to the observers first and to the
 * two callbacks last.
 */
#include "toolkit/db/DataSource.h"

#include <algorithm>

#include "toolkit/db/Table.h"
#include "toolkit/db/TableImpl.h"

namespace tk {

DataObserver::~DataObserver() = default;

DataSource::DataSource(Table* dataSet) { SetDataSet(dataSet); }

DataSource::~DataSource() {
    // A detail whose master source goes first loses its link rather than keeping a dangling one.
    for (DataObserver* o : std::vector<DataObserver*>(observers_))
        if (auto* link = dynamic_cast<MasterLink*>(o)) link->detail->self->SetMasterSource(nullptr);
    SetDataSet(nullptr);
}

void DataSource::SetDataSet(Table* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) {
        auto& v = dataSet_->d->sources;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->d->sources.push_back(this);
    // Sent for a null cursor too, so observers learn that the old one is gone.
    Send(evActiveChanged, nullptr);
}

void DataSource::Attach(DataObserver* o) {
    if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}

void DataSource::Detach(DataObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

DataSetState DataSource::State() const { return dataSet_ ? dataSet_->State() : DataSetState::Inactive; }

bool DataSource::Edit() {
    if (!dataSet_ || !dataSet_->Active()) return false;
    DataSetState s = dataSet_->State();
    if (s == DataSetState::Edit || s == DataSetState::Insert) return true;
    // AutoEdit only bars the step from browsing into editing; a cursor already in Edit or Insert
    // has returned true above.
    if (!AutoEdit || dataSet_->ReadOnly()) return false;
    dataSet_->Edit();
    return true;
}

void DataSource::Send(int ev, Field* f) {
    // An observer may attach or detach others while it handles an event, which would invalidate
    // iterators into observers_. The loop therefore walks a copy, and the lookup below skips an
    // observer detached meanwhile, whose pointer may be dead.
    auto copy = observers_;
    for (DataObserver* o : copy) {
        if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) continue;
        switch (ev) {
        case evDataSetChanged: o->DataSetChanged(); break;
        case evRecordMoved: o->RecordMoved(); break;
        case evRecordChanged: o->RecordChanged(f); break;
        case evStateChanged: o->StateChanged(); break;
        case evActiveChanged: o->ActiveChanged(); break;
        case evUpdateRecord: o->UpdateRecord(); break;
        }
    }
    if ((ev == evDataSetChanged || ev == evRecordMoved || ev == evRecordChanged || ev == evActiveChanged) &&
        OnDataChange)
        OnDataChange(ev == evRecordChanged ? f : nullptr);
    if ((ev == evStateChanged || ev == evActiveChanged) && OnStateChange) OnStateChange();
}

}  // namespace tk
