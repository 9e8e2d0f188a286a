/*
 * Searches a text column in memory and reads single rows by key, both with SQL of their own on the
 * connection behind the cursor. Load folds the column's text of every row into one buffer, with
 * end offsets and row keys in parallel arrays; Find folds the query the same way and scans that
 * buffer. Comparison is by bytes, so both sides have to go through FoldForFind. Load also notes
 * the connection and its generation for IsCurrent. Find does not look at them, so a caller that
 * needs current rows asks IsCurrent first and loads again when it says no.
 */
#include "toolkit/db/TableSearch.h"

#include "toolkit/Exception.h"
#include "toolkit/db/Connection.h"
#include "toolkit/db/TableImpl.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// The connection the cursors of `table`'s file share, or nullptr when the cursor is closed.
std::shared_ptr<Connection> ConnectionOf(const Table& table) {
    return table.Active() ? TableImpl::Of(table).conn : nullptr;
}

// Returns a non-null connection or throws a message that begins with `what`, the caller's name.
// The returned pointer keeps the connection alive for the length of the call.
std::shared_ptr<Connection> OpenConnectionOf(const Table& table, const char* what) {
    std::shared_ptr<Connection> conn = ConnectionOf(table);
    if (!conn) throw Exception(std::string(what) + Utf8ToCp932(": テーブルが開いていません"));
    return conn;
}

// The column's name as the table spells it, quoted for SQL; fails for a column it lacks.
std::string ColumnSql(Table& table, const std::string& name, const char* what) {
    Field* f = table.FindField(name);
    // A calculated field exists on the cursor but has no column to select.
    if (!f || f->DataType() == FieldType::Calculated)
        throw Exception(std::string(what) + Utf8ToCp932(": フィールド '") + name + Utf8ToCp932("' がありません"));
    return "\"" + f->FieldName() + "\"";
}

// Walks from the start, because a CP932 trail byte can have the value of a lead byte or of an
// ASCII letter and looking back from `pos` could not tell. In the bytes 82 60 41 the boundaries
// are 0, 2 and 3; for pos 1 the walk steps from 0 to 2 and answers false.
bool IsBoundary(std::string_view text, std::size_t pos) {
    std::size_t i = 0;
    while (i < pos) i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return i == pos;
}

// Whether the text ends with a whole character (not with a lead byte that lacks its trail).
bool EndsWhole(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsLeadByte(static_cast<unsigned char>(text[i]))) {
            if (i + 1 >= text.size()) return false;
            i += 2;
        } else {
            ++i;
        }
    }
    return true;
}

}  // namespace

std::string FoldForFind(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (!IsLeadByte(c)) {
            out[i] = LowerAsciiChar(out[i]);
            continue;
        }
        // A lead byte at the very end has no trail to fold and stays as it is.
        if (i + 1 >= out.size()) break;
        const auto t = static_cast<unsigned char>(out[i + 1]);
        int lower = t;
        // The lead byte stays and only the trail moves: 82 60 becomes 82 81.
        if (c == 0x82 && t >= 0x60 && t <= 0x79) {  // Ａ..Ｚ -> ａ..ｚ
            lower = t + 0x21;
        } else if (c == 0x83 && t >= 0x9F && t <= 0xB6) {  // Α..Ω -> α..ω
            lower = t + 0x20;
        } else if (c == 0x84 && t >= 0x40 && t <= 0x60) {  // А..Я -> а..я, whose run skips 0x7F
            // Trail 0x4E gives 0x7E, but 0x4F would give 0x7F, which is not a trail byte, so from
            // there on the result is one higher: 0x80.
            lower = 0x70 + (t - 0x40);
            if (lower >= 0x7F) ++lower;
        }
        out[i + 1] = static_cast<char>(lower);
        // Steps over the trail byte as well; one in the range of 'A' to 'Z' would otherwise be
        // folded as a letter of its own.
        ++i;
    }
    return out;
}

std::size_t FindOnBoundaries(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return std::string_view::npos;
    // Goes on one byte after a refused hit, as the next real one may overlap it. Searching 61 in
    // 83 61 61 first hits offset 1, inside a double-byte character, and then returns 2.
    for (std::size_t at = text.find(needle, from); at != std::string_view::npos; at = text.find(needle, at + 1))
        if (IsBoundary(text, at) && IsBoundary(text, at + needle.size())) return at;
    return std::string_view::npos;
}

ColumnFinder::ColumnFinder() = default;
ColumnFinder::~ColumnFinder() = default;

void ColumnFinder::Load(Table& table, const std::string& column, const std::string& orderFields) {
    const char* what = "Find";
    std::shared_ptr<Connection> conn = OpenConnectionOf(table, what);
    std::string sql = "SELECT " + conn->KeyColumn() + "," + ColumnSql(table, column, what) + " FROM " +
                      conn->TableTerm() + " ORDER BY ";
    std::string name;
    // Appends one sort term for the collected name, followed by a comma, and empties `name` for
    // the next. Empty names add nothing. Text columns sort without case, through the shadow column
    // or the NOCASE collation, whichever the connection reports.
    auto addOrder = [&] {
        if (name.empty()) return;
        Field& f = *table.FindField(name);
        const std::string col = ColumnSql(table, name, what);
        const Connection::CaseFold fold = IsTextType(f.DataType())
                                              ? conn->CaseFoldOf(f.FieldName())
                                              : Connection::CaseFold{Connection::CaseFold::None, {}};
        if (fold.kind == Connection::CaseFold::Shadow)
            sql += fold.column;
        else if (fold.kind == Connection::CaseFold::Collate)
            sql += col + " COLLATE NOCASE";
        else
            sql += col;
        sql += ",";
        name.clear();
    };
    for (char c : orderFields) {
        if (c == ';')
            addOrder();
        else if (c != ' ')
            name += c;
    }
    addOrder();
    // The key completes the list after the last comma and gives rows with equal texts a fixed
    // order.
    sql += conn->KeyColumn();

    // Clearing also drops conn_, which is set again only after the last row is read. If reading
    // fails halfway, IsCurrent therefore answers false.
    Clear();
    Statement st = conn->Prepare(sql);
    while (st.Step()) {
        ids_.push_back(st.Int(0));
        folded_ += FoldForFind(st.Text(1));
        // The end is noted before the zero byte is added, so the next text starts at end + 1: "ab"
        // and "c" give the ends 2 and 4.
        ends_.push_back(static_cast<std::uint32_t>(folded_.size()));
        folded_ += '\0';
    }
    folded_.shrink_to_fit();
    ends_.shrink_to_fit();
    ids_.shrink_to_fit();
    conn_ = conn;
    generation_ = conn->generation;
}

bool ColumnFinder::IsCurrent(const Table& table) const {
    std::shared_ptr<Connection> loaded = conn_.lock();
    // The generation is compared only within the same connection; another connection could have
    // the same number by chance.
    return loaded && loaded == ConnectionOf(table) && loaded->generation == generation_;
}

void ColumnFinder::Clear() {
    folded_.clear();
    ends_.clear();
    ids_.clear();
    conn_.reset();
    generation_ = 0;
}

std::size_t ColumnFinder::MemoryBytes() const {
    return folded_.capacity() + ends_.capacity() * sizeof(std::uint32_t) + ids_.capacity() * sizeof(long long);
}

ColumnFinder::Result ColumnFinder::Find(std::string_view query) const {
    Result result;
    const std::string q = FoldForFind(query);
    if (q.empty() || !EndsWhole(q)) return result;
    std::vector<long long> others;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        const std::size_t end = ends_[i];
        const std::size_t at = FindOnBoundaries(std::string_view(folded_).substr(begin, end - begin), q);
        // Rows that begin with the query go straight to the keys, the others wait, so one pass
        // yields both groups in loaded order. For "ab", the texts "abc", "xab", "ab" give rows 1,
        // 3, 2 and a prefixCount of 2.
        if (at == 0)
            result.keys.push_back(ids_[i]);
        else if (at != std::string_view::npos)
            others.push_back(ids_[i]);
        begin = end + 1;
    }
    result.prefixCount = result.keys.size();
    result.keys.insert(result.keys.end(), others.begin(), others.end());
    return result;
}

bool ReadRowByKey(Table& table, long long key, const std::vector<std::string>& columns,
                  std::vector<std::string>& values) {
    const char* what = "ReadRowByKey";
    std::shared_ptr<Connection> conn = OpenConnectionOf(table, what);
    std::string select;
    for (const std::string& c : columns) select += (select.empty() ? "" : ",") + ColumnSql(table, c, what);
    // With no columns asked for, the key keeps the statement valid and the call just tells whether
    // the row exists.
    if (select.empty()) select = conn->KeyColumn();
    Statement st =
        conn->Prepare("SELECT " + select + " FROM " + conn->TableTerm() + " WHERE " + conn->KeyColumn() + "=?");
    st.BindInt(1, key);
    // Returns before `values` is cleared, so a missing row leaves the caller's texts untouched.
    if (!st.Step()) return false;
    values.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) values.push_back(st.Text(static_cast<int>(i)));
    return true;
}

}  // namespace tk
