#include "toolkit/dbwidgets/FieldEditState.h"

#include "toolkit/dbwidgets/DBDialogs.h"

namespace tk {

FieldEditState::FieldEditState(FieldLink& link) : link_(link) {
    link_.onDataChange = [this] { Load(); };
    link_.onStateChange = [this] { UpdateReadOnly(); };
    link_.onUpdateData = [this] { UpdateData(); };
}

void FieldEditState::Load() {
    if (loading_) return;
    {
        // Showing the value changes the content; that is no change of the user's.
        struct Guard {
            bool& flag;
            ~Guard() { flag = false; }
        } guard{loading_};
        loading_ = true;
        if (show) show();
    }
    modified_ = false;
    UpdateReadOnly();
}

void FieldEditState::ContentChanged() {
    if (loading_ || modified_) return;
    loading_ = true;
    bool editing = false;
    RunReported([&] { editing = link_.Edit(); });
    loading_ = false;
    if (!editing) {
        RunReported([this] { Revert(); });
        return;
    }
    modified_ = true;
}

void FieldEditState::Revert() {
    if (forget) forget();
    Load();
}

void FieldEditState::UpdateData() {
    if (!modified_) return;
    Field* f = link_.GetField();
    if (!f || !link_.Edit()) {
        Revert();
        return;
    }
    const std::string value = screenValue();
    if (storing) storing(value);
    // Cleared before the write, whose notice comes back to this control: what it shows then is
    // the value being stored.
    modified_ = false;
    try {
        f->SetAsString(value);
    } catch (...) {
        modified_ = true;
        throw;
    }
}

void FieldEditState::UpdateReadOnly() {
    if (setReadOnly) setReadOnly(!link_.CanModify());
}

void FieldEditState::FocusOut() {
    RunReported([this] { UpdateData(); });
}

bool FieldEditState::Escape() {
    if (!modified_) return false;
    RunReported([this] { Revert(); });
    return true;
}

}  // namespace tk
