#include "store/DeclarationFind.h"

#include <algorithm>

#include "store/UnitData.h"
#include "toolkit/text/Cp932.h"

namespace {
// Read rows kept for the list; beyond this they are read again as they are shown.
constexpr size_t kMaxKeptRows = 4096;
}  // namespace

TDeclarationFind::TDeclarationFind(TUnitData& data) : data_(&data) { data.DeclarationsSource.Attach(this); }

TDeclarationFind::~TDeclarationFind() {
    if (data_) data_->DeclarationsSource.Detach(this);
}

void TDeclarationFind::ActiveChanged() {
    names_.Clear();
    keys_.clear();
    prefixCount_ = 0;
    rows_.clear();
    if (OnReset) OnReset();
}

void TDeclarationFind::Clear() {
    query_.clear();
    keys_.clear();
    prefixCount_ = 0;
    rows_.clear();
}

void TDeclarationFind::Find(const std::string& query) {
    Clear();
    query_ = query;
    if (!data_ || !data_->Declarations.Active()) {
        names_.Clear();
        return;
    }
    if (query.empty()) return;  // finds nothing: the names need not be read for it
    Prepare();
    tk::ColumnFinder::Result found = names_.Find(query);
    keys_ = std::move(found.keys);
    prefixCount_ = static_cast<int>(found.prefixCount);
}

void TDeclarationFind::Prepare() {
    if (data_ && data_->Declarations.Active() && !names_.IsCurrent(data_->Declarations))
        names_.Load(data_->Declarations, "NAME", "NAME;UNIT;CLASS");
}

bool TDeclarationFind::RowExists(int id) const {
    std::vector<std::string> values;
    return data_ && data_->Declarations.Active() && tk::ReadRowByKey(data_->Declarations, id, {}, values);
}

// A query that found nothing is outdated as well: the rows added since may match it.
bool TDeclarationFind::Outdated() const {
    return !query_.empty() && (!data_ || !names_.IsCurrent(data_->Declarations));
}

int TDeclarationFind::IndexOf(int id) const {
    const auto at = std::find(keys_.begin(), keys_.end(), static_cast<long long>(id));
    return at == keys_.end() ? -1 : static_cast<int>(at - keys_.begin());
}

const TDeclarationFind::Row& TDeclarationFind::RowAt(int index) {
    const long long key = keys_.at(static_cast<size_t>(index));
    // Rows read before a change of the table are read again.
    if (!data_ || !names_.IsCurrent(data_->Declarations) || rows_.size() >= kMaxKeptRows) rows_.clear();
    auto at = rows_.find(index);
    if (at != rows_.end()) return at->second;
    Row row;
    std::vector<std::string> values;
    if (data_ && data_->Declarations.Active() &&
        tk::ReadRowByKey(data_->Declarations, key, {"NAME", "TYPE", "CLASS", "UNIT"}, values)) {
        row.present = true;
        row.name = std::move(values[0]);
        row.type = std::move(values[1]);
        row.cls = std::move(values[2]);
        row.unit = std::move(values[3]);
    }
    return rows_.emplace(index, std::move(row)).first->second;
}

bool PositionOnDeclaration(TUnitData& data, int id) {
    // An import stores through the views: nothing moves under it.
    if (!data.Declarations.Active() || data.Importing) return false;
    std::vector<std::string> row;
    if (!tk::ReadRowByKey(data.Declarations, id, {"UNIT", "CLASS"}, row)) return false;
    const std::string& unit = row[0];
    const std::string& cls = row[1];
    data.PostPendingEdits();
    if (!data.Units.Locate("NAME", {unit}, tk::loCaseInsensitive)) return false;

    // The class list of a unit is short: its classes and the unit's own row.
    tk::Table& classes = data.ClassNames;
    tk::Field& type = classes.FieldByName("TYPE");
    tk::Field& name = classes.FieldByName("NAME");
    int target = -1;
    for (int i = 0, n = classes.RecordCount(); i < n && target < 0; ++i) {
        const bool unitRow = classes.TextAt(i, type) == "Unit";
        if (cls.empty() ? unitRow : !unitRow && tk::SameTextAscii(classes.TextAt(i, name), cls)) target = i;
    }
    if (target < 0) return true;
    classes.MoveTo(target);
    data.ClassMembers.Locate("ID", {std::to_string(id)});
    return true;
}
