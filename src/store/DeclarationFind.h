#pragma once
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>

#include "toolkit/db/DataSource.h"
#include "toolkit/db/TableSearch.h"

class TUnitData;

// Finding declarations by a part of their name across the whole table of a data module:
// without regard to case (FoldForFind's rule), never inside a double-byte character. Names
// that begin with the query come first, then the others; each group in name order (then
// unit, then class, without case). The names are read into memory at the first query and
// read again when the table has changed since. Results belong to the table that was open
// when they were found: closing or opening a table clears them.
class TDeclarationFind : private tk::DataObserver {
public:
    explicit TDeclarationFind(TUnitData& data);
    ~TDeclarationFind() override;
    TDeclarationFind(const TDeclarationFind&) = delete;
    TDeclarationFind& operator=(const TDeclarationFind&) = delete;

    // The data module searched; nullptr once it is gone (nothing is found then).
    TUnitData* Data() const { return data_.data(); }

    // Reads the names now if they are not read yet or the table has changed since, so that the
    // next query need not (the find box does it when it opens).
    void Prepare();
    // Finds `query` (CP932). Without an open table, or for an empty query, nothing is found.
    void Find(const std::string& query);
    void Clear();
    const std::string& Query() const { return query_; }

    int Count() const { return static_cast<int>(keys_.size()); }
    int PrefixCount() const { return prefixCount_; }
    int KeyAt(int index) const { return static_cast<int>(keys_.at(static_cast<size_t>(index))); }
    // Where the row with that ID stands in the results, or -1.
    int IndexOf(int id) const;

    // A result's columns as the table holds them now; `present` is false for a row deleted
    // since it was found.
    struct Row {
        bool present = false;
        std::string name, type, cls, unit;
    };
    const Row& RowAt(int index);

    // The memory the names read for finding take.
    std::size_t MemoryBytes() const { return names_.MemoryBytes(); }

    // Whether the table holds a row with that ID now.
    bool RowExists(int id) const;

    // Whether the table's rows may have changed since the last Find of a query (the results may
    // then name rows that are gone or miss new ones, also when there were none).
    bool Outdated() const;

    // Run after the results were cleared because the table was closed or another one opened.
    std::function<void()> OnReset;

private:
    void ActiveChanged() override;
    QPointer<TUnitData> data_;
    tk::ColumnFinder names_;
    std::string query_;
    std::vector<long long> keys_;
    int prefixCount_ = 0;
    std::unordered_map<int, Row> rows_;  // results read so far, by index
};

// Puts the lists of the data module on the row with that ID: Units on its unit, ClassNames on
// its class (on the unit's own row for a declaration outside classes, a class or the unit
// itself), ClassMembers on the row. Pending edits are posted first (a failing post propagates
// and nothing moves). False, with nothing moved, for an ID that no row has or whose unit the
// unit list does not show, and while an import runs; where a list cannot show the row, the
// lists before it stay on it.
bool PositionOnDeclaration(TUnitData& data, int id);
