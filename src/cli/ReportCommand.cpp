// morvane-cli report: the report kinds, as the report dialog lists them, and a run of one of
// them with the answers its dialogs would ask for given as options.
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/NumberOption.h"
#include "cli/Output.h"
#include "helpproject/HelpProject.h"
#include "report/ReportDataBody.h"
#include "report/ReportKinds.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"
#include "widgets/Fonts.h"

#include <unistd.h>

namespace {

// The value of the "Label<TAB>value" line of a kind's description; empty when it has none.
std::string DescriptionValue(const std::string& description, const std::string& label) {
    const std::string head = label + "\t";
    for (size_t at = 0; at < description.size();) {
        size_t end = description.find("\r\n", at);
        if (end == std::string::npos) end = description.size();
        if (description.compare(at, head.size(), head) == 0)
            return description.substr(at + head.size(), end - at - head.size());
        at = end + 2;
    }
    return std::string();
}

// The dialogs' answers of a batch run, and its progress: one line on standard error, redrawn
// at most ten times a second, when standard error is a terminal; nothing otherwise.
class BatchAnswers final : public TReportBatch {
public:
    BatchAnswers(std::string out, std::map<std::string, std::string> options)
        : out_(std::move(out)), options_(std::move(options)), tty_(isatty(STDERR_FILENO) == 1) {}

    std::string GetOutputPath() override { return out_; }
    std::string GetOption(const std::string& name, const std::string& defaultValue) override {
        const auto it = options_.find(name);
        return it == options_.end() ? defaultValue : it->second;
    }
    void Progress(const std::string& what, int done, int total) override {
        if (!tty_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total) return;
        last_ = now;
        shown_ = true;
        const std::string stage = tk::Cp932ToUtf8(what);
        if (total > 0)
            std::fprintf(stderr, "\r\033[K%s: %d/%d", stage.c_str(), done, total);
        else
            std::fprintf(stderr, "\r\033[K%s: %d", stage.c_str(), done);
        std::fflush(stderr);
    }
    // Clears the progress line, also when the run fails, before its message is printed.
    ~BatchAnswers() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

private:
    std::string out_;
    std::map<std::string, std::string> options_;
    bool tty_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

constexpr const char* kUsage =
    "usage: morvane-cli report --list\n"
    "       morvane-cli report --db FILE --kind NAME --out PATH [--units NAME,...] [--kinds N] [--access N]\n"
    "                          [--title TEXT] [--encode yes|no]\n";

int Usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "morvane-cli report: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// The plug-ins beside the executables that load, in file name order, then the built-in kind:
// the list the report dialog shows. Loading a plug-in opens no window.
struct KindList {
    TMorvanes* kinds;
    KindList() : kinds(CreateReportKinds()) { new TMorvaneHelpFile(kinds); }
    ~KindList() { DestroyReportKinds(); }
};

int List() {
    KindList list;
    for (int i = 0; i < list.kinds->Count(); ++i) {
        const TMorvane* kind = list.kinds->Items(i);
        cli::Printf("%s\t%s\t%s\n", tk::Cp932ToUtf8(kind->Name()).c_str(),
                    tk::Cp932ToUtf8(DescriptionValue(kind->Description(), "Module")).c_str(),
                    tk::Cp932ToUtf8(DescriptionValue(kind->Description(), "Version")).c_str());
    }
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--list"}) return List();
    std::string db, kindName, out, units, title;
    bool haveUnits = false, haveTitle = false, haveEncode = false, encode = true;
    int kinds = 0xFF, access = 3;  // the condition page's, on a table with no settings
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "--list")
            return Usage(a == "--list" ? "--list takes no other option" : "unexpected " + a);
        if (i + 1 >= args.size()) return Usage(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--db") {
            db = v;
        } else if (a == "--kind") {
            kindName = v;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--units") {
            units = v;
            haveUnits = true;
        } else if (a == "--kinds") {
            if ((kinds = cli::DecimalIn(v, 0, 255)) < 0) return Usage("--kinds must be a number from 0 to 255");
        } else if (a == "--access") {
            if ((access = cli::DecimalIn(v, 0, 4)) < 0) return Usage("--access must be a number from 0 to 4");
        } else if (a == "--title") {
            title = v;
            haveTitle = true;
        } else if (a == "--encode") {
            if (v != "yes" && v != "no") return Usage("--encode must be yes or no");
            encode = v == "yes";
            haveEncode = true;
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (db.empty() || kindName.empty() || out.empty()) return Usage("--db, --kind and --out are required");

    KindList list;
    TMorvane* kind = nullptr;
    for (int i = 0; i < list.kinds->Count() && !kind; ++i)
        if (tk::Cp932ToUtf8(list.kinds->Items(i)->Name()) == kindName) kind = list.kinds->Items(i);
    if (!kind) return Usage("no report kind is named \"" + kindName + "\" (see report --list)");
    if (!kind->HasBatch()) {
        std::fprintf(stderr, "morvane-cli report: \"%s\" runs only from the report window\n", kindName.c_str());
        return 2;
    }

    // A report reads the table and changes nothing in it.
    TUnitData data;
    data.OpenDatabase(tk::FileNameFromLocal(db), true, false);
    std::vector<std::string> unitNames;
    tk::Table& unitRows = data.Units;
    if (haveUnits) {
        for (size_t at = 0; at <= units.size();) {
            size_t end = units.find(',', at);
            if (end == std::string::npos) end = units.size();
            const std::string name = tk::Utf8ToCp932(units.substr(at, end - at));
            if (!unitRows.Locate("NAME", {name}, tk::loCaseInsensitive)) throw tk::Exception("unit not found: " + name);
            unitNames.push_back(unitRows.FieldByName("NAME").AsString());
            at = end + 1;
        }
    } else {
        for (unitRows.First(); !unitRows.Eof(); unitRows.Next())
            unitNames.push_back(unitRows.FieldByName("NAME").AsString());
    }
    if (unitNames.empty()) throw tk::Exception("the table holds no unit to report");

    // The window's font faces, so that a document comes out as the window's would.
    MapJapaneseFonts();
    TReportDataBody reportData(data);
    TReportConditionBody condition(unitNames, static_cast<std::uint8_t>(kinds), static_cast<std::uint8_t>(access));
    std::map<std::string, std::string> options;
    if (haveTitle) options["title"] = tk::Utf8ToCp932(title);
    if (haveEncode) options["encode"] = encode ? "yes" : "no";
    BatchAnswers batch(tk::FileNameFromLocal(out), std::move(options));
    // The program's views do not repaint anything while a report walks them.
    tk::Table* members = reportData.GetClassMembers();
    members->DisableControls();
    struct Resume {
        tk::Table* t;
        ~Resume() { t->EnableControls(); }
    } resume{members};
    kind->RunBatch(&reportData, &condition, &batch);
    return 0;
}

CliCommand command("report",
                   "report --list | --db FILE --kind NAME --out PATH [--units NAME,...] [--kinds N] [--access N] "
                   "[--title TEXT] [--encode yes|no]",
                   "--list: the report kinds as the report dialog lists them (the plug-ins beside the\n"
                   "      executables that load, in file name order, then the built-in kind): name, file and\n"
                   "      version, separated by TABs; --db: runs the kind NAME on the table without a window,\n"
                   "      its dialogs' answers given as options; --out is the help project's project file, the\n"
                   "      printed report's PDF file, the sample report's RTF file, the HTML site's folder;\n"
                   "      --encode is the help project's; by default every unit, every kind and the access\n"
                   "      limit 3; progress on stderr when it is a terminal",
                   &Run, true);

}  // namespace
