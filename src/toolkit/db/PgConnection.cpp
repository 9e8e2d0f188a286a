#include "toolkit/db/PgConnection.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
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

// What a server's answer to a connection attempt means for the caller.
bool AuthenticationRefused(const char* raw) {
    // libpq gives no error code for a failed connection; the server's text is the only sign.
    // Its messages come in the server's language, English or Japanese here.
    std::string s = raw ? raw : "";
    return s.find("password authentication failed") != std::string::npos ||
           s.find(
               "\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89\xe8\xaa\x8d\xe8\xa8\xbc\xe3\x81\xab"
               "\xe5\xa4\xb1\xe6\x95\x97") != std::string::npos;  // "パスワード認証に失敗"
}

// Opens a session. The session password, when one was given for this server, database and
// user, goes to libpq as a parameter of its own, never inside a text that could be shown.
// `timeout` (seconds) applies unless the address or PGCONNECT_TIMEOUT sets another. Fails with
// PasswordNeededError when the server asks for a password that no source gave or refuses the
// one given, otherwise with `lost` ? ConnectionLostError : Exception.
PGconn* ConnectServer(const std::string& conninfo, const std::string& prefix, const char* timeout, bool lost) {
    const std::string password = SessionPassword(conninfo);
    // Entries before dbname yield to the address, entries after it override it: the client
    // encoding must be UTF-8, since the server's messages are converted from it.
    const char* keys[] = {"connect_timeout", "dbname", "client_encoding", "password", nullptr};
    const char* values[] = {timeout, conninfo.c_str(), "UTF8", password.c_str(), nullptr};
    if (password.empty()) keys[3] = nullptr;
    if (std::getenv("PGCONNECT_TIMEOUT")) values[0] = nullptr;  // the user's own default
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c) throw Exception(prefix + Utf8ToCp932("メモリが足りません"));
    if (PQstatus(c) == CONNECTION_OK) return c;
    const std::string msg = Trimmed(PQerrorMessage(c));
    const bool needs = PQconnectionNeedsPassword(c);
    const bool refused = !needs && PQconnectionUsedPassword(c) && AuthenticationRefused(PQerrorMessage(c));
    PQfinish(c);
    if (needs) throw PasswordNeededError(prefix + Utf8ToCp932("サーバーがパスワードを求めています"));
    if (refused) throw PasswordNeededError(prefix + Utf8ToCp932("パスワードが受け付けられませんでした: ") + msg);
    if (lost) throw ConnectionLostError(prefix + msg);
    throw Exception(prefix + msg);
}

// Whether a statement changes rows (the connection then tells the table's listeners, when no
// trigger on the table does).
bool Writes(const std::string& sql) {
    size_t i = sql.find_first_not_of(" \t\r\n(");
    std::string head = LowerAscii(sql.substr(i == std::string::npos ? sql.size() : i, 6));
    return head == "insert" || head == "update" || head == "delete";
}

// The trigger that tells a table's listeners of every statement that changes it, whoever runs
// it (this program, the copy command, a psql session). One function per schema serves every
// table there; the channel is named by the table's oid, so that no two tables of a database
// share one, and it stays short whatever the table's name.
constexpr const char* kTrigger = "morvane#notify";

std::string InstallTriggerSql(Oid table) {
    const std::string oid = std::to_string(table);
    return "DO $do$ DECLARE s text; t text; BEGIN "
           "SELECT quote_ident(n.nspname), c.oid::regclass::text INTO s, t FROM pg_class c "
           "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = " +
           oid +
           "; "
           "BEGIN EXECUTE format('CREATE FUNCTION %s.\"morvane#notify\"() RETURNS trigger LANGUAGE plpgsql AS "
           "$f$BEGIN PERFORM pg_catalog.pg_notify(''morvane#'' || TG_RELID::text, ''''); RETURN NULL; END$f$', s); "
           "EXCEPTION WHEN duplicate_function THEN NULL; END; "
           "BEGIN EXECUTE format('CREATE TRIGGER \"morvane#notify\" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE "
           "ON %s FOR EACH STATEMENT EXECUTE FUNCTION %s.\"morvane#notify\"()', t, s); "
           "EXCEPTION WHEN duplicate_object THEN NULL; END; "
           "END $do$";
}

class PgStatement final : public StatementCore {
public:
    PgStatement(PgConnection* conn, std::string sql, std::uint64_t session, std::string name, std::vector<Oid> types)
        : conn_(conn),
          sql_(std::move(sql)),
          writes_(Writes(sql_)),
          session_(session),
          name_(std::move(name)),
          types_(std::move(types)),
          values_(types_.size()),
          null_(types_.size(), true) {}
    ~PgStatement() override { Clear(); }
    void BindText(int i, const std::string& v) override;
    void BindInt(int i, long long v) override;
    void BindNull(int i) override { null_.at(static_cast<size_t>(i - 1)) = true; }
    bool Step() override;
    void RunAhead() override;
    bool IsNull(int col) const override { return PQgetisnull(res_, row_, col); }
    long long Int(int col) const override;
    std::string Text(int col) const override;
    void Reset() override {
        Clear();
        null_.assign(types_.size(), true);
    }

private:
    // The parameters as libpq takes them: integers and bytes in binary, the rest as text.
    struct Params {
        std::vector<const char*> vals;
        std::vector<int> lens, formats;
    };
    Params Parameters() const;
    void Clear() {
        if (res_) PQclear(res_);
        res_ = nullptr;
        row_ = -1;
    }
    PgConnection* conn_;
    std::string sql_;
    bool writes_;
    // The session the name was prepared in: a statement kept across a reconnect prepares its
    // text again in the new session rather than run whatever now holds its old name.
    std::uint64_t session_;
    std::string name_;
    std::vector<Oid> types_;
    std::vector<std::string> values_;
    std::vector<bool> null_;
    PGresult* res_ = nullptr;  // read whole; stays readable when the connection drops
    int row_ = -1;
};

class PgConnection final : public Connection {
public:
    PgConnection(const std::string& address, bool readOnly) {
        display_ = address;
        readOnly_ = readOnly;
        Address a = ParseAddress(address);
        table_ = a.table;
        conninfo_ = a.conninfo;
        pg_ = ConnectServer(conninfo_, Utf8ToCp932("テーブル \"") + address + Utf8ToCp932("\" を開けません: "), "10",
                            false);
        ++session_;
        try {
            SetUpSession();
        } catch (...) {
            PQfinish(pg_);
            pg_ = nullptr;
            throw;
        }
    }
    ~PgConnection() override {
        try {
            FlushAhead();
        } catch (const Exception&) {
            // Rolled back: nothing is left to commit.
        }
        if (pg_ && depth_ > 0 && PQtransactionStatus(pg_) == PQTRANS_INTRANS)
            Run(notifyAtCommit_ ? ("NOTIFY " + Quote(channel_) + "; COMMIT").c_str() : "COMMIT");
        ReleaseAll();
        if (pg_) PQfinish(pg_);
        if (key_.empty()) return;
        auto& reg = ConnectionRegistry();
        if (auto it = reg.find(key_); it != reg.end() && it->second.expired()) reg.erase(it);
    }

    void SetKey(const std::string& key) { key_ = key; }
    bool IsServer() const override { return true; }
    // Called once the table was found to be ours, by every cursor that opens: the session
    // starts listening to the table's channel (read-only ones too), and a writer makes sure the
    // table tells its listeners (see kTrigger). Waits for the end of a transaction in progress,
    // whose rollback would undo it.
    void StartWriting() override {
        if (watching_) return;
        watchPending_ = true;
        if (PQtransactionStatus(pg_) == PQTRANS_IDLE) Ready();
    }
    void Exec(const std::string& sql) override {
        Ready();
        PGresult* r = Send([&] { return PQsendQuery(pg_, sql.c_str()); });
        Check(r);
        PQclear(r);
    }
    [[noreturn]] void Fail(const std::string& what) override {
        std::string msg = pg_ ? Trimmed(PQerrorMessage(pg_)) : lostReason_;
        Settle();
        throw Exception(Prefix() + (what.empty() ? msg : what + ": " + msg));
    }
    // Fails with the result's message unless it succeeded; frees it on failure. A failure that
    // took the connection with it is ConnectionLostError.
    void Check(PGresult* r) {
        ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            const char* n = PQcmdTuples(r);
            changes_ = n && *n ? std::atoi(n) : 0;
            return;
        }
        std::string msg = r ? Trimmed(PQresultErrorMessage(r)) : Trimmed(PQerrorMessage(pg_));
        if (msg.empty()) msg = Trimmed(PQerrorMessage(pg_));
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        lastState_ = state ? state : "";
        PQclear(r);
        // 08: connection exceptions; 57P01..03: the server shuts down or restarts.
        if (PQstatus(pg_) == CONNECTION_BAD || lastState_.rfind("08", 0) == 0 || lastState_ == "57P01" ||
            lastState_ == "57P02" || lastState_ == "57P03") {
            MarkLost(msg);
            throw ConnectionLostError(LostMessage());
        }
        Settle();
        if (lastState_ == "55P03")  // lock_timeout
            throw Exception(Prefix() + Utf8ToCp932("他の利用者が書き込み中の行を ") + std::to_string(lockTimeout_) +
                            Utf8ToCp932(" ミリ秒待ちましたが、空きませんでした (") + msg + ")");
        throw Exception(Prefix() + msg);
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
        FlushAhead();
        if (depth_ > 0 && PQtransactionStatus(pg_) == PQTRANS_IDLE) {
            depth_ = 0;  // ended by the server
            ++generation;
        }
        if (depth_ == 0) {
            RefuseAfterAheadFailure();
            Exec(readOnly_ ? "BEGIN READ ONLY" : "BEGIN");
            ++serial_;
            notifyAtCommit_ = false;
        }
        ++depth_;
    }
    // The transaction that the connection's loss took, once (see MarkLost).
    void TellLostTransaction() {
        if (lostTransaction_.empty()) return;
        const std::string lost = std::move(lostTransaction_);
        lostTransaction_.clear();
        throw ConnectionLostError(lost);
    }
    void Commit() override {
        if (depth_ == 0) TellLostTransaction();
        if (depth_ == 0) {
            // The transaction ended with a failure among its statements sent ahead, read by
            // another statement: the commit fails with it.
            const std::string failure = std::move(aheadFailure_);
            aheadFailure_.clear();
            if (failure.empty()) return;
            if (aheadLost_) throw ConnectionLostError(failure);
            throw Exception(failure);
        }
        // A failure among the statements sent ahead is the commit's, and so heard.
        if (depth_ == 1) {
            try {
                FlushAhead();
            } catch (...) {
                aheadFailure_.clear();
                throw;
            }
        }
        if (PQtransactionStatus(pg_) == PQTRANS_IDLE) {  // its failure was reported when it happened
            depth_ = 0;
            ++generation;
            return;
        }
        if (depth_ > 1) {
            --depth_;
            return;
        }
        // Without a trigger the writer itself tells the listeners, in the commit's round trip.
        const bool notify = notifyAtCommit_;
        notifyAtCommit_ = false;
        Exec(notify ? "NOTIFY " + Quote(channel_) + "; COMMIT" : std::string("COMMIT"));
        depth_ = 0;
    }
    void Rollback() override {
        DiscardAhead();
        aheadFailure_.clear();
        lostTransaction_.clear();
        if (depth_ == 0) return;
        depth_ = 0;
        ++generation;
        notifyAtCommit_ = false;
        if (pg_ && PQtransactionStatus(pg_) != PQTRANS_IDLE) {
            try {
                PGresult* r = Send([&] { return PQsendQuery(pg_, "ROLLBACK"); });
                Check(r);
                PQclear(r);
            } catch (const ConnectionLostError&) {
                // The transaction went with the session: rolled back all the same.
            }
        }
        sessionLockTimeout_ = -1;  // a SET inside the transaction is undone with it
    }
    bool InTransaction() const override {
        return depth_ > 0 && (ahead_ > 0 || PQtransactionStatus(pg_) == PQTRANS_INTRANS);
    }
    // The server ends a wait for a row lock after lock_timeout (0 there means forever), sent
    // with the next statement when it changed; meanwhile the client calls onWait.
    void SetBusyWait(int milliseconds, std::function<void()> onWait, const void* owner) override {
        busyOwner_ = owner;
        onWait_ = std::move(onWait);
        lockTimeout_ = milliseconds > 0 ? milliseconds : 1;
    }

    bool Lost() const override { return lost_; }
    bool Reconnect() override {
        if (!lost_) return true;
        try {
            pg_ = ConnectServer(conninfo_, Utf8ToCp932("つなぎ直せません: "), "3", true);
        } catch (const ConnectionLostError& e) {
            lostReason_ = e.Message();
            return false;
        } catch (const PasswordNeededError& e) {
            lostReason_ = e.Message();
            throw PasswordNeededError(Prefix() + e.Message());
        }
        lost_ = false;
        ++session_;
        prepared_.clear();
        watchPending_ = watchPending_ || watching_;
        watching_ = false;
        try {
            SetUpSession();
            Ready();
        } catch (const ConnectionLostError&) {
            return false;
        }
        // Whatever the others committed meanwhile was not heard: every cursor reads again.
        ++generation;
        ++externalChanges_;
        return true;
    }
    int NotifySocket() const override { return lost_ || !pg_ ? -1 : PQsocket(pg_); }

    // Never blocks: takes what the socket holds and looks at the notifications queued, also
    // those that came in while a statement of ours ran.
    bool PollExternalChanges() override {
        if (lost_ || !pg_ || inFlight_) return false;
        if (ahead_ > 0) {
            // The answers of statements sent ahead are read with them; what the socket holds
            // meanwhile is kept for then, notifications too.
            PQconsumeInput(pg_);
            return false;
        }
        if (!PQconsumeInput(pg_) || PQstatus(pg_) == CONNECTION_BAD) {
            // Dropped while idle (the server sends a goodbye and closes): the next statement
            // connects again.
            MarkLost(Trimmed(PQerrorMessage(pg_)));
            return false;
        }
        bool external = false;
        const int self = PQbackendPID(pg_);
        while (PGnotify* n = PQnotifies(pg_)) {
            if (n->be_pid != self && channel_ == n->relname) external = true;
            PQfreemem(n);
        }
        if (!external) return false;
        ++generation;
        ++externalChanges_;
        return true;
    }

    // Before every statement: connected (trying again once when lost), the lock wait sent
    // when it changed, the table's channel heard.
    void Ready() {
        FlushAhead();
        if (lost_ && !Reconnect()) throw ConnectionLostError(LostMessage());
        if (sessionLockTimeout_ != lockTimeout_ && PQtransactionStatus(pg_) != PQTRANS_INERROR) {
            const std::string sql = "SET lock_timeout = " + std::to_string(lockTimeout_);
            PGresult* r = Send([&] { return PQsendQuery(pg_, sql.c_str()); });
            Check(r);
            PQclear(r);
            sessionLockTimeout_ = lockTimeout_;
        }
        if (watchPending_ && PQtransactionStatus(pg_) == PQTRANS_IDLE) {
            watchPending_ = false;
            Watch();
        }
    }

    // Sends what `send` sends and waits for the whole answer, calling onWait about every
    // 100 ms. When onWait throws, the statement is cancelled on the server, and the exception
    // goes on. Returns the first failure, or else the last result (nullptr when there was
    // none).
    template <class F>
    PGresult* Send(F send) {
        FlushAhead();
        NotInFlight();
        Flight flight(inFlight_);
        if (!send()) {
            Check(nullptr);
            return nullptr;  // not reached
        }
        try {
            AwaitAnswer();
        } catch (...) {
            Cancel();
            throw;
        }
        PGresult* keep = nullptr;
        while (PGresult* r = PQgetResult(pg_)) {
            ExecStatusType st = PQresultStatus(r);
            bool failed = st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK;
            if (keep && PQresultStatus(keep) != PGRES_COMMAND_OK && PQresultStatus(keep) != PGRES_TUPLES_OK) {
                PQclear(r);  // the first failure tells
                continue;
            }
            if (keep) PQclear(keep);
            keep = r;
            if (failed && PQstatus(pg_) == CONNECTION_BAD) break;
        }
        return keep;
    }

    // The wait callback may run the event loop, and something there a statement of its own: it
    // cannot go while one runs, and must not disturb it.
    void NotInFlight() const {
        if (inFlight_)
            throw Exception(Prefix() +
                            Utf8ToCp932("前の問い合わせがまだ終わっていません (待っている間の問い合わせはできません)"));
    }
    struct Flight {
        bool& on;
        explicit Flight(bool& f) : on(f) { on = true; }
        ~Flight() { on = false; }
    };

    // Waits until libpq holds the next answer whole, calling onWait about every 100 ms (what
    // it throws goes on). Reads only when the socket has something: the answer is never there
    // at once.
    void AwaitAnswer() {
        using Clock = std::chrono::steady_clock;
        auto last = Clock::now();
        while (PQisBusy(pg_)) {
            int left = -1;
            if (onWait_) {
                auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
                if (waited >= 100) {
                    onWait_();
                    last = Clock::now();
                    waited = 0;
                }
                left = static_cast<int>(100 - waited);
            }
            pollfd p{PQsocket(pg_), POLLIN, 0};
            if (p.fd < 0) break;
            if (poll(&p, 1, left) > 0 && !PQconsumeInput(pg_)) break;
        }
    }

    // --- Statements sent ahead (PgStatement::RunAhead) ---
    // Inside a transaction, statements that return nothing the caller waits for go out in
    // libpq's pipeline: each is sent without waiting for the server, and their answers are read
    // together before any other statement, at the commit, or every kMaxAhead statements (so
    // that the answers never pile up). A failure among them is then reported as that
    // statement's own, the transaction rolled back.
    static constexpr int kMaxAhead = 1000;
    bool CanSendAhead() const {
        return pg_ && !lost_ && !inFlight_ && depth_ > 0 && !watchPending_ && sessionLockTimeout_ == lockTimeout_ &&
               (ahead_ > 0 || PQtransactionStatus(pg_) == PQTRANS_INTRANS);
    }
    // False when it could not go ahead (nothing was sent): the caller runs it as usual.
    bool SendAhead(const char* name, int n, const char* const* vals, const int* lens, const int* formats) {
        if (PQpipelineStatus(pg_) == PQ_PIPELINE_OFF && !PQenterPipelineMode(pg_)) return false;
        const bool sent = PQsendQueryPrepared(pg_, name, n, vals, lens, formats, 1) != 0;
        ++ahead_;
        if (!sent) {
            FlushAhead();  // the failure there, when the server gave one
            Check(nullptr);
        }
        if (selfNotify_ && !channel_.empty()) notifyAtCommit_ = true;
        if (ahead_ >= kMaxAhead) FlushAhead();
        return true;
    }
    // Reads the answers of the statements sent ahead; fails with the first failure among
    // them (ConnectionLostError when the connection went).
    //
    // Whichever statement reads them, a failure ends the transaction of whoever sent them: until
    // its Commit fails with it or a Rollback ends it, writes and new transactions are refused
    // with it too, so that the sender cannot go on unaware, storing the rest of its work outside
    // a transaction.
    void FlushAhead() {
        if (!pg_ || PQpipelineStatus(pg_) == PQ_PIPELINE_OFF) return;
        NotInFlight();
        try {
            ReadAheadAnswers();
        } catch (const ConnectionLostError& e) {
            aheadFailure_ = e.Message();
            aheadLost_ = true;
            throw;
        } catch (const Exception& e) {
            aheadFailure_ = e.Message();
            aheadLost_ = false;
            throw;
        } catch (...) {
            aheadFailure_ =
                Prefix() + Utf8ToCp932("先に送った書き込みを待つのをやめたため、トランザクションは取り消されました");
            aheadLost_ = false;
            throw;
        }
    }
    // Fails with the failure among statements sent ahead that their sender has not heard of.
    void RefuseAfterAheadFailure() {
        TellLostTransaction();
        if (aheadFailure_.empty()) return;
        if (aheadLost_) throw ConnectionLostError(aheadFailure_);
        throw Exception(aheadFailure_);
    }
    void ReadAheadAnswers() {
        PGresult* failure = nullptr;
        bool synced = false;
        {
            Flight flight(inFlight_);
            ahead_ = 0;
            try {
                synced = PQpipelineSync(pg_) != 0;
                if (synced) failure = ReadAhead(false);
            } catch (...) {
                // The wait was given up (onWait threw): the running statement is stopped, the
                // rest ignored, and the transaction is over.
                if (PGcancel* c = PQgetCancel(pg_)) {
                    char err[256];
                    PQcancel(c, err, sizeof err);
                    PQfreeCancel(c);
                }
                if (PGresult* r = ReadAhead(true)) PQclear(r);
                PQexitPipelineMode(pg_);
                if (PQstatus(pg_) == CONNECTION_BAD) {
                    MarkLost(Trimmed(PQerrorMessage(pg_)));
                } else {
                    if (PQtransactionStatus(pg_) != PQTRANS_IDLE) Run("ROLLBACK");
                    sessionLockTimeout_ = -1;
                    Settle();
                }
                throw;
            }
            if (PQstatus(pg_) != CONNECTION_BAD) PQexitPipelineMode(pg_);
        }
        if (!synced && PQstatus(pg_) != CONNECTION_BAD) {
            // The batch could not be ended: the session's state is unknown, so it is given up.
            if (failure) PQclear(failure);
            MarkLost(Trimmed(PQerrorMessage(pg_)));
            throw ConnectionLostError(LostMessage());
        }
        if (!synced || failure || PQstatus(pg_) == CONNECTION_BAD) Check(failure);
    }
    // The statements sent ahead are given up (the transaction is rolled back next): their
    // answers are read and dropped.
    void DiscardAhead() {
        if (!pg_ || PQpipelineStatus(pg_) == PQ_PIPELINE_OFF || inFlight_) return;
        ahead_ = 0;
        const bool synced = PQpipelineSync(pg_) != 0;
        if (synced)
            if (PGresult* r = ReadAhead(true)) PQclear(r);
        if (!synced || PQstatus(pg_) == CONNECTION_BAD)
            MarkLost(Trimmed(PQerrorMessage(pg_)));
        else
            PQexitPipelineMode(pg_);
    }
    // Reads the pipeline's answers up to its end (the sync); the first failure, or nullptr.
    // `quiet`: without the wait callback, which may throw.
    PGresult* ReadAhead(bool quiet) {
        PGresult* first = nullptr;
        while (PQstatus(pg_) != CONNECTION_BAD) {
            if (!quiet) AwaitAnswer();
            PGresult* r = PQgetResult(pg_);
            if (!r) continue;  // between two statements' answers
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            const bool failed = st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_PIPELINE_ABORTED;
            if (failed && !first)
                first = r;
            else
                PQclear(r);
        }
        return first;
    }

    // Prepared once per session: the name and the parameter types of a statement's text.
    const std::pair<std::string, std::vector<Oid>>& Resolve(const std::string& sql) {
        auto it = prepared_.find(sql);
        if (it != prepared_.end()) return it->second;
        std::string name = "m" + std::to_string(++names_);
        std::string text = NumberPlaceholders(sql);
        PGresult* r = Send([&] { return PQsendPrepare(pg_, name.c_str(), text.c_str(), 0, nullptr); });
        Check(r);
        PQclear(r);
        PGresult* d = Send([&] { return PQsendDescribePrepared(pg_, name.c_str()); });
        Check(d);
        std::vector<Oid> types(static_cast<size_t>(PQnparams(d)));
        for (size_t i = 0; i < types.size(); ++i) types[i] = PQparamtype(d, static_cast<int>(i));
        PQclear(d);
        return prepared_.emplace(sql, std::make_pair(name, std::move(types))).first->second;
    }

    // After a statement that changed rows: without a trigger, this connection tells the
    // listeners itself, at once outside a transaction, at the commit inside one.
    void Wrote() {
        if (!selfNotify_ || channel_.empty()) return;
        if (PQtransactionStatus(pg_) == PQTRANS_INTRANS) {
            notifyAtCommit_ = true;
            return;
        }
        // The write has happened: a failure to tell the others is not the write's failure.
        const std::string sql = "NOTIFY " + Quote(channel_);
        PGresult* r = Send([&] { return PQsendQuery(pg_, sql.c_str()); });
        PQclear(r);
        if (PQstatus(pg_) == CONNECTION_BAD) MarkLost(Trimmed(PQerrorMessage(pg_)));
    }

    PGconn* pg_ = nullptr;
    std::uint64_t session_ = 0;  // counts the sessions this connection has had
    std::string table_;
    std::string key_col_ = "#id";
    std::vector<std::string> shadows_;  // columns with a "#ci" shadow
    int changes_ = 0;
    std::string lastState_;  // SQLSTATE of the last failure

protected:
    // Each SQL text is prepared on the server once per session. A statement borrowed while its
    // cached one is in use runs the same prepared statement: a result is read whole before the
    // next one is asked for, so two of them never overlap on the server.
    std::unique_ptr<StatementCore> PrepareCore(const std::string& sql) override {
        Ready();
        const auto& p = Resolve(sql);
        return std::make_unique<PgStatement>(this, sql, session_, p.first, p.second);
    }

private:
    std::string Prefix() const { return Utf8ToCp932("テーブル \"") + display_ + "\": "; }
    std::string LostMessage() const {
        return Prefix() + Utf8ToCp932("サーバーとの接続が切れました (") + lostReason_ + ")";
    }

    // The settings every session starts with, in one round trip.
    void SetUpSession() {
        PQsetNoticeProcessor(
            pg_, [](void*, const char*) {}, nullptr);
        std::string sql = "SET client_min_messages = warning; SET lock_timeout = " + std::to_string(lockTimeout_);
        if (readOnly_) sql += "; SET default_transaction_read_only = on";
        PGresult* r = Send([&] { return PQsendQuery(pg_, sql.c_str()); });
        Check(r);
        PQclear(r);
        sessionLockTimeout_ = lockTimeout_;
    }

    // Listens to the table's channel; a writer that owns the table gives it the trigger when
    // it has none yet (tables made before there was one), and otherwise notifies by itself.
    void Watch() {
        Oid oid = 0;
        long long trigger = 0;  // -1: none, 0: disabled (left so, on purpose), 1: enabled
        bool owner = false;
        {
            Statement st = Prepare(
                "SELECT c.oid, coalesce((SELECT (g.tgenabled <> 'D')::int FROM pg_trigger g WHERE g.tgrelid = c.oid "
                "AND g.tgname = 'morvane#notify'), -1), pg_has_role(c.relowner, 'USAGE') "
                "FROM pg_class c WHERE c.oid = to_regclass(?::text)");
            st.BindText(1, Quote(table_));
            if (!st.Step()) return;  // gone meanwhile: Open reports it
            oid = static_cast<Oid>(st.Int(0));
            trigger = st.Int(1);
            owner = st.Int(2) != 0;
        }
        if (trigger < 0 && owner && !readOnly_) {
            try {
                Exec(InstallTriggerSql(oid));
                trigger = 1;
            } catch (const ConnectionLostError&) {
                throw;
            } catch (const Exception&) {
                // Not allowed to (no CREATE on the schema): this connection notifies by itself.
            }
        }
        selfNotify_ = trigger != 1;
        channel_ = "morvane#" + std::to_string(oid);
        Exec("LISTEN " + Quote(channel_));
        watching_ = true;
    }

    // Asks the server to stop the running statement, and reads its answer to the end.
    void Cancel() {
        if (PGcancel* c = PQgetCancel(pg_)) {
            char err[256];
            PQcancel(c, err, sizeof err);
            PQfreeCancel(c);
        }
        while (PGresult* r = PQgetResult(pg_)) PQclear(r);
        if (PQstatus(pg_) == CONNECTION_BAD)
            MarkLost(Trimmed(PQerrorMessage(pg_)));
        else
            Settle();
    }

    // The session is gone, and with it an open transaction, the prepared statements, the
    // settings and the LISTEN. Cursors re-read, since what the transaction wrote is gone.
    void MarkLost(const std::string& reason) {
        // A transaction that was open is gone: its owner must hear of it even when a read of
        // another cursor found the loss, or it would go on writing outside a transaction once the
        // next statement has connected again. The next write, Begin or Commit fails with it once.
        if (depth_ > 0)
            lostTransaction_ = Prefix() +
                               Utf8ToCp932("サーバーとの接続が切れたため、トランザクションは取り消されました (") +
                               reason + ")";
        lostReason_ = reason;
        lost_ = true;
        ahead_ = 0;
        if (pg_) PQfinish(pg_);
        pg_ = nullptr;
        depth_ = 0;
        notifyAtCommit_ = false;
        sessionLockTimeout_ = -1;
        prepared_.clear();
        ++generation;
    }

    // A statement that fails inside a transaction ends it on the server: the count follows, and
    // every cursor re-reads, since what the transaction wrote is gone.
    void Settle() {
        if (!pg_) return;
        if (PQtransactionStatus(pg_) == PQTRANS_INERROR) {
            Run("ROLLBACK");
            sessionLockTimeout_ = -1;
        }
        if (depth_ > 0) {
            depth_ = 0;
            notifyAtCommit_ = false;
            ++generation;
        }
    }
    void Run(const char* sql) { PQclear(PQexec(pg_, sql)); }

    std::string conninfo_;
    bool lost_ = false;
    std::string lostReason_;
    std::map<std::string, std::pair<std::string, std::vector<Oid>>> prepared_;  // SQL: name, parameter types
    unsigned long names_ = 0;
    std::function<void()> onWait_;
    int lockTimeout_ = Table::kDefaultBusyWait;
    int sessionLockTimeout_ = -1;  // as the session has it; -1: unknown
    std::string channel_;          // the table's, once known
    bool watching_ = false;        // this session listens on it
    bool watchPending_ = false;
    bool selfNotify_ = false;  // the table has no trigger: this connection notifies
    bool notifyAtCommit_ = false;
    bool inFlight_ = false;        // a statement is on its way
    int ahead_ = 0;                // statements sent ahead whose answers are not read yet
    std::string aheadFailure_;     // their failure, until their transaction's owner ends it
    std::string lostTransaction_;  // the open transaction the loss took, until its owner hears of it
    bool aheadLost_ = false;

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
        if (writes_) conn_->RefuseAfterAheadFailure();
        conn_->Ready();
        if (session_ != conn_->session_) {
            const auto& p = conn_->Resolve(sql_);
            name_ = p.first;
            types_ = p.second;
            session_ = conn_->session_;
        }
        const Params p = Parameters();
        try {
            PGresult* r = conn_->Send([&] {
                return PQsendQueryPrepared(conn_->pg_, name_.c_str(), static_cast<int>(types_.size()), p.vals.data(),
                                           p.lens.data(), p.formats.data(), 1);
            });
            conn_->Check(r);
            res_ = r;
        } catch (const ConnectionLostError&) {
            // A write that finds the loss itself tells its transaction's owner.
            if (writes_) conn_->lostTransaction_.clear();
            throw;
        }
        row_ = -1;
        if (writes_) conn_->Wrote();
    }
    if (row_ + 1 >= PQntuples(res_)) {
        row_ = PQntuples(res_);
        return false;
    }
    ++row_;
    return true;
}
PgStatement::Params PgStatement::Parameters() const {
    Params p;
    p.vals.resize(types_.size());
    p.lens.resize(types_.size());
    p.formats.resize(types_.size());
    for (size_t k = 0; k < types_.size(); ++k) {
        p.vals[k] = null_[k] ? nullptr : values_[k].c_str();
        p.lens[k] = static_cast<int>(values_[k].size());
        p.formats[k] = IsIntType(types_[k]) || IsByteType(types_[k]) ? 1 : 0;
    }
    return p;
}

void PgStatement::RunAhead() {
    // A statement prepared in an earlier session, or one the connection cannot send ahead now,
    // runs as usual.
    if (!res_ && session_ == conn_->session_ && conn_->CanSendAhead()) {
        const Params p = Parameters();
        if (conn_->SendAhead(name_.c_str(), static_cast<int>(types_.size()), p.vals.data(), p.lens.data(),
                             p.formats.data()))
            return;
    }
    while (Step()) {
    }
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
    std::shared_ptr<Connection> c = Get(address, true);
    Statement st = c->Prepare("SELECT to_regclass(?::text) IS NOT NULL");
    st.BindText(1, Quote(Server(*c).table_));
    return st.Step() && st.Int(0) != 0;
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
    } catch (const ConnectionLostError&) {
        throw;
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
        pg::SessionPasswords()[conninfo] = Cp932ToUtf8(password);  // the server compares UTF-8
}

}  // namespace tk
