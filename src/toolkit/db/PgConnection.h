#pragma once
// A table on a PostgreSQL server, through libpq: the second backend behind Connection.
// Internal to toolkit/db.
//
// Address: postgresql://[user@]host[:port]/database?table=NAME[&libpq options], libpq's
// connection URI plus `table`. Everything but `table` goes to libpq as written (sslmode,
// sslrootcert, host=/socket/folder, ...). An address that carries a password is refused:
// addresses are kept in settings and recent lists, so the password comes from libpq's own
// sources (~/.pgpass, PGPASSWORD, PGPASSFILE) instead.
//
// Layout of a server table NAME (all identifiers quoted):
// - text columns (String, Memo, FmtMemo, DateTime) are `bytea`: the program's CP932 bytes go
//   in and come out unchanged, whatever the database's encoding, since bytea is never
//   converted (binary parameters and binary results, the exact byte count both ways);
// - Integer, Boolean: bigint; AutoInc: bigint identity, the row key (a table without one gets
//   a hidden identity column "#id");
// - each text column of a case-insensitive index has a shadow column "COL#ci" holding
//   tk::LowerAscii of its value, written by every insert and update; such indexes are built
//   on the shadows, so the server's order and ranges equal the cursor's own key order;
// - "#rev" counts the updates of a row;
// - each column's comment holds its declared type ("VARCHAR(64)"), each index's comment its
//   name, fields and case rule, so that opening checks the table as it checks a file.
#include <memory>
#include <string>
#include <vector>

#include "toolkit/db/Connection.h"
#include "toolkit/db/TableSchema.h"

namespace tk::pg {

struct Address {
    std::string conninfo;  // the URI without `table`, for libpq
    std::string table;     // validated identifier
};

// Splits and checks a server address; fails naming it when it is malformed, carries a
// password, or names no valid table.
Address ParseAddress(const std::string& address);

// The password given for this run (tk::SetSessionPassword) for a conninfo, or empty.
std::string SessionPassword(const std::string& conninfo);

// The open connection to that server table in that mode, or a new one (connecting).
std::shared_ptr<Connection> Get(const std::string& address, bool readOnly);
// The open connection to that server table in that mode, or nullptr.
std::shared_ptr<Connection> Existing(const std::string& address, bool readOnly);

// Creates the table with its shadow columns, indexes and comments in one transaction when the
// server holds no table of that name; a table already there (perhaps just made by another
// creator) is left as it is.
void CreateTable(const std::string& address, const std::vector<FieldDef>& fields, const std::vector<IndexDef>& indexes);

// Whether the server holds a table of that name. Fails when the server does not answer (with
// PasswordNeededError when it asks for a password), so that false always means it said so.
bool TableExists(const std::string& address);

// What the server table holds, as FileSchema; fails when there is no such table or it is not
// one of ours. Also tells the connection its key and shadow columns.
FileSchema ReadSchema(Connection& conn, const std::string& display);

// Uses up the next value of the row key's sequence.
void SkipKeyValue(Connection& conn);

}  // namespace tk::pg
