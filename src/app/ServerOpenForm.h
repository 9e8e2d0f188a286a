#pragma once
#include <functional>
#include <string>

#include <QDialog>
#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class TUnitData;

// Opening a declaration table on a PostgreSQL server from the window: the address dialog, the
// password dialog, and the open itself (from the ファイル menu, the recent list, the command
// line and the reopen at start-up).
//
// Addresses are kept in the settings file and the recent list, so they never carry a password:
// the engine refuses such addresses, and a password the server asks for is typed into the
// password dialog and kept in memory for this run only (tk::SetSessionPassword).

// The parts of a server address that a person reads (percent-decoded, CP932). Missing parts
// are what libpq takes by default: the local server, the login name as user and database.
struct TServerAddressParts {
    std::string user, host, port, database, table;
};
TServerAddressParts SplitServerAddress(const std::string& address);

// Why the engine refuses `address` (its own reason, CP932, without the address), or "" when it
// is a well-formed server address. Nothing is connected to.
std::string ServerAddressProblem(const std::string& address);

// How the recent list shows an entry: a server table by its table name with its host and
// database ("decls (db.example.com/team)"), a table file by its path.
QString RecentDatabaseCaption(const std::string& path);

// The address dialog: one field for the address, an example below it; OK checks the address
// and keeps the dialog open, saying why, when the engine would refuse it.
class TServerOpenForm : public QDialog {
    Q_OBJECT
public:
    explicit TServerOpenForm(QWidget* parent, const std::string& address);
    // The accepted address (CP932, trimmed).
    const std::string& Address() const { return address_; }
    void accept() override;

    QLineEdit* AddressEdit;
    QLabel* HintLabel;
    QLabel* ErrorLabel;  // hidden until an address is refused
    QDialogButtonBox* Buttons;

private:
    std::string address_;
};

// The password dialog: names the user, the server and the database (never a password), the
// server's reason when a password given before was refused, and a field that shows no text.
class TServerPasswordForm : public QDialog {
    Q_OBJECT
public:
    TServerPasswordForm(QWidget* parent, const std::string& address, const std::string& reason);
    // What was typed (CP932).
    std::string Password() const;

    QLabel* PromptLabel;
    QLabel* ReasonLabel;  // hidden when there is no reason
    QLineEdit* PasswordEdit;
    QDialogButtonBox* Buttons;
};

// Replaceable ways to run the two dialogs (tests drive the real forms instead of exec()):
// true when the user chose OK. nullptr restores exec().
using TServerOpenRunner = std::function<bool(TServerOpenForm& form)>;
using TServerPasswordRunner = std::function<bool(TServerPasswordForm& form)>;
void SetServerOpenRunner(TServerOpenRunner runner);
void SetServerPasswordRunner(TServerPasswordRunner runner);

// Shows the address dialog prefilled with `address`; true with the accepted address in it.
bool AskServerAddress(QWidget* parent, std::string& address);

// Opens the server table `address` in the data module. When the server asks for a password the
// password dialog asks, and the open is tried again with it, as often as the server refuses;
// a table the server does not hold is created only when the user agrees (AskCreateTable).
// False when the user cancelled or declined: nothing changed. Failures (the server cannot be
// reached, a table that is not a declaration table) throw with the open table as it was.
bool OpenServerTable(QWidget* parent, TUnitData* data, const std::string& address, bool readOnly);
