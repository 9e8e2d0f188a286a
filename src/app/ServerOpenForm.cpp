/*
 * Takes a server address from the user, checks it without connecting, and opens the table it
 * names, asking for a password when the server wants one. The menu command settles pending edits,
 * fills the address dialog from the settings or the recent list, and hands the accepted address to
 * OpenServerTable, which loops between trying the open and the password dialog. SplitServerAddress
 * feeds only what people read, the captions and the password prompt; the open itself passes the
 * address on whole. Both dialogs run through replaceable runners kept in function-local statics,
 * and strings stay in CP932 until they reach a Qt widget.
 */
#include "app/ServerOpenForm.h"

#include <QByteArray>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/MainForm.h"
#include "app/WindowContext.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/db/Table.h"
#include "toolkit/text/Cp932.h"
#include "widgets/IniSettings.h"
#include "widgets/OwnText.h"

namespace {

// Built on first use, so a runner can be set at any time. It starts as an empty function, which
// tests false and makes AskServerAddress fall back to exec().
TServerOpenRunner& openRunner() {
    static TServerOpenRunner runner;
    return runner;
}

TServerPasswordRunner& passwordRunner() {
    static TServerPasswordRunner runner;
    return runner;
}

// Works on bytes, so an escaped multi-byte character comes back as its original bytes: "a%20b"
// gives "a b".
std::string Decoded(const std::string& s) {
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(s)).toStdString();
}

// The user libpq connects as when the address names none.
std::string DefaultUser() {
    // The first variable that is set and not empty wins; one that is set but empty is passed over
    // like a missing one.
    for (const char* name : {"PGUSER", "USER", "USERNAME"})
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty()) return tk::FromQString(value);
    // With no name found, the user stays empty, and so does a database that would have defaulted
    // to it.
    return std::string();
}

// Where the address's table lives: the tk::Table's folder and file name join again to it.
void AddressTable(tk::Table& table, const std::string& address) {
    const size_t sep = tk::LastPathSeparator(address);
    table.SetDatabaseName(sep == std::string::npos ? std::string() : address.substr(0, sep + 1));
    table.SetTableName(sep == std::string::npos ? address : address.substr(sep + 1));
}

// The engine's reason without the "cannot open table <address>" before it: the dialogs show the
// address already, and an address that was refused may hold a password.
std::string Reason(const std::string& message, const std::string& address) {
    // The prefix is converted to CP932 before the byte comparison because the message and the
    // address are in that encoding. A message that starts in another way is returned whole.
    const std::string prefix = tk::Utf8ToCp932("テーブル \"") + address + tk::Utf8ToCp932("\" を開けません: ");
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// Writes `password` only when the user chose OK. The field is cleared on either answer, and only
// after Password() has read it, since that method reads the live text.
bool AskPassword(QWidget* parent, const std::string& address, const std::string& reason, std::string& password) {
    TServerPasswordForm form(parent, address, reason);
    const bool ok = passwordRunner() ? passwordRunner()(form) : form.exec() == QDialog::Accepted;
    if (ok) password = form.Password();
    form.PasswordEdit->clear();
    return ok;
}

// The key under which the address dialog keeps the last address it accepted.
constexpr const char* kSection = "ServerDatabase";
constexpr const char* kLastAddress = "LastAddress";

}  // namespace

TServerAddressParts SplitServerAddress(const std::string& address) {
    TServerAddressParts parts;
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos) return parts;
    const size_t q = address.find('?', scheme + 3);
    const std::string base = address.substr(scheme + 3, q == std::string::npos ? std::string::npos : q - scheme - 3);
    const size_t slash = base.find('/');
    std::string authority = base.substr(0, slash);
    if (slash != std::string::npos) parts.database = Decoded(base.substr(slash + 1));
    // The last '@' ends the user part, and the user name stops at the first ':' before it, so a
    // password never gets into the parts that are shown: "ann:x@host" gives user "ann" and host
    // "host".
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        parts.user = Decoded(authority.substr(0, authority.find(':') < at ? authority.find(':') : at));
        authority.erase(0, at + 1);
    }
    // host, host:port, [v6]:port
    const size_t bracket = authority.rfind(']');
    // A colon counts as the port separator only after the closing bracket. "[::1]:5432" gives port
    // "5432", while "[::1]" has no port; the host keeps its brackets in both cases.
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        parts.port = authority.substr(colon + 1);
        authority.erase(colon);
    }
    parts.host = Decoded(authority);
    if (q != std::string::npos) {
        const std::string query = address.substr(q + 1);
        size_t start = 0;
        // `start` may equal the length after a trailing '&'; substr then gives an empty parameter,
        // which has no '=' and is skipped, and the missing '&' ends the loop.
        while (start <= query.size()) {
            const size_t amp = query.find('&', start);
            const std::string param = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
            const size_t eq = param.find('=');
            if (eq != std::string::npos) {
                const std::string name = tk::LowerAscii(Decoded(param.substr(0, eq)));
                const std::string value = Decoded(param.substr(eq + 1));
                // Query values replace those from the authority and the path, and the last of
                // several equal names wins. Names compare in lower case, and unknown ones are
                // ignored.
                if (name == "table")
                    parts.table = value;
                else if (name == "host")
                    parts.host = value;
                else if (name == "port")
                    parts.port = value;
                else if (name == "dbname")
                    parts.database = value;
                else if (name == "user")
                    parts.user = value;
            }
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
    }
    // The defaults come after the query so that an empty value there, such as "host=", is filled
    // too. The user must be settled before the database, which borrows it: user "ann" with no
    // database gives database "ann".
    if (parts.host.empty()) parts.host = "localhost";
    if (parts.user.empty()) parts.user = DefaultUser();
    if (parts.database.empty()) parts.database = parts.user;
    return parts;
}

std::string ServerAddressProblem(const std::string& address) {
    if (address.empty()) return tk::Utf8ToCp932("アドレスを入力してください。");
    // A table name never holds "://", so only an address the engine cannot read names itself.
    if (tk::IsServerAddress(address) && tk::ServerTableName(address) != address) return std::string();
    // The engine reads the address before it keeps anything for it, so a refused one throws
    // its reason and changes nothing.
    try {
        tk::SetSessionPassword(address, std::string());
    } catch (const tk::Exception& e) {
        return Reason(e.Message(), address);
    }
    // Reached when the engine neither recognised the text as a server address nor threw a reason
    // for it.
    return tk::Utf8ToCp932("サーバーのアドレスではありません。");
}

// The port appears only when the address gives one, as in "decls (db.example.com:5432/team)". The
// user is left out, so entries that differ only in the user name look alike.
QString RecentDatabaseCaption(const std::string& path) {
    if (!tk::IsServerAddress(path)) return tk::ToQString(path);
    const TServerAddressParts parts = SplitServerAddress(path);
    std::string where = parts.host;
    if (!parts.port.empty()) where += ":" + parts.port;
    if (!parts.database.empty()) where += "/" + parts.database;
    return tk::ToQString(tk::ServerTableName(path)) + QStringLiteral(" (") + tk::ToQString(where) + QStringLiteral(")");
}

TServerOpenForm::TServerOpenForm(QWidget* parent, const std::string& address) : QDialog(parent) {
    setObjectName("ServerOpenForm");
    setWindowTitle(U("サーバーのデータベースを開く"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(U("アドレス(&A):"), this);
    AddressEdit = new QLineEdit(tk::ToQString(address), this);
    AddressEdit->setObjectName("AddressEdit");
    AddressEdit->setMinimumWidth(480);
    label->setBuddy(AddressEdit);
    HintLabel = new QLabel(U("例: postgresql://writer@db.example.com:5432/team?table=decls\n"
                             "パスワードはアドレスに書かず、~/.pgpass か PGPASSWORD で渡すか、"
                             "サーバーに求められたときに入力します。"),
                           this);
    HintLabel->setObjectName("HintLabel");
    HintLabel->setWordWrap(true);
    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName("ErrorLabel");
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    ErrorLabel->hide();
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName("Buttons");
    Buttons->button(QDialogButtonBox::Cancel)->setText(U("キャンセル"));
    // OK goes through the override below, so the dialog cannot close as accepted with an address
    // that fails the check.
    connect(Buttons, &QDialogButtonBox::accepted, this, &TServerOpenForm::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TServerOpenForm::reject);
    layout->addWidget(label);
    layout->addWidget(AddressEdit);
    layout->addWidget(HintLabel);
    layout->addWidget(ErrorLabel);
    layout->addWidget(Buttons);
    // The prefilled address is selected, so typing replaces it at once.
    AddressEdit->selectAll();
    AddressEdit->setFocus();
}

// A refused address returns before QDialog::accept(), which keeps the dialog open with the text
// selected for correction. `address_` is set before the dialog closes, so Address() is valid once
// exec() returns Accepted, and it stays empty after a cancel.
void TServerOpenForm::accept() {
    const std::string address = tk::FromQString(AddressEdit->text().trimmed());
    const std::string problem = ServerAddressProblem(address);
    if (!problem.empty()) {
        ErrorLabel->setText(tk::ToQString(problem));
        ErrorLabel->show();
        AddressEdit->setFocus();
        AddressEdit->selectAll();
        return;
    }
    address_ = address;
    QDialog::accept();
}

TServerPasswordForm::TServerPasswordForm(QWidget* parent, const std::string& address, const std::string& reason)
    : QDialog(parent) {
    setObjectName("ServerPasswordForm");
    setWindowTitle(U("パスワード"));
    const TServerAddressParts parts = SplitServerAddress(address);
    std::string server = parts.host;
    if (!parts.port.empty()) server += ":" + parts.port;
    auto* layout = new QVBoxLayout(this);
    // The three-argument arg() replaces the markers in one pass, so a "%2" inside a user name is
    // shown as it is and not filled in again.
    PromptLabel = new QLabel(U("サーバーがパスワードを求めています。\nユーザー: %1\nサーバー: %2\nデータベース: %3")
                                 .arg(tk::ToQString(parts.user), tk::ToQString(server), tk::ToQString(parts.database)),
                             this);
    PromptLabel->setObjectName("PromptLabel");
    ReasonLabel = new QLabel(tk::ToQString(reason), this);
    ReasonLabel->setObjectName("ReasonLabel");
    ReasonLabel->setWordWrap(true);
    ReasonLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    ReasonLabel->setVisible(!reason.empty());
    auto* label = new QLabel(U("パスワード(&P):"), this);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName("PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    label->setBuddy(PasswordEdit);
    auto* note = new QLabel(U("パスワードはこのプログラムを終えるまで記憶され、ファイルには書かれません。"), this);
    note->setWordWrap(true);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName("Buttons");
    Buttons->button(QDialogButtonBox::Cancel)->setText(U("キャンセル"));
    // Connected to the plain QDialog::accept: nothing is checked here, and an empty field is
    // accepted as well. The server's answer on the next try decides.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(PromptLabel);
    layout->addWidget(ReasonLabel);
    layout->addWidget(label);
    layout->addWidget(PasswordEdit);
    layout->addWidget(note);
    layout->addWidget(Buttons);
    PasswordEdit->setFocus();
}

std::string TServerPasswordForm::Password() const { return tk::FromQString(PasswordEdit->text()); }

void SetServerOpenRunner(TServerOpenRunner runner) { openRunner() = std::move(runner); }
void SetServerPasswordRunner(TServerPasswordRunner runner) { passwordRunner() = std::move(runner); }

// `address` is both the prefill and the result, and keeps its value on cancel. Only accept() fills
// Address(), so a runner must go through it before it returns true.
bool AskServerAddress(QWidget* parent, std::string& address) {
    TServerOpenForm form(parent, address);
    const bool ok = openRunner() ? openRunner()(form) : form.exec() == QDialog::Accepted;
    if (ok) address = form.Address();
    return ok;
}

// Each pass probes the table and opens it; only PasswordNeededError leads to another pass, and
// other exceptions leave the function. The password dialog runs after the catch block, when the
// probe of the failed pass is already destroyed.
bool OpenServerTable(QWidget* parent, TUnitData* data, const std::string& address, bool readOnly) {
    bool asked = false;
    for (;;) {
        std::string reason;
        try {
            tk::Table probe;
            AddressTable(probe, address);
            // Exists fails when the server cannot be reached, so "missing" means it answered.
            const bool exists = probe.Exists();
            // A missing table raises the question only when opening for writing. Read-only skips
            // it and passes false as the last argument below; that argument is true only for a
            // missing table the user agreed to create.
            if (!exists && !readOnly && !AskCreateTable(parent, tk::ToQString(tk::ServerTableName(address))))
                return false;
            data->OpenDatabase(address, readOnly, !exists && !readOnly);
            return true;
        } catch (const tk::PasswordNeededError& e) {
            // The first question needs no reason; after a password given here, the server's.
            if (asked) reason = Reason(e.Message(), address);
        }
        std::string password;
        if (!AskPassword(parent, address, reason, password)) {
            // The server refused the password it holds for this run, if any: it goes.
            tk::SetSessionPassword(address, std::string());
            return false;
        }
        asked = true;
        // Stored under the address before the loop starts again, so that the next probe and open
        // can use it.
        tk::SetSessionPassword(address, password);
    }
}

// The ファイル menu's server entry: the pending edit is posted before the dialog, as for a file
// (one the user keeps because it cannot reach its server stops the command).
void TMainForm::OpenServerDatabaseMenuClick() {
    if (!SettlePendingEdits()) return;
    // The last accepted address comes first. If there is none, the loop takes the first server
    // entry of the recent list and stops there; with neither, the dialog opens empty.
    std::string address = Settings->ReadString(kSection, kLastAddress, "");
    for (int n = 0; address.empty() && n < RecentDatabases->Count(); ++n)
        if (tk::IsServerAddress(RecentDatabases->Item(n))) address = RecentDatabases->Item(n);
    if (!AskServerAddress(this, address)) return;
    // Saved before the open, so an address whose server cannot be reached or whose password dialog
    // is cancelled is still offered next time. The recent list gets it only after a successful
    // open.
    Settings->WriteString(kSection, kLastAddress, address);
    if (!OpenServerTable(this, data_, address, false)) return;
    ExternalChangeTimer->start();
    RecentDatabases->Add(address);
    UpdateRecentDatabaseMenu();
}
