#include "app/ServerWatch.h"

#include <poll.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

#include "app/MainForm.h"
#include "store/UnitData.h"
#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"
#include "widgets/ApplicationInfo.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OwnText.h"

namespace {

TServerWatch::TDiscardQuestion& discardQuestion() {
    static TServerWatch::TDiscardQuestion question;
    return question;
}

// Discarding is never the default: Enter and Esc both keep the edits.
bool RealDiscardQuestion(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, ApplicationTitle().isEmpty() ? QStringLiteral("Morvane") : ApplicationTitle(),
                    text, QMessageBox::NoButton, parent);
    QPushButton* discard = box.addButton(U("変更を破棄する(&D)"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(U("戻る(&S)"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == discard;
}

bool Editing(const tk::Table& view) {
    return view.State() == tk::DataSetState::Edit || view.State() == tk::DataSetState::Insert;
}

}  // namespace

void TServerWatch::SetDiscardQuestion(TDiscardQuestion question) { discardQuestion() = std::move(question); }

QString TServerWatch::LostText() { return U("サーバーに接続していません (再接続を試みています)"); }
QString TServerWatch::BackText() { return U("サーバーに再接続しました"); }

TServerWatch::TServerWatch(TMainForm* window) : QObject(window), window_(window) {
    setObjectName("ServerWatch");
    StateLabel = new QLabel(window->StatusBar);
    StateLabel->setObjectName("ServerStateLabel");
    StateLabel->hide();
    window->StatusBar->addPermanentWidget(StateLabel);

    FallbackTimer = new QTimer(this);
    FallbackTimer->setObjectName("ServerFallbackTimer");
    FallbackTimer->setInterval(kFallbackInterval);
    connect(FallbackTimer, &QTimer::timeout, this, [this] { Look(); });

    ReconnectTimer = new QTimer(this);
    ReconnectTimer->setObjectName("ServerReconnectTimer");
    ReconnectTimer->setInterval(kReconnectInterval);
    connect(ReconnectTimer, &QTimer::timeout, this, [this] { TryReconnect(); });

    LookTimer = new QTimer(this);
    LookTimer->setObjectName("ServerLookTimer");
    LookTimer->setSingleShot(true);
    LookTimer->setInterval(0);
    connect(LookTimer, &QTimer::timeout, this, [this] { Look(); });

    backNoticeTimer_ = new QTimer(this);
    backNoticeTimer_->setSingleShot(true);
    backNoticeTimer_->setInterval(kBackNoticeTime);
    connect(backNoticeTimer_, &QTimer::timeout, this, [this] {
        if (!lost_) StateLabel->hide();
    });
}

TServerWatch::~TServerWatch() { delete notifier_; }

void TServerWatch::IdleUpdate() {
    TUnitData* data = window_->DataModule();
    const bool open = data && data->Declarations.Active();
    const std::string address = open ? data->Declarations.FilePath() : std::string();
    if (!open || !tk::IsServerAddress(address)) {
        if (!table_.empty() || socket_ >= 0) {
            table_.clear();
            Arm(-1);
            FallbackTimer->stop();
            ReconnectTimer->stop();
            lost_ = false;
            StateLabel->hide();
        }
        return;
    }
    const std::string table = address + (data->Declarations.ReadOnly() ? "\nr" : "\nw");
    if (table != table_) {
        // Another table: what was said of the last one no longer holds.
        table_ = table;
        Arm(-1);
        lost_ = false;
        ReconnectTimer->stop();
        StateLabel->hide();
    }
    if (!FallbackTimer->isActive()) FallbackTimer->start();

    const bool lostNow = data->Declarations.ConnectionLost();
    if (lostNow && !lost_)
        EnterLost();  // a command found it, and has said so
    else if (!lostNow && lost_)
        Back();  // a statement connected again on its own
    const int socket = lost_ ? -1 : data->Declarations.ChangeNotifySocket();
    if (socket != socket_) Arm(socket);
    // A notice that the connection read along with the answer to one of the window's own
    // statements waits in the connection, not on the socket: looked for whenever the window goes
    // idle (no round trip), and only when a look would run, so an idle window never spins.
    if (!lost_ && socket_ >= 0 && !LookTimer->isActive() && window_->MayLookForExternalChanges() &&
        data->Declarations.ExternalChangesWaiting())
        LookTimer->start();
}

void TServerWatch::Arm(int socket) {
    delete notifier_;
    notifier_ = nullptr;
    socket_ = socket;
    if (socket < 0) return;
    notifier_ = new QSocketNotifier(socket, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { SocketActivated(); });
}

// The socket stays readable until a look reads what arrived, so it is not watched again until
// then: else it would fire at every turn of the event loop while the look has to wait.
void TServerWatch::SocketActivated() {
    if (notifier_) notifier_->setEnabled(false);
    LookTimer->start();
}

bool TServerWatch::NoticePending() const { return notifier_ && !notifier_->isEnabled(); }

bool TServerWatch::SocketReadable() const {
    if (socket_ < 0) return false;
    pollfd p{socket_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void TServerWatch::Look() {
    if (lost_) return;
    window_->ExternalChangeTimerTimer();
    // The look may have reconnected, lost the connection or been put off.
    IdleUpdate();
    if (notifier_ && !notifier_->isEnabled() && !SocketReadable()) notifier_->setEnabled(true);
}

void TServerWatch::LookFailed(const std::string& reason) {
    if (lost_) return;
    EnterLost();
    QString text =
        U("サーバーとの接続が切れました。数秒ごとに再接続を試みます。\n"
          "編集中の変更は、保存できるようになるまでウィンドウに残ります。");
    if (!reason.empty()) text += QStringLiteral("\n\n") + tk::ToQString(reason);
    MessageDlg(TMsgKind::Warning, text);
}

void TServerWatch::EnterLost() {
    lost_ = true;
    Arm(-1);
    backNoticeTimer_->stop();
    StateLabel->setText(LostText());
    StateLabel->show();
    if (!ReconnectTimer->isActive()) ReconnectTimer->start();
}

bool TServerWatch::TryReconnect() {
    TUnitData* data = window_->DataModule();
    if (!lost_ || !data || !data->Declarations.Active()) {
        ReconnectTimer->stop();
        return !lost_;
    }
    bool connected = false;
    try {
        connected = data->Declarations.Reconnect();
    } catch (const tk::Exception&) {
        // Still out of reach; the next try comes with the timer.
    }
    if (connected) Back();
    return connected;
}

void TServerWatch::Back() {
    lost_ = false;
    ReconnectTimer->stop();
    TUnitData* data = window_->DataModule();
    bool pending = false;
    if (data)
        for (const tk::Table* view : {&data->ClassMembers, &data->ClassNames, &data->Units, &data->Declarations})
            pending = pending || Editing(*view);
    StateLabel->setText(pending ? BackText() + U(" (編集中の変更はまだ保存していません)") : BackText());
    StateLabel->show();
    backNoticeTimer_->start();
    if (data) Arm(data->Declarations.ChangeNotifySocket());
    // The lists catch up with what others posted meanwhile.
    LookTimer->start();
}

bool TServerWatch::SettlePendingEdits() {
    TUnitData* data = window_->DataModule();
    if (!data) return true;
    try {
        data->PostPendingEdits();
        if (lost_ && !data->Declarations.ConnectionLost()) Back();
        return true;
    } catch (const tk::ConnectionLostError& e) {
        if (!lost_) EnterLost();
        const QString text = U("サーバーに接続できないため、編集中の変更を保存できません。\n\n") +
                             tk::ToQString(e.Message()) +
                             U("\n\n変更を破棄しますか? 「戻る」を選ぶと変更はウィンドウに残り、"
                               "接続が戻ってから保存できます。");
        const bool discard = discardQuestion() ? discardQuestion()(window_, text) : RealDiscardQuestion(window_, text);
        if (!discard) return false;
        for (tk::Table* view : {&data->ClassMembers, &data->ClassNames, &data->Units, &data->Declarations})
            if (Editing(*view)) view->Cancel();
        return true;
    }
}
