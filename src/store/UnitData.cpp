/*
 * Keeps one declaration table behind four cursors: Declarations sees the whole table, Units
 * narrows it to the unit rows, ClassNames follows the current unit and ClassMembers follows the
 * current class-list entry. The constructor ties them together with indexes, a filter and master
 * links. Before an edit is posted, its handler settles any difference between the row as shown and
 * the row as the edit read it, and then stamps MODIFIED. Deletes clear the dependent rows through
 * Declarations with controls disabled, then refresh the other three views. Declarations is thus a
 * shared work cursor: deletes and lookups change its index, range and position.
 */
#include "store/UnitData.h"

#include "store/PostConflictForm.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "toolkit/Exception.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"

namespace {

// The views and the probe in OpenDatabase share this list, so a newly created table has the layout
// the views expect. Order matters: the constructor reaches NAME by its position, 1.
std::vector<tk::FieldDef> DeclarationFields() {
    using tk::FieldType;
    return {
        {"ID", FieldType::AutoInc, 0, false},        {"NAME", FieldType::String, 64, false},
        {"TYPE", FieldType::String, 16, false},      {"CLASS", FieldType::String, 64, false},
        {"UNIT", FieldType::String, 64, false},      {"ACCESS", FieldType::String, 16, false},
        {"CREATED", FieldType::DateTime, 0, false},  {"MODIFIED", FieldType::DateTime, 0, false},
        {"DECLARATION", FieldType::Memo, 0, false},  {"COMMENT", FieldType::FmtMemo, 0, false},
        {"IMPORTANT", FieldType::Boolean, 0, false},
    };
}

// Ranges and master links match the leading columns of the index in use, so column order here is
// part of the logic. ORDER_INDEX must begin with UNIT;CLASS for the member list and the deletes,
// TYPE_INDEX with TYPE;NAME for the unit list and FindAncestor. Being case-insensitive, they also
// let FindAncestor search with lower-cased names.
std::vector<tk::IndexDef> DeclarationIndexes() {
    return {
        {"PRIMARY_INDEX", "ID", tk::ixPrimary | tk::ixUnique},
        {"ORDER_INDEX", "UNIT;CLASS;ACCESS;TYPE;NAME", tk::ixCaseInsensitive},
        {"TYPE_INDEX", "TYPE;NAME", tk::ixCaseInsensitive},
        {"NAME_INDEX", "NAME;UNIT;CLASS", tk::ixCaseInsensitive},
    };
}

// The comparison is case-sensitive. These three types plus "Unit" are the ones the ClassNames
// filter admits, so the two lists must change together.
bool IsClassLike(const std::string& type) { return type == "Class" || type == "Interface" || type == "DispInterface"; }

// Bytes from 0x80 up do not count, so NextWord hands back such a byte as a word of its own.
bool IsIdentByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

TUnitData::TUnitData(QObject* owner) : QObject(owner) {
    setObjectName("UnitData");
    for (tk::Table* view : {&Declarations, &Units, &ClassNames, &ClassMembers}) {
        view->SetDatabaseName("Data\\");
        view->SetTableName("UnitData.DB");
        view->FieldDefs() = DeclarationFields();
        view->IndexDefs() = DeclarationIndexes();
    }
    // Several clients: a post over a row that someone else changed since it was read asks
    // which version to keep (only a server table has such posts). The import writes only its
    // own columns, so its posts keep whatever changed beside them.
    tk::Table* views[] = {&Declarations, &Units, &ClassNames, &ClassMembers};
    tk::DataSource* sources[] = {&DeclarationsSource, &UnitsSource, &ClassNamesSource, &ClassMembersSource};
    // The position in these arrays picks the slot of editStart_, and the before-post handlers pass
    // the same numbers to CheckEditStart: 0 Declarations, 1 Units, 2 ClassNames, 3 ClassMembers.
    // Reordering one without the others would compare an edit with another view's row.
    for (int i = 0; i < 4; ++i) {
        EditStart& start = editStart_[i];
        // First of two snapshots: the texts the user was looking at when the edit began. The state
        // change below takes the second, and CheckEditStart compares them.
        views[i]->BeforeEdit = [&start](tk::Table& t) {
            start = EditStart{};
            start.known = true;
            start.comment = t.FieldByName("COMMENT").AsString();
            start.important = t.FieldByName("IMPORTANT").AsString();
        };
        // A new row has no earlier version. Clearing the slot keeps the snapshot of a previous
        // edit from being compared with it.
        views[i]->BeforeInsert = [&start](tk::Table&) { start = {}; };
        // The edit has begun: the fields hold the row as it read it, before any change.
        sources[i]->OnStateChange = [&start, view = views[i]] {
            // The fetched flag lets one snapshot through per edit. A later notification in Edit
            // state would otherwise record what the user has typed as the stored text.
            if (view->State() != tk::DataSetState::Edit || !start.known || start.fetched) return;
            start.fetched = true;
            start.fetchedComment = view->FieldByName("COMMENT").AsString();
            start.fetchedImportant = view->FieldByName("IMPORTANT").AsString();
        };
        // The slot is read when the conflict arises, not when the handler is set, so it already
        // reflects a version accepted in CheckEditStart.
        views[i]->OnPostConflict = [this, &start](tk::Table& t) {
            if (Importing) return tk::Table::ConflictChoice::KeepMine;
            return AskPostConflict(t, TConflictRead{start.known, start.comment, start.important});
        };
    }
    // A row stored through the import view must have a name.
    Declarations.FieldDefs()[1].required = true;
    Declarations.SetIndexName("ORDER_INDEX");
    Declarations.BeforePost = [this](tk::Table& t) { DeclarationsBeforePost(t); };

    Units.SetIndexName("TYPE_INDEX");
    Units.BeforePost = [this](tk::Table& t) { UnitsBeforePost(t); };
    Units.BeforeDelete = [this](tk::Table& t) { UnitsBeforeDelete(t); };
    Units.AfterDelete = [this](tk::Table& t) { ClassNamesAfterDelete(t); };

    ClassNames.SetIndexName("ORDER_INDEX");
    ClassNames.SetFilter("(TYPE='Class') OR (TYPE='Unit') OR (TYPE='Interface') OR (TYPE='DispInterface')");
    ClassNames.SetFilterOptions(0);
    ClassNames.SetFiltered(true);
    ClassNames.SetMasterSource(&UnitsSource);
    // A unit row has empty CLASS and ACCESS (UnitsBeforePost sees to it), so the link selects the
    // unit's rows with both empty: its own row and its class rows. Members of a class carry its
    // name in CLASS and stay out.
    ClassNames.SetMasterFields("UNIT;CLASS;ACCESS");
    ClassNames.BeforePost = [this](tk::Table& t) { ClassNamesBeforePost(t); };
    ClassNames.BeforeDelete = [this](tk::Table& t) { ClassNamesBeforeDelete(t); };
    ClassNames.AfterDelete = [this](tk::Table& t) { ClassNamesAfterDelete(t); };
    tk::Field& classDisplay = ClassNames.AddCalculatedField("DisplayName");
    classDisplay.SetDisplayLabel("NAME");
    classDisplay.OnGetText = [this](tk::Field& f) { return ClassNamesDisplayNameGetText(f); };
    ClassNamesSource.OnDataChange = [this](tk::Field* f) { ClassNamesSourceDataChange(f); };

    ClassMembers.SetIndexName("ORDER_INDEX");
    ClassMembers.SetMasterSource(&ClassNamesSource);
    // The class row's NAME is matched with CLASS, the second column of ORDER_INDEX.
    // ClassNamesSourceDataChange switches the link when the unit's own entry is current.
    ClassMembers.SetMasterFields("UNIT;NAME");
    ClassMembers.BeforePost = [this](tk::Table& t) { ClassMembersBeforePost(t); };
    tk::Field& memberDisplay = ClassMembers.AddCalculatedField("DisplayName");
    memberDisplay.SetDisplayLabel("NAME");
    memberDisplay.OnGetText = [this](tk::Field& f) { return ClassMembersDisplayNameGetText(f); };
}

TUnitData::~TUnitData() {
    // Detached first, so that posting and closing below cannot change the member link any more.
    ClassNamesSource.OnDataChange = nullptr;
    // The window posts (and asks about) pending edits before it lets the data module go; here
    // a last try is all that is left, and a destructor cannot report a refusal but on stderr.
    try {
        PostPendingEdits();
    } catch (const tk::Exception& e) {
        std::fprintf(stderr, "%s\n", tk::Cp932ToUtf8(e.Message()).c_str());
    } catch (...) {
    }
    CloseViews();
    ClassMembers.SetMasterSource(nullptr);
    ClassNames.SetMasterSource(nullptr);
}

// Calls nest, and the hook hears of the outermost pair alone: true, true, false, false calls it
// once with true and once with false. A surplus false is ignored, so the depth cannot go negative.
void TUnitData::Wait(bool busy) {
    if (busy) {
        if (waitDepth_++ == 0 && WaitCursorHook) WaitCursorHook(true);
    } else if (waitDepth_ > 0) {
        if (--waitDepth_ == 0 && WaitCursorHook) WaitCursorHook(false);
    }
}

namespace {
// Shows the wait cursor for the lifetime of the object, also when leaving by an exception.
class WaitGuard {
public:
    explicit WaitGuard(std::function<void(bool)> f) : f_(std::move(f)) { f_(true); }
    ~WaitGuard() { f_(false); }

private:
    std::function<void(bool)> f_;
};

// Pairs the two calls even when a delete throws, since a missed enable would leave the views'
// controls disabled.
class ControlsGuard {
public:
    explicit ControlsGuard(TUnitData& d) : d_(d) { d_.DisableAllControls(); }
    ~ControlsGuard() { d_.EnableAllControls(); }

private:
    TUnitData& d_;
};
}  // namespace

std::string TUnitData::TableFileName(const std::string& fileName) { return tk::DeclarationTableFile(fileName); }

// A refused post throws before anything changes. If the probe fails, the open views stay and the
// old name is put back. Once CloseViews has run there is no way back: a failure then leaves the
// four views closed and DatabaseFileName at the new name.
void TUnitData::OpenDatabase(const std::string& fileName, bool readOnly, bool createMissing) {
    std::string path = TableFileName(fileName);
    size_t sep = tk::LastPathSeparator(path);
    std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    std::string file = sep == std::string::npos ? path : path.substr(sep + 1);

    WaitGuard wait([this](bool b) { Wait(b); });
    PostPendingEdits();
    const bool wasOpen = Declarations.Active();
    const std::string previousName = DatabaseFileName;
    DatabaseFileName = fileName;

    // The new file is opened on a cursor of its own first, so a file that cannot be opened
    // leaves the current store as it was. The views then share its connection.
    tk::Table probe;
    probe.SetDatabaseName(folder);
    probe.SetTableName(file);
    probe.SetReadOnly(readOnly);
    probe.FieldDefs() = DeclarationFields();
    probe.IndexDefs() = DeclarationIndexes();
    try {
        // Only where nothing at all exists (not even a link) is a table created; whatever else
        // is there, opening it gives the engine's reason and touches nothing.
        // A server table is created when the server holds none of that name.
        if (createMissing &&
            (tk::IsServerAddress(path) || tk::InspectPath(tk::LocalFileName(path)).kind == tk::PathKind::Missing))
            probe.CreateTable();
        probe.Open();
    } catch (...) {
        if (wasOpen) DatabaseFileName = previousName;
        throw;
    }

    CloseViews();
    for (tk::Table* view : {&Declarations, &Units, &ClassNames, &ClassMembers}) {
        view->SetDatabaseName(folder);
        view->SetTableName(file);
        view->SetReadOnly(readOnly);
    }
    // Opening is all or nothing: when one view fails, those already open are closed again.
    try {
        OpenViews();
    } catch (...) {
        CloseViews();
        throw;
    }
}

// Declarations opens first and CloseViews closes it last. TReviewFilter watches its source to
// follow the table's opening and closing, so this order must hold.
void TUnitData::OpenViews() {
    Declarations.Open();
    ClassNames.Open();
    ClassMembers.Open();
    // The unit list only makes sense on the unit rows, so its range comes back with it. Its
    // controls and its detail views wait for the range: read before it, the list would hold
    // every row of the table for a moment.
    Units.DisableControls();
    try {
        Units.Open();
        // TYPE_INDEX ignores case, so this key finds the rows stored with "Unit".
        Units.SetRange({"UNIT"}, {"UNIT"});
    } catch (...) {
        Units.EnableControls();
        throw;
    }
    Units.EnableControls();
}

// Reverse of the master chain, so no detail is still open to follow a master that closes.
void TUnitData::CloseViews() {
    ClassMembers.Close();
    ClassNames.Close();
    Units.Close();
    Declarations.Close();
}

// A post that is refused, or a conflict question closed without an answer, throws out of the loop.
// The remaining views keep their pending edits, and OpenDatabase and SetTablesActive stop before
// closing anything.
void TUnitData::PostPendingEdits() {
    for (tk::Table* view : {&ClassMembers, &ClassNames, &Units, &Declarations})
        if (view->Active()) view->CheckBrowseMode();
}

void TUnitData::SetTablesActive(bool active) {
    if (active) {
        OpenViews();
    } else {
        PostPendingEdits();
        CloseViews();
    }
}

void TUnitData::RefreshViews() {
    for (tk::Table* view : {&Units, &ClassNames, &ClassMembers})
        if (view->Active()) view->Refresh();
}

void TUnitData::DisableAllControls() {
    for (tk::Table* view : {&Declarations, &Units, &ClassNames, &ClassMembers}) view->DisableControls();
}

void TUnitData::EnableAllControls() {
    // Masters first, so that each detail follows its master before it shows itself again.
    for (tk::Table* view : {&Declarations, &Units, &ClassNames, &ClassMembers}) view->EnableControls();
}

// A post that stores the row exactly as it was (a comment typed and undone, a box ticked and
// cleared) is no edit, and leaves the stamp as it was.
void TUnitData::StampModified(tk::Table& view) {
    // Set by CheckEditStart when the user took the other version: the post then carries no text of
    // this user's to stamp. The flag serves one post.
    if (skipStamp_) {
        skipStamp_ = false;
        return;
    }
    if (Importing || !ChangesStoredRow(view)) return;
    // With MODIFIED set, the row no longer counts as needing review in TReviewFilter, which looks
    // for COMMENT set and MODIFIED empty. Its own hook runs after this one and so sees the stamp.
    view.FieldByName("MODIFIED").SetAsDateTime(QDateTime::currentDateTime());
}

// Compares the edit buffer with the stored row field by field, as text. Inserts, and rows no
// longer found at their position, count as changed, so doubt leads to a stamp. A box ticked and
// cleared again reads the same on both sides and gives false. Calculated fields are skipped
// because they are not stored.
bool TUnitData::ChangesStoredRow(tk::Table& view) {
    if (view.State() != tk::DataSetState::Edit) return true;
    const int pos = view.RecNo();
    tk::Field& id = view.FieldByName("ID");
    if (pos < 0 || pos >= view.RecordCount() || view.KeyAt(pos) != id.AsInteger()) return true;
    for (int i = 0; i < view.FieldCount(); ++i) {
        tk::Field& f = view.Fields(i);
        if (f.DataType() != tk::FieldType::Calculated && f.AsString() != view.TextAt(pos, f)) return true;
    }
    return false;
}

// Covers a row that was out of date on screen when the edit began. Say the list showed comment A,
// someone had stored B, and the user typed C: the slot holds A as shown and B as fetched, and the
// question sets C against B. If both snapshots agree there is nothing to ask. It must run before
// StampModified, as it may replace the fields and set skipStamp_.
void TUnitData::CheckEditStart(tk::Table& view, int index) {
    skipStamp_ = false;
    EditStart& start = editStart_[index];
    if (Importing || view.State() != tk::DataSetState::Edit || !start.known || !start.fetched) return;
    if (start.fetchedComment == start.comment && start.fetchedImportant == start.important) return;
    const TConflictRead shown{true, start.comment, start.important};
    const TConflictRead read{true, start.fetchedComment, start.fetchedImportant};
    const tk::Table::ConflictChoice choice = AskConflict(view, shown, read);  // Esc: throws, nothing posted
    if (choice == tk::Table::ConflictChoice::TakeTheirs) {
        view.FieldByName("COMMENT").SetAsString(read.comment);
        view.FieldByName("IMPORTANT").SetAsString(read.important);
        skipStamp_ = true;
    }
    // Settled: from now on the edit rests on the version it read.
    start.comment = read.comment;
    // Both snapshots now agree, so if this post fails and is tried again, the same question is not
    // repeated.
    start.important = read.important;
}

void TUnitData::DeclarationsBeforePost(tk::Table& view) {
    CheckEditStart(view, 0);
    StampModified(view);
}

void TUnitData::UnitsBeforePost(tk::Table& view) {
    CheckEditStart(view, 1);
    // These four columns are derived, whatever the buffer holds. TYPE keeps the row in the range
    // of Units, UNIT equal to NAME groups it with its declarations, and the empty CLASS and ACCESS
    // are what the ClassNames link matches. They are set before the stamp, which compares the
    // finished row with the stored one.
    view.FieldByName("TYPE").SetAsString("Unit");
    view.FieldByName("UNIT").SetAsString(view.FieldByName("NAME").AsString());
    view.FieldByName("CLASS").SetAsString("");
    view.FieldByName("ACCESS").SetAsString("");
    StampModified(view);
}

void TUnitData::ClassNamesBeforePost(tk::Table& view) {
    std::string type = view.FieldByName("TYPE").AsString();
    // Checked ahead of CheckEditStart, so a row that cannot be stored raises no conflict question.
    if (!IsClassLike(type) && type != "Unit") throw tk::Exception("ClassMembers type mismatch");
    CheckEditStart(view, 2);
    StampModified(view);
}

void TUnitData::ClassMembersBeforePost(tk::Table& view) {
    CheckEditStart(view, 3);
    StampModified(view);
}

void TUnitData::UnitsBeforeDelete(tk::Table& view) {
    WaitGuard wait([this](bool b) { Wait(b); });
    ControlsGuard controls(*this);
    std::string unit = view.FieldByName("NAME").AsString();
    Declarations.SetIndexName("ORDER_INDEX");
    // One value fixes just the first index column, UNIT, so the range spans the unit's classes and
    // their members too. Each delete shrinks the range, which is why the loop below needs no Next.
    Declarations.SetRange({unit}, {unit});
    Declarations.First();
    while (!Declarations.IsEmpty()) Declarations.Delete();
    Declarations.CancelRange();
}

// Removes what hangs under the entry and leaves the entry's own row to the delete in progress. For
// a class these are its members, for the unit's entry everything else in the unit.
void TUnitData::ClassNamesBeforeDelete(tk::Table& view) {
    WaitGuard wait([this](bool b) { Wait(b); });
    ControlsGuard controls(*this);
    std::string type = view.FieldByName("TYPE").AsString();
    std::string unit = Units.FieldByName("NAME").AsString();
    if (IsClassLike(type)) {
        std::string name = view.FieldByName("NAME").AsString();
        Declarations.SetIndexName("ORDER_INDEX");
        // The class's own row has an empty CLASS and lies outside this range.
        Declarations.SetRange({unit, name}, {unit, name});
        Declarations.First();
        while (!Declarations.IsEmpty()) Declarations.Delete();
        Declarations.CancelRange();
        ClassMembers.Refresh();
    } else if (type == "Unit") {
        Declarations.SetIndexName("ORDER_INDEX");
        Declarations.SetRange({unit}, {unit});
        Declarations.First();
        // The loop ends at Eof, not when the range is empty, because the unit row stays in it.
        // After a delete the cursor is on the following row, so Next is called just for the row
        // that is kept.
        while (!Declarations.Eof()) {
            if (Declarations.FieldByName("TYPE").AsString() == "Unit")
                Declarations.Next();
            else
                Declarations.Delete();
        }
        Declarations.CancelRange();
        Units.Refresh();
    }
}

// Serves Units as well as ClassNames. The dependent rows went through Declarations, so the three
// browsing views are read again here.
void TUnitData::ClassNamesAfterDelete(tk::Table&) { RefreshViews(); }

void TUnitData::ClassNamesSourceDataChange(tk::Field*) {
    // Opening and closing also bring notifications here while one of the two views is still
    // closed.
    if (!ClassNames.Active() || !ClassMembers.Active()) return;
    bool unitRow = !ClassNames.IsEmpty() && ClassNames.FieldByName("TYPE").AsString() == "Unit";
    // On the unit's entry the empty CLASS selects the unit's top-level rows; on class T of unit U,
    // the pair U and T selects the members of T.
    ClassMembers.SetMasterFields(unitRow ? "UNIT;CLASS" : "UNIT;NAME");
}

namespace {
// Unit Foo is shown as <Foo>, which sets it apart from the classes listed beside it. The stored
// NAME is untouched.
std::string DisplayNameOf(tk::Field& field) {
    tk::Table& t = field.DataSet();
    std::string name = t.FieldByName("NAME").AsString();
    return t.FieldByName("TYPE").AsString() == "Unit" ? "<" + name + ">" : name;
}
}  // namespace

std::string TUnitData::ClassNamesDisplayNameGetText(tk::Field& field) { return DisplayNameOf(field); }
std::string TUnitData::ClassMembersDisplayNameGetText(tk::Field& field) { return DisplayNameOf(field); }

// Cuts the next word off the front of the text: a run of identifier bytes or a single other byte.
// "TFoo = class(TBar)" yields TFoo, =, class, (, TBar, ) and then an empty string, which signals
// the end.
std::string TUnitData::NextWord(std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size()) {
        text.clear();
        return std::string();
    }
    size_t end = i + 1;
    if (IsIdentByte(static_cast<unsigned char>(text[i])))
        while (end < text.size() && IsIdentByte(static_cast<unsigned char>(text[end]))) ++end;
    std::string word = text.substr(i, end - i);
    text.erase(0, end);
    return word;
}

// Finds the ID of the class that class `id` descends from, or -1 when the declaration does not
// parse or no candidate is visible. It reads the parent's name from the declaration, the used
// units from the unit row, and then tries the classes of that name. Declarations is left on
// another row and index, so callers must not count on its position.
int TUnitData::FindAncestor(int id) {
    int result = -1;
    Declarations.SetIndexName("PRIMARY_INDEX");
    // Each return goes through here, so no range is left on the shared cursor. The index is not
    // put back.
    auto done = [&] {
        Declarations.CancelRange();
        return result;
    };
    if (!Declarations.FindKey({std::to_string(id)}) || Declarations.FieldByName("TYPE").AsString() != "Class")
        return done();
    // NextWord keeps case, so both texts are lower-cased before being compared with literals and
    // with each other.
    std::string unit = tk::LowerAscii(Declarations.FieldByName("UNIT").AsString());
    std::string decl = tk::LowerAscii(Declarations.FieldByName("DECLARATION").AsString());
    NextWord(decl);  // the class name
    if (NextWord(decl) != "=" || NextWord(decl) != "class") return done();
    std::string ancestor;
    std::string w = NextWord(decl);
    // Nothing after "class" means the default parent: "tfoo = class" gives tobject. With "tfoo =
    // class(tbar)" the next word is "(" and the parent is tbar; another word, as in "class of",
    // ends the search with -1.
    if (w.empty()) {
        ancestor = "tobject";
    } else if (w == "(") {
        ancestor = NextWord(decl);
        std::string after = NextWord(decl);
        if (after != "," && after != ")") return done();
    } else {
        return done();
    }

    Declarations.SetIndexName("TYPE_INDEX");
    Declarations.SetRange({"Unit", unit}, {"Unit", unit});
    if (Declarations.IsEmpty()) return done();
    Declarations.First();
    std::string uses = tk::LowerAscii(Declarations.FieldByName("DECLARATION").AsString());
    NextWord(uses);  // "uses"
    std::vector<std::string> used;
    // For "uses a, b;" this collects a and b, then stops at the semicolon because it is not a
    // comma.
    for (;;) {
        std::string u = NextWord(uses);
        if (u.empty()) break;
        used.push_back(u);
        if (NextWord(uses) != ",") break;
    }

    Declarations.SetRange({"Class", ancestor}, {"Class", ancestor});
    if (Declarations.IsEmpty()) return done();
    // A candidate counts if it is tobject, lies in the same unit or lies in a used one. The loop
    // runs to the end, so among several the last one read gives the result.
    for (Declarations.First(); !Declarations.Eof(); Declarations.Next()) {
        std::string name = tk::LowerAscii(Declarations.FieldByName("NAME").AsString());
        std::string rowUnit = tk::LowerAscii(Declarations.FieldByName("UNIT").AsString());
        if (name == "tobject" || rowUnit == unit || std::find(used.begin(), used.end(), rowUnit) != used.end())
            result = static_cast<int>(Declarations.FieldByName("ID").AsInteger());
    }
    return done();
}

// Moves Declarations to the row it finds. An unknown ID throws, with the message in CP932 as the
// destructor's conversion to UTF-8 expects.
std::string TUnitData::DeclarationValue(int id, const std::string& column) {
    if (!Declarations.Locate("ID", {std::to_string(id)}))
        throw tk::Exception(tk::Utf8ToCp932("レコードが見つかりません"));
    return Declarations.FieldByName(column).AsString();
}
