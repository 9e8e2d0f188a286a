// morvane-cli copy: a whole table from one address to another (table files and server tables
// alike), every column byte for byte, every row with its ID.
#include <cstdio>

#include "cli/Command.h"
#include "cli/Output.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/io/ReadFile.h"
#include "toolkit/text/Cp932.h"

namespace {

int Usage(const std::string& why) {
    std::fprintf(stderr, "morvane-cli copy: %s\nusage: morvane-cli copy --from TABLE --to TABLE\n", why.c_str());
    return 2;
}

// Whether anything stands at the address: a server table, or anything at a file's path.
bool Taken(tk::Table& t) {
    if (tk::IsServerAddress(t.FilePath())) return t.Exists();
    return tk::InspectPath(tk::LocalFileName(t.FilePath())).kind != tk::PathKind::Missing;
}

int Run(const std::vector<std::string>& args) {
    std::string from, to;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--from" && a != "--to") return Usage("unknown option '" + a + "'");
        if (i + 1 >= args.size()) return Usage("missing value after " + a);
        (a == "--from" ? from : to) = tk::FileNameFromLocal(args[++i]);
    }
    if (from.empty() || to.empty()) return Usage("--from and --to are required");

    // The source as it is: its own columns and indexes, read-only.
    tk::Table source;
    source.SetTableName(tk::DeclarationTableFile(from));
    source.SetReadOnly(true);
    source.Open();

    // The copy is a new table: nothing that stands at the target is replaced or added to.
    tk::Table target;
    target.SetTableName(tk::DeclarationTableFile(to));
    if (Taken(target)) throw tk::Exception("Table \"" + target.FilePath() + "\" exists already; nothing was copied");
    target.FieldDefs() = source.FieldDefs();
    target.IndexDefs() = source.IndexDefs();
    target.CreateTable();
    target.Open();

    tk::Field* key = nullptr;
    for (int i = 0; i < target.FieldCount(); ++i)
        if (target.Fields(i).DataType() == tk::FieldType::AutoInc) key = &target.Fields(i);
    source.SetIndexName("");  // row key order
    const int rows = source.RecordCount();
    long long next = 1;  // the ID the next appended row gets in the new table
    target.StartTransaction();
    try {
        for (int i = 0; i < rows; ++i) {
            const long long id = source.KeyAt(i);
            // The IDs between the rows were used once and deleted: used up here as well.
            if (key)
                for (; next < id; ++next) target.SkipAutoIncValue();
            target.Append();
            target.CopyValuesFrom(source, i);
            target.Post();
            if (key && key->AsInteger() != id)
                throw tk::Exception("Table \"" + target.FilePath() + "\": row " + std::to_string(id) + " got ID " +
                                    key->AsString());
            next = id + 1;
        }
        target.Commit();
    } catch (...) {
        target.Rollback();
        throw;
    }
    cli::Write(std::to_string(rows) + " rows copied\n");
    return 0;
}

CliCommand command("copy", "copy --from TABLE --to TABLE",
                   "copies a whole table to a new table (files and postgresql:// addresses), every column and ID as "
                   "stored",
                   &Run);

}  // namespace
