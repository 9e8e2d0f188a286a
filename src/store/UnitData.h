#pragma once
#include <functional>
#include <string>

#include <QObject>

#include "toolkit/db/Table.h"

// The data module of the declaration table: one table file, four views on it with their data
// sources, and the rules that keep the rows consistent when they are posted or deleted.
class TUnitData : public QObject {
    Q_OBJECT
public:
    explicit TUnitData(QObject* owner = nullptr);
    ~TUnitData() override;

    // The views: every row (import), the unit rows, the classes of the current unit, the members
    // of the current class (or the top-level declarations of the unit).
    tk::Table Declarations, Units, ClassNames, ClassMembers;
    tk::DataSource DeclarationsSource{&Declarations}, UnitsSource{&Units}, ClassNamesSource{&ClassNames},
        ClassMembersSource{&ClassMembers};

    bool Importing = false;  // set by the import: posts keep MODIFIED as it is
    // The name last given to OpenDatabase, as given; when that open failed while another store
    // stayed open, the open store's name.
    std::string DatabaseFileName;

    // Shown while long store operations run (true: busy, false: back to normal). The window
    // layer sets it; nested uses call it once on entry and once on exit.
    std::function<void(bool busy)> WaitCursorHook;

    // Opens the store in that file (".DB" appended unless the name ends in ".db" in any case)
    // or at that server address (postgresql://[user@]host[:port]/database?table=NAME),
    // creating it when nothing exists at that path (unless `createMissing` is false: then a
    // missing file is an error); anything else there that is not a table
    // (a folder, a pipe, a device, a dangling link) is refused by the engine and left alone.
    // The store that was open is replaced only once the new one has opened: its pending edits
    // are posted first (a failing post propagates and nothing changes), and when the new file
    // fails to open, the old store stays open as it was.
    void OpenDatabase(const std::string& fileName, bool readOnly, bool createMissing = true);
    // The table file OpenDatabase uses for a given name.
    static std::string TableFileName(const std::string& fileName);
    // Opening posts nothing. Closing posts the pending edits first (PostPendingEdits); when a
    // post fails, the failure propagates and every view stays open with its edit.
    void SetTablesActive(bool active);
    // Posts the edit pending in any view (the attached controls write their text first; an
    // unmodified edit is cancelled). Details first, so a master's post cannot move a detail off
    // its edited row. The first failure propagates; that view and the ones after it keep their
    // edits. The window calls this before it exits.
    void PostPendingEdits();
    void RefreshViews();  // Units, ClassNames, ClassMembers, in that order
    void DisableAllControls();
    void EnableAllControls();
    // ID of the ancestor class of the class row `id`, or -1.
    int FindAncestor(int id);
    // The value (as text) of column `column` of the row `id`; Declarations is left on that row.
    std::string DeclarationValue(int id, const std::string& column);

    // Cuts the next word from the front of `text` (identifier run or one other byte; empty at the end).
    static std::string NextWord(std::string& text);

    // Rules bound to the views.
    void DeclarationsBeforePost(tk::Table& view);
    void UnitsBeforePost(tk::Table& view);
    void ClassNamesBeforePost(tk::Table& view);
    void ClassMembersBeforePost(tk::Table& view);
    void UnitsBeforeDelete(tk::Table& view);
    void ClassNamesBeforeDelete(tk::Table& view);
    void ClassNamesAfterDelete(tk::Table& view);
    void ClassNamesSourceDataChange(tk::Field* field);
    std::string ClassNamesDisplayNameGetText(tk::Field& field);
    std::string ClassMembersDisplayNameGetText(tk::Field& field);

private:
    void OpenViews();
    void CloseViews();
    void StampModified(tk::Table& view);
    // Whether the row being posted through `view` differs from the row stored under it (a new
    // row always does).
    static bool ChangesStoredRow(tk::Table& view);
    // Several clients: each view's comment and mark as its edit started, which the conflict
    // question of a post compares with (in the order Declarations, Units, ClassNames, ClassMembers).
    // An edit reads the row afresh as it begins; when that differs from what the controls
    // showed, what was typed rests on an older version, which a post must not write unasked.
    struct EditStart {
        bool known = false;
        std::string comment, important;  // as the controls showed them
        bool fetched = false;
        std::string fetchedComment, fetchedImportant;  // as the edit read them
    };
    EditStart editStart_[4];
    bool skipStamp_ = false;  // the post writes back what is stored (the other version taken)
    // Before a post of view `index`: the question when the edit began on an outdated row.
    void CheckEditStart(tk::Table& view, int index);
    void Wait(bool busy);
    int waitDepth_ = 0;
};
