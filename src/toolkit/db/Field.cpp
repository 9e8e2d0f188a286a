/*
 * Reads and writes one field of a cursor's row, converting between the stored Value and strings,
 * integers, booleans and dates. Readers take the value from CurrentRecord or, for a calculated
 * field (column_ below 0), from the text of OnGetText. Setters convert first, and an accepted
 * value reaches the edit buffer only through Assign, which checks, writes and notifies. DateText
 * caches the last formatted date for both storing and comparing.
 */
#include "toolkit/db/Field.h"

#include <cstdlib>

#include "toolkit/Exception.h"
#include "toolkit/db/TableImpl.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

constexpr const char* kDateFormat = "yyyy-MM-dd hh:mm:ss.zzz";

// Cuts a value to `size` bytes without splitting a double-byte character; a size of 0 or
// less sets no limit.
std::string CutToSize(const std::string& v, int size) {
    return size <= 0 ? v : std::string(CutCp932(v, static_cast<size_t>(size)));
}

}  // namespace

bool Field::ReadOnly() const {
    return readOnly_ || def_.type == FieldType::AutoInc || def_.type == FieldType::Calculated;
}

// A stored field answers from its null flag alone. A calculated one has no flag, so its text is
// computed and tested.
bool Field::IsNull() const {
    if (column_ < 0) return AsString().empty();
    return table_->d->CurrentRecord()[static_cast<size_t>(column_)].null;
}

std::string Field::AsString() const {
    if (column_ < 0) return OnGetText ? OnGetText(const_cast<Field&>(*this)) : std::string();
    const Record& r = table_->d->CurrentRecord();
    return table_->d->ValueText(column_, r[static_cast<size_t>(column_)]);
}

long long Field::AsInteger() const {
    if (column_ < 0) return std::atoll(AsString().c_str());
    const Value& v = table_->d->CurrentRecord()[static_cast<size_t>(column_)];
    if (v.null) return 0;
    // atoll reads leading digits and ignores the rest: "12abc" gives 12 and "abc" gives 0.
    if (IsTextType(def_.type)) return std::atoll(v.text.c_str());
    return v.integer;
}

bool Field::AsBoolean() const {
    // Numeric types count any nonzero value as true, while other types compare the text: 2 is true
    // in an Integer field, but "2" is false in a String field.
    if (def_.type == FieldType::Boolean || def_.type == FieldType::Integer || def_.type == FieldType::AutoInc)
        return AsInteger() != 0;
    std::string s = LowerAscii(AsString());
    return s == "true" || s == "1" || s == "yes";
}

QDateTime Field::AsDateTime() const {
    if (column_ < 0 || def_.type != FieldType::DateTime) return QDateTime();
    const Value& v = table_->d->CurrentRecord()[static_cast<size_t>(column_)];
    if (v.null) return QDateTime();
    QString s = QString::fromLatin1(v.text.c_str());
    QDateTime t = QDateTime::fromString(s, kDateFormat);
    // Falls back to text without usable milliseconds; the first 19 characters are the date (10), a
    // space and the time (8).
    if (!t.isValid()) t = QDateTime::fromString(s.left(19), "yyyy-MM-dd hh:mm:ss");
    return t;
}

namespace {
// The checks come before the first write, so an exception from one leaves the buffer and the
// modified flags as they were. The notification comes last, so an observer that reads the field
// sees the new value.
void Assign(Field& f, Table& t, TableImpl& d, int column, Value v) {
    d.Require(DataSetState::Edit, DataSetState::Insert);
    if (d.overrideRec)
        throw Exception(Utf8ToCp932("フィールド '") + f.FieldName() + Utf8ToCp932("' は今は変更できません"));
    if (f.ReadOnly()) throw Exception(Utf8ToCp932("フィールド '") + f.FieldName() + Utf8ToCp932("' は変更できません"));
    d.buf[static_cast<size_t>(column)] = std::move(v);
    d.modified[static_cast<size_t>(column)] = true;
    d.Notify(evRecordChanged, &f);
}
}  // namespace

void Field::SetAsString(const std::string& value) {
    if (column_ < 0) throw Exception(Utf8ToCp932("フィールド '") + def_.name + Utf8ToCp932("' は変更できません"));
    Value v;
    switch (def_.type) {
    case FieldType::Boolean: {
        std::string s = LowerAscii(value);
        v.null = value.empty();
        // Unrecognised text such as "maybe" stores false rather than failing; only empty text
        // stores an absent value.
        v.integer = (s == "true" || s == "1" || s == "yes");
        break;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
        v.null = value.empty();
        v.integer = std::atoll(value.c_str());
        break;
    case FieldType::DateTime: {
        QDateTime t = QDateTime::fromString(QString::fromLatin1(value.c_str()), "yyyy-MM-dd hh:mm:ss");
        if (!t.isValid()) t = QDateTime::fromString(QString::fromLatin1(value.c_str()), kDateFormat);
        // Empty text passes this test and reaches SetAsDateTime as an invalid date, which stores
        // an absent value.
        if (!value.empty() && !t.isValid())
            throw Exception("'" + value + Utf8ToCp932("' は正しい日付と時刻ではありません"));
        // Going through SetAsDateTime gives both setters one stored form: "2024-01-02 03:04:05" is
        // kept as "2024-01-02 03:04:05.000".
        SetAsDateTime(t);
        return;
    }
    // The null flag is set after the cut, so a double-byte character that does not fit a field of
    // size 1 leaves an absent value, not an empty present one.
    default: v.text = def_.type == FieldType::String ? CutToSize(value, def_.size) : value; v.null = v.text.empty();
    }
    Assign(*this, *table_, *table_->d, column_, std::move(v));
}

void Field::SetAsInteger(long long value) {
    // A calculated field takes this path as well, to end in the exception SetAsString throws for
    // it.
    if (IsTextType(def_.type) || column_ < 0) {
        SetAsString(std::to_string(value));
        return;
    }
    Value v;
    v.null = false;
    // Booleans are normalised to 0 or 1, so 5 is stored as 1.
    v.integer = def_.type == FieldType::Boolean ? (value != 0) : value;
    Assign(*this, *table_, *table_->d, column_, std::move(v));
}

void Field::SetAsBoolean(bool value) {
    if (IsTextType(def_.type) || column_ < 0) {
        SetAsString(value ? "True" : "False");
        return;
    }
    SetAsInteger(value ? 1 : 0);
}

void Field::SetAsDateTime(const QDateTime& value) {
    // SetAsString calls back here only for a stored DateTime field, which this condition excludes,
    // so the two cannot call each other endlessly.
    if (column_ < 0 || def_.type != FieldType::DateTime) {
        SetAsString(value.isValid() ? value.toString("yyyy-MM-dd hh:mm:ss").toStdString() : std::string());
        return;
    }
    Value v;
    v.null = !value.isValid();
    if (!v.null) v.text = DateText(value);
    Assign(*this, *table_, *table_->d, column_, std::move(v));
}

// Returns a reference to the cached text, which the next call with a different date overwrites;
// callers must copy or compare it at once.
const std::string& Field::DateText(const QDateTime& value) const {
    // The text holds the date and the time of day as the value states them, not its zone, so
    // those two decide (equal instants in other zones would format differently).
    if (lastDateText_.empty() || value.date() != lastDate_.date() || value.time() != lastDate_.time()) {
        lastDateText_ = value.toString(kDateFormat).toStdString();
        lastDate_ = value;
    }
    return lastDateText_;
}

bool Field::HoldsDateTime(const QDateTime& value) const {
    if (column_ < 0 || def_.type != FieldType::DateTime) return AsDateTime() == value;
    const Value& v = table_->d->CurrentRecord()[static_cast<size_t>(column_)];
    if (!value.isValid()) return v.null;
    // Comparing the stored text means equality to the millisecond, the precision kDateFormat
    // keeps.
    return !v.null && v.text == DateText(value);
}

void Field::Clear() {
    if (column_ < 0) throw Exception(Utf8ToCp932("フィールド '") + def_.name + Utf8ToCp932("' は変更できません"));
    Assign(*this, *table_, *table_->d, column_, Value{});
}

}  // namespace tk
