#include "store/ReviewFilter.h"

#include <optional>

#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/db/TableSearch.h"
#include "toolkit/text/Cp932.h"

namespace {

// The key of the class-list entry whose member list holds a row of `unit` with `cls` ("" for
// the unit's top-level rows, listed under the unit's own entry).
std::string EntryKey(const std::string& unit, const std::string& cls) {
    return tk::LowerAscii(unit) + '\0' + tk::LowerAscii(cls);
}

// What the filters ask of one row.
struct RowKinds {
    bool needsReview = false, noComment = false, important = false;
    bool Matches(TReviewMode mode) const {
        switch (mode) {
        case TReviewMode::NeedsReview: return needsReview;
        case TReviewMode::NoComment: return noComment;
        case TReviewMode::Important: return important;
        case TReviewMode::All: break;
        }
        return true;
    }
    static RowKinds Of(bool commentEmpty, bool modifiedEmpty, bool important) {
        return {!commentEmpty && modifiedEmpty, commentEmpty, important};
    }
};

// The current row (or the edit buffer) of a view.
RowKinds KindsOfCurrent(tk::Table& t) {
    return RowKinds::Of(t.FieldByName("COMMENT").IsNull(), t.FieldByName("MODIFIED").IsNull(),
                        t.FieldByName("IMPORTANT").AsBoolean());
}

bool NullAt(tk::Table& t, int position, const char* field) {
    return t.RowAt(position)[static_cast<size_t>(t.FieldByName(field).Index())].null;
}

void Add(TReviewCounts& c, const RowKinds& k, int sign) {
    if (k.needsReview) c.needsReview += sign;
    if (k.noComment) c.noComment += sign;
    if (k.important) c.important += sign;
}

}  // namespace

int TReviewCounts::Of(TReviewMode mode) const {
    switch (mode) {
    case TReviewMode::NeedsReview: return needsReview;
    case TReviewMode::NoComment: return noComment;
    case TReviewMode::Important: return important;
    case TReviewMode::All: break;
    }
    return 0;
}

// The counts of the table, and the change a post is about to make to them.
struct TReviewFilter::Tally {
    TReviewCounts totals;
    std::unordered_map<std::string, TReviewCounts> units, entries;
    // Cached fields of the pass and the unit last met (rows come in runs of one unit).
    tk::Field *unit = nullptr, *cls = nullptr, *comment = nullptr, *modified = nullptr, *important = nullptr;
    std::string lastUnit;
    TReviewCounts* lastUnitCounts = nullptr;

    struct Side {
        std::string unit, cls;
        RowKinds kinds;
    };
    std::optional<Side> before, after;  // of the row being posted
    bool pending = false;
    int passes = 0;       // passes made so far
    int pendingPass = 0;  // the pass the pending change was taken against

    void Clear() {
        totals = {};
        units.clear();
        entries.clear();
        lastUnit.clear();
        lastUnitCounts = nullptr;
    }
    void Count(const std::string& u, const std::string& c, const RowKinds& k, int sign) {
        Add(totals, k, sign);
        Add(units[tk::LowerAscii(u)], k, sign);
        Add(entries[EntryKey(u, c)], k, sign);
    }
    void AddScanned(tk::Table& t) {
        const RowKinds k = RowKinds::Of(comment->IsNull(), modified->IsNull(), important->AsBoolean());
        if (!k.needsReview && !k.noComment && !k.important) return;
        const std::string u = unit->AsString();
        Add(totals, k, 1);
        if (!lastUnitCounts || u != lastUnit) {
            lastUnit = u;
            lastUnitCounts = &units[tk::LowerAscii(u)];  // references into the map stay valid
        }
        Add(*lastUnitCounts, k, 1);
        Add(entries[EntryKey(u, cls->AsString())], k, 1);
        (void)t;
    }
};

// Follows the table's opening and closing through the import view's source (opened first,
// closed last).
class TReviewFilter::Watch : public tk::DataObserver {
public:
    explicit Watch(TReviewFilter& f) : f_(f) { f_.data_.DeclarationsSource.Attach(this); }
    ~Watch() override { f_.data_.DeclarationsSource.Detach(this); }
    void ActiveChanged() override {
        f_.CloseCursors();
        f_.Forget();
        f_.Notify();
    }

private:
    TReviewFilter& f_;
};

TReviewFilter::TReviewFilter(TUnitData& data) : data_(data), tally_(new Tally) {
    tk::Table* views[] = {&data_.Units, &data_.ClassNames, &data_.ClassMembers};
    for (int i = 0; i < 3; ++i) {
        tk::Table& v = *views[i];
        beforePost_[i] = v.BeforePost;
        afterPost_[i] = v.AfterPost;
        v.BeforePost = [this, i](tk::Table& t) {
            if (beforePost_[i]) beforePost_[i](t);
            BeforePost(t);
        };
        v.AfterPost = [this, i](tk::Table& t) {
            if (afterPost_[i]) afterPost_[i](t);
            AfterPost(t);
        };
    }
    watch_.reset(new Watch(*this));
    // The pass keeps no row: every row goes through the callback once, in the key order.
    scan_.SetOnFilterRecord([this](tk::Table& t) {
        tally_->AddScanned(t);
        return false;
    });
    scan_.SetFiltered(true);
    // The unit rows, read again by the engine whenever the table changed.
    changes_.SetOnFilterRecord([this](tk::Table&) {
        changed_ = true;
        return true;
    });
    changes_.SetFiltered(true);
}

TReviewFilter::~TReviewFilter() {
    watch_.reset();
    try {
        if (installed_) Uninstall();
    } catch (...) {
        // Taking the filter off posts a pending edit; the window has posted it before it went.
    }
    tk::Table* views[] = {&data_.Units, &data_.ClassNames, &data_.ClassMembers};
    for (int i = 0; i < 3; ++i) {
        views[i]->BeforePost = beforePost_[i];
        views[i]->AfterPost = afterPost_[i];
    }
    CloseCursors();
}

// ---- the filter on the views ----

void TReviewFilter::SetMode(TReviewMode mode) {
    data_.PostPendingEdits();
    // Where each view stands, to come back to after the rows are read again.
    long long ids[3] = {-1, -1, -1};
    tk::Table* views[] = {&data_.Units, &data_.ClassNames, &data_.ClassMembers};
    for (int i = 0; i < 3; ++i)
        if (views[i]->Active() && !views[i]->IsEmpty()) ids[i] = views[i]->FieldByName("ID").AsInteger();
    mode_ = mode;
    Forget();
    if (!suspended_) {
        if (mode_ == TReviewMode::All) {
            if (installed_) Uninstall();
        } else {
            Install();
        }
    }
    for (int i = 0; i < 3; ++i)
        if (ids[i] >= 0 && views[i]->Active()) views[i]->Locate("ID", {std::to_string(ids[i])});
    Notify();
}

void TReviewFilter::Install() {
    // The callback first: set on a view that does not filter yet, it reads nothing; the one
    // switch that follows reads the rows once.
    data_.Units.SetOnFilterRecord([this](tk::Table& t) { return UnitPasses(t); });
    data_.Units.SetFiltered(true);
    data_.ClassNames.SetOnFilterRecord([this](tk::Table& t) { return EntryPasses(t); });
    data_.ClassMembers.SetOnFilterRecord([this](tk::Table& t) { return MemberPasses(t); });
    data_.ClassMembers.SetFiltered(true);
    installed_ = true;
}

void TReviewFilter::Uninstall() {
    installed_ = false;
    data_.Units.SetFiltered(false);
    data_.Units.SetOnFilterRecord(nullptr);
    data_.ClassNames.SetOnFilterRecord(nullptr);  // its filter on the class kinds stays
    data_.ClassMembers.SetFiltered(false);
    data_.ClassMembers.SetOnFilterRecord(nullptr);
}

void TReviewFilter::Suspend() {
    if (suspended_) return;
    suspended_ = true;
    if (installed_) Uninstall();
}

void TReviewFilter::Resume() {
    if (!suspended_) return;
    suspended_ = false;
    if (mode_ != TReviewMode::All) Install();
}

void TReviewFilter::Reveal(long long id) {
    if (mode_ == TReviewMode::All || !data_.Declarations.Active()) return;
    std::vector<std::string> row;
    if (!tk::ReadRowByKey(data_.Declarations, id, {"UNIT", "CLASS"}, row)) return;
    const bool known = keptRows_.count(id) > 0;
    keptRows_.insert(id);
    keptUnits_.insert(tk::LowerAscii(row[0]));
    keptEntries_.insert(EntryKey(row[0], row[1]));
    if (known || !installed_) return;
    for (tk::Table* view : {&data_.Units, &data_.ClassNames, &data_.ClassMembers})
        if (view->Active()) view->Refresh();
}

bool TReviewFilter::UnitPasses(tk::Table& t) {
    const std::string unit = tk::LowerAscii(t.FieldByName("UNIT").AsString());
    if (keptUnits_.count(unit)) return true;
    if (!EnsureCounts()) return true;
    auto it = tally_->units.find(unit);
    return it != tally_->units.end() && it->second.Of(mode_) > 0;
}

bool TReviewFilter::EntryPasses(tk::Table& t) {
    const std::string unit = t.FieldByName("UNIT").AsString();
    const std::string key =
        EntryKey(unit, t.FieldByName("TYPE").AsString() == "Unit" ? std::string() : t.FieldByName("NAME").AsString());
    if (keptEntries_.count(key)) return true;
    if (!EnsureCounts()) return true;
    auto it = tally_->entries.find(key);
    return it != tally_->entries.end() && it->second.Of(mode_) > 0;
}

bool TReviewFilter::MemberPasses(tk::Table& t) {
    return KindsOfCurrent(t).Matches(mode_) || keptRows_.count(t.FieldByName("ID").AsInteger()) > 0;
}

void TReviewFilter::Forget() {
    keptRows_.clear();
    keptUnits_.clear();
    keptEntries_.clear();
}

// ---- counts ----

bool TReviewFilter::OpenCursors() {
    tk::Table& d = data_.Declarations;
    if (!d.Active()) return false;
    if (scan_.Active()) return true;
    for (tk::Table* t : {&scan_, &changes_}) {
        t->SetDatabaseName(d.DatabaseName());
        t->SetTableName(d.TableName());
        // The views' own access: cursors of one file and mode share one connection, and with it
        // the notice of every change.
        t->SetReadOnly(d.ReadOnly());
        t->FieldDefs() = d.FieldDefs();
        t->IndexDefs() = d.IndexDefs();
    }
    scan_.Open();
    try {
        changes_.SetIndexName("TYPE_INDEX");
        changes_.Open();
        changes_.SetRange({"Unit"}, {"Unit"});
    } catch (...) {
        CloseCursors();
        throw;
    }
    Tally& t = *tally_;
    t.unit = &scan_.FieldByName("UNIT");
    t.cls = &scan_.FieldByName("CLASS");
    t.comment = &scan_.FieldByName("COMMENT");
    t.modified = &scan_.FieldByName("MODIFIED");
    t.important = &scan_.FieldByName("IMPORTANT");
    changed_ = true;
    valid_ = false;
    return true;
}

void TReviewFilter::CloseCursors() {
    scan_.Close();
    changes_.Close();
    tally_->Clear();
    tally_->pending = false;
    valid_ = false;
    changed_ = true;
}

// Brings the counts up to date; false while no table is open or an import runs and the counts
// were never made (the views then keep every row).
bool TReviewFilter::EnsureCounts() {
    if (!OpenCursors()) return false;
    // During an import every file changes the table; the counts are made again once it ends.
    if (data_.Importing) return valid_;
    // Re-reads the unit rows, and so sets changed_, when the table changed; a table whose last
    // unit went shows that by the count alone.
    const int units = changes_.RecordCount();
    if (!valid_ || changed_ || units != unitRows_) {
        if (valid_ && tk::IsServerAddress(data_.Declarations.FilePath()) && lastScan_.isValid() &&
            lastScan_.elapsed() < ServerRescanInterval) {
            rescanDue_ = true;
            return true;
        }
        Scan();
    }
    return true;
}

void TReviewFilter::Scan() {
    tally_->Clear();
    ++tally_->passes;
    scan_.Refresh();
    unitRows_ = changes_.RecordCount();
    changed_ = false;
    valid_ = true;
    rescanDue_ = false;
    lastScan_.start();
    Notify();
}

TReviewCounts TReviewFilter::Totals() { return EnsureCounts() ? tally_->totals : TReviewCounts{}; }

TReviewCounts TReviewFilter::UnitCounts(const std::string& unit) {
    if (!EnsureCounts()) return {};
    auto it = tally_->units.find(tk::LowerAscii(unit));
    return it == tally_->units.end() ? TReviewCounts{} : it->second;
}

TReviewCounts TReviewFilter::EntryCounts(tk::Table& view, int position) {
    if (!EnsureCounts()) return {};
    const bool unitRow = view.TextAt(position, view.FieldByName("TYPE")) == "Unit";
    const std::string key = EntryKey(view.TextAt(position, view.FieldByName("UNIT")),
                                     unitRow ? std::string() : view.TextAt(position, view.FieldByName("NAME")));
    auto it = tally_->entries.find(key);
    return it == tally_->entries.end() ? TReviewCounts{} : it->second;
}

bool TReviewFilter::NeedsReview(tk::Table& view, int position) {
    return !NullAt(view, position, "COMMENT") && NullAt(view, position, "MODIFIED");
}

// ---- posts through the views ----

// Runs last among the view's before-post rules, so the row is as it will be stored. The row
// stays listed (it passes the filter again as it takes its place), and the change it makes to
// the counts is applied once it is stored.
void TReviewFilter::BeforePost(tk::Table& view) {
    Tally& t = *tally_;
    t.pending = false;
    const long long id = view.FieldByName("ID").AsInteger();
    const std::string unit = view.FieldByName("UNIT").AsString();
    const std::string cls = view.FieldByName("CLASS").AsString();
    if (mode_ != TReviewMode::All) {
        keptRows_.insert(id);
        keptUnits_.insert(tk::LowerAscii(unit));
        keptEntries_.insert(EntryKey(unit, cls));
    }
    if (data_.Importing || !valid_ || !EnsureCounts()) return;
    t.before.reset();
    if (view.State() == tk::DataSetState::Edit) {
        const int pos = view.RecNo();
        // The stored row under the edit; a list that no longer shows it leaves the counts to a
        // new pass.
        if (pos < 0 || pos >= view.RecordCount() || view.KeyAt(pos) != id) {
            valid_ = false;
            return;
        }
        t.before = Tally::Side{view.TextAt(pos, view.FieldByName("UNIT")), view.TextAt(pos, view.FieldByName("CLASS")),
                               RowKinds::Of(NullAt(view, pos, "COMMENT"), NullAt(view, pos, "MODIFIED"),
                                            view.TextAt(pos, view.FieldByName("IMPORTANT")) == "True")};
    }
    t.after = Tally::Side{unit, cls, KindsOfCurrent(view)};
    t.pending = true;
    t.pendingPass = t.passes;
}

void TReviewFilter::AfterPost(tk::Table&) {
    Tally& t = *tally_;
    if (!t.pending) return;
    t.pending = false;
    // A pass made meanwhile (a master list read again as the row was stored) counted it already.
    if (!valid_ || !scan_.Active() || t.pendingPass != t.passes) return;
    if (t.before) t.Count(t.before->unit, t.before->cls, t.before->kinds, -1);
    if (t.after) t.Count(t.after->unit, t.after->cls, t.after->kinds, 1);
    // The change just counted is the only one since the counts were last made: taken as seen,
    // unless a pass for another client's change is still owed.
    unitRows_ = changes_.RecordCount();
    changed_ = rescanDue_;
    Notify();
}

void TReviewFilter::Notify() {
    if (OnCountsChanged) OnCountsChanged();
}
