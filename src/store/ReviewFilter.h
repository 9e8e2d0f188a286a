#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <QElapsedTimer>

#include "toolkit/db/Table.h"

class TUnitData;

// What the review filters look for in a row of the declaration table.
enum class TReviewMode {
    All,          // every row
    NeedsReview,  // a comment written before the declaration last changed: COMMENT set, MODIFIED empty
    NoComment,    // COMMENT empty
    Important,    // IMPORTANT set
};

// Rows of each kind in some part of the table.
struct TReviewCounts {
    int needsReview = 0, noComment = 0, important = 0;
    int Of(TReviewMode mode) const;  // rows of that kind; All: 0
};

// The review filters of the browsing views. Every row of the table counts, a unit's own row
// and its class rows included (they carry comments of their own). A filter narrows
//  - ClassMembers to the matching rows;
//  - ClassNames to the entries whose member list (what ClassMembers shows for them) holds a
//    matching row: a class by its members, the unit's own entry by the unit's top-level rows
//    (where its class rows are listed too);
//  - Units to the units holding a matching row.
// Counts per unit and per class-list entry come from one pass over the table, repeated only when
// something else than a post through the three views changed the table (an import, a delete,
// another process); such a post updates them in place.
// A row posted while a filter is in force stays listed, with its unit and its entry, until the
// filter is applied again or the table is reopened: a row that left its list as it was posted
// would move the rows after it under the user's next click.
class TReviewFilter {
public:
    // Hooks the post events of the views of `data`, which must outlive this object.
    explicit TReviewFilter(TUnitData& data);
    ~TReviewFilter();
    TReviewFilter(const TReviewFilter&) = delete;
    TReviewFilter& operator=(const TReviewFilter&) = delete;

    // Narrows the three views (or lets them show every row again) and forgets the rows kept
    // listed. Pending edits are posted first; when that fails nothing changes. Each view stays on
    // its row where that is still listed, else goes to its first row. Also while the table is
    // closed: the filter applies when it opens.
    void SetMode(TReviewMode mode);
    TReviewMode Mode() const { return mode_; }
    // Applies the current mode again (after something else replaced the views' filters).
    void Reapply() { SetMode(mode_); }
    // Takes the filter off the views without forgetting the mode, until Resume (a report reads
    // the views as they are, and may set filters of its own on them).
    void Suspend();
    void Resume();
    // Keeps the row with that ID listed, with its unit and its class-list entry, as a posted
    // row is (a row the user goes to by its ID, found or visited before). Posts pending edits.
    void Reveal(long long id);

    // Counts over the whole table, a unit (by name), and a class-list entry: the row `position`
    // of a view that lists class-list entries (ClassNames). Empty counts while no table is open.
    TReviewCounts Totals();
    TReviewCounts UnitCounts(const std::string& unit);
    TReviewCounts EntryCounts(tk::Table& view, int position);

    // Whether a row's comment needs review (COMMENT set, MODIFIED empty), read by position.
    static bool NeedsReview(tk::Table& view, int position);

    // Called after the counts changed (a post, a new pass over the table).
    std::function<void()> OnCountsChanged;

    // On a server table others' changes may arrive many times a second, and each pass reads every
    // row from the server: the counts are made again at most this often (ms), and stay as they
    // were meanwhile. A table file is counted again at every change.
    int ServerRescanInterval = 2000;
    // Whether the table changed since the counts were made and the next pass waits for the
    // interval (the caller asks again once it is over).
    bool RescanDue() const { return rescanDue_; }

private:
    struct Tally;
    class Watch;
    void Install();
    void Uninstall();
    bool EnsureCounts();
    bool OpenCursors();
    void CloseCursors();
    void Forget();
    void Scan();
    void BeforePost(tk::Table& view);
    void AfterPost(tk::Table& view);
    void Notify();
    bool UnitPasses(tk::Table& unit);
    bool EntryPasses(tk::Table& entry);
    bool MemberPasses(tk::Table& member);

    TUnitData& data_;
    TReviewMode mode_ = TReviewMode::All;
    bool installed_ = false;
    bool suspended_ = false;
    std::unique_ptr<Tally> tally_;
    std::unique_ptr<Watch> watch_;
    // A pass over every row, and a cheap view that re-reads itself whenever the table changed.
    tk::Table scan_, changes_;
    bool changed_ = true;
    bool valid_ = false;
    int unitRows_ = -1;       // unit rows when the counts were last brought up to date
    QElapsedTimer lastScan_;  // since the last pass
    bool rescanDue_ = false;
    // Rows, units and entries posted since the filter was applied: they stay listed.
    std::unordered_set<long long> keptRows_;
    std::unordered_set<std::string> keptUnits_, keptEntries_;
    std::function<void(tk::Table&)> beforePost_[3], afterPost_[3];
};
