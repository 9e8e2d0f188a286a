#pragma once
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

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

    // Whether the table's rows may have changed since the last Find (the results may then
    // name rows that are gone or miss new ones).
    bool Outdated() const;

    // Run after the results were cleared because the table was closed or another one opened.
    std::function<void()> OnReset;

private:
    void ActiveChanged() override;
    TUnitData& data_;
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
// unit list does not show; where a list cannot show the row, the lists before it stay on it.
bool PositionOnDeclaration(TUnitData& data, int id);
