#pragma once
#include <functional>
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

// The small progress window of a long import: a marquee of `Message`, a Cancel button, and
// below it a line with the files done of the total and the records read so far.
// While it is shown every other window of the program is disabled. StepProgress runs once per
// record; it repaints and lets the event loop run (so that Cancel can be pressed) at most once
// per RepaintIntervalMs: doing so for every record would slow the import down for nothing.
class TAbortForm : public QDialog {
public:
    explicit TAbortForm(QWidget* parent = nullptr);

    std::string Message;  // CP932; padded on the left to 30 bytes by the first StepProgress
    bool Cancelled = false;

    static constexpr long long RepaintIntervalMs = 50;

    // Milliseconds of a steady clock; the marquee and the repaint interval follow it. Tests
    // replace it to drive time; nullptr restores the steady clock.
    void SetClock(std::function<long long()> clock);

    // Raises "Aborted" once Cancel was pressed. The first call after the window is shown, and
    // each call RepaintIntervalMs or more after the last repaint, first advances the marquee
    // and processes pending events (where a click on Cancel is seen); other calls return at once.
    void StepProgress();
    // The counts the line below the button shows. A change of the file numbers shows at once;
    // the records, which change with every record, show at StepProgress's next repaint.
    void SetCounts(int filesDone, int filesTotal, long long records);
    // The line's text for those counts.
    static QString CountText(int filesDone, int filesTotal, long long records);
    // Times StepProgress repainted since the window was last shown.
    int Repaints() const { return repaints_; }
    // Shows "waiting for another writer" in place of the marquee and lets the event loop run,
    // while a write waits for another process's lock. It never throws (it runs inside the
    // waiting write); a Cancel pressed meanwhile takes effect at the next StepProgress.
    void ShowWaiting();
    // Runs `ask` (a modal question, such as the Abort/Ignore box) with this window out of the
    // way: it stays on top of every window, so a box opened meanwhile could lie beneath it. The
    // window is hidden while the question is open and comes back afterwards; the other windows
    // stay disabled and the cancel mark is kept. Returns what `ask` returns.
    int AskAside(const std::function<int()>& ask);

    void FormShow();
    void FormHide();
    void CancelBtnClick();

    // The 30-byte window of `message` shown at tick `ms` (milliseconds of a steady clock).
    static std::string MarqueeText(std::string& message, long long ms);

    QLabel* MarqueeLabel;
    QPushButton* CancelBtn;
    QLabel* CountLabel;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;  // Esc and the close box act as Cancel, never hide mid-import

private:
    std::function<long long()> clock_;
    bool repaintDue_ = true;  // the next StepProgress repaints whatever the time
    long long lastRepaint_ = 0;
    int repaints_ = 0;
    bool aside_ = false;  // hidden for a question: showing and hiding leave the program's state
    // What the count line shows.
    int filesDone_ = 0, filesTotal_ = 0;
    long long records_ = 0;
};

// The one progress window, created on first use and owned by the application.
TAbortForm* GetAbortForm();
