#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "toolkit/Exception.h"

class TReportCondition;
class TReportData;

// The HTML site: a static documentation site of the declarations a report condition admits,
// written into one folder.
//
//   index.html          the title, the units with their first sentences and counts
//   hierarchy.html      the classes as a tree by ancestor
//   unit-<ID>.html      one page per unit (ID: the unit row's ID)
//   class-<ID>.html     one page per class, interface and dispatch interface
//   style.css, search.js, search-index.js
//
// Every declaration is an element with id "d<ID>". The search index is JSON handed to one
// call, morvaneSearch.setIndex(JSON.parse('{...}')), so that pages opened from file:// can
// load it as a script. The same table gives the same bytes.
namespace htmlsite {

// A declaration row as the site needs it (CP932 texts).
struct Row {
    long long id = 0;
    std::string name, type, cls, unit, access, declaration, comment;
    bool important = false;
    bool modifiedEmpty = true;
};

// Every row of the table in row key order, and which of them the condition admits.
struct TableRows {
    std::vector<Row> rows;
    std::vector<bool> accepted;
};

// Reads the table file `databaseName` (as the report data names it) once through a read-only
// view of its own, asking `condition` about every row.
TableRows ReadTable(const std::string& databaseName, TReportCondition* condition);

// Reports a stage (CP932) and `done` of `total` steps; answers false to cancel the run.
using Progress = std::function<bool(const std::string& what, int done, int total)>;

// Thrown when the progress callback cancels.
class Cancelled : public tk::Exception {
public:
    Cancelled() : tk::Exception("cancelled") {}
};

// Writes the site of `table` into the folder `target` (CP932): into a new folder beside it,
// which then replaces the target whole. The target may be missing, empty, or a site written
// before; anything else there (a file, a folder of other files) fails, as does a missing
// parent folder. A failure or a cancel leaves the target as it was and no folder beside it.
void WriteSite(const TableRows& table, const std::string& title, const std::string& target, const Progress& progress);

// The whole run: read, then write.
void Run(TReportData* data, TReportCondition* condition, const std::string& target, const std::string& title,
         const Progress& progress);

// The title when none is given: the table file's name without folder and extension.
std::string DefaultTitle(const std::string& databaseName);

// Called with each file's path (native) just before it is written; tests make it throw to
// see a run fail half-way. nullptr: nothing.
void SetFileWriteHook(std::function<void(const std::string& path)> hook);

// The window run's dialogs; tests replace them. The folder runner answers the chosen folder
// or empty when cancelled; the input runner answers false when cancelled (`value` comes
// preset and holds the entry afterwards). nullptr restores the real dialogs.
using FolderRunner = std::function<QString(const QString& caption, const QString& start)>;
using InputRunner = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
void SetFolderRunner(FolderRunner runner);
void SetInputRunner(InputRunner runner);

// The window run: asks for the folder and the title, shows the progress with a cancel button
// and writes the site. A cancelled dialog or progress writes nothing.
void RunWithWindow(TReportData* data, TReportCondition* condition);

// The site's own files.
extern const char* const kStyleCss;
extern const char* const kSearchJs;

}  // namespace htmlsite
