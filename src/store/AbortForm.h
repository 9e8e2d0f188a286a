#pragma once
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

// The small progress window of a long import: a marquee of `Message` and a Cancel button.
// While it is shown every other window of the program is disabled; StepProgress lets the
// event loop run once per record so that Cancel can be pressed.
class TAbortForm : public QDialog {
public:
    explicit TAbortForm(QWidget* parent = nullptr);

    std::string Message;  // CP932; padded on the left to 30 bytes by the first StepProgress
    bool Cancelled = false;

    // Advances the marquee, processes pending events and raises "Aborted" once Cancel was
    // pressed.
    void StepProgress();
    // Shows "waiting for another writer" in place of the marquee and lets the event loop run,
    // while a write waits for another process's lock. It never throws (it runs inside the
    // waiting write); a Cancel pressed meanwhile takes effect at the next StepProgress.
    void ShowWaiting();

    void FormShow();
    void FormHide();
    void CancelBtnClick();

    // The 30-byte window of `message` shown at tick `ms` (milliseconds of a steady clock).
    static std::string MarqueeText(std::string& message, long long ms);

    QLabel* MarqueeLabel;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;  // Esc and the close box act as Cancel, never hide mid-import
};

// The one progress window, created on first use and owned by the application.
TAbortForm* GetAbortForm();
