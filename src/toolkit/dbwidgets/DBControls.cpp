#include "toolkit/dbwidgets/DBControls.h"

#include <QKeyEvent>

#include "toolkit/dbwidgets/DBDialogs.h"
#include "toolkit/text/Cp932.h"

namespace tk {
namespace {

QString FieldText(const FieldLink& link) {
    Field* f = link.GetField();
    return f ? ToQString(f->AsString()) : QString();
}

}  // namespace

QString MemoToScreen(const std::string& stored) {
    QString s = ToQString(stored);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

std::string MemoFromScreen(const QString& shown) {
    QString s = shown;
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(s);
}

// --- DBEdit ---------------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    link_.onDataChange = [this] { LoadValue(); };
    link_.onStateChange = [this] { UpdateReadOnly(); };
    link_.onUpdateData = [this] { UpdateData(); };
    connect(this, &QLineEdit::textEdited, this, [this] { OnTextEdited(); });
    UpdateReadOnly();
}

void DBEdit::LoadValue() {
    if (loading_) return;  // the row is just entering Edit state for this control's input
    const QString value = FieldText(link_);
    if (value != text()) setText(value);
    modified_ = false;
    UpdateReadOnly();
}

void DBEdit::UpdateReadOnly() { setReadOnly(!link_.CanModify()); }

void DBEdit::OnTextEdited() {
    if (modified_) return;
    loading_ = true;
    bool editing = false;
    RunReported([&] { editing = link_.Edit(); });
    loading_ = false;
    if (!editing) {
        LoadValue();
        return;
    }
    modified_ = true;
}

void DBEdit::UpdateData() {
    if (!modified_) return;
    Field* f = link_.GetField();
    if (!f || !link_.Edit()) {
        LoadValue();
        return;
    }
    f->SetAsString(FromQString(text()));
    modified_ = false;
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    RunReported([this] { UpdateData(); });
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && modified_) {
        LoadValue();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// --- DBMemo ---------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    link_.onDataChange = [this] { LoadValue(); };
    link_.onStateChange = [this] { UpdateReadOnly(); };
    link_.onUpdateData = [this] { UpdateData(); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });
    UpdateReadOnly();
}

void DBMemo::LoadValue() {
    if (loading_) return;
    Field* f = link_.GetField();
    const QString value = f ? MemoToScreen(f->AsString()) : QString();
    if (value != toPlainText()) {
        loading_ = true;
        setPlainText(value);
        loading_ = false;
    }
    modified_ = false;
    UpdateReadOnly();
}

void DBMemo::UpdateReadOnly() { setReadOnly(!link_.CanModify()); }

void DBMemo::OnTextChanged() {
    if (loading_ || modified_) return;
    loading_ = true;
    bool editing = false;
    RunReported([&] { editing = link_.Edit(); });
    loading_ = false;
    if (!editing) {
        LoadValue();
        return;
    }
    modified_ = true;
}

void DBMemo::UpdateData() {
    if (!modified_) return;
    Field* f = link_.GetField();
    if (!f || !link_.Edit()) {
        LoadValue();
        return;
    }
    f->SetAsString(MemoFromScreen(toPlainText()));
    modified_ = false;
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    RunReported([this] { UpdateData(); });
}

void DBMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && modified_) {
        LoadValue();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- DBCheckBox -----------------------------------------------------------------------------

DBCheckBox::DBCheckBox(QWidget* parent) : QCheckBox(parent) {
    link_.onDataChange = [this] { LoadValue(); };
}

void DBCheckBox::SetValueChecked(const QString& value) {
    valueChecked_ = value;
    LoadValue();
}

void DBCheckBox::SetValueUnchecked(const QString& value) {
    valueUnchecked_ = value;
    LoadValue();
}

void DBCheckBox::LoadValue() {
    Field* f = link_.GetField();
    bool checked = false;
    if (f && !f->IsNull()) {
        if (f->DataType() == FieldType::Boolean) {
            checked = f->AsBoolean();
        } else {
            const std::string text = f->AsString();
            for (const QString& v : valueChecked_.split(QLatin1Char(';'))) {
                if (SameTextAscii(text, FromQString(v))) {
                    checked = true;
                    break;
                }
            }
        }
    }
    setChecked(checked);
}

void DBCheckBox::nextCheckState() {
    RunReported([this] {
        Field* f = link_.GetField();
        if (!f || !link_.Edit()) return;
        const bool checked = !isChecked();
        if (f->DataType() == FieldType::Boolean) {
            f->SetAsBoolean(checked);
        } else {
            const QString& values = checked ? valueChecked_ : valueUnchecked_;
            f->SetAsString(FromQString(values.section(QLatin1Char(';'), 0, 0)));
        }
        setChecked(checked);
    });
}

// --- DBText ---------------------------------------------------------------------------------

DBText::DBText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    link_.onDataChange = [this] { LoadValue(); };
}

void DBText::LoadValue() { setText(FieldText(link_)); }

}  // namespace tk
