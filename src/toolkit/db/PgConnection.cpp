#include "toolkit/db/PgConnection.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <libpq-fe.h>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace tk::pg {

namespace {

// Type numbers of the server's built-in types (pg_type.h, stable across versions).
constexpr Oid kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kOid = 26, kVarchar = 1043;

bool IsIntType(Oid t) { return t == kInt8 || t == kInt4 || t == kInt2 || t == kOid || t == kBool; }
bool IsByteType(Oid t) { return t == kBytea || t == kText || t == kVarchar || t == kName || t == kChar; }

std::string Quote(const std::string& ident) { return "\"" + ident + "\""; }

bool IsIdentifier(const std::string& s) {
    if (s.empty() || s.size() > 63) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// `?` placeholders numbered as `$1`, `$2`, ... outside quoted names and literals.
std::string NumberPlaceholders(const std::string& sql) {
    std::string out;
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// A message of libpq or the server (UTF-8: the connection's client encoding) as a message of
// ours (CP932), without its line end.
std::string Trimmed(const char* msg) {
    std::string s = msg ? msg : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return Utf8ToCp932(s);
}

void PutBigEndian(std::string& out, unsigned long long v, int bytes) {
    out.resize(static_cast<size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
}

unsigned long long GetBigEndian(const char* p, int bytes) {
    unsigned long long v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

class PgConnection;

class PgStatement final : public StatementCore {
public:
    PgStatement(PgConnection* conn, std::string name, std::vector<Oid> types)
        : conn_(conn),
          name_(std::move(name)),
          types_(std::move(types)),
          values_(types_.size()),
          null_(types_.size(), true) {}
    ~PgStatement() override { Clear(); }
    void BindText(int i, const std::string& v) override;
    void BindInt(int i, long long v) override;
    void BindNull(int i) override { null_.at(static_cast<size_t>(i - 1)) = true; }
    bool Step() override;
    bool IsNull(int col) const override { return PQgetisnull(res_, row_, col); }
    long long Int(int col) const override;
    std::string Text(int col) const override;
    void Reset() override {
        Clear();
        null_.assign(types_.size(), true);
    }

private:
    void Clear() {
        if (res_) PQclear(res_);
        res_ = nullptr;
        row_ = -1;
    }
    PgConnection* conn_;
    std::string name_;
    std::vector<Oid> types_;
    std::vector<std::string> values_;
    std::vector<bool> null_;
    PGresult* res_ = nullptr;
    int row_ = -1;
};

class PgConnection final : public Connection {
public:
    PgConnection(const std::string& address, bool readOnly) {
        display_ = address;
        readOnly_ = readOnly;
        Address a = ParseAddress(address);
        table_ = a.table;
        pg_ = PQconnectdb(a.conninfo.c_str());
        if (PQstatus(pg_) != CONNECTION_OK) {
            std::string msg = Trimmed(PQerrorMessage(pg_));
            PQfinish(pg_);
            pg_ = nullptr;
            throw Exception(Utf8ToCp932("テーブル \"") + address + Utf8ToCp932("\" を開けません: ") + msg);
        }
        // Texts travel as bytea, which no encoding touches; the client encoding only decides
        // the server's messages.
        PQsetClientEncoding(pg_, "UTF8");
        PQsetNoticeProcessor(
            pg_, [](void*, const char*) {}, nullptr);
        Exec("SET client_min_messages = warning");
        if (readOnly) Exec("SET default_transaction_read_only = on");
        SetBusyWait(Table::kDefaultBusyWait, nullptr, nullptr);
    }
    ~PgConnection() override {
        if (!pg_) return;
        if (depth_ > 0 && PQtransactionStatus(pg_) == PQTRANS_INTRANS) Run("COMMIT");
        ReleaseAll();
        PQfinish(pg_);
        if (key_.empty()) return;
        auto& reg = ConnectionRegistry();
        if (auto it = reg.find(key_); it != reg.end() && it->second.expired()) reg.erase(it);
    }

    void SetKey(const std::string& key) { key_ = key; }
    bool IsServer() const override { return true; }
    void StartWriting() override {}
    void Exec(const std::string& sql) override {
        PGresult* r = PQexec(pg_, sql.c_str());
        Check(r);
        PQclear(r);
    }
    [[noreturn]] void Fail(const std::string& what) override {
        std::string msg = Trimmed(PQerrorMessage(pg_));
        Settle();
        throw Exception(Utf8ToCp932("テーブル \"") + display_ + "\": " + (what.empty() ? msg : what + ": " + msg));
    }
    // Fails with the result's message unless it succeeded; frees it on failure.
    void Check(PGresult* r) {
        ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            const char* n = PQcmdTuples(r);
            changes_ = n && *n ? std::atoi(n) : 0;
            return;
        }
        std::string msg = r ? Trimmed(PQresultErrorMessage(r)) : Trimmed(PQerrorMessage(pg_));
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        lastState_ = state ? state : "";
        PQclear(r);
        Settle();
        throw Exception(Utf8ToCp932("テーブル \"") + display_ + "\": " + msg);
    }
    long long LastInsertId() const override { return 0; }  // appends read the key from RETURNING
    int Changes() const override { return changes_; }
    std::string TableTerm() const override { return Quote(table_); }
    std::string KeyColumn() const override { return Quote(key_col_); }
    CaseFold CaseFoldOf(const std::string& name) const override {
        std::string lower = LowerAscii(name);
        for (const std::string& s : shadows_)
            if (LowerAscii(s) == lower) return CaseFold{CaseFold::Shadow, Quote(s + "#ci")};
        return CaseFold{CaseFold::None, std::string()};
    }
    bool InsertReturnsKey() const override { return true; }
    // Others may write beside an open transaction; a row is read again before every edit.
    bool WriteLocksTable() const override { return false; }
    std::string UpdateExtra() const override { return ",\"#rev\"=\"#rev\"+1"; }
    std::string RevisionColumn() const override { return "\"#rev\""; }

    void Begin() override {
        if (depth_ > 0 && PQtransactionStatus(pg_) == PQTRANS_IDLE) {
            depth_ = 0;  // ended by the server
            ++generation;
        }
        if (depth_ == 0) {
            Exec(readOnly_ ? "BEGIN READ ONLY" : "BEGIN");
            ++serial_;
        }
        ++depth_;
    }
    void Commit() override {
        if (depth_ == 0) return;
        if (PQtransactionStatus(pg_) == PQTRANS_IDLE) {  // its failure was reported when it happened
            depth_ = 0;
            ++generation;
            return;
        }
        if (depth_ > 1) {
            --depth_;
            return;
        }
        Exec("COMMIT");
        depth_ = 0;
    }
    void Rollback() override {
        if (depth_ == 0) return;
        depth_ = 0;
        ++generation;
        if (PQtransactionStatus(pg_) != PQTRANS_IDLE) Exec("ROLLBACK");
    }
    bool InTransaction() const override { return depth_ > 0 && PQtransactionStatus(pg_) == PQTRANS_INTRANS; }
    void SetBusyWait(int milliseconds, std::function<void()>, const void* owner) override {
        // The server waits for a row lock as long as lock_timeout says (0 there means forever).
        busyOwner_ = owner;
        if (PQtransactionStatus(pg_) != PQTRANS_IDLE) return;
        Exec("SET lock_timeout = " + std::to_string(milliseconds > 0 ? milliseconds : 1));
    }
    bool PollExternalChanges() override { return false; }

    PGconn* pg_ = nullptr;
    std::string table_;
    std::string key_col_ = "#id";
    std::vector<std::string> shadows_;  // columns with a "#ci" shadow
    int changes_ = 0;
    std::string lastState_;                                                     // SQLSTATE of the last failure
    std::map<std::string, std::pair<std::string, std::vector<Oid>>> prepared_;  // SQL: name, parameter types

protected:
    // Each SQL text is prepared on the server once per session. A statement borrowed while its
    // cached one is in use runs the same prepared statement: a result is read whole before the
    // next one is asked for, so two of them never overlap on the server.
    std::unique_ptr<StatementCore> PrepareCore(const std::string& sql) override {
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            std::string name = "m" + std::to_string(prepared_.size() + 1);
            std::string text = NumberPlaceholders(sql);
            Check(PQprepare(pg_, name.c_str(), text.c_str(), 0, nullptr));
            PGresult* d = PQdescribePrepared(pg_, name.c_str());
            Check(d);
            std::vector<Oid> types(static_cast<size_t>(PQnparams(d)));
            for (size_t i = 0; i < types.size(); ++i) types[i] = PQparamtype(d, static_cast<int>(i));
            PQclear(d);
            it = prepared_.emplace(sql, std::make_pair(name, std::move(types))).first;
        }
        return std::make_unique<PgStatement>(this, it->second.first, it->second.second);
    }

private:
    // A statement that fails inside a transaction ends it on the server: the count follows, and
    // every cursor re-reads, since what the transaction wrote is gone.
    void Settle() {
        if (!pg_) return;
        if (PQtransactionStatus(pg_) == PQTRANS_INERROR) Run("ROLLBACK");
        if (depth_ > 0) {
            depth_ = 0;
            ++generation;
        }
    }
    void Run(const char* sql) { PQclear(PQexec(pg_, sql)); }

    friend class PgStatement;
};

void PgStatement::BindText(int i, const std::string& v) {
    size_t k = static_cast<size_t>(i - 1);
    Oid t = types_.at(k);
    null_[k] = false;
    if (t == kInt8)
        PutBigEndian(values_[k], static_cast<unsigned long long>(std::atoll(v.c_str())), 8);
    else if (t == kInt4 || t == kOid)
        PutBigEndian(values_[k], static_cast<unsigned long long>(std::atoll(v.c_str())), 4);
    else if (t == kInt2)
        PutBigEndian(values_[k], static_cast<unsigned long long>(std::atoll(v.c_str())), 2);
    else if (t == kBool)
        values_[k] = std::string(1, std::atoll(v.c_str()) != 0 ? '\1' : '\0');
    else
        values_[k] = v;
}

void PgStatement::BindInt(int i, long long v) {
    size_t k = static_cast<size_t>(i - 1);
    Oid t = types_.at(k);
    if (IsIntType(t) && t != kInt8) {
        BindText(i, std::to_string(v));
        return;
    }
    null_[k] = false;
    if (t == kInt8)
        PutBigEndian(values_[k], static_cast<unsigned long long>(v), 8);
    else
        values_[k] = std::to_string(v);
}

bool PgStatement::Step() {
    if (!res_) {
        std::vector<const char*> vals(types_.size());
        std::vector<int> lens(types_.size()), formats(types_.size());
        for (size_t k = 0; k < types_.size(); ++k) {
            bool binary = IsIntType(types_[k]) || IsByteType(types_[k]);
            vals[k] = null_[k] ? nullptr : values_[k].c_str();
            lens[k] = static_cast<int>(values_[k].size());
            formats[k] = binary ? 1 : 0;
        }
        PGresult* r = PQexecPrepared(conn_->pg_, name_.c_str(), static_cast<int>(types_.size()), vals.data(),
                                     lens.data(), formats.data(), 1);
        conn_->Check(r);
        res_ = r;
        row_ = -1;
    }
    if (row_ + 1 >= PQntuples(res_)) {
        row_ = PQntuples(res_);
        return false;
    }
    ++row_;
    return true;
}

long long PgStatement::Int(int col) const {
    if (PQgetisnull(res_, row_, col)) return 0;
    const char* p = PQgetvalue(res_, row_, col);
    Oid t = PQftype(res_, col);
    switch (t) {
    case kInt8: return static_cast<long long>(GetBigEndian(p, 8));
    case kInt4: return static_cast<int>(static_cast<unsigned>(GetBigEndian(p, 4)));
    case kOid: return static_cast<long long>(GetBigEndian(p, 4));
    case kInt2: return static_cast<short>(static_cast<unsigned short>(GetBigEndian(p, 2)));
    case kBool: return *p ? 1 : 0;
    default: return std::atoll(Text(col).c_str());
    }
}

std::string PgStatement::Text(int col) const {
    if (PQgetisnull(res_, row_, col)) return std::string();
    Oid t = PQftype(res_, col);
    if (IsIntType(t)) return std::to_string(Int(col));
    return std::string(PQgetvalue(res_, row_, col), static_cast<size_t>(PQgetlength(res_, row_, col)));
}

// The declared type of a column in its comment, as table files declare it.
std::string Declared(const FieldDef& f) { return DeclaredType(f); }

std::string ServerType(const FieldDef& f) {
    switch (f.type) {
    case FieldType::AutoInc: return "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    case FieldType::Integer:
    case FieldType::Boolean: return "bigint";
    case FieldType::DateTime: return "bytea";
    default: return "bytea NOT NULL DEFAULT ''::bytea";
    }
}

// Literal text in DDL (comments cannot take parameters): only what we wrote ourselves.
std::string Literal(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

PgConnection& Server(Connection& conn) { return static_cast<PgConnection&>(conn); }

}  // namespace

// Addresses are kept in settings and recent lists: a password goes to libpq another way.
std::string PasswordRefused() {
    return Utf8ToCp932("アドレスにパスワードが含まれています。パスワードは ~/.pgpass か PGPASSWORD で渡してください");
}

Address ParseAddress(const std::string& address) {
    auto refuse = [&](const std::string& why) {
        return Exception(Utf8ToCp932("テーブル \"") + address + Utf8ToCp932("\" を開けません: ") + why);
    };
    size_t scheme = address.find("://");
    if (scheme == std::string::npos) throw refuse(Utf8ToCp932("サーバーのアドレスではありません"));
    std::string head = LowerAscii(address.substr(0, scheme));
    if (head != "postgresql" && head != "postgres") throw refuse(Utf8ToCp932("サーバーのアドレスではありません"));
    size_t q = address.find('?');
    std::string base = address.substr(0, q);
    size_t authEnd = base.find('/', scheme + 3);
    std::string authority =
        base.substr(scheme + 3, authEnd == std::string::npos ? std::string::npos : authEnd - scheme - 3);
    size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
        throw refuse(PasswordRefused());
    Address a;
    std::string rest;
    if (q != std::string::npos) {
        std::string query = address.substr(q + 1);
        size_t start = 0;
        while (start <= query.size()) {
            size_t amp = query.find('&', start);
            std::string param = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
            size_t eq = param.find('=');
            std::string name = LowerAscii(PercentDecode(param.substr(0, eq)));
            if (name == "table") {
                a.table = eq == std::string::npos ? std::string() : PercentDecode(param.substr(eq + 1));
            } else if (name == "password") {
                throw refuse(PasswordRefused());
            } else if (!param.empty()) {
                rest += (rest.empty() ? "?" : "&") + param;
            }
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
    }
    if (a.table.empty()) throw refuse(Utf8ToCp932("アドレスにテーブル名がありません (?table=NAME)"));
    if (!IsIdentifier(a.table))
        throw refuse("\"" + a.table + Utf8ToCp932("\" はテーブル名に使えません (英字、数字、_ の 63 文字まで)"));
    a.conninfo = base + rest + (rest.empty() ? "?" : "&") + "fallback_application_name=morvane";
    return a;
}

std::shared_ptr<Connection> Existing(const std::string& address, bool readOnly) {
    auto& reg = ConnectionRegistry();
    auto it = reg.find(std::string(readOnly ? "pg:r:" : "pg:w:") + address);
    return it == reg.end() ? nullptr : it->second.lock();
}

std::map<std::string, std::string>& SessionPasswords() {
    static std::map<std::string, std::string> passwords;  // by conninfo: server, database, user, options
    return passwords;
}

std::string SessionPassword(const std::string& conninfo) {
    auto it = SessionPasswords().find(conninfo);
    return it == SessionPasswords().end() ? std::string() : it->second;
}

std::shared_ptr<Connection> Get(const std::string& address, bool readOnly) {
    const std::string key = std::string(readOnly ? "pg:r:" : "pg:w:") + address;
    auto& reg = ConnectionRegistry();
    if (auto c = Existing(address, readOnly)) return c;
    auto c = std::make_shared<PgConnection>(address, readOnly);
    c->SetKey(key);
    reg[key] = c;
    return c;
}

bool TableExists(const std::string& address) {
    try {
        std::shared_ptr<Connection> c = Get(address, true);
        Statement st = c->Prepare("SELECT to_regclass(?::text) IS NOT NULL");
        st.BindText(1, Quote(Server(*c).table_));
        return st.Step() && st.Int(0) != 0;
    } catch (const Exception&) {
        return false;
    }
}

void CreateTable(const std::string& address, const std::vector<FieldDef>& fields,
                 const std::vector<IndexDef>& indexes) {
    auto fail = [&](const std::string& why) {
        return Exception(Utf8ToCp932("テーブル \"") + address + Utf8ToCp932("\" を作成できません: ") + why);
    };
    std::shared_ptr<Connection> conn = Get(address, false);
    PgConnection& c = Server(*conn);
    const std::string table = Quote(c.table_);
    {
        Statement st = c.Prepare("SELECT to_regclass(?::text) IS NOT NULL");
        st.BindText(1, table);
        if (st.Step() && st.Int(0) != 0) return;  // Open checks it
    }
    auto column = [&](const std::string& name) -> const FieldDef& {
        for (const FieldDef& f : fields)
            if (SameTextAscii(f.name, name)) return f;
        throw fail(Utf8ToCp932("フィールド '") + name + Utf8ToCp932("' がありません"));
    };
    // Shadows for the text columns of the case-insensitive indexes.
    std::set<std::string> shadowed;
    for (const IndexDef& ix : indexes)
        if (!(ix.options & ixPrimary) && (ix.options & ixCaseInsensitive))
            for (const std::string& f : SplitFieldNames(ix.fields)) {
                const FieldDef& def = column(f);
                if (def.type == FieldType::String || def.type == FieldType::Memo || def.type == FieldType::FmtMemo ||
                    def.type == FieldType::DateTime)
                    shadowed.insert(def.name);
            }
    std::vector<std::string> ddl;
    std::string sql = "CREATE TABLE " + table + " (";
    bool hasKey = false;
    std::vector<std::string> comments;
    for (const FieldDef& f : fields) {
        if (f.type == FieldType::Calculated)
            throw fail(Utf8ToCp932("フィールド '") + f.name + Utf8ToCp932("' は保存できません"));
        if (!IsIdentifier(f.name)) throw fail("\"" + f.name + Utf8ToCp932("\" は列名に使えません"));
        if (f.type == FieldType::AutoInc) hasKey = true;
        sql += Quote(f.name) + " " + ServerType(f) + ", ";
        comments.push_back("COMMENT ON COLUMN " + table + "." + Quote(f.name) + " IS " + Literal(Declared(f)));
    }
    for (const std::string& s : shadowed) sql += Quote(s + "#ci") + " bytea NOT NULL DEFAULT ''::bytea, ";
    if (!hasKey) sql += "\"#id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, ";
    sql += "\"#rev\" bigint NOT NULL DEFAULT 1)";
    ddl.push_back(sql);
    ddl.insert(ddl.end(), comments.begin(), comments.end());
    for (const IndexDef& ix : indexes) {
        if (ix.options & ixPrimary) continue;
        const std::string name = c.table_ + "." + ix.name;
        if (!IsIdentifier(ix.name) || name.size() > 63)
            throw fail(Utf8ToCp932("インデックス名 \"") + ix.name + Utf8ToCp932("\" は使えないか長すぎます"));
        std::string s = std::string("CREATE ") + ((ix.options & ixUnique) ? "UNIQUE " : "") + "INDEX " + Quote(name) +
                        " ON " + table + " (";
        std::string list;
        for (const std::string& f : SplitFieldNames(ix.fields)) {
            const FieldDef& def = column(f);
            bool shadow = (ix.options & ixCaseInsensitive) && shadowed.count(def.name);
            list += (list.empty() ? "" : ", ") + Quote(shadow ? def.name + "#ci" : def.name);
        }
        ddl.push_back(s + list + ")");
        std::string fieldsText;
        for (const std::string& f : SplitFieldNames(ix.fields))
            fieldsText += (fieldsText.empty() ? "" : ";") + column(f).name;
        ddl.push_back("COMMENT ON INDEX " + Quote(name) + " IS " +
                      Literal(ix.name + "|" + fieldsText + "|" + ((ix.options & ixCaseInsensitive) ? "ci" : "cs")));
    }
    ddl.push_back("COMMENT ON TABLE " + table + " IS 'morvane table'");
    c.Begin();
    try {
        for (const std::string& s : ddl) c.Exec(s);
        c.Commit();
    } catch (const Exception& e) {
        c.Rollback();
        // Another creator was first: its table stays, and Open checks it.
        if (c.lastState_ == "42P07" || c.lastState_ == "23505") return;
        throw fail(e.Message());
    }
}

FileSchema ReadSchema(Connection& conn, const std::string& display) {
    PgConnection& c = Server(conn);
    auto refuse = [&](const std::string& why) {
        return Exception(Utf8ToCp932("テーブル \"") + display + Utf8ToCp932("\" を開けません: ") + why);
    };
    const std::string table = Quote(c.table_);
    FileSchema s;
    std::vector<std::string> shadows;
    std::string key;
    bool found = false;
    {
        Statement st = c.Prepare(
            "SELECT a.attname::text, coalesce(col_description(a.attrelid, a.attnum), ''), a.attidentity <> '' "
            "FROM pg_attribute a WHERE a.attrelid = to_regclass(?::text) AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum");
        st.BindText(1, table);
        while (st.Step()) {
            found = true;
            std::string name = st.Text(0), declared = st.Text(1);
            bool identity = st.Int(2) != 0;
            if (identity) key = name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, "#ci") == 0) {
                if (IsIdentifier(name.substr(0, name.size() - 3))) shadows.push_back(name.substr(0, name.size() - 3));
                continue;
            }
            if (name.find('#') != std::string::npos) continue;
            // Names reach SQL quoted as they are: only plain ones are taken.
            if (!IsIdentifier(name)) throw refuse(Utf8ToCp932("宣言のテーブルではありません (列 \"") + name + "\")");
            if (declared.empty())
                throw refuse(Utf8ToCp932("宣言のテーブルではありません (列 ") + name +
                             Utf8ToCp932(" に型がありません)"));
            s.cols.push_back(DefFromDeclared(name, declared, identity));
        }
    }
    if (!found) throw refuse(Utf8ToCp932("サーバーにそのテーブルがありません"));
    if (key.empty() || (key != "#id" && !IsIdentifier(key)))
        throw refuse(Utf8ToCp932("宣言のテーブルではありません (行のキーがありません)"));
    {
        Statement st = c.Prepare(
            "SELECT coalesce(obj_description(i.indexrelid, 'pg_class'), ''), i.indisunique FROM pg_index i "
            "WHERE i.indrelid = to_regclass(?::text) AND NOT i.indisprimary ORDER BY i.indexrelid");
        st.BindText(1, table);
        while (st.Step()) {
            std::string comment = st.Text(0);
            size_t bar1 = comment.find('|'), bar2 = comment.rfind('|');
            if (bar1 == std::string::npos || bar2 == bar1) continue;  // an index of someone else's
            IndexDef ix;
            ix.name = comment.substr(0, bar1);
            ix.fields = comment.substr(bar1 + 1, bar2 - bar1 - 1);
            ix.options = (st.Int(1) ? static_cast<unsigned>(ixUnique) : 0u) |
                         (comment.substr(bar2 + 1) == "ci" ? static_cast<unsigned>(ixCaseInsensitive) : 0u);
            s.indexes.push_back(ix);
        }
    }
    c.key_col_ = key;
    c.shadows_ = shadows;
    return s;
}

void SkipKeyValue(Connection& conn) {
    PgConnection& c = Server(conn);
    Statement st = c.Prepare("SELECT nextval(pg_get_serial_sequence(?::text, ?::text))");
    st.BindText(1, Quote(c.table_));
    st.BindText(2, c.key_col_);
    st.Run();
}

}  // namespace tk::pg

namespace tk {

void SetSessionPassword(const std::string& address, const std::string& password) {
    const std::string conninfo = pg::ParseAddress(address).conninfo;
    if (password.empty())
        pg::SessionPasswords().erase(conninfo);
    else
        pg::SessionPasswords()[conninfo] = password;
}

}  // namespace tk
