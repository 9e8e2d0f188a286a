#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Export.h"
#include "toolkit/db/Table.h"

// Finding rows of a table file by a part of a text column, without regard to case, and
// reading single rows by their key, whatever a cursor's range, master link or filter.
// Texts are CP932 bytes. A match never begins or ends inside a double-byte character.
namespace tk {

// The text as the finder compares it: single-byte 'A'..'Z' and the full-width Latin, Greek
// and Cyrillic capitals of CP932 become their small letters; every other character stays as it
// is (a full-width letter never equals a half-width one). Lengths and character boundaries
// are kept, so an offset into the folded text is an offset into the text.
TK_EXPORT std::string FoldForFind(std::string_view text);

// The first place at or after `from` where `needle` occurs in `text` beginning and ending on
// character boundaries (both already folded); npos when there is none or `needle` is empty.
TK_EXPORT std::size_t FindOnBoundaries(std::string_view text, std::string_view needle, std::size_t from = 0);

// One text column of every row of a table file, folded and packed in memory (a few bytes
// beyond the texts per row), in the order of some columns without case. Reading it takes one
// pass over the file; a query then costs a scan in memory. It belongs to the file's current
// contents: IsCurrent tells when a post, a delete or another process's commit has changed them.
class TK_EXPORT ColumnFinder {
public:
    ColumnFinder();
    ~ColumnFinder();
    ColumnFinder(const ColumnFinder&) = delete;
    ColumnFinder& operator=(const ColumnFinder&) = delete;

    // Reads `column` of every row of the file `table` is open on (the cursor's range, link and
    // filter do not apply), ordered by `orderFields` ("NAME;UNIT;CLASS", texts without case,
    // then the row key). Fails when the cursor is closed or a column is not in the table.
    void Load(Table& table, const std::string& column, const std::string& orderFields);
    // Whether what was loaded is still what the file holds, read through this cursor's file.
    bool IsCurrent(const Table& table) const;
    void Clear();
    std::size_t RowCount() const { return ids_.size(); }
    std::size_t MemoryBytes() const;

    // The row keys of the rows whose text holds `query` (CP932, compared folded): those
    // whose text begins with it first, then the others, each group in the loaded order.
    // An empty query, or one ending in half a double-byte character, matches nothing.
    struct Result {
        std::vector<long long> keys;
        std::size_t prefixCount = 0;  // the first prefixCount keys begin with the query
    };
    Result Find(std::string_view query) const;

private:
    std::string folded_;               // the folded texts, each followed by a zero byte
    std::vector<std::uint32_t> ends_;  // end of each text in folded_ (its zero byte)
    std::vector<long long> ids_;
    std::weak_ptr<Connection> conn_;
    std::uint64_t generation_ = 0;
};

// Reads `columns` of the row whose key is `key` as text (AsString's forms for numbers and
// flags are not applied: integers in decimal, absent values empty). False when no such row.
// Whatever the cursor's range, master link or filter; the cursor does not move.
TK_EXPORT bool ReadRowByKey(Table& table, long long key, const std::vector<std::string>& columns,
                            std::vector<std::string>& values);

}  // namespace tk
