/*
 * Implements a dataset cursor over one database table, held in an SQLite file or on a PostgreSQL
 * server. Open checks the stored schema, builds the SQL texts and marks the cursor dirty; the
 * first access then runs Rebuild, which reads the row keys into a sorted list, while SetPos
 * fetches single rows by key. Writes raise the connection's generation, and a cursor whose own
 * numbers lag behind reads again in EnsureFresh. Edit or Append fills a buffer, Post writes it and
 * Cancel drops it. Moving the cursor first settles a pending edit through CheckBrowseMode, so it
 * can raise the errors of a post.
 */
#include "toolkit/db/Table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "toolkit/Exception.h"
#include "toolkit/db/Connection.h"
#include "toolkit/db/FilterExpr.h"
#include "toolkit/db/KeyList.h"
#include "toolkit/db/PgConnection.h"
#include "toolkit/db/TableFile.h"
#include "toolkit/db/TableImpl.h"
#include "toolkit/db/TableSchema.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"

namespace tk {

namespace {

// The one table inside every table file.
constexpr const char* kTable = "\"DATA\"";

// The handler lives in a function-local static, so it exists from its first use, whatever the
// order in which static objects are built. Messages are CP932 inside the program and are converted
// for stderr.
std::function<void(const std::string&)>& errorHandler() {
    static std::function<void(const std::string&)> h = [](const std::string& m) {
        std::fprintf(stderr, "%s\n", Cp932ToUtf8(m).c_str());
    };
    return h;
}

std::string Quote(const std::string& ident) { return "\"" + ident + "\""; }

// On a server: the last of ? more values of the row key's sequence (table, unquoted key column).
constexpr const char* kTakeKeys =
    "(SELECT max(nextval(pg_get_serial_sequence(?::text, ?::text))) FROM generate_series(1, ?::bigint))";

// Integers as 20 digits offset to be non-negative: byte order equals numeric order, no NULs.
std::string EncodeInt(long long v) {
    // Flipping the top bit moves the signed range onto the unsigned one in the same order: -1
    // becomes 09223372036854775807 and 0 becomes 09223372036854775808. Without it, negative
    // numbers would sort after positive ones. The 20 digits and the final NUL fit the 24 bytes.
    unsigned long long u = static_cast<unsigned long long>(v) ^ (1ULL << 63);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%020llu", u);
    return buf;
}

}  // namespace

// ======================= TableImpl =======================

std::string TableImpl::Path() const {
    // With no folder set, the file name stands alone and may itself be a full path or a server
    // address. A folder that already ends in a separator gets no second one.
    if (folder.empty()) return file;
    return LastPathSeparator(folder) == folder.size() - 1 ? folder + file : folder + "/" + file;
}

// Gives an absolute, normalised name, so that two spellings such as t.DB and sub/../t.DB lead to
// the same string. Open and CreateTable look up open connections by this string, so both must go
// through here.
std::string TableImpl::LocalPath() const {
    // Backslashes are separators too, but not the trail byte 0x5C of a double-byte character.
    std::string p = Path();
    for (size_t i = 0; i < p.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(p[i])))
            ++i;
        else if (p[i] == '\\')
            p[i] = '/';
    }
    // The error-code form does not throw: when the absolute path cannot be found, the path as
    // given is normalised and used instead.
    std::error_code ec;
    auto abs = std::filesystem::absolute(std::filesystem::path(LocalFileName(p)), ec);
    return (ec ? std::filesystem::path(LocalFileName(p)) : abs).lexically_normal().string();
}

// Builds the SQL texts that depend on the columns and on the connection. Open calls it after
// autoIncCol is set, because the insert texts leave that column out. The order of the placeholders
// is a contract with Post: data columns in field order without the AutoInc one, then the shadow
// columns in the order of shadowCols.
void TableImpl::BuildStatements(const Connection& c) {
    tbl = c.TableTerm();
    key = c.KeyColumn();
    revCol = c.RevisionColumn();
    shadowCols.clear();
    columnList.clear();
    std::string cols, marks;
    for (size_t i = 0; i < fieldDefs.size(); ++i) {
        if (i) columnList += ",";
        columnList += Quote(fieldDefs[i].name);
        // The AutoInc column stays in columnList, so that a read returns one column per field
        // definition, but it is left out of the insert, where the engine supplies its value.
        if (static_cast<int>(i) == autoIncCol) continue;
        cols += (cols.empty() ? "" : ",") + Quote(fieldDefs[i].name);
        marks += marks.empty() ? "?" : ",?";
    }
    // A second pass, so that the shadows come after the last data column; Post binds them in a
    // loop of their own after its fields.
    for (size_t i = 0; i < fieldDefs.size(); ++i) {
        if (!IsTextType(fieldDefs[i].type)) continue;
        Connection::CaseFold fold = c.CaseFoldOf(fieldDefs[i].name);
        if (fold.kind != Connection::CaseFold::Shadow) continue;
        shadowCols.push_back(static_cast<int>(i));
        cols += (cols.empty() ? "" : ",") + fold.column;
        marks += marks.empty() ? "?" : ",?";
    }
    insertSql = "INSERT INTO " + tbl + " (" + cols + ") VALUES (" + marks + ")";
    // Post reads these by position: the key is column 0 and the revision, where there is one,
    // column 1.
    const std::string returning = " RETURNING " + key + (revCol.empty() ? "" : "," + revCol);
    if (c.InsertReturnsKey()) insertSql += returning;
    // On a server, an append whose key was taken ahead names it, and its revision is the first.
    insertAheadSql.clear();
    // For a key K, a text column A with shadow S and a revision R, the columns are K, A, S, R and
    // the values ?, ?, ?, 1. The key takes the first placeholder, so Post binds the fields from
    // the second on and sets the revision to 1 itself.
    if (c.IsServer() && autoIncCol >= 0 && !revCol.empty())
        insertAheadSql = "INSERT INTO " + tbl + " (" + Quote(fieldDefs[static_cast<size_t>(autoIncCol)].name) +
                         (cols.empty() ? "" : "," + cols) + "," + revCol + ") VALUES (?" +
                         (marks.empty() ? "" : "," + marks) + ",1)";
    // On a server, values to skip are used up by the append that follows them, in its own
    // statement: the row takes the last of them and one more.
    insertSkippingSql.clear();
    // The key expression holds three placeholders of its own (table, column, count) ahead of those
    // for the columns, which is why Post binds the fields from number 4 in this form.
    if (c.IsServer() && autoIncCol >= 0)
        insertSkippingSql = "INSERT INTO " + tbl + " (" + Quote(fieldDefs[static_cast<size_t>(autoIncCol)].name) +
                            (cols.empty() ? "" : "," + cols) + ") VALUES (" + kTakeKeys +
                            (marks.empty() ? "" : "," + marks) + ")" + returning;
}

// Compares names without regard to ASCII case; the first match wins, and -1 means there is no such
// stored column. Calculated fields are not in fieldDefs, so they are not found here.
int TableImpl::ColumnOf(const std::string& name) const {
    for (size_t i = 0; i < fieldDefs.size(); ++i)
        if (SameTextAscii(fieldDefs[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Sets null, integer and text on each path, because callers read many rows into the same Record
// and a member left alone would carry over from the row before.
void TableImpl::ReadValue(const Statement& st, int sc, const FieldDef& def, Value& v) {
    if (st.IsNull(sc)) {
        v.null = true;
        v.integer = 0;
        v.text.clear();
        return;
    }
    if (IsTextType(def.type)) {
        v.text = st.Text(sc);
        // An empty text counts as null, the reverse of BindValue, which writes a null text as an
        // empty string.
        v.null = v.text.empty();
        v.integer = 0;
    } else {
        v.integer = st.Int(sc);
        v.null = false;
        v.text.clear();
    }
}

// Writes one value in the form ReadValue expects. A null DateTime goes in as NULL, in keeping with
// CreateTable, which gives those columns no empty default; the other text types store an empty
// string.
void TableImpl::BindValue(Statement& st, int i, int col, const Value& v) const {
    const FieldDef& def = fieldDefs[static_cast<size_t>(col)];
    if (IsTextType(def.type)) {
        if (def.type == FieldType::DateTime && v.null)
            st.BindNull(i);
        else
            st.BindText(i, v.null ? std::string() : v.text);  // texts are never stored absent
    } else if (v.null) {
        st.BindNull(i);
    } else {
        st.BindInt(i, v.integer);
    }
}

// The text form used by filters, Locate and conflict messages. Null gives an empty string, so a
// null integer differs here from 0, although KeyPart gives both the same sort key.
std::string TableImpl::ValueText(int col, const Value& v) const {
    const FieldDef& def = fieldDefs[static_cast<size_t>(col)];
    if (v.null) return std::string();
    switch (def.type) {
    case FieldType::Boolean: return v.integer ? "True" : "False";
    case FieldType::AutoInc:
    case FieldType::Integer: return std::to_string(v.integer);
    // Keeps the first 19 characters, the length of YYYY-MM-DD HH:MM:SS; a shorter text is returned
    // whole.
    case FieldType::DateTime: return v.text.substr(0, 19);
    default: return v.text;
    }
}

// One field's share of a sort key. It must yield the same bytes as KeyPartText does for the same
// value, since range bounds and master values built there are compared with row keys built here. A
// null integer takes the place of 0.
std::string TableImpl::KeyPart(int col, const Value& v) const {
    const FieldDef& def = fieldDefs[static_cast<size_t>(col)];
    if (!IsTextType(def.type)) return EncodeInt(v.null ? 0 : v.integer);
    return idx.nocase ? LowerAscii(v.text) : v.text;
}

std::string TableImpl::KeyPartText(int col, const std::string& s) const {
    const FieldDef& def = fieldDefs[static_cast<size_t>(col)];
    // Text that is no number becomes 0, so an empty bound or master value stands for 0 on a
    // numeric field.
    if (!IsTextType(def.type)) return EncodeInt(std::atoll(s.c_str()));
    return idx.nocase ? LowerAscii(s) : s;
}

// Joins the fields of the current index into one string that compares bytewise in index order. A
// negative n takes the whole index; otherwise just the first n fields, for comparison with a range
// or master values that cover fewer. Under the primary index the key is empty, and the row ID
// alone orders the rows.
std::string TableImpl::MakeKey(const Record& r, long n) const {
    if (idx.primary) return std::string();
    std::string k;
    size_t count = n < 0 ? idx.cols.size() : std::min(idx.cols.size(), static_cast<size_t>(n));
    for (size_t i = 0; i < count; ++i) {
        // The NUL sorts below the other bytes, so a shorter value comes before a longer one that
        // starts with it: A, NUL, Z sorts before AB, NUL, A. Joined without it, the keys would be
        // AZ and ABA and the order would turn round.
        if (i) k += '\0';
        int c = idx.cols[i];
        k += KeyPart(c, r[static_cast<size_t>(c)]);
    }
    return k;
}

std::string TableImpl::KeyOfValues(const std::vector<std::string>& values) const {
    std::string k;
    for (size_t i = 0; i < values.size() && i < idx.cols.size(); ++i) {
        if (i) k += '\0';
        k += KeyPartText(idx.cols[i], values[i]);
    }
    return k;
}

// Sorts by the index fields and then by the row key, the order KeyLess uses on key and ID, so
// Rebuild normally gets its entries already sorted. The case rule follows the connection: a shadow
// column is named in place of the data column, a collation is added after it.
std::string TableImpl::OrderBy() const {
    std::string s = " ORDER BY ";
    if (!idx.primary)
        for (int c : idx.cols) {
            const FieldDef& def = fieldDefs[static_cast<size_t>(c)];
            Connection::CaseFold fold{Connection::CaseFold::None, std::string()};
            if (idx.nocase && IsTextType(def.type)) fold = conn->CaseFoldOf(def.name);
            s += fold.kind == Connection::CaseFold::Shadow ? fold.column : Quote(def.name);
            if (idx.nocase && IsTextType(def.type) && fold.kind == Connection::CaseFold::Collate)
                s += " COLLATE NOCASE";
            s += ",";
        }
    return s + key;
}

// Returns the position of the first lead byte, or the length when there is none; a result equal to
// the size therefore means a text of single-byte characters.
size_t TableImpl::FirstDoubleByte(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (IsLeadByte(static_cast<unsigned char>(s[i]))) return i;
    return s.size();
}

// Builds the WHERE part that narrows a query to the range and the master's rows. It may let
// through rows that lie outside, so Rebuild and Locate check each row again with Qualifies. Under
// the primary index it adds nothing, as ranges and master links work on index fields.
TableImpl::Where TableImpl::Restriction() const {
    Where w;
    auto term = [&](int col, const char* op, const std::string& v) {
        if (idx.nocase && IsTextType(fieldDefs[static_cast<size_t>(col)].type)) {
            CaseTerm(w, col, op, v);
            return;
        }
        w.sql += w.sql.empty() ? " WHERE " : " AND ";
        w.sql += Quote(fieldDefs[static_cast<size_t>(col)].name) + op + "?";
        w.binds.emplace_back(col, v);
    };
    if (idx.primary) return w;
    if (hasRange) {
        // Leading fields fixed by an equal start and end narrow the scan; the rest is checked
        // in memory.
        for (size_t i = 0; i < rangeLoValues.size() && i < idx.cols.size(); ++i) {
            // The first field whose bounds differ gets an interval, and the loop stops there. For
            // a range from (5, A, 1) to (5, M, 9) the terms are field 1 = 5 and field 2 between A
            // and M; a term on field 3 would wrongly drop (5, B, 100), which lies inside the
            // range.
            if (rangeLoValues[i] != rangeHiValues[i]) {
                // NOCASE lowers the trail bytes of double-byte characters too, so its order
                // is not ours past the first one: the lower bound is cut before it, and an
                // upper bound holding one is left to the check in memory.
                const int c = idx.cols[i];
                const bool nocase = idx.nocase && IsTextType(fieldDefs[static_cast<size_t>(c)].type);
                const std::string& lo = rangeLoValues[i];
                const std::string& hi = rangeHiValues[i];
                // A prefix sorts no later than the full text, so cutting the lower bound can add
                // candidates but loses none. If the bound starts with a double-byte character, it
                // becomes empty.
                term(c, ">=", nocase ? lo.substr(0, FirstDoubleByte(lo)) : lo);
                if (!nocase || FirstDoubleByte(hi) == hi.size()) term(c, "<=", hi);
                break;
            }
            term(idx.cols[i], "=", rangeLoValues[i]);
        }
    }
    // Master values pair with the leading fields of this table's index by position. They are added
    // after the range terms, so with both set a row must meet both.
    if (master)
        for (size_t i = 0; i < masterValues.size() && i < idx.cols.size(); ++i) term(idx.cols[i], "=", masterValues[i]);
    return w;
}

// Binds in the order the terms were added. Each term puts one placeholder into the SQL and one
// pair into binds together, and code adding terms must keep the two in step.
void TableImpl::BindWhere(Statement& st, const Where& w, int first) const {
    int i = first;
    for (auto& [col, v] : w.binds) {
        if (IsTextType(fieldDefs[static_cast<size_t>(col)].type))
            st.BindText(i++, v);
        else
            st.BindInt(i++, std::atoll(v.c_str()));
    }
}

// Turns a field list into column numbers and demands one value for each, so callers can index
// values by the position in the result. An empty list is refused too. The first argument is the
// calling method's name, used in the message.
std::vector<int> TableImpl::LocatedColumns(const char* what, const std::string& fields,
                                           const std::vector<std::string>& values) const {
    std::vector<std::string> names = SplitFieldNames(fields);
    if (names.size() != values.size() || names.empty())
        throw Exception(std::string(what) + Utf8ToCp932(": フィールド ") + std::to_string(names.size()) +
                        Utf8ToCp932(" 個に対して値が ") + std::to_string(values.size()) + Utf8ToCp932(" 個です"));
    std::vector<int> cols;
    for (const std::string& n : names) {
        int c = ColumnOf(n);
        if (c < 0) throw Exception(Utf8ToCp932("フィールド '") + n + Utf8ToCp932("' がありません"));
        cols.push_back(c);
    }
    return cols;
}

// The AutoInc field goes by the connection's key term, so a lookup on it uses the same expression
// as Fetch and the update and delete statements.
std::string TableImpl::ColumnTerm(const FieldDef& def) const {
    return def.type == FieldType::AutoInc ? key : Quote(def.name);
}

// Adds a comparison that ignores case. With a shadow column the value is lowered first, because
// the shadow holds lowered text: a search for Abc compares the shadow with abc. With a collation
// the value goes in unchanged and the engine folds both sides.
void TableImpl::CaseTerm(Where& w, int col, const char* op, const std::string& v) const {
    const FieldDef& def = fieldDefs[static_cast<size_t>(col)];
    Connection::CaseFold fold = conn->CaseFoldOf(def.name);
    // Without a case rule for this column no term is added; the query then returns more rows, and
    // the caller's check in memory decides.
    if (fold.kind == Connection::CaseFold::None) return;
    w.sql += w.sql.empty() ? " WHERE " : " AND ";
    if (fold.kind == Connection::CaseFold::Shadow) {
        w.sql += fold.column + op + "?";
        w.binds.emplace_back(col, LowerAscii(v));
    } else {
        w.sql += Quote(def.name) + op + "? COLLATE NOCASE";
        w.binds.emplace_back(col, v);
    }
}

void TableImpl::AddEqualTerms(Where& w, const std::vector<int>& cols, const std::vector<std::string>& values, bool ci,
                              bool partial) const {
    for (size_t i = 0; i < cols.size(); ++i) {
        const FieldDef& def = fieldDefs[static_cast<size_t>(cols[i])];
        // A partial text gets no SQL term, so a Locate on the start of a text reads the rows the
        // other terms leave and compares each in ValueMatches. Numeric fields are still narrowed
        // by their full value, even when a partial match was asked for.
        if (partial && IsTextType(def.type)) continue;
        if (ci && IsTextType(def.type)) {
            CaseTerm(w, cols[i], "=", values[i]);
            continue;
        }
        w.sql += w.sql.empty() ? " WHERE " : " AND ";
        w.sql += ColumnTerm(def) + "=?";
        w.binds.emplace_back(cols[i], values[i]);
    }
}

// The engine's case rule folds more than ours (the trail bytes of double-byte characters), so
// every candidate the SQL terms find is checked here.
bool TableImpl::ValueMatches(int col, const Value& v, const std::string& want, bool ci, bool partial) const {
    const std::string text = ValueText(col, v);
    if (partial) {
        // A partial match compares the head of the text: ab matches abc, while abcd fails on the
        // length test before the heads count. An empty wanted value matches any text.
        std::string_view head = std::string_view(text).substr(0, want.size());
        return text.size() >= want.size() && (ci ? SameTextAscii(head, want) : head == want);
    }
    return ci ? SameTextAscii(text, want) : text == want;
}

// The exact test for whether a row belongs in this cursor. Rebuild, Locate and Post share it, so
// that the rows listed, the rows found and the row just posted follow one rule.
bool TableImpl::Qualifies(const Record& r) {
    if (!idx.primary) {
        if (hasRange) {
            // The key is cut to the number of fields the range names, which makes the upper bound
            // include whatever follows: with an index on two fields and an end of 5 alone, (5,
            // anything) still qualifies.
            std::string k = MakeKey(r, static_cast<long>(rangeLoValues.size()));
            if (k < rangeLo || k > rangeHi) return false;
        }
        if (master && MakeKey(r, static_cast<long>(masterValues.size())) != KeyOfValues(masterValues)) return false;
    }
    return PassesFilter(r);
}

// With filtering on, a row must satisfy both the expression and the callback, where they are set.
// The expression is tried first, so the callback is not run for rows it has refused.
bool TableImpl::PassesFilter(const Record& r) {
    if (!filtered) return true;
    if (filterAst) {
        bool ci = filterOptions & foCaseInsensitive;
        if (!EvalFilter(
                filterAst.get(), [&](int col) { return ValueText(col, r[static_cast<size_t>(col)]); }, ci))
            return false;
    }
    if (filterFn) {
        // While this object lives, fields of this table read from r, since CurrentRecord returns
        // the override before anything else. The callback can thus use the ordinary field access
        // without moving the cursor.
        RecordOverride reading(*this, &r);
        bool ok = true;
        try {
            ok = filterFn(*self);
        } catch (const Exception& e) {
            // A callback that throws leaves ok at true: the error is reported and the row stays
            // visible, so one failing row does not stop the whole read.
            errorHandler()(e.Message());
        } catch (const std::exception& e) {
            errorHandler()(e.what());
        }
        return ok;
    }
    return true;
}

// Resolves the index name to column numbers and a case rule. An empty name, or an index marked
// primary, leaves idx in its default state, which stands for row key order. When it throws, idx
// may be partly filled, so the caller has to resolve a valid name again or give up the opening.
void TableImpl::ResolveIndex() {
    idx = IndexInfo{};
    idx.name = indexName;
    if (indexName.empty()) return;
    for (const IndexDef& d : indexDefs) {
        if (!SameTextAscii(d.name, indexName)) continue;
        if (d.options & ixPrimary) return;
        idx.primary = false;
        idx.nocase = d.options & ixCaseInsensitive;
        for (const std::string& f : SplitFieldNames(d.fields)) {
            int c = ColumnOf(f);
            if (c < 0)
                throw Exception(Utf8ToCp932("インデックス '") + d.name + Utf8ToCp932("': フィールド '") + f +
                                Utf8ToCp932("' がありません"));
            idx.cols.push_back(c);
        }
        return;
    }
    throw Exception(Utf8ToCp932("インデックス '") + indexName + Utf8ToCp932("' がありません"));
}

// Ties each field named in the filter to its column number. It needs fieldDefs to be final, so
// Open calls it once they are settled, and SetFilter calls it for a new expression on an open
// table.
void TableImpl::ResolveFilter() {
    std::vector<FilterNode*> cmps;
    FilterFields(filterAst.get(), cmps);
    for (FilterNode* n : cmps) {
        n->column = ColumnOf(n->field);
        if (n->column < 0) throw Exception(Utf8ToCp932("フィールド '") + n->field + Utf8ToCp932("' がありません"));
    }
}

// Reads one row by key. False means there is no row with that key, and r is then left as it was.
// The revision comes back as 0 where the table keeps none, and sits behind the fields: with 4
// fields it is column 4.
bool TableImpl::Fetch(long long id, Record& r, long long* rev) {
    const bool withRev = rev && !revCol.empty();
    Statement st = conn->Prepare("SELECT " + ColumnList() + (withRev ? "," + revCol : std::string()) + " FROM " + tbl +
                                 " WHERE " + key + "=?");
    st.BindInt(1, id);
    if (!st.Step()) return false;
    r.resize(fieldDefs.size());
    for (size_t i = 0; i < fieldDefs.size(); ++i) ReadValue(st, static_cast<int>(i), fieldDefs[i], r[i]);
    if (rev) *rev = withRev ? st.Int(static_cast<int>(fieldDefs.size())) : 0;
    return true;
}

// Names the row by the edited text of its NAME field, or by its ID when that is missing or empty.
// It reads buf, so it has to be called while the edit is still open.
std::string TableImpl::ConflictMessage() const {
    const int name = ColumnOf("NAME");
    const std::string row = name >= 0 && !buf[static_cast<size_t>(name)].text.empty()
                                ? "\"" + ValueText(name, buf[static_cast<size_t>(name)]) + "\""
                                : "ID " + std::to_string(curId);
    return Utf8ToCp932("テーブル \"") + conn->Display() + Utf8ToCp932("\" の行 ") + row +
           Utf8ToCp932(" は、編集を始めた後に別の利用者が変更しました。この編集はまだ保存されていません");
}

void TableImpl::BindTakeKeys(Statement& st, long long count) const {
    // The key is the AutoInc column (a table without one skips nothing), named unquoted here.
    st.BindText(1, tbl);
    // Strips the quotes around the key name. pg_get_serial_sequence reads its table argument as
    // SQL does, quotes included, but takes the column argument literally.
    st.BindText(2, key.substr(1, key.size() - 2));
    st.BindInt(3, count);
}

// Draws the counted values from the sequence in one statement. The count is cleared after the
// statement has run, so a failure keeps them pending. SkipAutoIncValue counts on a server table
// alone, so this PostgreSQL statement is not sent to a table file.
void TableImpl::UseUpSkippedKeys() {
    if (pendingSkips == 0) return;
    Statement st = conn->Prepare(std::string("SELECT ") + kTakeKeys);
    BindTakeKeys(st, pendingSkips);
    st.Run();
    pendingSkips = 0;
}

// Reports whether a reserved key is at hand, and first throws away keys taken in an earlier
// transaction. ReserveAutoIncValues calls it for that side effect alone.
bool TableImpl::HasKeyAhead() {
    if (!keysAhead.empty() && keysAheadTx != conn->TransactionSerial()) keysAhead.clear();
    return !keysAhead.empty();
}

bool TableImpl::Lost() const { return conn && conn->Lost(); }

// Writes the modified fields of buf to the row. False means that no row has this key or, with
// checkRev, that none has it at this revision. At least one field must be modified, since the
// shadow terms and the connection's extra text are appended after an assignment; Post calls it
// under that condition. Parameters are bound in the order of the SQL: fields, shadows, key,
// revision.
bool TableImpl::UpdateRow(long long id, bool checkRev, long long rev, long long* newRev) {
    Connection& c = *conn;
    std::string set;
    for (size_t i = 0; i < fieldDefs.size(); ++i)
        if (modified[i]) set += (set.empty() ? "" : ",") + Quote(fieldDefs[i].name) + "=?";
    // A shadow follows its data column into the update. Left out, case-insensitive ordering and
    // lookup would go on using the old text.
    for (int sc : shadowCols)
        if (modified[static_cast<size_t>(sc)])
            set += "," + c.CaseFoldOf(fieldDefs[static_cast<size_t>(sc)].name).column + "=?";
    set += c.UpdateExtra();
    std::string sql = "UPDATE " + tbl + " SET " + set + " WHERE " + key + "=?";
    // Testing the revision inside the UPDATE makes the check and the write one step, so no other
    // client can change the row in between. If the edit began at revision 3 and the row is now at
    // 4, no row matches and nothing is written.
    if (checkRev) sql += " AND " + revCol + "=?";
    if (!revCol.empty()) sql += " RETURNING " + revCol;
    Statement st = c.Prepare(sql);
    int b = 1;
    for (size_t i = 0; i < fieldDefs.size(); ++i)
        if (modified[i]) BindValue(st, b++, static_cast<int>(i), buf[i]);
    for (int sc : shadowCols)
        if (modified[static_cast<size_t>(sc)]) st.BindText(b++, LowerAscii(buf[static_cast<size_t>(sc)].text));
    st.BindInt(b++, id);
    if (checkRev) st.BindInt(b++, rev);
    if (revCol.empty()) {
        st.Run();
        *newRev = 0;
        return c.Changes() != 0;
    }
    const bool written = st.Step();
    *newRev = written ? st.Int(0) : 0;
    st.Run();
    return written;
}

// A curGen of 0 tells Rebuild that cur holds no row that was read, so it must not compute a key
// from it.
void TableImpl::ClearCurrent() {
    pos = -1;
    cur = EmptyRecord();
    curId = 0;
    curKey.clear();
    curGen = 0;
    curTx = 0;
    curRev = 0;
}

// Collects the master's field values as text, in the order of masterFields. A master source
// without an open dataset gives empty strings, one for each name; without a master the list is
// empty.
std::vector<std::string> TableImpl::MasterValuesNow() const {
    std::vector<std::string> v;
    if (!master) return v;
    Table* mt = master->DataSet();
    for (const std::string& name : SplitFieldNames(masterFields))
        v.push_back(mt && mt->Active() ? mt->FieldByName(name).AsString() : std::string());
    return v;
}

// Keeps the values the list is built for. MasterChanged compares the master's present values with
// this copy to see whether the detail rows must change.
void TableImpl::CaptureMaster() {
    masterValues = MasterValuesNow();
    masterCaptured = true;
}

// Reads the keys of the qualifying rows in order, replaces the list, and puts the cursor back on
// its row or the nearest one. The list generation and the dirty flag are updated at the end, so an
// error on the way leaves the cursor marked for another try.
void TableImpl::Rebuild() {
    if (!masterCaptured) CaptureMaster();
    Where w = Restriction();
    // A filter may look at any field, so whole rows are read. Without one, the index fields are
    // enough for MakeKey and for the range and master checks, and much less data is transferred.
    bool full = HasFilter();
    std::string cols = full ? ColumnList() : std::string();
    if (!full)
        for (int c : idx.cols) cols += "," + Quote(fieldDefs[static_cast<size_t>(c)].name);
    std::string sql = "SELECT " + key + (full ? "," + cols : cols) + " FROM " + tbl + w.sql + OrderBy();
    std::vector<KeyEntry> entries;
    {
        // The statement lives in this block, so the query has ended before SetPos fetches the
        // current row over the same connection.
        Statement st = conn->Prepare(sql);
        BindWhere(st, w);
        Record r = EmptyRecord();
        while (st.Step()) {
            long long id = st.Int(0);
            if (full) {
                for (size_t i = 0; i < fieldDefs.size(); ++i)
                    ReadValue(st, static_cast<int>(i) + 1, fieldDefs[i], r[i]);
            } else {
                for (size_t i = 0; i < idx.cols.size(); ++i) {
                    int c = idx.cols[i];
                    ReadValue(st, static_cast<int>(i) + 1, fieldDefs[static_cast<size_t>(c)],
                              r[static_cast<size_t>(c)]);
                }
            }
            // The AutoInc value is the row key and is filled in from column 0, because the short
            // form of the query does not select that field unless it is in the index.
            if (autoIncCol >= 0) {
                r[static_cast<size_t>(autoIncCol)].null = false;
                r[static_cast<size_t>(autoIncCol)].integer = id;
            }
            if (!Qualifies(r)) continue;
            entries.push_back(KeyEntry{id, MakeKey(r)});
        }
    }
    auto less = [](const KeyEntry& a, const KeyEntry& b) { return KeyLess(a.key, a.id, b.key, b.id); };
    // The list is searched by KeyLess, so its order must be exactly that one. The engine's order
    // can differ where NOCASE folds the trail bytes of double-byte characters; then, and not
    // otherwise, the entries are sorted here.
    if (!std::is_sorted(entries.begin(), entries.end(), less)) std::stable_sort(entries.begin(), entries.end(), less);
    // Should the connection drop while the current row is read, the cursor keeps the rows it
    // had, and its current row among them.
    KeyList previous = std::move(list);
    list.Assign(std::move(entries));
    try {
        if (list.Empty()) {
            ClearCurrent();
        } else if (gotoFirst || pos < 0) {
            SetPos(0);
            bof = true;
            eof = false;
        } else {
            // The index may have changed since the key was made, so it is computed again from the
            // current row under the present index before searching.
            if (curGen) curKey = MakeKey(cur);
            long p = list.Find(curKey, curId);
            // When the row is gone, the cursor goes to the row that follows its old place, or to
            // the last one: in a list of 10, a lower bound of 10 becomes position 9.
            if (p < 0) p = static_cast<long>(std::min(list.LowerBound(curKey, curId), list.Size() - 1));
            SetPos(p);
        }
    } catch (const ConnectionLostError&) {
        list = std::move(previous);
        throw;
    }
    listGen = conn->generation;
    dirty = false;
    gotoFirst = false;
}

// Moves to a list position and makes sure cur holds that row. The fetch is skipped when the same
// row was already read in this generation. A negative position is stored as it is, without
// touching the row.
void TableImpl::SetPos(long p) {
    if (p < 0) {
        pos = p;
        return;
    }
    const KeyEntry& e = list.At(static_cast<size_t>(p));
    if (e.id != curId || curGen != conn->generation) {
        // Read first: a read that fails leaves the cursor where it was.
        Record r;
        long long rev = 0;
        // The row may have been deleted since the list was read; it then shows as empty and keeps
        // its place until the list is built again.
        if (!Fetch(e.id, r, &rev)) r = EmptyRecord();
        curId = e.id;
        cur = std::move(r);
        curRev = rev;
        curGen = conn->generation;
        curTx = conn->TransactionSerial();
    }
    pos = p;
    curKey = e.key;
}

// Brings the cursor up to date when it is used rather than when data changes, so a run of writes
// costs one read. It works in Browse state alone: during an edit or append, the list and row stay
// put until the post or cancel.
void TableImpl::EnsureFresh() {
    if (state != DataSetState::Browse || Lost()) return;
    try {
        if (dirty || listGen != conn->generation) {
            // The list can be current while the row is not: SetDateTimeOfRows advances listGen but
            // leaves curGen behind, and then one row is fetched in place of a full rebuild.
            Rebuild();
        } else if (pos >= 0 && curGen != conn->generation) {
            Record r;
            long long rev = 0;
            if (!Fetch(curId, r, &rev)) r = EmptyRecord();
            cur = std::move(r);
            curRev = rev;
            curGen = conn->generation;
            curTx = conn->TransactionSerial();
        }
    } catch (const ConnectionLostError&) {
        // What the cursor shows stays as it was read; it is read again once the connection is back.
    }
}

// Decides which record the fields read: an override set for a callback or visit comes first, then
// the edit buffer, then the browsed row. Reading in Browse state can therefore run queries and
// move the cursor.
const Record& TableImpl::CurrentRecord() {
    if (overrideRec) return *overrideRec;
    if (state == DataSetState::Edit || state == DataSetState::Insert) return buf;
    if (state == DataSetState::Browse) EnsureFresh();
    // Close empties cur, and field code indexes it by column, so it is brought back to full size
    // here.
    if (cur.size() != fieldDefs.size()) cur = EmptyRecord();
    return cur;
}

void TableImpl::Notify(Event ev, Field* f) {
    // While controls are disabled, events are remembered as two flags and sent once by
    // EnableControls. evUpdateRecord still goes through, because a post relies on it to bring
    // pending input into the buffer before the row is written.
    if (disableCount > 0 && ev != evUpdateRecord) {
        if (ev == evStateChanged)
            pendingState = true;
        else
            pendingData = true;
        return;
    }
    // The loop runs over a copy, so a handler that attaches or detaches a source does not
    // invalidate it.
    auto copy = sources;
    for (DataSource* s : copy) s->Send(ev, f);
}

void TableImpl::MasterChanged() {
    if (state == DataSetState::Inactive) return;
    if (MasterValuesNow() != masterValues) {
        // The pending edit is settled before the new values are captured: Post checks the row
        // against masterValues, and must see the ones the edit was made under.
        self->CheckBrowseMode();
        CaptureMaster();
        dirty = true;
        gotoFirst = true;
        // The master's values are the same, but this list is out of date, so listeners are told to
        // read again; the position is kept.
        Notify(evDataSetChanged);
    } else if (state == DataSetState::Browse && (dirty || listGen != conn->generation)) {
        Notify(evDataSetChanged);
    }
}

// Clears both end flags before telling listeners. First and Last set theirs after this call, so
// handlers running here see both as false.
void TableImpl::Moved() {
    bof = eof = false;
    Notify(evRecordMoved);
    if (self->AfterScroll) self->AfterScroll(*self);
}

// The three events lead to the same comparison, which does no query when the master's values and
// the list are unchanged.
void MasterLink::DataSetChanged() { detail->MasterChanged(); }
void MasterLink::RecordMoved() { detail->MasterChanged(); }
void MasterLink::ActiveChanged() { detail->MasterChanged(); }

// ======================= Table =======================

Table::Table() : d(std::make_unique<TableImpl>(this)) {}

// Close comes first, while the sources can still be told. The sources are not owned, so their
// pointer back to this table is cleared to keep them from using it afterwards.
Table::~Table() {
    Close();
    SetMasterSource(nullptr);
    for (DataSource* s : d->sources) s->dataSet_ = nullptr;
}

void Table::SetDatabaseName(const std::string& folder) { d->folder = folder; }
const std::string& Table::DatabaseName() const { return d->folder; }
void Table::SetTableName(const std::string& fileName) { d->file = fileName; }
const std::string& Table::TableName() const { return d->file; }
std::string Table::FilePath() const { return d->Path(); }
// For a file, this says that a regular file is there, not that it holds a valid table; Open checks
// that. For a server address the server is asked, and a failure to answer is thrown rather than
// reported as false.
bool Table::Exists() const {
    if (IsServerAddress(d->Path())) return pg::TableExists(d->Path());
    return InspectPath(d->LocalPath()).kind == PathKind::Regular;
}
// The mode is part of how Open picks or makes its connection, so it cannot change while one is in
// use.
void Table::SetReadOnly(bool readOnly) {
    if (Active()) throw Exception(Utf8ToCp932("開いているテーブルの読み取り専用の設定は変えられません"));
    d->readOnly = readOnly;
}
bool Table::ReadOnly() const { return d->readOnly; }
std::vector<FieldDef>& Table::FieldDefs() { return d->fieldDefs; }
std::vector<IndexDef>& Table::IndexDefs() { return d->indexDefs; }

// Column -1 marks a field with no stored value. The table owns it in calcFields, where it outlasts
// closing and reopening; Open adds it to the field list, which is why it must be added beforehand.
Field& Table::AddCalculatedField(const std::string& name) {
    if (Active()) throw Exception(Utf8ToCp932("開いているテーブルにはフィールドを追加できません"));
    FieldDef def;
    def.name = name;
    def.type = FieldType::Calculated;
    d->calcFields.emplace_back(new Field(this, def, 0, -1));
    return *d->calcFields.back();
}

// Creates the table on the server or as a file, and leaves one that is already there untouched.
// The SQL statements are gathered first and run in one go, so an error in the definitions is found
// before anything is written.
void Table::CreateTable() {
    if (Active()) throw Exception(Utf8ToCp932("開いているテーブルは作成できません"));
    std::string path = d->Path();
    if (d->fieldDefs.empty())
        throw Exception(Utf8ToCp932("テーブル \"") + path +
                        Utf8ToCp932("\" を作成できません: フィールドが定義されていません"));
    if (IsServerAddress(path)) {
        pg::CreateTable(path, d->fieldDefs, d->indexDefs);
        return;
    }
    std::string local = d->LocalPath();
    PathInfo at = InspectPath(local);
    if (at.kind == PathKind::Regular) return;  // made already (perhaps just now, elsewhere): Open checks it
    if (at.kind != PathKind::Missing)
        throw Exception(Utf8ToCp932("テーブル \"") + path + Utf8ToCp932("\" を作成できません: ") + PathReason(at));
    // The path holds no file, yet a connection may still be open under this name; creating a
    // second file there would leave two tables behind one name.
    if (Connection::InUse(local)) throw Exception(Utf8ToCp932("テーブル \"") + path + Utf8ToCp932("\" は使用中です"));
    std::vector<std::string> statements;
    std::string sql = std::string("CREATE TABLE ") + kTable + " (";
    for (size_t i = 0; i < d->fieldDefs.size(); ++i) {
        const FieldDef& f = d->fieldDefs[i];
        if (f.type == FieldType::Calculated)
            throw Exception(Utf8ToCp932("フィールド '") + f.name + Utf8ToCp932("' は保存できません"));
        if (i) sql += ", ";
        sql += Quote(f.name) + " " + DeclaredType(f);
        // With AUTOINCREMENT, SQLite keeps its counter in sqlite_sequence and does not hand out
        // the key of a deleted row again. SkipAutoIncValue works on that same counter.
        if (f.type == FieldType::AutoInc)
            sql += " PRIMARY KEY AUTOINCREMENT";
        else if (IsTextType(f.type) && f.type != FieldType::DateTime)
            sql += " DEFAULT ''";
    }
    statements.push_back(sql + ")");
    for (const IndexDef& ix : d->indexDefs) {
        // The primary index needs no statement of its own, since the AutoInc column is already
        // declared as the primary key.
        if (ix.options & ixPrimary) continue;
        std::string s = std::string("CREATE ") + ((ix.options & ixUnique) ? "UNIQUE " : "") + "INDEX " +
                        Quote(ix.name) + " ON " + kTable + " (";
        bool firstCol = true;
        for (const std::string& f : SplitFieldNames(ix.fields)) {
            int c = d->ColumnOf(f);
            if (c < 0)
                throw Exception(Utf8ToCp932("インデックス '") + ix.name + Utf8ToCp932("': フィールド '") + f +
                                Utf8ToCp932("' がありません"));
            if (!firstCol) s += ", ";
            firstCol = false;
            s += Quote(d->fieldDefs[static_cast<size_t>(c)].name);
            // The index uses the collation that OrderBy and CaseTerm write into their queries;
            // SQLite can use an index for a sort or comparison when the collations agree.
            if ((ix.options & ixCaseInsensitive) && IsTextType(d->fieldDefs[static_cast<size_t>(c)].type))
                s += " COLLATE NOCASE";
        }
        statements.push_back(s + ")");
    }
    // Built complete under a temporary name and moved into place without replacing: the path
    // holds a whole table or nothing, whenever the process stops. When another creator got
    // there first, its file stays and is what Open then checks.
    tablefile::CreateAtomically(local, path,
                                [&](const std::string& temp) { Connection::Build(temp, path, statements); });
}

// Opens in steps that must keep their order: check the stored table, settle the definitions,
// rebuild the field objects, build the SQL, resolve index and filter, and then become active. No
// rows are read here; the cursor is left dirty, and its first use builds the list. Opening an open
// table does nothing.
void Table::Open() {
    if (Active()) return;
    std::string path = d->Path();
    std::string local = d->LocalPath();
    auto refuse = [&](const std::string& why) {
        return Exception(Utf8ToCp932("テーブル \"") + path + Utf8ToCp932("\" を開けません: ") + why);
    };
    const bool server = IsServerAddress(path);
    PathInfo at = server ? PathInfo{} : InspectPath(local);
    if (!server && at.kind != PathKind::Regular) throw refuse(PathReason(at));

    // Cursors on the same table in the same mode share a connection, and with it the generation
    // that tells them of each other's writes. A file that is already open skips the checks of its
    // bytes below.
    std::shared_ptr<Connection> conn = server ? pg::Get(path, d->readOnly) : Connection::Existing(local, d->readOnly);
    if (!conn) {
        // Nothing opens the file for real before its own bytes show the expected table, so a
        // refused file stays byte for byte as it was, with nothing left beside it.
        tablefile::Header head = tablefile::ReadHeader(local, path);
        if (head == tablefile::Header::Empty) throw refuse(Utf8ToCp932("ファイルが空です"));
        if (head == tablefile::Header::Foreign) throw refuse(Utf8ToCp932("テーブルのファイルではありません"));
        if (!d->readOnly) {
            std::string why = tablefile::WriteProblem(local);
            if (!why.empty()) throw refuse(why);
        }
        // The check reads the file alone, which is the whole table unless a log with content
        // lies beside it: then the file alone may be half-way through taking the log in, and
        // only the connection below, which reads the log too, can tell. Until the table is
        // found there it leaves the log as it was.
        bool log = head == tablefile::Header::Wal && tablefile::HasContent(local + "-wal");
        if (!log) CheckSchema(ReadSchema(*Connection::Inspect(local, path), path), d->fieldDefs, d->indexDefs, path);
        bool walWithoutLog = head == tablefile::Header::Wal && InspectPath(local + "-wal").kind == PathKind::Missing;
        conn = Connection::Get(local, path, d->readOnly, walWithoutLog);
    }

    // What the file holds, read again through the connection that will use it.
    FileSchema schema = ReadSchema(*conn, path);
    CheckSchema(schema, d->fieldDefs, d->indexDefs, path);
    // Comes after the schema check, so that a table refused there has not yet been prepared for
    // writing.
    conn->StartWriting();
    std::vector<FieldDef>& fileCols = schema.cols;
    std::vector<IndexDef>& fileIndexes = schema.indexes;
    // Definitions given beforehand have been checked against the table and are kept; without them
    // the table's own are taken over.
    if (d->fieldDefs.empty()) d->fieldDefs = fileCols;
    if (d->indexDefs.empty()) {
        // The primary index gets an empty name, the same name that selects row key order in
        // ResolveIndex.
        for (const FieldDef& f : d->fieldDefs)
            if (f.type == FieldType::AutoInc) d->indexDefs.push_back(IndexDef{"", f.name, ixPrimary | ixUnique});
        for (const IndexDef& ix : fileIndexes) d->indexDefs.push_back(ix);
    }

    // Fields: data columns keep their Field objects (and settings) across reopening.
    std::vector<std::unique_ptr<Field>> old = std::move(d->dataFields);
    d->dataFields.clear();
    d->fields.clear();
    d->autoIncCol = -1;
    for (size_t i = 0; i < d->fieldDefs.size(); ++i) {
        const FieldDef& def = d->fieldDefs[i];
        // Matches old fields by name. Entries already taken have been moved out and are null,
        // hence the first test.
        auto it = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<Field>& f) {
            return f && SameTextAscii(f->def_.name, def.name);
        });
        std::unique_ptr<Field> f;
        if (it != old.end()) {
            f = std::move(*it);
            // A field stays required if either the old object or the new definition says so, so a
            // requirement set by the program survives reopening.
            bool req = f->def_.required || def.required;
            f->def_ = def;
            f->def_.required = req;
            f->index_ = static_cast<int>(i);
            f->column_ = static_cast<int>(i);
        } else {
            f.reset(new Field(this, def, static_cast<int>(i), static_cast<int>(i)));
        }
        if (def.type == FieldType::AutoInc) d->autoIncCol = static_cast<int>(i);
        d->fields.push_back(f.get());
        d->dataFields.push_back(std::move(f));
    }
    // Calculated fields come after the data fields: with 4 stored columns the first gets index 4.
    // Post relies on this when it takes fields[i] as the field of column i.
    for (auto& c : d->calcFields) {
        c->index_ = static_cast<int>(d->fields.size());
        d->fields.push_back(c.get());
    }
    d->BuildStatements(*conn);

    // OrderBy and others need the connection, but the table is not active until the state changes
    // below. If the index or filter does not fit, the connection is let go and the table remains
    // closed.
    d->conn = conn;
    try {
        d->ResolveIndex();
        d->ResolveFilter();
    } catch (...) {
        d->conn.reset();
        throw;
    }
    if (d->busyWaitSet) conn->SetBusyWait(d->busyWait, d->onBusyWait, this);
    // Starts from the present count, so changes made before this cursor opened are not reported to
    // it as news.
    d->externalSeen = conn->ExternalChanges();
    d->state = DataSetState::Browse;
    d->modified.assign(d->fieldDefs.size(), false);
    d->ClearCurrent();
    d->dirty = true;
    d->gotoFirst = true;
    d->masterCaptured = false;
    d->bof = true;
    d->eof = false;
    d->Notify(evActiveChanged);
    d->Notify(evDataSetChanged);
}

// Drops a pending edit without posting it; a caller who wants it saved must post first. The range
// goes too, while index name, filter and master link stay for the next opening. The connection is
// released before listeners are told, so they see a closed table.
void Table::Close() {
    if (!Active()) return;
    try {
        d->UseUpSkippedKeys();
    } catch (const Exception&) {
        // Closing goes on: at worst later rows take the values that were to be skipped.
    }
    d->pendingSkips = 0;
    d->keysAhead.clear();
    d->state = DataSetState::Inactive;
    d->hasRange = false;
    d->list.Clear();
    d->rowCache.clear();
    d->ClearCurrent();
    d->cur.clear();
    d->buf.clear();
    // The wait callback may refer to things that go with this cursor.
    if (d->conn->BusyOwner() == this) d->conn->SetBusyWait(kDefaultBusyWait, nullptr, nullptr);
    d->conn.reset();
    d->Notify(evActiveChanged);
}

bool Table::Active() const { return d->state != DataSetState::Inactive; }
DataSetState Table::State() const { return d->state; }

int Table::FieldCount() const { return static_cast<int>(d->fields.size()); }
Field& Table::Fields(int index) { return *d->fields.at(static_cast<size_t>(index)); }

// Searches without regard to ASCII case. After a close the field list of the last opening is still
// there, so fields can be found and set up while the table is closed.
Field* Table::FindField(const std::string& name) {
    for (Field* f : d->fields)
        if (SameTextAscii(f->FieldName(), name)) return f;
    if (d->fields.empty())  // closed: calculated fields exist already
        for (auto& f : d->calcFields)
            if (SameTextAscii(f->FieldName(), name)) return f.get();
    return nullptr;
}

Field& Table::FieldByName(const std::string& name) {
    Field* f = FindField(name);
    if (!f) throw Exception(Utf8ToCp932("フィールド '") + name + Utf8ToCp932("' がありません"));
    return *f;
}

// On a closed table the name is just stored, and Open checks it. On an open one the rows are put
// into the new order and the current row stays current.
void Table::SetIndexName(const std::string& name) {
    if (!Active()) {
        d->indexName = name;
        return;
    }
    if (SameTextAscii(name, d->indexName)) return;
    CheckBrowseMode();
    // Makes cur hold the right row before the index changes, since Rebuild computes that row's key
    // under the new index in order to find it again.
    d->EnsureFresh();
    std::string oldName = d->indexName;
    d->indexName = name;
    try {
        d->ResolveIndex();
    } catch (...) {
        d->indexName = oldName;
        // The failed attempt has already overwritten idx, so the old index is resolved again
        // before the error goes on.
        d->ResolveIndex();
        throw;
    }
    d->hasRange = false;  // a range belongs to the index it was set on
    d->dirty = true;
    d->Notify(evDataSetChanged);
}

const std::string& Table::IndexName() const { return d->indexName; }

// Limits the cursor to index keys from start to end, both included. The bounds may cover just the
// leading fields: on an index over two fields, a start and end of 5 select the rows whose first
// field is 5. Both lists must have the same length, as they are compared field by field.
void Table::SetRange(const std::vector<std::string>& start, const std::vector<std::string>& end) {
    d->CheckActive();
    if (d->idx.primary) throw Exception(Utf8ToCp932("範囲の指定には副インデックスが必要です"));
    if (start.size() != end.size() || start.empty() || start.size() > d->idx.cols.size())
        throw Exception(Utf8ToCp932("範囲がインデックス '") + d->idx.name + Utf8ToCp932("' のフィールドに合いません"));
    CheckBrowseMode();
    d->hasRange = true;
    d->rangeLoValues = start;
    d->rangeHiValues = end;
    d->rangeLo = d->KeyOfValues(start);
    d->rangeHi = d->KeyOfValues(end);
    d->dirty = true;
    d->gotoFirst = true;
    d->Notify(evDataSetChanged);
}

void Table::CancelRange() {
    if (!Active() || !d->hasRange) return;
    CheckBrowseMode();
    // Read first, so that the current row is one from inside the range; gotoFirst is not set, and
    // that row stays current when the others appear.
    d->EnsureFresh();
    d->hasRange = false;
    d->dirty = true;
    d->Notify(evDataSetChanged);
}

bool Table::HasRange() const { return d->hasRange; }

// Moves the link from the old source to the new one. The captured values are declared void, and
// Rebuild takes fresh ones the next time the list is built.
void Table::SetMasterSource(DataSource* master) {
    if (d->master == master) return;
    if (d->master) d->master->Detach(&d->link);
    d->master = master;
    if (master) master->Attach(&d->link);
    d->masterCaptured = false;
    d->dirty = true;
    d->gotoFirst = true;
    if (Active()) d->Notify(evDataSetChanged);
}

DataSource* Table::MasterSource() const { return d->master; }

// The names are fields of the master, not of this table; their values are matched by position with
// the fields of this table's index. With ID here and an index on OWNER;NAME, the rows shown are
// those whose OWNER equals the master's ID.
void Table::SetMasterFields(const std::string& fields) {
    if (fields == d->masterFields) return;
    d->masterFields = fields;
    if (Active())
        d->MasterChanged();
    else
        d->masterCaptured = false;
}

const std::string& Table::MasterFields() const { return d->masterFields; }

// Parses before changing anything, so a syntax error leaves the old filter in force. Field names
// are checked now if the table is open, otherwise by Open.
void Table::SetFilter(const std::string& expression) {
    auto ast = ParseFilter(expression);
    // After the swap, ast holds the old tree, ready to be swapped back if a field name does not
    // resolve.
    std::swap(d->filterAst, ast);
    std::string oldText = d->filterText;
    d->filterText = expression;
    if (Active()) {
        try {
            d->ResolveFilter();
        } catch (...) {
            std::swap(d->filterAst, ast);
            d->filterText = oldText;
            throw;
        }
        // With filtering off the expression is just kept, and the rows shown need no new read.
        if (d->filtered) {
            CheckBrowseMode();
            d->dirty = true;
            d->gotoFirst = true;
            d->Notify(evDataSetChanged);
        }
    }
}

const std::string& Table::Filter() const { return d->filterText; }

void Table::SetFilterOptions(unsigned options) {
    if (options == d->filterOptions) return;
    d->filterOptions = options;
    if (Active() && d->filtered) {
        CheckBrowseMode();
        d->dirty = true;
        d->gotoFirst = true;
        d->Notify(evDataSetChanged);
    }
}

void Table::SetFiltered(bool filtered) {
    if (filtered == d->filtered) return;
    d->filtered = filtered;
    if (Active()) {
        CheckBrowseMode();
        d->dirty = true;
        d->gotoFirst = true;
        d->Notify(evDataSetChanged);
    }
}

bool Table::Filtered() const { return d->filtered; }

void Table::SetOnFilterRecord(std::function<bool(Table&)> filter) {
    d->filterFn = std::move(filter);
    if (Active() && d->filtered) {
        CheckBrowseMode();
        d->dirty = true;
        d->gotoFirst = true;
        d->Notify(evDataSetChanged);
    }
}

// Forces a fresh read of the list. As gotoFirst is not set, the cursor returns to the same row, or
// to its neighbour if the row is gone.
void Table::Refresh() {
    d->CheckActive();
    CheckBrowseMode();
    if (d->master) d->CaptureMaster();
    d->dirty = true;
    d->EnsureFresh();
    d->Notify(evDataSetChanged);
}

// The flags are set after Moved, which clears them. On an empty list nothing is fetched, and both
// ends are reported as reached.
void Table::First() {
    d->CheckActive();
    CheckBrowseMode();
    d->EnsureFresh();
    if (!d->list.Empty()) d->SetPos(0);
    d->Moved();
    d->bof = true;
    d->eof = d->list.Empty();
}

void Table::Last() {
    d->CheckActive();
    CheckBrowseMode();
    d->EnsureFresh();
    if (!d->list.Empty()) d->SetPos(static_cast<long>(d->list.Size()) - 1);
    d->Moved();
    d->eof = true;
    d->bof = d->list.Empty();
}

// At the last row the position stays and eof is raised, without a move event. A loop that tests
// Eof, handles the row and calls Next thus handles the last row once and then stops.
void Table::Next() {
    d->CheckActive();
    CheckBrowseMode();
    d->EnsureFresh();
    if (d->pos >= 0 && static_cast<size_t>(d->pos) + 1 < d->list.Size()) {
        d->SetPos(d->pos + 1);
        d->Moved();
    } else {
        d->eof = true;
    }
}

void Table::Prior() {
    d->CheckActive();
    CheckBrowseMode();
    d->EnsureFresh();
    if (d->pos > 0) {
        d->SetPos(d->pos - 1);
        d->Moved();
    } else {
        d->bof = true;
    }
}

// A closed table counts as being at its end, so a loop over it stops at once. The flags are read
// after EnsureFresh, which may rebuild the list and set them.
bool Table::Eof() const {
    if (!Active()) return true;
    d->EnsureFresh();
    return d->eof || d->list.Empty();
}

bool Table::Bof() const {
    if (!Active()) return true;
    d->EnsureFresh();
    return d->bof || d->list.Empty();
}

bool Table::IsEmpty() const {
    if (!Active()) return true;
    // A row being appended counts, even though it is not in the list yet.
    if (d->state == DataSetState::Insert) return false;
    d->EnsureFresh();
    return d->list.Empty();
}

int Table::RecordCount() const {
    if (!Active()) return 0;
    d->EnsureFresh();
    return static_cast<int>(d->list.Size());
}

// Positions start at 0; -1 means that the table is closed or has no current row.
int Table::RecNo() const {
    if (!Active()) return -1;
    d->EnsureFresh();
    return static_cast<int>(d->pos);
}

void Table::MoveTo(int position) {
    d->CheckActive();
    CheckBrowseMode();
    d->EnsureFresh();
    if (d->list.Empty()) return;
    // Positions outside the list are drawn to its ends: in a list of 10 rows, 100 becomes 9 and -5
    // becomes 0. A call that ends on the same row raises no move event.
    long p = std::clamp<long>(position, 0, static_cast<long>(d->list.Size()) - 1);
    bool moved = p != d->pos;
    d->SetPos(p);
    if (moved) d->Moved();
    d->bof = d->eof = false;
}

// Makes current the first matching row in this cursor's order, among the rows its range, master
// and filter let through. The search covers the whole list, whatever the present position. Without
// a match it returns false and selects no new row.
bool Table::Locate(const std::string& fields, const std::vector<std::string>& values, unsigned options) {
    d->CheckActive();
    CheckBrowseMode();
    d->EnsureFresh();
    const std::vector<int> cols = d->LocatedColumns("Locate", fields, values);
    bool ci = options & loCaseInsensitive;
    bool partial = options & loPartialKey;

    // Narrow in SQL on the restriction and the located fields, then check each candidate.
    TableImpl::Where w = d->Restriction();
    d->AddEqualTerms(w, cols, values, ci, partial);
    std::string sql = "SELECT " + d->key + "," + d->ColumnList() + (d->revCol.empty() ? "" : "," + d->revCol) +
                      " FROM " + d->tbl + w.sql;
    // Column 0 is the key and the fields follow from 1, so with 4 fields the revision is column 5.
    const int revAt = static_cast<int>(d->fieldDefs.size()) + 1;
    bool found = false;
    long long bestId = 0, bestRev = 0;
    std::string bestKey;
    Record best;
    {
        Statement st = d->conn->Prepare(sql);
        d->BindWhere(st, w);
        Record r = d->EmptyRecord();
        while (st.Step()) {
            long long id = st.Int(0);
            for (size_t i = 0; i < d->fieldDefs.size(); ++i)
                TableImpl::ReadValue(st, static_cast<int>(i) + 1, d->fieldDefs[i], r[i]);
            bool match = true;
            for (size_t i = 0; i < cols.size() && match; ++i)
                match = d->ValueMatches(cols[i], r[static_cast<size_t>(cols[i])], values[i], ci, partial);
            if (!match || !d->Qualifies(r)) continue;
            std::string key = d->MakeKey(r);
            // The query has no ORDER BY, so the match with the lowest key and ID is kept while the
            // rows are read.
            if (!found || KeyLess(key, id, bestKey, bestId)) {
                found = true;
                bestId = id;
                bestKey = std::move(key);
                best = r;
                bestRev = d->revCol.empty() ? 0 : st.Int(revAt);
            }
        }
    }
    if (!found) return false;
    long p = d->list.Find(bestKey, bestId);
    if (p < 0) {  // not in the list (it changed under us): re-read and look again
        d->dirty = true;
        d->EnsureFresh();
        p = d->list.Find(bestKey, bestId);
        if (p < 0) return false;
    }
    // The matching row was read in full by the search, so it becomes the current one directly,
    // without another fetch. Its generation, transaction and revision are recorded as SetPos would
    // record them.
    d->pos = p;
    d->curId = bestId;
    d->curKey = bestKey;
    d->cur = std::move(best);
    d->curRev = bestRev;
    d->curGen = d->conn->generation;
    d->curTx = d->conn->TransactionSerial();
    d->Moved();
    return true;
}

// Looks in the whole stored table, without regard to range, master or filter. It neither moves the
// cursor nor settles a pending edit, and a row still in the edit buffer is not seen.
bool Table::Exists(const std::string& fields, const std::vector<std::string>& values, unsigned options) {
    d->CheckActive();
    const std::vector<int> cols = d->LocatedColumns("Exists", fields, values);
    const bool ci = options & loCaseInsensitive;
    std::string select;
    // Just the located columns are selected; they come back in the order of cols, so the position
    // in cols is also the result column.
    for (int c : cols) select += (select.empty() ? "" : ",") + d->ColumnTerm(d->fieldDefs[static_cast<size_t>(c)]);
    TableImpl::Where w;
    d->AddEqualTerms(w, cols, values, ci, false);
    Statement st = d->conn->Prepare("SELECT " + select + " FROM " + d->tbl + w.sql);
    d->BindWhere(st, w);
    Value v;
    while (st.Step()) {
        bool match = true;
        for (size_t i = 0; i < cols.size() && match; ++i) {
            TableImpl::ReadValue(st, static_cast<int>(i), d->fieldDefs[static_cast<size_t>(cols[i])], v);
            match = d->ValueMatches(cols[i], v, values[i], ci, false);
        }
        if (match) return true;
    }
    return false;
}

// Calls visit for each stored row that matches, without regard to range, master or filter, and in
// no set order. The rows are copied first, so changes made during the visits do not show in the
// rows still to come, and memory use grows with the number of matches.
void Table::ForEachRow(const std::string& fields, const std::vector<std::string>& values, unsigned options,
                       const std::function<void(Table&)>& visit) {
    d->CheckActive();
    const std::vector<int> cols = d->LocatedColumns("ForEachRow", fields, values);
    const bool ci = options & loCaseInsensitive;
    TableImpl::Where w;
    d->AddEqualTerms(w, cols, values, ci, false);
    std::vector<Record> rows;
    {
        Statement st = d->conn->Prepare("SELECT " + d->key + "," + d->ColumnList() + " FROM " + d->tbl + w.sql);
        d->BindWhere(st, w);
        Record r = d->EmptyRecord();
        while (st.Step()) {
            for (size_t i = 0; i < d->fieldDefs.size(); ++i)
                TableImpl::ReadValue(st, static_cast<int>(i) + 1, d->fieldDefs[i], r[i]);
            if (d->autoIncCol >= 0) {
                r[static_cast<size_t>(d->autoIncCol)].null = false;
                r[static_cast<size_t>(d->autoIncCol)].integer = st.Int(0);
            }
            bool match = true;
            for (size_t i = 0; i < cols.size() && match; ++i)
                match = d->ValueMatches(cols[i], r[static_cast<size_t>(cols[i])], values[i], ci, false);
            if (match) rows.push_back(r);
        }
    }
    // Visited after the query has ended, so that `visit` may use the connection itself.
    RecordOverride reading(*d, nullptr);
    for (const Record& r : rows) {
        // Fields of this table now read the visited row, while the cursor itself stays where it
        // was.
        reading.Set(&r);
        visit(*this);
    }
}

// Locates by the current index: the values go to its leading fields in order, under its case rule.
// For two values on an index over A and B, Locate gets the names A;B. The primary index takes one
// value, the row key.
bool Table::FindKey(const std::vector<std::string>& values) {
    d->CheckActive();
    if (d->idx.primary) {
        if (d->autoIncCol < 0 || values.size() != 1)
            throw Exception(Utf8ToCp932("FindKey: 主インデックスのフィールドは 1 つです"));
        return Locate(d->fieldDefs[static_cast<size_t>(d->autoIncCol)].name, values);
    }
    if (values.empty() || values.size() > d->idx.cols.size()) throw Exception(Utf8ToCp932("FindKey: 値が多すぎます"));
    std::string names;
    for (size_t i = 0; i < values.size(); ++i)
        names += std::string(i ? ";" : "") + d->fieldDefs[static_cast<size_t>(d->idx.cols[i])].name;
    return Locate(names, values, d->idx.nocase ? static_cast<unsigned>(loCaseInsensitive) : 0u);
}

// Reads a row for display without moving the cursor, through a cache keyed by row ID. The
// reference holds until the cache is cleared or emptyRow is filled again, so a caller should use
// it before the next call or write and not keep it.
const Record& Table::RowAt(int position) const {
    d->CheckActive();
    d->EnsureFresh();
    if (position < 0 || static_cast<size_t>(position) >= d->list.Size())
        throw Exception(Utf8ToCp932("行 ") + std::to_string(position) + Utf8ToCp932(" は範囲外です"));
    // While the connection is lost the grids keep painting the rows read before it dropped, and
    // an empty row for one never read; everything is read again once the connection is back.
    const bool lost = d->Lost();
    // A new generation makes the cached rows out of date, and the limit of 4096 keeps long
    // scrolling from filling memory; past it the cache starts again from nothing.
    if (!lost && (d->rowCacheGen != d->conn->generation || d->rowCache.size() > 4096)) {
        d->rowCache.clear();
        d->rowCacheGen = d->conn->generation;
    }
    long long id = d->list.At(static_cast<size_t>(position)).id;
    auto it = d->rowCache.find(id);
    if (it != d->rowCache.end()) return it->second;
    Record r;
    try {
        if (lost || !d->Fetch(id, r)) r = d->EmptyRecord();
    } catch (const ConnectionLostError&) {
        d->emptyRow = d->EmptyRecord();
        return d->emptyRow;
    }
    // The empty row shown while the connection is lost is kept out of the cache, so it cannot pass
    // for a row that was read.
    if (lost) {
        d->emptyRow = std::move(r);
        return d->emptyRow;
    }
    return d->rowCache.emplace(id, std::move(r)).first->second;
}

std::string Table::TextAt(int position, Field& field) const {
    // The override below applies to this table alone; a field of another table would read its own
    // current row instead.
    if (&field.DataSet() != this)
        throw Exception(Utf8ToCp932("フィールド '") + field.FieldName() + Utf8ToCp932("' は別のテーブルのものです"));
    const Record& r = RowAt(position);
    RecordOverride reading(*d, &r);
    return field.AsString();
}

// The key comes straight from the list, without fetching the row.
long long Table::KeyAt(int position) const {
    d->CheckActive();
    d->EnsureFresh();
    if (position < 0 || static_cast<size_t>(position) >= d->list.Size())
        throw Exception(Utf8ToCp932("行 ") + std::to_string(position) + Utf8ToCp932(" は範囲外です"));
    return d->list.At(static_cast<size_t>(position)).id;
}

// ---- changing rows ----

void Table::Edit() {
    d->CheckActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) return;
    d->CheckWritable();
    // The list is refreshed only if there is no current row. Otherwise the row on screen is kept,
    // since a rebuild could put a neighbour in its place.
    if (d->pos < 0) d->EnsureFresh();
    if (d->pos < 0) {
        Append();
        return;
    }
    if (BeforeEdit) BeforeEdit(*this);
    // Edit the row shown, read afresh; never silently another one. A row read since the last
    // change on this connection, inside its write transaction, is fresh already: no other
    // process can write while the transaction holds the write lock. On a server table a cursor
    // without the revision check writes only columns no one else writes, so the row as read in
    // this generation serves (one round trip less for each record an import updates).
    const bool current = d->curGen == d->conn->generation && d->cur.size() == d->fieldDefs.size();
    const bool locked = d->conn->WriteLocksTable() && current && d->curTx != 0 &&
                        d->curTx == d->conn->TransactionSerial() && d->conn->InTransaction();
    const bool unguarded = !d->revCol.empty() && !d->revisionCheck && current;
    if (!locked && !unguarded) {
        Record r;
        long long rev = 0;
        // The row has gone since it was shown. The table stays in Browse state, and the list is
        // read again at the next use.
        if (!d->Fetch(d->curId, r, &rev)) {
            d->dirty = true;
            throw Exception(Utf8ToCp932("レコードは別のビューで削除されました"));
        }
        d->cur = std::move(r);
        d->curRev = rev;
        d->curGen = d->conn->generation;
        d->curTx = d->conn->TransactionSerial();
    }
    d->buf = d->cur;
    // This is the revision Post compares with, so a change by another client after this point
    // shows up as a conflict.
    d->bufRev = d->curRev;
    d->modified.assign(d->fieldDefs.size(), false);
    d->state = DataSetState::Edit;
    d->Notify(evStateChanged);
}

void Table::Append() {
    d->CheckActive();
    d->CheckWritable();
    CheckBrowseMode();
    d->EnsureFresh();
    if (BeforeInsert) BeforeInsert(*this);
    d->buf = d->EmptyRecord();
    d->modified.assign(d->fieldDefs.size(), false);
    // The state is set before the handler runs, so that the fields it reads come from the new
    // buffer and not from the row shown before. If the handler throws, the append is dropped.
    d->state = DataSetState::Insert;
    if (OnNewRecord) {
        try {
            OnNewRecord(*this);
        } catch (...) {
            d->state = DataSetState::Browse;
            throw;
        }
    }
    d->Notify(evStateChanged);
    d->Notify(evRecordChanged);
}

// Copies fields that have the same name in both tables; names the source lacks keep what the
// buffer holds. The AutoInc field is left alone, so the row keeps or gets its own key. Copied
// fields count as modified even when the value is the same.
void Table::CopyValuesFrom(Table& source, int position) {
    d->CheckActive();
    d->Require(DataSetState::Edit, DataSetState::Insert);
    const Record& r = source.RowAt(position);
    for (size_t i = 0; i < d->fieldDefs.size(); ++i) {
        if (static_cast<int>(i) == d->autoIncCol) continue;
        const int c = source.d->ColumnOf(d->fieldDefs[i].name);
        if (c < 0 || static_cast<size_t>(c) >= r.size()) continue;
        d->buf[i] = r[static_cast<size_t>(c)];
        d->modified[i] = true;
    }
    d->Notify(evRecordChanged);
}

bool Table::Modified() const { return std::find(d->modified.begin(), d->modified.end(), true) != d->modified.end(); }

void Table::UpdateRecord() {
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) d->Notify(evUpdateRecord);
}

// Settles a pending edit before an operation that needs Browse state. Listeners deliver their
// input first, and then Modified decides: a changed row is posted, an untouched one cancelled, so
// an append nobody filled in leaves no empty row behind.
void Table::CheckBrowseMode() {
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) return;
    UpdateRecord();
    if (Modified())
        Post();
    else
        Cancel();
}

// Writes the buffer and returns to Browse state. Until the write has succeeded, the state and
// buffer stay as they are, so an error from a check or from the database leaves the edit open with
// its values. Afterwards the list is corrected in place where it was current, which saves reading
// it again.
void Table::Post() {
    d->CheckActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) return;
    UpdateRecord();
    if (BeforePost) BeforePost(*this);
    for (size_t i = 0; i < d->fieldDefs.size(); ++i) {
        Field* f = d->fields[i];
        // The AutoInc field is exempt: a new row has no key until the insert supplies it.
        if (f->Required() && d->buf[i].null && f->DataType() != FieldType::AutoInc)
            throw Exception(Utf8ToCp932("フィールド '") + f->FieldName() + Utf8ToCp932("' には値が必要です"));
    }
    Connection& c = *d->conn;
    // Must be worked out before the generation is raised below, as it says whether the list
    // matched the table just before this write.
    bool synced = !d->dirty && d->listGen == c.generation;
    bool inserting = d->state == DataSetState::Insert;
    long long id = d->curId;
    long long rev = 0;
    if (inserting && d->HasKeyAhead()) {
        // The key is known: the row goes out without waiting for the server's answer.
        id = d->keysAhead.front();
        Statement st = c.Prepare(d->insertAheadSql);
        st.BindInt(1, id);
        int b = 2;
        for (size_t i = 0; i < d->fieldDefs.size(); ++i)
            if (static_cast<int>(i) != d->autoIncCol) d->BindValue(st, b++, static_cast<int>(i), d->buf[i]);
        for (int sc : d->shadowCols) st.BindText(b++, LowerAscii(d->buf[static_cast<size_t>(sc)].text));
        st.RunAhead();
        // The key is taken off after the insert has been handed over, so a failure there leaves it
        // for the next attempt.
        d->keysAhead.pop_front();
        rev = 1;
        d->buf[static_cast<size_t>(d->autoIncCol)].null = false;
        d->buf[static_cast<size_t>(d->autoIncCol)].integer = id;
        ++c.generation;
    } else if (inserting) {
        const bool skipping = d->pendingSkips > 0 && !d->insertSkippingSql.empty();
        if (!skipping) d->UseUpSkippedKeys();
        Statement st = c.Prepare(skipping ? d->insertSkippingSql : d->insertSql);
        int b = 1;
        if (skipping) {
            // The row takes the last of the values drawn. With 3 to skip and the sequence at 10,
            // the statement draws 11 to 14 and the row gets 14.
            d->BindTakeKeys(st, d->pendingSkips + 1);
            b = 4;
        }
        for (size_t i = 0; i < d->fieldDefs.size(); ++i)
            if (static_cast<int>(i) != d->autoIncCol) d->BindValue(st, b++, static_cast<int>(i), d->buf[i]);
        for (int sc : d->shadowCols) st.BindText(b++, LowerAscii(d->buf[static_cast<size_t>(sc)].text));
        if (c.InsertReturnsKey()) {
            if (!st.Step())
                throw Exception(Utf8ToCp932("テーブル \"") + c.Display() +
                                Utf8ToCp932("\": 新しい行にキーがありません"));
            id = st.Int(0);
            if (!d->revCol.empty()) rev = st.Int(1);
            st.Run();
            // The skipped values went with this insert, so they are struck off once it has
            // succeeded and not before.
            if (skipping) d->pendingSkips = 0;
        } else {
            st.Run();
            id = c.LastInsertId();
        }
        if (d->autoIncCol >= 0) {
            d->buf[static_cast<size_t>(d->autoIncCol)].null = false;
            d->buf[static_cast<size_t>(d->autoIncCol)].integer = id;
        }
        ++c.generation;
    } else if (Modified()) {
        // Where the store keeps revisions, the row is written only while it is at the revision
        // the edit began from; otherwise it changed meanwhile, and OnPostConflict decides.
        const bool check = !d->revCol.empty() && d->revisionCheck;
        long long base = d->bufRev;
        Record stored;
        bool overStored = false;  // the write went over `stored`, the row as read at the conflict
        // Each round writes if the row is still at the revision in base. Suppose the edit began at
        // 3 and the row is at 4: the handler is asked, base becomes 4 and the write is tried
        // again; should another client have reached 5 by then, the handler is asked once more.
        while (!d->UpdateRow(id, check, base, &rev)) {
            long long storedRev = 0;
            // Without the check, a failed update can only mean that the row is gone. With it, the
            // row is read to tell a deletion from a change.
            if (!check || !d->Fetch(id, stored, &storedRev)) {
                if (check) ++c.generation;  // gone elsewhere: every view reads its rows again
                throw Exception(Utf8ToCp932("レコードは別のビューで削除されました"));
            }
            // The row shown beneath the edit is the one stored now (after a Cancel, too), and
            // the other views read it again.
            d->cur = stored;
            d->curRev = storedRev;
            ++c.generation;
            d->curGen = c.generation;
            d->curTx = c.TransactionSerial();
            // With no handler the caller gets the conflict as an error. State and buffer are
            // untouched, so the edit can still be posted again or cancelled.
            if (!OnPostConflict) throw ConflictError(d->ConflictMessage());
            ConflictChoice choice;
            {
                struct Scope {
                    TableImpl& d;
                    ~Scope() { d.conflictRec = nullptr; }
                } scope{*d};
                // ConflictValue reads the stored row through this pointer. The Scope object clears
                // it even when the handler throws, so it cannot outlast the row it points to.
                d->conflictRec = &stored;
                choice = OnPostConflict(*this);
            }
            if (d->state != DataSetState::Edit) return;  // the handler ended the edit itself
            if (choice == ConflictChoice::TakeTheirs) {
                // The edit goes; the row shows what is stored, and every view reads it again.
                d->state = DataSetState::Browse;
                d->buf.clear();
                d->modified.assign(d->fieldDefs.size(), false);
                d->Notify(evStateChanged);
                d->Notify(evDataSetChanged);
                return;
            }
            base = storedRev;
            overStored = true;
        }
        // The fields this edit left alone hold what the row holds now.
        if (overStored)
            for (size_t i = 0; i < d->fieldDefs.size(); ++i)
                if (!d->modified[i]) d->buf[i] = stored[i];
        ++c.generation;
    } else {
        // Nothing was changed, so nothing is written and the generation stays; other cursors have
        // no reason to read again.
        rev = d->bufRev;
    }
    // The posted row takes its place in this cursor's order; other cursors re-read lazily.
    std::string oldKey = d->curKey;
    long oldPos = d->pos;
    d->state = DataSetState::Browse;
    d->cur = std::move(d->buf);
    d->buf.clear();
    d->modified.assign(d->fieldDefs.size(), false);
    d->curId = id;
    d->curRev = rev;
    d->curKey = d->MakeKey(d->cur);
    d->curGen = c.generation;
    d->curTx = c.TransactionSerial();
    // An edit that leaves the row's key as it was, and the row in this cursor's rows, leaves it
    // where it stands.
    const bool inPlace = synced && !inserting && oldPos >= 0 && static_cast<size_t>(oldPos) < d->list.Size() &&
                         d->list.At(static_cast<size_t>(oldPos)).id == id &&
                         d->list.At(static_cast<size_t>(oldPos)).key == d->curKey && d->Qualifies(d->cur);
    if (inPlace) {
        d->pos = oldPos;
        d->listGen = c.generation;
    } else if (synced) {
        // The row's key has changed or it no longer qualifies, so its old entry goes first, at the
        // remembered position or else found by the old key. The new place is searched for
        // afterwards, since the removal shifts the later positions: with C edited to F in A, C, E,
        // the list becomes A, E and F goes in at 2.
        if (!inserting && oldPos >= 0 && static_cast<size_t>(oldPos) < d->list.Size() &&
            d->list.At(static_cast<size_t>(oldPos)).id == id)
            d->list.EraseAt(static_cast<size_t>(oldPos));
        else if (!inserting) {
            long p = d->list.Find(oldKey, id);
            if (p >= 0) d->list.EraseAt(static_cast<size_t>(p));
        }
        size_t at = d->list.LowerBound(d->curKey, id);
        // A posted row outside the range, master or filter leaves the list, and the cursor shows
        // the row at its place or the last one.
        if (d->Qualifies(d->cur)) {
            d->list.InsertAt(at, KeyEntry{id, d->curKey});
            d->pos = static_cast<long>(at);
        } else if (d->list.Empty()) {
            d->ClearCurrent();
        } else {
            d->SetPos(static_cast<long>(std::min(at, d->list.Size() - 1)));
        }
        d->listGen = c.generation;
    } else {
        // The list was already out of date before this write, so correcting it would not make it
        // whole; it is read again, and the posted row is found by its key and ID.
        d->dirty = true;
    }
    d->bof = d->eof = false;
    d->Notify(evStateChanged);
    d->Notify(evDataSetChanged);
    if (AfterPost) AfterPost(*this);
}

// Drops the buffer. The row in cur was not touched by the edit or append, so it shows again; after
// a conflict it is the row as stored.
void Table::Cancel() {
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) return;
    d->state = DataSetState::Browse;
    d->buf.clear();
    d->modified.assign(d->fieldDefs.size(), false);
    d->Notify(evStateChanged);
    d->Notify(evDataSetChanged);
}

// During an append this just cancels it, as nothing is stored yet. An edit is cancelled first, not
// posted, and then the stored row is deleted.
void Table::Delete() {
    d->CheckActive();
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    d->CheckWritable();
    if (d->state == DataSetState::Edit) Cancel();
    // The row to delete is the one this cursor shows, even when another cursor has changed
    // the table since (it may be gone already: then deleting it is no error).
    if (d->pos < 0) d->EnsureFresh();
    if (d->pos < 0) throw Exception(Utf8ToCp932("空のデータセットにはこの操作はできません"));
    // The row is fixed now: the before-delete rule may move views around.
    long long id = d->curId;
    std::string key = d->curKey;
    if (BeforeDelete) BeforeDelete(*this);
    Connection& c = *d->conn;
    bool synced = !d->dirty && d->listGen == c.generation;
    {
        Statement st = c.Prepare("DELETE FROM " + d->tbl + " WHERE " + d->key + "=?");
        st.BindInt(1, id);
        st.Run();
    }
    ++c.generation;  // a row already gone counts as deleted
    if (synced) {
        long p = d->list.Find(key, id);
        if (p >= 0) {
            // Worked out before the removal. Deleting position 2 of 5 shows the next row, now at
            // 2; deleting position 4 steps back to 3 and raises eof, so a loop that deletes until
            // Eof ends after the last row.
            bool wasLast = static_cast<size_t>(p) + 1 == d->list.Size();
            d->list.EraseAt(static_cast<size_t>(p));
            d->listGen = c.generation;
            if (d->list.Empty()) {
                d->ClearCurrent();
            } else {
                d->pos = -1;
                d->SetPos(std::min(p, static_cast<long>(d->list.Size()) - 1));
            }
            d->bof = false;
            d->eof = wasLast;
        } else {
            d->dirty = true;
        }
    } else {
        d->dirty = true;
        if (d->curId == id) d->curKey = key;
    }
    d->Notify(evDataSetChanged);
    if (AfterDelete) AfterDelete(*this);
}

// Writes one date into many rows without opening an edit on each. An invalid date clears the
// field. The revision is not checked, and the edit and post events do not run. A pending edit is
// refused, because its buffer could later write old values over the new ones.
void Table::SetDateTimeOfRows(const std::string& name, const QDateTime& value, const std::vector<long long>& keys) {
    d->CheckActive();
    d->CheckWritable();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        throw Exception(Utf8ToCp932("編集中の行があるため、行の日時をまとめて書き込めません"));
    Field& f = FieldByName(name);
    if (f.DataType() != FieldType::DateTime || f.column_ < 0)
        throw Exception(Utf8ToCp932("フィールド '") + name + Utf8ToCp932("' は日時のフィールドではありません"));
    if (keys.empty()) return;
    const int col = f.column_;
    Value v;
    v.null = !value.isValid();
    if (!v.null) v.text = f.DateText(value);
    Connection& c = *d->conn;
    std::string set = Quote(d->fieldDefs[static_cast<size_t>(col)].name) + "=?";
    const bool shadow = std::find(d->shadowCols.begin(), d->shadowCols.end(), col) != d->shadowCols.end();
    if (shadow) set += "," + c.CaseFoldOf(d->fieldDefs[static_cast<size_t>(col)].name).column + "=?";
    set += c.UpdateExtra();
    // The rows keep their places in this cursor's order when the field neither orders nor
    // filters them, so its key list stays as it is (re-reading it per file would cost an
    // import more than the writes); other cursors re-read lazily.
    const bool keepsOrder = !d->dirty && d->listGen == c.generation && !d->HasFilter() &&
                            std::find(d->idx.cols.begin(), d->idx.cols.end(), col) == d->idx.cols.end();
    if (c.IsServer()) {
        // The keys go as one array literal: one round trip for the lot.
        std::string list = "{";
        for (long long k : keys) list += std::to_string(k) + ",";
        // The last comma gives way to the closing brace, so the keys 3 and 7 become {3,7}. An
        // empty list would lose its opening brace here, but it has returned above.
        list.back() = '}';
        Statement st = c.Prepare("UPDATE " + d->tbl + " SET " + set + " WHERE " + d->key + " = ANY(?::bigint[])");
        int b = 1;
        d->BindValue(st, b++, col, v);
        if (shadow) st.BindText(b++, LowerAscii(v.text));
        st.BindText(b, list);
        st.Run();
    } else {
        const std::string sql = "UPDATE " + d->tbl + " SET " + set + " WHERE " + d->key + "=?";
        for (long long k : keys) {
            Statement st = c.Prepare(sql);
            int b = 1;
            d->BindValue(st, b++, col, v);
            if (shadow) st.BindText(b++, LowerAscii(v.text));
            st.BindInt(b, k);
            st.Run();
        }
    }
    ++c.generation;
    if (keepsOrder) d->listGen = c.generation;  // the current row and the row cache read again
}

// Makes the next append pass over one key value. On a server with reserved keys the first of them
// is dropped; without them the skip is counted and carried out later; in a table file the stored
// counter is moved at once.
void Table::SkipAutoIncValue() {
    d->CheckActive();
    d->CheckWritable();
    if (d->autoIncCol < 0) return;
    Connection& c = *d->conn;
    if (c.IsServer() && d->HasKeyAhead()) {
        d->keysAhead.pop_front();
        return;
    }
    if (c.IsServer()) {
        // Used up together, before this cursor's next append or at its commit: an import
        // refuses many records in a row, and each would be a round trip to the server.
        ++d->pendingSkips;
        return;
    }
    // The next value is one past the larger of the counter and the largest row ID; appending
    // stores that value as the counter, and deleting the row leaves it there.
    const std::string next = std::string("max(coalesce((SELECT max(rowid) FROM ") + kTable +
                             "),0), coalesce((SELECT seq FROM sqlite_sequence WHERE name='DATA'),0))+1";
    {
        // With a largest row ID of 7 and a counter of 9, the counter becomes 10 and the next
        // append gets 11.
        Statement st = c.Prepare("UPDATE sqlite_sequence SET seq=" + next + " WHERE name='DATA'");
        st.Run();
    }
    // SQLite adds the counter row at the first insert, so in a table that has had none the update
    // finds nothing and the row is made here.
    if (c.Changes() == 0) {
        Statement st = c.Prepare("INSERT INTO sqlite_sequence (name, seq) VALUES ('DATA', " + next + ")");
        st.Run();
    }
}

// Draws key values in advance, so that Post can send inserts without waiting for each key. It acts
// on a server table with an AutoInc key and revisions, inside a transaction; in other cases it
// returns quietly and Post gets its keys in the usual way.
void Table::ReserveAutoIncValues(long long count) {
    d->CheckActive();
    d->CheckWritable();
    Connection& c = *d->conn;
    if (count <= 0 || d->autoIncCol < 0 || !c.IsServer() || d->insertAheadSql.empty() || c.TransactionDepth() == 0)
        return;
    d->HasKeyAhead();  // forgets those of an earlier transaction
    // The values skipped so far come first, as they would have been used up before.
    Statement st =
        c.Prepare("SELECT nextval(pg_get_serial_sequence(?::text, ?::text)) FROM generate_series(1, ?::bigint)");
    d->BindTakeKeys(st, d->pendingSkips + count);
    std::vector<long long> keys;
    while (st.Step()) keys.push_back(st.Int(0));
    // Sorted, so that the lowest values are the ones given up for the skips and rows get rising
    // keys. With 2 skips pending and a count of 5, seven values are drawn, the first two dropped
    // and five kept.
    std::sort(keys.begin(), keys.end());
    const size_t skipped = std::min(keys.size(), static_cast<size_t>(d->pendingSkips));
    d->pendingSkips = 0;
    d->keysAhead.insert(d->keysAhead.end(), keys.begin() + static_cast<long>(skipped), keys.end());
    d->keysAheadTx = c.TransactionSerial();
}

// ---- transactions ----

void Table::StartTransaction() {
    d->CheckActive();
    d->conn->Begin();
}
// Pending skips are used up before the commit, so that rows appended later do not take those
// values. If that fails, the transaction is still open.
void Table::Commit() {
    d->CheckActive();
    d->UseUpSkippedKeys();
    d->conn->Commit();
}
// The list may hold rows that the rollback has removed, so it is marked for a new read. Reserved
// keys are dropped along with the pending skips.
void Table::Rollback() {
    d->CheckActive();
    d->pendingSkips = 0;  // undone with the rows, as a table file undoes them
    d->keysAhead.clear();
    d->conn->Rollback();
    d->dirty = true;
}
bool Table::InTransaction() const { return Active() && d->conn->InTransaction(); }

// Holds a share of the connection, so the read transaction can end properly even if the table is
// closed in the meantime. On a closed table the object does nothing, from start to end.
Table::ReadTransaction::ReadTransaction(const Table& table) {
    if (!table.Active()) return;
    conn_ = table.d->conn;
    conn_->BeginRead();
}
Table::ReadTransaction::~ReadTransaction() {
    if (conn_) conn_->EndRead();
}

// The setting is kept and applied again at each opening. It acts on the shared connection, with
// this table noted as its owner; Close resets it only while that is still so.
void Table::SetBusyWait(int milliseconds, std::function<void()> onWait) {
    d->busyWait = milliseconds;
    d->onBusyWait = std::move(onWait);
    d->busyWaitSet = true;
    if (Active()) d->conn->SetBusyWait(d->busyWait, d->onBusyWait, this);
}

bool Table::CheckExternalChanges() {
    if (!Active()) return false;
    d->conn->PollExternalChanges();
    // Each cursor remembers the count it has seen, so several cursors on one connection each learn
    // of the same change once.
    if (d->conn->ExternalChanges() == d->externalSeen) return false;
    d->externalSeen = d->conn->ExternalChanges();
    // The bumped generation makes every cursor on the file re-read lazily; one that is being
    // edited keeps its buffer and re-reads after the post or cancel.
    if (d->state == DataSetState::Browse) d->Notify(evDataSetChanged);
    return true;
}

// ---- several clients ----

std::string Table::ConflictValue(const std::string& name) const {
    // There is a conflicting row just while OnPostConflict runs. Its value is read through the
    // field with an override, and so has the same text form as the edited value beside it.
    if (!d->conflictRec) throw Exception(Utf8ToCp932("競合している行はありません"));
    Field& f = d->self->FieldByName(name);
    RecordOverride reading(*d, d->conflictRec);
    return f.AsString();
}

// With the check off, Post matches the row by its key alone and writes the modified columns over
// whatever is stored. Edit then also starts from the row already read in this generation, without
// fetching it again.
void Table::SetRevisionCheck(bool check) { d->revisionCheck = check; }
bool Table::RevisionCheck() const { return d->revisionCheck; }

bool Table::ConnectionLost() const { return d->conn && d->conn->Lost(); }

// Returns true when there is nothing to restore, including on a closed table.
bool Table::Reconnect() {
    if (!d->conn) return true;
    const bool wasLost = d->conn->Lost();
    if (!d->conn->Reconnect()) return false;
    if (wasLost) ++d->conn->generation;  // what was read before may be out of date: read it again
    return true;
}

int Table::ChangeNotifySocket() const { return d->conn ? d->conn->NotifySocket() : -1; }

// Like CheckExternalChanges, but it leaves externalSeen alone and tells no listeners, so a later
// call there still reports the change.
bool Table::ExternalChangesWaiting() {
    if (!Active()) return false;
    d->conn->PollExternalChanges();
    return d->conn->ExternalChanges() != d->externalSeen;
}

// ---- controls ----

void Table::DisableControls() { ++d->disableCount; }

// Calls nest: after two calls of DisableControls, the second EnableControls sends what was held
// back. However many events came in, listeners get at most one state event and one data event. A
// call too many is ignored.
void Table::EnableControls() {
    if (d->disableCount == 0) return;
    if (--d->disableCount > 0) return;
    bool data = d->pendingData || d->pendingState, st = d->pendingState;
    d->pendingData = d->pendingState = false;
    if (st) d->Notify(evStateChanged);
    if (data) d->Notify(evDataSetChanged);
}

bool Table::ControlsDisabled() const { return d->disableCount > 0; }

// An empty handler brings back the default, which prints to stderr.
void Table::SetErrorHandler(std::function<void(const std::string&)> handler) {
    errorHandler() = handler ? std::move(handler)
                             : [](const std::string& m) { std::fprintf(stderr, "%s\n", Cp932ToUtf8(m).c_str()); };
}

bool IsServerAddress(const std::string& name) {
    for (const char* scheme : {"postgresql://", "postgres://"})
        if (name.size() > std::strlen(scheme) && SameTextAscii(name.substr(0, std::strlen(scheme)), scheme))
            return true;
    return false;
}

// A malformed address is returned whole rather than raising an error, so callers get some name to
// use in either case.
std::string ServerTableName(const std::string& address) {
    try {
        return pg::ParseAddress(address).table;
    } catch (const Exception&) {
        return address;
    }
}

// Adds the table extension where it is missing: ITEM becomes ITEM.DB, ITEM. also becomes ITEM.DB,
// and item.db stays as it is. Another extension is kept and added to, so ITEM.OLD becomes
// ITEM.OLD.DB. Server addresses pass through unchanged.
std::string DeclarationTableFile(const std::string& name) {
    if (IsServerAddress(name)) return name;
    const size_t sep = LastPathSeparator(name);
    const std::string_view file =
        sep == std::string::npos ? std::string_view(name) : std::string_view(name).substr(sep + 1);
    // The dot is looked for after the last path separator, so one in a folder name, as in
    // a.b/ITEM, is not taken for an extension.
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && SameTextAscii(file.substr(dot), ".db")) return name;
    return name + (!name.empty() && name.back() == '.' ? "DB" : ".DB");
}

}  // namespace tk
