/*
 * Checks the engine's state around its scripts: the two base objects, the settings put into texts,
 * the stage picture, the error box and the trace. The fixture has already given the engine its
 * window, host and first Reset, so tests that need an engine before that point, or with another
 * picture, build their own TQPX. Ticks are made by calling OnTick directly, which lets a test stop
 * after an exact number of them and look at the engine.
 */
#include "EngineFixture.h"

#include <QTimer>

namespace {

TEST_F(EngineTest, ResetBuildsTheTwoBaseObjectsOnce) {
    EXPECT_EQ(List(engine->ids[0]), std::vector<int>{3518});
    EXPECT_EQ(List(engine->ids[1]), std::vector<int>{450});
    EXPECT_EQ(List(engine->drawing[0]), std::vector<int>{0});
    EXPECT_EQ(List(engine->drawing[1]), std::vector<int>{0});
    for (int c = 2; c < kClassCount; ++c) {
        EXPECT_EQ(engine->ids[c].count, 0u);
        EXPECT_EQ(engine->drawing[c].count, 0u);
    }
    Sprite* background = engine->objects[0][0];
    Sprite* panelObject = engine->objects[1][0];
    ASSERT_TRUE(background && panelObject);
    // The panel object takes its place and size from the label that the fixture put at 10, 150
    // with a width of 300.
    EXPECT_EQ(panelObject->x, 10);
    EXPECT_EQ(panelObject->y, 150);
    EXPECT_EQ(panelObject->width, 300);
    EXPECT_EQ(background->colour, 0xFFFFFFu);
    // The fixture made the first Reset, so this is the second. It must keep the same two objects,
    // not build new ones or enter their ids twice.
    engine->Reset();
    EXPECT_EQ(engine->objects[0][0], background);
    EXPECT_EQ(engine->objects[1][0], panelObject);
    EXPECT_EQ(List(engine->ids[0]), std::vector<int>{3518});
    EXPECT_EQ(engine->timer->interval(), 50);
    EXPECT_FALSE(engine->timer->isActive());
}

TEST_F(EngineTest, BeforeItsFirstResetTheTimerDoesNothing) {
    TQPX fresh;
    fresh.SetContext(window.get(), panel, image, mediaPlayer);
    fresh.SetHost(&host);
    // Emitting the signal by hand reaches the engine at once, without an event loop. The engine
    // has had no Reset, so it must leave its host and its empty lists alone.
    emit fresh.timer->timeout({});
    EXPECT_EQ(host.ready, 0);
    EXPECT_EQ(fresh.ids[0].count, 0u);
}

TEST_F(EngineTest, SettingsByIndexAndOptionWords) {
    Settings.Store(ckLanguage, "GB");
    Settings.Store(ckDirectory, "D1\\");
    Settings.Store(ckRandom, "R");
    EXPECT_STREQ(engine->GetSetting(0), "GB");
    EXPECT_STREQ(engine->GetSetting(15), "R");
    EXPECT_STREQ(engine->GetSetting(16), "");
    EXPECT_STREQ(engine->GetSetting(-1), "");

    // The size includes the terminator: in the last case abD1\cdef is cut to six characters for a
    // size of 7. Different words in one text are each replaced, as D1\R- shows.
    struct Case {
        const char* text;
        size_t size;
        const char* expanded;
    } const cases[] = {
        {"BMP\\%LANG%\\X.BMP", 64, "BMP\\GB\\X.BMP"},
        {"%LANG%%LANG%", 64, "GB%LANG%"},                // the first occurrence only
        {"%lang%", 64, "%lang%"},                         // words are upper case
        {"%DIR%%RAND%-%IPPORT%", 64, "D1\\R-"},           // an empty setting empties its word
        {"%UNIT", 64, "%UNIT"},
        {"ab%DIR%cdef", 7, "abD1\\c"},                    // the buffer bounds the result
    };
    for (const Case& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_STREQ(engine->ExpandOptions(text, c.size), c.expanded) << c.text;
    }
    char text[16] = "a b  c ";
    EXPECT_STREQ(RemoveChar(text, ' '), "abc");
    // Settings lives outside the engine, and a directory left in it would go into the path of
    // scripts run later, so both texts are emptied again.
    Settings.Store(ckDirectory, "");
    Settings.Store(ckRandom, "");
}

TEST_F(EngineTest, StageSizeFillsAndRestoreBringsBackTheDesignedPicture) {
    // The picture is changed before a new engine is set up, because the fixture's engine was reset
    // while the white one was shown.
    QPixmap designed(200, 100);
    designed.fill(QColor(kBlue));
    image->SetPicture(designed);
    TQPX stage;
    stage.SetContext(window.get(), panel, image, mediaPlayer);
    stage.Reset();
    // The low byte is red here, while Qt's own colour values hold red in the third byte, hence the
    // comparison with kRed.
    stage.SetStageSize(200, 100, 0x0000FF);  // red, as 0x00BBGGRR
    EXPECT_EQ(Pixel(5, 5), kRed);
    EXPECT_EQ(stage.objects[0][0]->colour, 0x0000FFu);
    stage.RestoreBackground();
    EXPECT_EQ(Pixel(5, 5), kBlue);
}

TEST_F(EngineTest, ErrorsAreShownInTheMessageBoxWithTheTimerStopped) {
    Start("Hide @5\nExit");
    EXPECT_TRUE(engine->timer->isActive());
    // Starts as true, so the test fails if no box ever appears. onBox runs while the box is still
    // open and sees the timer as it is at that moment.
    bool activeInBox = true;
    onBox = [&](QDialog&) { activeInBox = engine->timer->isActive(); };
    Ticks(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Object 5 not found (Hide in S1 line 0)");
    EXPECT_EQ(captions[0], "Stage error");
    EXPECT_FALSE(activeInBox);
    EXPECT_TRUE(engine->timer->isActive());
}

TEST_F(EngineTest, TracesEachTickAndInstructionOnlyWithTheLogOption) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" 0 0 @7\nMoveTo 10 0 5 @7\nHide @7");
    Ticks(6);
    EXPECT_FALSE(std::filesystem::exists(dir / "TRACE.LOG"));

    // Clears object 7 of the first run, so that Bmp is traced as making a new object again.
    engine->Reset();
    StartTrace();
    // A frozen clock gives each tick the same start time, so the line "start 1000" can be counted:
    // seven ticks, seven lines.
    platform::FixClock(1000, 0);
    Start("Bmp \"P\" 0 0 @7\nMoveTo 10 0 5 @7\nHide @7\nNumline 12\nIf 200 \"GB\" 0");
    Ticks(7);
    std::vector<std::string> lines = TraceLines();
    // Counts whole lines that match exactly; the order of the lines is not checked.
    auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(count("WZK# open S1 @ -1"), 1);
    EXPECT_EQ(count("start 1000"), 7);
    EXPECT_EQ(count("WZK# 7.Bmp (P 0 0 ), param 3 (new object)"), 1);
    EXPECT_EQ(count("WZK# 7.MoveTo (10 0 5 ), param 3 (sync 1, daemon 0)"), 1);
    // Hide waits a tick for the move: read twice, executed once.
    EXPECT_EQ(count("WZK# read S1 @ 40"), 2);
    EXPECT_EQ(count("WZK# 7.Hide (), param 0 (sync 1, daemon 0)"), 1);
    EXPECT_EQ(count("WZK# ##Numline (12 ), param 1"), 1);
    EXPECT_EQ(count("WZK# sval:GB data:GB"), 1);
    EXPECT_EQ(count("sprite start (1) 1000"), 2);
}

}  // namespace
