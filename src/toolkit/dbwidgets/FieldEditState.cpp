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
    // The notice of this control's own write shows what it wrote; what the row held stays the
    // value to compare with.
    if (!writing_) {
        Field* f = link_.GetField();
        loaded_ = f ? f->AsString() : std::string();
        loadedFormMade_ = false;
    }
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
    std::string value = screenValue();
    if (value == LoadedForm()) {
        // Changed and changed back: the bytes that were shown stay (or come back), not a new
        // rendering of them, so that the row is as it was read.
        if (f->AsString() == loaded_) {
            modified_ = false;
            return;
        }
        value = loaded_;
    }
    if (storing) storing(value);
    // Cleared before the write, whose notice comes back to this control: what it shows then is
    // the value being stored.
    modified_ = false;
    writing_ = true;
    try {
        f->SetAsString(value);
    } catch (...) {
        writing_ = false;
        modified_ = true;
        throw;
    }
    writing_ = false;
}

const std::string& FieldEditState::LoadedForm() {
    if (!unchangedValue) return loaded_;
    if (!loadedFormMade_) {
        loadedForm_ = unchangedValue(loaded_);
        loadedFormMade_ = true;
    }
    return loadedForm_;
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
