#include "store/AbortForm.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include "toolkit/Exception.h"
#include "toolkit/text/Cp932.h"

namespace {

TEST(AbortForm, MarqueePadsAndScrollsAThirtyByteWindow) {
    std::string message = "Parsing unit files ...";  // 22 bytes: 8 spaces of padding
    EXPECT_EQ(TAbortForm::MarqueeText(message, 0), "        Parsing unit files ...");
    EXPECT_EQ(message.size(), 30u);
    // Positions count from 1 and 0 is taken as 1: ticks 0 and 1 show the same window.
    EXPECT_EQ(TAbortForm::MarqueeText(message, 100), "        Parsing unit files ...");
    EXPECT_EQ(TAbortForm::MarqueeText(message, 300), "      Parsing unit files ...  ");
    EXPECT_EQ(TAbortForm::MarqueeText(message, 2900), "..        Parsing unit files .");
    // A longer message is not padded and wraps around.
    std::string longer(40, 'x');
    longer[0] = 'A';
    EXPECT_EQ(TAbortForm::MarqueeText(longer, 3500).size(), 30u);
    EXPECT_EQ(TAbortForm::MarqueeText(longer, 3500).substr(6, 1), "A");
}

// A question asked during the import never lies beneath the progress window, which stays on
// top of every window: the window steps aside for it and comes back as it was.
TEST(AbortForm, AQuestionIsAskedWithTheWindowOutOfTheWay) {
    QWidget other;
    other.show();
    TAbortForm* form = GetAbortForm();
    form->show();
    form->CancelBtnClick();
    bool shownDuringQuestion = true, otherEnabledDuringQuestion = true;
    const int answer = form->AskAside([&] {
        shownDuringQuestion = form->isVisible();
        otherEnabledDuringQuestion = other.isEnabled();
        return 5;
    });
    EXPECT_EQ(answer, 5);
    EXPECT_FALSE(shownDuringQuestion);
    EXPECT_FALSE(otherEnabledDuringQuestion);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(other.isEnabled());                    // still importing
    EXPECT_THROW(form->StepProgress(), tk::Exception);  // the cancel mark is kept

    // A failing question brings the window back too; a hidden window stays hidden.
    EXPECT_THROW(form->AskAside([]() -> int { throw tk::Exception("x"); }), tk::Exception);
    EXPECT_TRUE(form->isVisible());
    form->hide();
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(form->AskAside([&] { return int(form->isVisible()); }), 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(other.isEnabled());
}

TEST(AbortForm, ShowDisablesOtherWindowsAndCancelRaisesAborted) {
    QWidget other, alreadyDisabled;
    other.show();
    alreadyDisabled.setEnabled(false);
    alreadyDisabled.show();

    TAbortForm* form = GetAbortForm();
    EXPECT_EQ(form, GetAbortForm());
    form->Message = "Parsing unit files ...";
    form->show();
    EXPECT_FALSE(other.isEnabled());
    EXPECT_NO_THROW(form->StepProgress());
    EXPECT_EQ(form->MarqueeLabel->text().size(), 30);

    form->CancelBtn->click();
    try {
        form->StepProgress();
        FAIL() << "no exception";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Aborted");
    }
    form->hide();
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(alreadyDisabled.isEnabled());  // was not ours to enable

    // Waiting for another writer is shown in place of the marquee; it never raises, even after
    // Cancel, and the next step raises as usual.
    form->show();
    form->CancelBtn->click();
    EXPECT_NO_THROW(form->ShowWaiting());
    EXPECT_EQ(form->MarqueeLabel->text(), QString::fromUtf8("ほかの書き込みが終わるのを待っています"));
    EXPECT_THROW(form->StepProgress(), tk::Exception);
    EXPECT_EQ(form->MarqueeLabel->text().size(), 30);
    form->hide();

    form->show();  // showing again resets the cancel mark
    EXPECT_FALSE(form->Cancelled);
    form->hide();
}

// The progress window on a clock the test moves; restored to the steady clock afterwards.
class AbortFormClock : public ::testing::Test {
protected:
    void SetUp() override {
        form = GetAbortForm();
        form->SetClock([this] { return now; });
        form->Message = "Parsing unit files ...";
        form->show();
    }
    void TearDown() override {
        form->hide();
        form->SetClock(nullptr);
    }
    // A click on Cancel as the window system delivers it: queued, seen only when events run.
    void queueCancelClick() {
        const QPointF at = QRectF(form->CancelBtn->rect()).center();
        const QPointF global = form->CancelBtn->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                form->CancelBtn, new QMouseEvent(type, at, global, Qt::LeftButton,
                                                 type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                                                  : Qt::MouseButtons(Qt::NoButton),
                                                 Qt::NoModifier));
    }
    TAbortForm* form = nullptr;
    long long now = 100080;
};

TEST_F(AbortFormClock, RepaintsOnTheFirstStepThenAtMostOncePerInterval) {
    // (clock at the step, repaints counted after it, what the label shows)
    struct Step {
        long long at;
        int repaints;
        long long shownAt;
    };
    // The times cross tenths of a second, where the marquee moves, so a repaint too many shows.
    const Step steps[] = {
        {100080, 1, 100080},                       // the first step always repaints
        {100080, 1, 100080},                       // the same instant
        {100129, 1, 100080},                       // just inside the interval
        {100130, 2, 100130},                       // the interval has passed
        {100170, 2, 100130}, {100890, 3, 100890},  // long after: one repaint, not one per missed interval
        {100939, 3, 100890}, {90000, 4, 90000},    // a clock that went back repaints rather than stalling
    };
    for (const Step& s : steps) {
        now = s.at;
        for (int i = 0; i < 1000; ++i) form->StepProgress();  // many records at one instant
        std::string message = form->Message;
        EXPECT_EQ(form->Repaints(), s.repaints) << "at " << s.at;
        EXPECT_EQ(form->MarqueeLabel->text(), tk::ToQString(TAbortForm::MarqueeText(message, s.shownAt)))
            << "at " << s.at;
    }

    // Shown again, the first step repaints even at the same instant.
    form->hide();
    form->show();
    EXPECT_EQ(form->Repaints(), 0);
    form->StepProgress();
    EXPECT_EQ(form->Repaints(), 1);

    // Waiting for another writer replaces the marquee; the next step brings it back at once.
    form->ShowWaiting();
    EXPECT_EQ(form->MarqueeLabel->text(), QString::fromUtf8("ほかの書き込みが終わるのを待っています"));
    form->StepProgress();
    EXPECT_EQ(form->Repaints(), 2);
    EXPECT_EQ(form->MarqueeLabel->text().size(), 30);
}

TEST_F(AbortFormClock, QueuedCancelClickRaisesAbortedAtTheStepThatSeesIt) {
    form->StepProgress();  // repaints now; the next repaint is due 50 ms on
    queueCancelClick();
    now += 10;
    for (int i = 0; i < 100; ++i) EXPECT_NO_THROW(form->StepProgress());  // the click is still queued
    EXPECT_FALSE(form->Cancelled);
    now += TAbortForm::RepaintIntervalMs;
    try {
        form->StepProgress();
        FAIL() << "no exception";
    } catch (const tk::Exception& e) {
        EXPECT_EQ(e.Message(), "Aborted");
    }
    EXPECT_TRUE(form->Cancelled);
    // Every later step raises too, repainting or not.
    EXPECT_THROW(form->StepProgress(), tk::Exception);

    // A click seen by the waiting display takes effect at the next step.
    form->hide();
    form->show();
    form->StepProgress();
    queueCancelClick();
    EXPECT_NO_THROW(form->ShowWaiting());
    EXPECT_TRUE(form->Cancelled);
    EXPECT_THROW(form->StepProgress(), tk::Exception);
}

}  // namespace

// The count line sits below the marquee and the button, which keep their places. A change of
// the file numbers shows at once; the records, changing with every record, at the next repaint.
TEST_F(AbortFormClock, TheCountLineShowsFilesAndRecords) {
    EXPECT_EQ(form->MarqueeLabel->geometry(), QRect(0, 16, 209, 21));
    EXPECT_EQ(form->CancelBtn->geometry(), QRect(60, 48, 89, 29));
    EXPECT_GE(form->CountLabel->y(), form->CancelBtn->geometry().bottom());
    EXPECT_TRUE(form->rect().contains(form->CountLabel->geometry()));
    EXPECT_EQ(TAbortForm::CountText(2, 4, 12345), QString::fromUtf8("2 / 4 ファイル完了　12,345 レコード"));

    form->SetCounts(0, 4, 0);
    EXPECT_EQ(form->CountLabel->text(), TAbortForm::CountText(0, 4, 0));
    form->StepProgress();  // the first step repaints
    form->SetCounts(0, 4, 1);
    form->StepProgress();  // within the interval: no repaint
    EXPECT_EQ(form->CountLabel->text(), TAbortForm::CountText(0, 4, 0));
    form->SetCounts(1, 4, 2);  // a file is done
    EXPECT_EQ(form->CountLabel->text(), TAbortForm::CountText(1, 4, 2));
    form->SetCounts(1, 4, 3);
    now += TAbortForm::RepaintIntervalMs;
    form->StepProgress();
    EXPECT_EQ(form->CountLabel->text(), TAbortForm::CountText(1, 4, 3));

    // Shown again for the next import, it starts with the counts set before.
    form->hide();
    form->SetCounts(1, 4, 0);
    EXPECT_EQ(form->CountLabel->text(), TAbortForm::CountText(1, 4, 3));
    form->show();
    EXPECT_EQ(form->CountLabel->text(), TAbortForm::CountText(1, 4, 0));
}
