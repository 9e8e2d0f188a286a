#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QDateTime>

#include "toolkit/Export.h"

// Columns of a table file and the field accessors of a cursor (see toolkit/db/Table.h).
namespace tk {

class Table;
struct TableImpl;  // internal state of a cursor

enum class FieldType {
    AutoInc,    // integer row key assigned by the store; read-only
    String,     // byte string of at most `size` bytes (longer values are cut)
    DateTime,   // date and time (empty = absent)
    Memo,       // text of any length
    FmtMemo,    // formatted memo: text of any length (plain or rich text)
    Boolean,    // true/false (absent reads as false)
    Integer,    // plain integer
    Calculated  // text computed by the field's OnGetText; never stored
};

// A column of a table file, in the order the columns are created.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;           // bytes, for String
    bool required = false;  // posting a row with this field empty fails
};

// One row as read from the store, values in column order (calculated fields excluded).
// Texts hold CP932 bytes; dates are "yyyy-MM-dd hh:mm:ss.zzz"; `null` marks an absent value.
struct Value {
    bool null = true;
    long long integer = 0;
    std::string text;
};
using Record = std::vector<Value>;

// Accessor of one field of a cursor. Reads the current row (or, while a row is being edited
// or appended, the edit buffer); writes need the cursor in Edit or Insert state.
class TK_EXPORT Field {
public:
    const std::string& FieldName() const { return def_.name; }
    FieldType DataType() const { return def_.type; }
    int Size() const { return def_.size; }
    int Index() const { return index_; }  // position among the cursor's fields
    Table& DataSet() const { return *table_; }

    // Caption for grids and labels; defaults to the field name.
    const std::string& DisplayLabel() const { return label_.empty() ? def_.name : label_; }
    void SetDisplayLabel(std::string label) { label_ = std::move(label); }

    // A required field must not be empty when the row is posted ("フィールド 'X' には値が必要です").
    bool Required() const { return def_.required; }
    void SetRequired(bool required) { def_.required = required; }

    // AutoInc and calculated fields are always read-only; others may be made read-only.
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    bool IsNull() const;           // absent or empty
    std::string AsString() const;  // text; integers in decimal; "True"/"False"; dates "yyyy-mm-dd hh:mm:ss"
    long long AsInteger() const;   // integers and booleans; a text is parsed (0 when not a number)
    bool AsBoolean() const;
    QDateTime AsDateTime() const;  // invalid QDateTime when absent

    void SetAsString(const std::string& value);  // cut to Size() bytes for String fields
    void SetAsInteger(long long value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime& value);  // an invalid QDateTime stores an absent value
    // Whether the value is exactly what SetAsDateTime(value) would store (absent for invalid).
    bool HoldsDateTime(const QDateTime& value) const;
    void Clear();

    // Calculated fields: computes the text; the row being shown is the cursor's current row
    // while it runs (so it reads other fields through the cursor as usual).
    std::function<std::string(Field&)> OnGetText;

private:
    friend class Table;
    friend struct TableImpl;
    Field(Table* table, FieldDef def, int index, int column)
        : table_(table), def_(std::move(def)), index_(index), column_(column) {}
    Table* table_;
    FieldDef def_;
    int index_;
    int column_;  // index into Record; -1 for calculated fields
    std::string label_;
    bool readOnly_ = false;
    // The stored text of the date last stored or compared: an import gives one date to every
    // row of a file, and formatting it anew for each row would cost more than storing it.
    mutable QDateTime lastDate_;
    mutable std::string lastDateText_;
    const std::string& DateText(const QDateTime& value) const;
};

}  // namespace tk
