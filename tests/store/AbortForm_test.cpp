#include "store/AbortForm.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "toolkit/Exception.h"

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
    EXPECT_EQ(form->MarqueeLabel->text(), QStringLiteral("waiting for another writer"));
    EXPECT_THROW(form->StepProgress(), tk::Exception);
    EXPECT_EQ(form->MarqueeLabel->text().size(), 30);
    form->hide();

    form->show();  // showing again resets the cancel mark
    EXPECT_FALSE(form->Cancelled);
    form->hide();
}

}  // namespace
