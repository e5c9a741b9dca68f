/*
 * Drives two windows that run by their own timers: a count-down whose full bar asks the system to
 * shut down, and a splash that closes and frees itself. The full count is made by calling the tick
 * method directly, while the other tests let the event loop run. A recorder stands in for the
 * system, so a finished count-down only raises a number.
 */
#include "DialogFixture.h"

#include "dialogs/ShutDown.h"
#include "dialogs/Splash.h"

#include <QPointer>
#include <QTest>

#include <memory>

namespace {

class ZorvikTest : public DialogFiles {
protected:
    // The order matters: members go in reverse, so the form is destroyed while the override still
    // holds, and the override before the recorder it refers to.
    platform::RecordingShutdown shutdown;
    platform::SystemShutdownOverride useRecorder{shutdown};
    std::unique_ptr<TZorvik> form = std::make_unique<TZorvik>();
};

TEST_F(ZorvikTest, TheBarRunsFullOnThe91stTickAndAsksTheSystemToShutDown) {
    EXPECT_EQ(form->size(), QSize(199, 220));
    EXPECT_FALSE(form->Timer->isActive()) << "nothing counts before the form is shown";
    form->show();
    EXPECT_EQ(form->Label->width(), 0);
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_EQ(form->Timer->interval(), 50);
    ASSERT_EQ(Sounds(), (std::vector<std::string>{"COUNT"}));
    EXPECT_EQ(player.requests[0].mode, platform::SoundMode::Loop);

    // Ticks are made by hand and no event loop runs here, so the timer adds none of its own. The
    // bar grows 2 pixels a tick: 180 after 90, and the 91st makes it 182 and ends the count.
    for (int tick = 1; tick <= 90; ++tick) form->counter();
    EXPECT_EQ(form->Label->width(), 180);
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_EQ(shutdown.requests, 0);

    form->counter();
    EXPECT_EQ(form->Label->width(), 182);
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_EQ(shutdown.requests, 1) << "a polite request, once";
    EXPECT_EQ(GetOSKind(), "UX");
}

TEST_F(ZorvikTest, TheCancelSpotStopsTheCountDown) {
    int result = 0;
    ModalAnswerer answerer([&](QDialog&, int pass) {
        // The handler is called again while the form stays open. Waiting for a width of 4, two
        // ticks, shows that the bar really ran on after the clicks beside the spot.
        if (pass < 3 || form->Label->width() < 4) {
            // Clicks beside the spot do nothing; the bar runs on.
            QTest::mouseClick(form->Image, Qt::LeftButton, {}, QPoint(40, 40));
            // Level with the spot but right of it: the spot covers x 8 to 24 and y 120 to 136 of
            // the form.
            QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(30, 128));
            return;
        }
        QTest::mouseClick(form->PaintBox, Qt::LeftButton, {}, QPoint(8, 8));
    }, 1000);
    result = form->ShowModal();
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(answerer.Boxes(), 1);
    EXPECT_EQ(form->PaintBox->geometry(), QRect(8, 120, 17, 17));
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"COUNT", "SAVED"}));
    EXPECT_EQ(shutdown.requests, 0);
    EXPECT_GT(form->Label->width(), 0) << "the bar ran while the form was open";
    EXPECT_LT(form->Label->width(), 182);
}

TEST(SplashTest, ClosesAndFreesItselfFourSecondsAfterItsCreation) {
    // The window deletes itself, so the test must not; QPointer turns null when that has happened.
    QPointer<TWinSplash> splash = new TWinSplash(nullptr);
    EXPECT_TRUE(splash->Timer1->isActive()) << "counting from creation, before it is shown";
    EXPECT_EQ(splash->Timer1->interval(), 4000);
    splash->show();
    EXPECT_EQ(splash->size(), QSize(417, 292));
    EXPECT_EQ(splash->Image1->geometry(), QRect(0, 0, 417, 292));
    EXPECT_EQ(splash->Label1->geometry(), QRect(144, 64, 265, 73));
    EXPECT_EQ(splash->Label2->geometry(), QRect(144, 152, 265, 49));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 8000));
}

TEST(SplashTest, ClosingItEarlierFreesItToo) {
    QPointer<TWinSplash> splash = new TWinSplash(nullptr);
    splash->show();
    // The timer's slot is called by hand. The wait of 1000 ms is shorter than the timer's 4000, so
    // the timer cannot be what freed the window.
    splash->Timer1Timer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 1000));
}

}  // namespace
