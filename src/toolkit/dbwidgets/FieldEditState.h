#pragma once
#include <functional>
#include <string>

#include "toolkit/Export.h"
#include "toolkit/dbwidgets/FieldLink.h"

// The edit cycle of a text control bound to one field, shared by the one-line, multi-line and
// rich-text controls:
//  - whenever the source says so, the control shows the field's value and is unchanged again;
//  - the user's first change puts the row into Edit state; where that is refused (a closed or
//    read-only cursor, a source that does not edit by itself) the stored value comes back;
//  - a change is written into the field on focus out or before the row is posted, and only
//    then; a write the field refuses keeps the change pending;
//  - content that ends as it was shown (typed, then undone) is no change: nothing is written,
//    or the bytes that were shown when something was written meanwhile;
//  - Escape throws a pending change away and shows the stored value;
//  - the control is read-only whenever the field may not be changed.
namespace tk {

class TK_EXPORT FieldEditState {
public:
    // The link must outlive the state.
    explicit FieldEditState(FieldLink& link);
    FieldEditState(const FieldEditState&) = delete;
    FieldEditState& operator=(const FieldEditState&) = delete;

    bool Modified() const { return modified_; }

    // What the control supplies. `show` and `screenValue` are required.
    std::function<void()> show;                // put the field's value (or nothing) on screen
    std::function<std::string()> screenValue;  // the bytes the content would be stored as
    std::function<void(bool readOnly)> setReadOnly;
    std::function<void()> forget;                     // what is on screen no longer stands for the field
    std::function<void(const std::string&)> storing;  // these bytes are about to be written
    // The bytes `screenValue` gives for the field value `stored` shown and left as it is (a
    // rich-text editor writes RTF of its own); unset: `stored` itself.
    std::function<std::string(const std::string& stored)> unchangedValue;

    // Shows the field's value; nothing while the control's own change is putting the row into
    // Edit state (that notice must not throw away what is being typed).
    void Load();
    // The control's content changed (its change signal); changes made by Load are ignored.
    void ContentChanged();
    // Writes a pending change into the field now. Throws what the write throws; the change then
    // stays pending.
    void UpdateData();
    // Makes the control read-only when the field may not be changed.
    void UpdateReadOnly();
    // Focus out: writes a pending change, reporting a failure.
    void FocusOut();
    // Escape: true when a pending change was thrown away (the key is used up).
    bool Escape();

private:
    void Revert();  // shows the stored value in place of the screen's

    const std::string& LoadedForm();  // unchangedValue of loaded_, made once per load

    FieldLink& link_;
    bool modified_ = false;
    bool loading_ = false;
    bool writing_ = false;  // this control's own write is under way
    std::string loaded_;    // the field's bytes when they were last shown
    std::string loadedForm_;
    bool loadedFormMade_ = false;
};

}  // namespace tk
