#pragma once
#include <string>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

#include "toolkit/dbwidgets/FieldEditState.h"
#include "toolkit/dbwidgets/FieldLink.h"

// Bases of the single-field controls: a Qt widget with the link to its field and the
// accessors every such control has.
namespace tk {

template <class Widget>
class FieldControl : public Widget {
public:
    explicit FieldControl(QWidget* parent) : Widget(parent) {}

    void SetDataSource(DataSource* source) { link_.SetDataSource(source); }
    DataSource* GetDataSource() const { return link_.Source(); }
    void SetDataField(const std::string& name) { link_.SetFieldName(name); }
    const std::string& DataField() const { return link_.FieldName(); }
    Field* GetField() const { return link_.GetField(); }

protected:
    FieldLink link_;
};

// A text widget (QLineEdit, QPlainTextEdit, QTextEdit) that edits its field through the edit
// cycle of FieldEditState. The derived control sets state_.show and state_.screenValue,
// connects its change signal to state_.ContentChanged and calls state_.UpdateReadOnly() once it
// is set up.
template <class TextWidget>
class FieldEditor : public FieldControl<TextWidget> {
public:
    explicit FieldEditor(QWidget* parent) : FieldControl<TextWidget>(parent) {
        state_.setReadOnly = [this](bool readOnly) { this->setReadOnly(readOnly); };
    }

    // Writes a pending change into the field now (nothing when unchanged).
    void UpdateData() { state_.UpdateData(); }
    bool IsModified() const { return state_.Modified(); }

protected:
    void focusOutEvent(QFocusEvent* event) override {
        TextWidget::focusOutEvent(event);
        state_.FocusOut();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && state_.Escape()) {
            event->accept();
            return;
        }
        TextWidget::keyPressEvent(event);
    }

    FieldEditState state_{this->link_};
};

}  // namespace tk
