/*
 * Drives a progress window from inside a running import, without a modal loop of its own. Showing
 * it disables the other windows and resets the run's state, StepProgress then paints and processes
 * events between records, and hiding it enables those windows again. The Cancel button only sets a
 * flag; the exception comes out of StepProgress, so it is not thrown from an event handler. While
 * aside_ is set, showing and hiding leave the run's state alone.
 */
#include "store/AbortForm.h"

#include <chrono>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

constexpr int kMarqueeWidth = 30;
constexpr const char* kTagProperty = "Tag";

long long tickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TAbortForm::TAbortForm(QWidget* parent) : QDialog(parent), clock_(tickCount) {
    setObjectName("AbortForm");
    setWindowTitle("Working...");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QFont f(QString::fromUtf8("System"));
    f.setPixelSize(13);
    setFont(f);
    // The marquee and the button keep their places; the count line adds a strip at the bottom.
    setFixedSize(206, 83 + 18);

    MarqueeLabel = new QLabel(QStringLiteral("Now Working ..."), this);
    MarqueeLabel->setObjectName("MarqueeLabel");
    MarqueeLabel->setAlignment(Qt::AlignCenter);
    MarqueeLabel->setGeometry(0, 16, 209, 21);

    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    CancelBtn->setGeometry(60, 48, 89, 29);
    CancelBtn->setDefault(true);
    CancelBtn->setFocus();
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    CountLabel = new QLabel(CountText(0, 0, 0), this);
    CountLabel->setObjectName("CountLabel");
    CountLabel->setAlignment(Qt::AlignCenter);
    CountLabel->setGeometry(0, 80, 206, 18);
}

void TAbortForm::showEvent(QShowEvent* event) {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    if (!aside_) FormShow();
    QDialog::showEvent(event);
}

void TAbortForm::hideEvent(QHideEvent* event) {
    if (!aside_) FormHide();
    QDialog::hideEvent(event);
}

void TAbortForm::reject() { CancelBtnClick(); }

// Tags the windows it disables and skips those already disabled, so that FormHide does not enable
// a window that something else had disabled.
void TAbortForm::FormShow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isEnabled()) continue;
        w->setEnabled(false);
        w->setProperty(kTagProperty, 1);
    }
    // A Cancel from the previous run would otherwise abort this one at its first StepProgress.
    Cancelled = false;
    CountLabel->setText(CountText(filesDone_, filesTotal_, records_));
    repaintDue_ = true;
    repaints_ = 0;
}

void TAbortForm::FormHide() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->property(kTagProperty).toInt() != 1) continue;
        w->setEnabled(true);
        w->setProperty(kTagProperty, 0);
    }
}

void TAbortForm::CancelBtnClick() { Cancelled = true; }

// The text runs as a ring, one step each 100 ms. The padding stays in `message` and keeps the
// divisor n at 30 or more. With 40 bytes at 2000 ms, p is 20: the head is the 21 bytes from index
// 19 on, and the first 9 bytes fill the rest.
std::string TAbortForm::MarqueeText(std::string& message, long long ms) {
    if (message.size() < kMarqueeWidth) message.insert(0, kMarqueeWidth - message.size(), ' ');
    const size_t n = message.size();
    // p counts from 1, and 0 is taken as 1, so the start index is p - 1 clamped at 0.
    const size_t p = static_cast<size_t>((ms / 100) % static_cast<long long>(n));
    std::string head = message.substr(p == 0 ? 0 : p - 1, kMarqueeWidth);
    std::string tail = message.substr(0, kMarqueeWidth - head.size());
    return head + tail;
}

QString TAbortForm::CountText(int filesDone, int filesTotal, long long records) {
    const QLocale grouped(QLocale::English);
    return QString::fromUtf8("%1 / %2 ファイル完了　%3 レコード")
        .arg(grouped.toString(filesDone), grouped.toString(filesTotal), grouped.toString(records));
}

void TAbortForm::SetCounts(int filesDone, int filesTotal, long long records) {
    // Stored before the early return, so that the next repaint shows the new count even when the
    // file numbers stand still.
    records_ = records;
    if (filesDone == filesDone_ && filesTotal == filesTotal_) return;
    filesDone_ = filesDone;
    filesTotal_ = filesTotal;
    CountLabel->setText(CountText(filesDone_, filesTotal_, records_));
}

void TAbortForm::SetClock(std::function<long long()> clock) { clock_ = clock ? std::move(clock) : tickCount; }

void TAbortForm::StepProgress() {
    const long long now = clock_();
    // A clock that went back (a replaced one) also repaints, rather than waiting for it.
    if (repaintDue_ || now - lastRepaint_ >= RepaintIntervalMs || now < lastRepaint_) {
        // After a repaint at 1000, a call at 1049 skips this block and one at 1050 enters it. The
        // flag is cleared before events run, so a repaint requested by one of them is kept.
        repaintDue_ = false;
        lastRepaint_ = now;
        ++repaints_;
        MarqueeLabel->setText(tk::ToQString(MarqueeText(Message, now)));
        CountLabel->setText(CountText(filesDone_, filesTotal_, records_));
        QCoreApplication::processEvents();
    }
    // Checked on each call, not just after a repaint, since ShowWaiting processes events too and
    // can see the click.
    if (Cancelled) throw tk::Exception("Aborted");
}

void TAbortForm::ShowWaiting() {
    MarqueeLabel->setText(QString::fromUtf8("ほかの書き込みが終わるのを待っています"));
    QCoreApplication::processEvents();
    repaintDue_ = true;  // the marquee comes back with the next record
}

int TAbortForm::AskAside(const std::function<int()>& ask) {
    if (!isVisible() || aside_) return ask();
    // Set before hide and cleared only after show, so that neither event runs FormHide or
    // FormShow; FormShow would clear the cancel mark.
    aside_ = true;
    hide();
    // The restoring stands in a destructor so that the window also comes back when `ask` throws.
    struct Back {
        TAbortForm* form;
        ~Back() {
            form->show();
            form->aside_ = false;
            form->repaintDue_ = true;
        }
    } back{this};
    return ask();
}

// The QPointer turns null when the window is deleted, so a later call makes a new one instead of
// returning a dangling pointer.
TAbortForm* GetAbortForm() {
    static QPointer<TAbortForm> form;
    if (!form) {
        form = new TAbortForm();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
    }
    return form;
}
