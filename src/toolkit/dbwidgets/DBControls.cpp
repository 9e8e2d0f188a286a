/*
 * Ties single Qt widgets to one field of a data source's row. The edit and memo boxes give state_
 * two callbacks, one to show the field and one to read the screen as CP932 bytes, and report
 * changes through ContentChanged. The check box and the label redraw themselves from
 * link_.onDataChange instead, and a click on the check box writes its field at once.
 */
#include "toolkit/dbwidgets/DBControls.h"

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
    // The pair has to go first; replacing single CRs before it would turn each CR LF into two line
    // breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Every line break becomes CR LF, so a memo stored with lone CR or LF ends comes back with CR LF
// throughout.
std::string MemoFromScreen(const QString& shown) {
    QString s = shown;
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(s);
}

// --- DBEdit ---------------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : FieldEditor<QLineEdit>(parent) {
    state_.show = [this] {
        const QString value = FieldText(link_);
        // Setting an equal text would still move the caret and drop the undo history.
        if (value != text()) setText(value);
    };
    state_.screenValue = [this] { return FromQString(text()); };
    // textEdited is emitted for user input only, so the setText in `show` does not count as
    // typing.
    connect(this, &QLineEdit::textEdited, this, [this] { state_.ContentChanged(); });
    state_.UpdateReadOnly();
}

// --- DBMemo ---------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : FieldEditor<QPlainTextEdit>(parent) {
    state_.show = [this] {
        Field* f = link_.GetField();
        const QString value = f ? MemoToScreen(f->AsString()) : QString();
        if (value != toPlainText()) setPlainText(value);
    };
    state_.screenValue = [this] { return MemoFromScreen(toPlainText()); };
    // QPlainTextEdit has no signal for user input alone: the setPlainText in `show` arrives here
    // too.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { state_.ContentChanged(); });
    state_.UpdateReadOnly();
}

// --- DBCheckBox -----------------------------------------------------------------------------

DBCheckBox::DBCheckBox(QWidget* parent) : FieldControl<QCheckBox>(parent) {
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
    // A missing field or an absent value shows as unchecked.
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

// Qt calls this on a click in place of its own toggling. The box changes last, after the field was
// written, so a refused Edit or an exception does not reach setChecked.
void DBCheckBox::nextCheckState() {
    RunReported([this] {
        Field* f = link_.GetField();
        if (!f || !link_.Edit()) return;
        const bool checked = !isChecked();
        if (f->DataType() == FieldType::Boolean) {
            f->SetAsBoolean(checked);
        } else {
            const QString& values = checked ? valueChecked_ : valueUnchecked_;
            // Section 0 is the part before the first semicolon: "Y;True" matches either text when
            // read but writes "Y".
            f->SetAsString(FromQString(values.section(QLatin1Char(';'), 0, 0)));
        }
        setChecked(checked);
    });
}

// --- DBText ---------------------------------------------------------------------------------

DBText::DBText(QWidget* parent) : FieldControl<QLabel>(parent) {
    // Without this the label would render field text that looks like HTML.
    setTextFormat(Qt::PlainText);
    link_.onDataChange = [this] { LoadValue(); };
}

void DBText::LoadValue() { setText(FieldText(link_)); }

}  // namespace tk
