#pragma once
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "toolkit/Export.h"
#include "toolkit/dbwidgets/FieldControl.h"

// Single-field data-aware controls. Each shows one field of its source's current row and
// follows the row as it moves. A change puts the row into Edit state (DataSource::Edit) and is
// written into the field when the control loses the focus or the row is about to be posted;
// the row itself is posted when the cursor moves on. While the cursor's controls are disabled
// they keep what they show; the one notice on resumption shows the current value.
namespace tk {

// One-line text.
class TK_EXPORT DBEdit : public FieldEditor<QLineEdit> {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
};

// Multi-line plain text. Line ends are stored as CR LF and shown as line breaks.
class TK_EXPORT DBMemo : public FieldEditor<QPlainTextEdit> {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);
};

// Check box. For a Boolean field it reads and writes the flag; for other fields it compares the
// text with ValueChecked (several values may be given, separated by ";", compared without case
// of ASCII letters) and writes the first value of ValueChecked or ValueUnchecked.
class TK_EXPORT DBCheckBox : public FieldControl<QCheckBox> {
    Q_OBJECT
public:
    explicit DBCheckBox(QWidget* parent = nullptr);
    void SetValueChecked(const QString& value);
    void SetValueUnchecked(const QString& value);
    const QString& ValueChecked() const { return valueChecked_; }
    const QString& ValueUnchecked() const { return valueUnchecked_; }
    bool ReadOnly() const { return !link_.CanModify(); }

protected:
    void nextCheckState() override;

private:
    void LoadValue();
    QString valueChecked_ = QStringLiteral("True");
    QString valueUnchecked_ = QStringLiteral("False");
};

// Read-only text of a field.
class TK_EXPORT DBText : public FieldControl<QLabel> {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);

private:
    void LoadValue();
};

// Memo text as stored (CR LF line ends) to the screen's form and back.
TK_EXPORT QString MemoToScreen(const std::string& stored);
TK_EXPORT std::string MemoFromScreen(const QString& shown);

}  // namespace tk
