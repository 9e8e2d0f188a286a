#pragma once
#include <functional>
#include <string>

#include <QObject>
#include <QString>

class QLabel;
class QSocketNotifier;
class QTimer;
class QWidget;
class TMainForm;
class TUnitData;

// The main window's side of a table that other clients share on a server:
//  - others' posts reach the lists soon after the server says so: the table's notification
//    socket is watched, and the window's change look (TMainForm::ExternalChangeTimerTimer,
//    with its rules: never during an edit, an import or a dialog) runs when it becomes
//    readable; a short timer looks as well, for a notice the look had to leave for later;
//  - a lost connection shows in the status bar, is said once in a box when a look finds it
//    (a failing command says so itself), and is tried again every few seconds until it is
//    back; the lists keep showing the rows read before;
//  - a pending edit that cannot be posted for want of the server is kept until it can be, or
//    until the user, asked before the window closes or another table opens, discards it.
// A table file has none of this: its socket is none, and its connection is never lost.
class TServerWatch : public QObject {
    Q_OBJECT
public:
    // Adds its label to the window's status bar.
    explicit TServerWatch(TMainForm* window);
    ~TServerWatch() override;

    // From the window's idle update: follows the open table (its socket, whether it is on a
    // server) and the state of its connection.
    void IdleUpdate();
    // A look of the window found the connection gone: says so once (with the reason, when there
    // is one) and starts reconnecting.
    void LookFailed(const std::string& reason);
    // The connection to the open server table is lost (looks wait for it to come back).
    bool Lost() const { return lost_; }
    // One try at connecting again now (what the reconnect timer does); true when connected.
    bool TryReconnect();
    // Posts the pending edits. When the server cannot be reached, asks whether to discard
    // them: true when they were posted or discarded (the caller goes on), false when the user
    // keeps them (the caller stops, and the edits stay as they were). Other failures propagate.
    bool SettlePendingEdits();
    // The socket watched, or -1.
    int WatchedSocket() const { return socket_; }
    // A notice came that no look has taken yet (one was put off: an edit, a dialog, an import).
    bool NoticePending() const;

    // The question before edits that cannot be posted are dropped: true = discard them.
    using TDiscardQuestion = std::function<bool(QWidget* parent, const QString& text)>;
    static void SetDiscardQuestion(TDiscardQuestion question);  // nullptr: the real box

    static constexpr int kFallbackInterval = 1000;   // ms between looks on a server table
    static constexpr int kReconnectInterval = 3000;  // ms between tries at connecting again
    static constexpr int kBackNoticeTime = 10000;    // ms the "connected again" note stays

    QLabel* StateLabel;     // the connection's state in the status bar
    QTimer* FallbackTimer;  // runs while a server table is open
    QTimer* ReconnectTimer;
    QTimer* LookTimer;  // single shot: the look after a notice

    static QString LostText();
    static QString BackText();

private:
    void Arm(int socket);
    void SocketActivated();
    void Look();
    void EnterLost();
    void Back();
    bool SocketReadable() const;

    TMainForm* window_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* backNoticeTimer_;
    int socket_ = -1;
    std::string table_;  // the open server table as last seen (address and mode)
    bool lost_ = false;
};
