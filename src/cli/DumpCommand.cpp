// morvane-cli dump: the rows of one view of a declaration table, one JSON object a line.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/Command.h"
#include "cli/Output.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

// Each name is both the field looked up in the chosen view and the JSON key. ordered_json keeps
// insertion order, so the order here is the order of the keys in every line.
const char* kColumns[] = {"ID",      "NAME",     "TYPE",        "CLASS",   "UNIT",     "ACCESS",
                          "CREATED", "MODIFIED", "DECLARATION", "COMMENT", "IMPORTANT"};

// A stamp as "yyyy-mm-dd hh:mm:ss", or empty. A value that is no date (a table written by
// another program) is written empty, with a warning naming its row and column.
std::string StampText(tk::Table& table, tk::Field& f) {
    // A null stamp is an ordinary empty value and gives no warning; only a stored value that fails
    // to convert does.
    if (f.IsNull()) return std::string();
    const QDateTime t = f.AsDateTime();
    if (t.isValid()) return t.toString("yyyy-MM-dd hh:mm:ss").toStdString();
    std::string raw = f.AsString();
    if (raw.size() > 40) {
        // A two-byte character that starts at byte 39 takes cut from 39 to 41, so 40 or 41 bytes
        // are kept. The size check above guarantees at least 41, which keeps substr in range.
        size_t cut = 0;  // whole characters only
        while (cut < 40) cut += tk::IsLeadByte(static_cast<unsigned char>(raw[cut])) ? 2 : 1;
        raw = raw.substr(0, cut) + "...";
    }
    std::fprintf(stderr, "morvane-cli dump: warning: ID %lld, %s: '%s' is not a date; written empty\n",
                 table.FieldByName("ID").AsInteger(), f.FieldName().c_str(), tk::Cp932ToUtf8(raw).c_str());
    return std::string();
}

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "morvane-cli dump: %s\nusage: morvane-cli dump --db FILE [--view "
                 "Declarations|Units|ClassNames|ClassMembers] [--unit NAME] [--class NAME]\n",
                 why.c_str());
    return 2;
}

int Run(const std::vector<std::string>& args) {
    std::string db, view = "Declarations", unit, cls;
    bool haveUnit = false, haveClass = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--db" && a != "--view" && a != "--unit" && a != "--class") return Usage("unknown option '" + a + "'");
        if (i + 1 >= args.size()) return Usage("missing value after " + a);
        // Each option takes exactly one value, and a repeated option replaces the earlier one.
        // Values are converted to CP932 here, so view is turned back to UTF-8 for its error
        // message.
        std::string v = tk::Utf8ToCp932(args[++i]);
        if (a == "--db")
            db = v;
        else if (a == "--view")
            view = v;
        else if (a == "--unit")
            unit = v, haveUnit = true;
        else
            cls = v, haveClass = true;
    }
    if (db.empty()) return Usage("--db FILE is required");

    // A dump leaves the disk as it is: a missing store is an error, not created.
    TUnitData data;
    data.OpenDatabase(db, true, false);
    tk::Table* table = nullptr;
    // The view name is checked after the table is opened, so a missing store is reported before an
    // unknown view.
    if (view == "Declarations")
        table = &data.Declarations;
    else if (view == "Units")
        table = &data.Units;
    else if (view == "ClassNames")
        table = &data.ClassNames;
    else if (view == "ClassMembers")
        table = &data.ClassMembers;
    else
        return Usage("unknown view '" + tk::Cp932ToUtf8(view) + "'");

    // The flag decides, not the text: --unit with an empty value is still looked up as a name.
    // With --view Units the loop below moves this same cursor again, starting at row 0.
    if (haveUnit && !data.Units.Locate("NAME", {unit}, tk::loCaseInsensitive))
        throw tk::Exception("unit not found: " + unit);
    if (haveClass && !data.ClassNames.Locate("NAME", {cls}, tk::loCaseInsensitive))
        throw tk::Exception("class not found: " + cls);

    // A view without this field gives null here, and its lines then have no DisplayName key at
    // all.
    tk::Field* display = table->FindField("DisplayName");
    for (int i = 0, n = table->RecordCount(); i < n; ++i) {
        // Fields are read from the current row, so the move must come before any FieldByName value
        // is used, including the ID in a StampText warning.
        table->MoveTo(i);
        nlohmann::ordered_json row;
        for (const char* c : kColumns) {
            tk::Field& f = table->FieldByName(c);
            if (f.DataType() == tk::FieldType::AutoInc)
                row[c] = f.AsInteger();
            else if (f.DataType() == tk::FieldType::Boolean)
                row[c] = f.AsBoolean();
            else if (f.DataType() == tk::FieldType::DateTime)
                row[c] = StampText(*table, f);
            else
                row[c] = tk::Cp932ToUtf8(f.AsString());
        }
        if (display) row["DisplayName"] = tk::Cp932ToUtf8(display->AsString());
        // Indent -1 keeps the object on one line, and line breaks inside a comment are escaped, so
        // one row stays one line. Bytes that are not valid UTF-8 become the replacement character;
        // the default handler would throw and end the dump.
        cli::Write(row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n');
    }
    return 0;
}

CliCommand command("dump",
                   "dump --db FILE [--view Declarations|Units|ClassNames|ClassMembers] [--unit NAME] [--class NAME]",
                   "writes the rows of a view of a declaration table as JSON lines (opened read-only)", &Run);

}  // namespace
