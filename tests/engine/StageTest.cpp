/*
 * Runs short scripts against the engine and checks, at chosen ticks, both the fields of the
 * objects and the pixels of the stage. A test writes its picture files, starts a script that loads
 * them and advances by ticks. A script line takes one tick, unless a running animation holds the
 * next line back; a blink or a random meter is marked as a daemon and lets the script go on. Tick
 * counts are therefore tied to the script text: inserting a line shifts every check after it. The
 * meter tests add digit pictures in known colours, so that a number can be read back from pixels.
 */
#include "EngineFixture.h"

#include "platform/Random.h"

#include <cmath>

namespace {

// P covers x 20 to 29 and y 30 to 39, so (30, 30) is the first pixel beyond it. H is combined with
// its mask: at x = 51 the black mask clears the stage and the blue is laid in, while at x = 58 the
// white mask keeps the green and the black picture adds nothing.
TEST_F(EngineTest, PicturesAreDrawnOpaqueOrThroughTheirMask) {
    engine->SetStageSize(200, 100, 0x00FF00);  // green
    WritePicture("P", 10, 10, kRed);
    WriteHalves("H", 10, 10, kBlue, kBlack);          // black where the stage shall show
    WriteHalves("MASK\\H", 10, 10, kBlack, kWhite);   // black where the picture shows
    Start("Bmp \"P\" 20 30 @7\nBmp \"H\" 50 30 @8");
    Ticks(2);
    EXPECT_EQ(Pixel(20, 30), kRed);
    EXPECT_EQ(Pixel(29, 39), kRed);
    EXPECT_EQ(Pixel(30, 30), kGreen);
    EXPECT_EQ(Pixel(51, 35), kBlue);
    EXPECT_EQ(Pixel(58, 35), kGreen);
    EXPECT_EQ(Object(7)->transparent, 0);  // no mask: drawn opaque
    EXPECT_EQ(Object(8)->transparent, 1);
    ASSERT_TRUE(Object(7)->imageControl);
    EXPECT_EQ(Object(7)->imageControl->geometry(), QRect(20, 30, 10, 10));
    EXPECT_EQ(Object(7)->imageControl->Tag, -1);
}

// The minus sign is not a place off the stage: -10 is stored as x = 10 with visible 0, and the
// picture appears there only once Show runs.
TEST_F(EngineTest, NegativeCoordinatesPlaceAPictureHidden) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" -10 20 @7\nShow @7\nHide @7");
    Ticks(1);
    EXPECT_EQ(Object(7)->x, 10);
    EXPECT_EQ(Object(7)->y, 20);
    EXPECT_EQ(Object(7)->visible, 0);
    EXPECT_EQ(Pixel(12, 22), kWhite);
    Ticks(1);
    EXPECT_EQ(Pixel(12, 22), kRed);
    Ticks(1);  // hidden: the erase pass wipes its last picture
    EXPECT_EQ(Pixel(12, 22), kWhite);
}

// The last step is cut short at the target: 12 by steps of 5 gives 5, 10, 12. The direction comes
// from the target, so MoveY goes down from 20 to 3 with a step of 10, and a step of 0 jumps there
// at once. Flat keeps the bottom edge (height 40 to 30 puts y at 10) and Narrow the right edge
// (width 10 to 7 puts x at 3).
TEST_F(EngineTest, AnimationsStepTowardsTheirTargetsTickByTick) {
    WritePicture("P", 10, 10, kRed);
    WritePicture("TALL", 10, 40, kRed);
    struct Case {
        const char* script;  // the picture is object 7; the animation is its second instruction
        int (*field)(Sprite&);
        std::vector<int> values;  // after each tick that follows the animation's command
    } const cases[] = {
        {"Bmp \"P\" 0 0 @7\nMoveTo 12 0 5 @7", [](Sprite& s) { return s.x; }, {5, 10, 12}},
        {"Bmp \"P\" 0 0 @7\nMoveTo -12 0 5 @7", [](Sprite& s) { return s.x; }, {-5, -10, -12}},
        {"Bmp \"P\" 0 20 @7\nMoveY 3 10 @7", [](Sprite& s) { return s.y; }, {10, 3}},
        {"Bmp \"P\" 0 0 @7\nMoveTo 7 7 0 @7", [](Sprite& s) { return s.x; }, {7}},
        {"Bmp \"P\" 0 0 @7\nHeight 17 5 @7", [](Sprite& s) { return s.height; }, {15, 17}},
        {"Bmp \"P\" 0 0 @7\nWidth 2 3 @7", [](Sprite& s) { return s.width; }, {7, 4, 2}},
        {"Bmp \"TALL\" 0 0 @7\nFlat 20 -10 @7", [](Sprite& s) { return s.height; }, {30, 20}},
        {"Bmp \"TALL\" 0 0 @7\nFlat 20 -10 @7", [](Sprite& s) { return s.y; }, {10, 20}},
        {"Bmp \"P\" 0 0 @7\nNarrow 4 3 @7", [](Sprite& s) { return s.x; }, {3, 6}},
    };
    for (const Case& c : cases) {
        engine->Reset();
        Start(c.script);
        // Runs the Bmp line alone. The animation's command makes its first step on its own tick,
        // so the first value is read after the next one.
        Ticks(1);
        std::vector<int> seen;
        for (size_t k = 0; k < c.values.size(); ++k) {
            Ticks(1);
            seen.push_back(c.field(*Object(7)));
        }
        EXPECT_EQ(seen, c.values) << c.script;
        // The animation leaves the list on the tick that reaches the target, not one later.
        EXPECT_EQ(engine->animated[ocBmp].count, 0u) << c.script;
        EXPECT_TRUE(Object(7)->done) << c.script;
    }
}

// The steps put x at 20 and then 40, so the picture covers 20 to 29 after the second tick and 40
// to 49 after the third.
TEST_F(EngineTest, AMoveIsDrawnWhereItStandsAndErasedBehindIt) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" 0 0 @7\nMoveTo 40 0 20 @7\nHide @7");
    Ticks(2);
    EXPECT_EQ(Pixel(25, 5), kRed);
    EXPECT_EQ(Pixel(5, 5), kWhite);
    Ticks(1);  // Hide waits for the move, which ends here
    EXPECT_EQ(Pixel(45, 5), kRed);
    EXPECT_EQ(Object(7)->visible, 1);
    Ticks(1);
    EXPECT_EQ(Object(7)->visible, 0);
    EXPECT_EQ(Pixel(45, 5), kWhite);
}

// The pictures overlap from x = 5 to 9, so the pixel at 7 shows whichever is drawn last. The list
// holds slots, not script numbers: 0 is object 7 and 1 is object 8, and the last entry lies on
// top. Insert 0 @8 changes nothing, as slot 1 already stands at place 0.
TEST_F(EngineTest, DrawingOrderFollowsBringFrontSendBackAndSwap) {
    WritePicture("P", 10, 10, kRed);
    WritePicture("Q", 10, 10, kBlue);
    Start("Bmp \"P\" 0 0 @7\nBmp \"Q\" 5 0 @8\nBringFront @7\nSendBack @7\nSwap 7 8\nInsert 0 @8");
    Ticks(2);
    EXPECT_EQ(Pixel(7, 5), kBlue);
    Ticks(1);
    EXPECT_EQ(Pixel(7, 5), kRed);
    EXPECT_EQ(List(engine->drawing[ocBmp]), (std::vector<int>{1, 0}));
    Ticks(1);
    EXPECT_EQ(Pixel(7, 5), kBlue);
    Ticks(1);
    EXPECT_EQ(List(engine->drawing[ocBmp]), (std::vector<int>{1, 0}));
    EXPECT_EQ(Pixel(7, 5), kRed);
    Ticks(1);
    EXPECT_EQ(List(engine->drawing[ocBmp]), (std::vector<int>{1, 0}));
}

// Clearing object 7 after Fix leaves its pixels, whereas object 8, cleared without Fix,
// disappears.
TEST_F(EngineTest, AFixedPictureStaysAsPartOfTheBackground) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" 0 0 @7\nFix @7\nClear @7\nBmp \"P\" 50 0 @8\nClear @8");
    Ticks(5);
    EXPECT_EQ(Pixel(5, 5), kRed);
    EXPECT_EQ(Pixel(55, 5), kWhite);
}

// Size takes the height first and then the width, but Trunc takes x before y: 4 6 moves the corner
// to (4, 6) and leaves 10 - 6 = 4 rows.
TEST_F(EngineTest, SizeTruncAndRestoreResizeThePicture) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" 0 0 @7\nSize 20 30 @7\nRestore @7\nTrunc 4 6 @7");
    Ticks(2);
    EXPECT_EQ(Object(7)->height, 20);
    EXPECT_EQ(Object(7)->width, 30);
    EXPECT_EQ(Pixel(29, 19), kRed);
    Ticks(1);
    EXPECT_EQ(Object(7)->height, 10);
    EXPECT_EQ(Object(7)->width, 10);
    Ticks(1);  // the bottom and right edges stay
    EXPECT_EQ(Object(7)->y, 6);
    EXPECT_EQ(Object(7)->x, 4);
    EXPECT_EQ(Object(7)->imageControl->height(), 4);
}

// Scripts here must put the meter at x = 100, y = 0, where Shown samples it. In the expected
// colours green is a blank place and blue the decimal mark.
class MeterTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteMeterDigits();
    }
    // The colours drawn at the middle of each 4-pixel place, from x = 100.
    std::vector<QRgb> Shown(int places) {
        std::vector<QRgb> colours;
        for (int k = 0; k < places; ++k)
            colours.push_back(Pixel(100 + 4 * k + 1, 3));
        return colours;
    }
    // The colour of digit d is its red level in steps of 20, so D(3) is red 60 and no two digits
    // look alike.
    QRgb D(int d) { return qRgb(d * 20, 0, 0); }
};

// The text "10.0" takes four places of 4 pixels, hence the width of 16.
TEST_F(MeterTest, ALinearMeterWithoutDurationShowsItsTargetAtOnce) {
    Start("Bmp \"M\" 100 0 @4\nMetrixLin 0.0 10.0 1 0 2 @4");
    Ticks(2);
    Sprite& m = *Object(4);
    EXPECT_EQ(m.digits, 4);
    EXPECT_EQ(m.value, 10.0f);
    EXPECT_EQ(m.width, 16);
    EXPECT_EQ(Shown(4), (std::vector<QRgb>{D(1), D(0), kBlue, D(0)}));
    EXPECT_EQ(engine->animated[ocBmp].count, 0u);  // done on that tick
}

// The increment is the distance over the duration: 10 / 5 = 2. The places are counted for the
// target "10.0", so 2.0 is shown with a blank in front.
TEST_F(MeterTest, ALinearMeterStepsEveryPeriodPlusOneTicks) {
    Start("Bmp \"M\" 100 0 @4\nMetrixLin 0.0 10.0 1 5 3 @4");
    Ticks(2);
    Sprite& m = *Object(4);
    EXPECT_EQ(m.increment, 2.0f);
    EXPECT_EQ(m.value, 2.0f);  // the first display comes with the command
    EXPECT_EQ(Shown(4), (std::vector<QRgb>{kGreen, D(2), kBlue, D(0)}));
    Ticks(2);
    EXPECT_EQ(m.value, 2.0f);
    Ticks(1);  // the fourth tick from the command's
    EXPECT_EQ(m.value, 4.0f);
    // Three steps remain, to 6, 8 and 10, of four ticks each, so 16 ticks are enough.
    Ticks(16);
    EXPECT_EQ(m.value, 10.0f);
    EXPECT_EQ(engine->animated[ocBmp].count, 0u);

    engine->Reset();
    Start("Bmp \"M\" 100 0 @4\nMetrixLin 5.0 5.0 0 4 2 @4");
    Ticks(2);
    EXPECT_EQ(Object(4)->increment, 1.0f);  // a computed increment of 0 becomes +1
}

// The fields are set directly instead of by a command. With increment 0 the target is shown at
// once. 3.25 with one decimal reads 3.2, not 3.3, and the minus stands right before the digit,
// after the blanks.
TEST_F(MeterTest, AMeterValueIsFormattedWithBlanksAsItsOwnPicture) {
    WritePicture("P", 4, 6, kRed);
    Start("Bmp \"M\" 100 0 @4");
    Ticks(1);
    Sprite& m = *Object(4);
    m.LoadDigits(m.resolvedPath, "0123456789#-");
    m.digits = 5;
    m.decimals = 1;
    m.increment = 0;
    m.target = 3.25f;
    m.mode = scMetrixLin;
    m.ShowValue();
    engine->OnTick();
    EXPECT_EQ(Shown(5), (std::vector<QRgb>{kGreen, kGreen, D(3), kBlue, D(2)}));
    EXPECT_EQ(m.width, 20);
    m.target = -4.0f;
    m.ShowValue();
    engine->OnTick();
    EXPECT_EQ(Shown(5), (std::vector<QRgb>{kGreen, qRgb(0, 0, 100), D(4), kBlue, D(0)}));
}

// The display numbered n from 0 shows 11 * (1 - exp(-n / 5)): 0 at first, then about 1.99. The
// curve aims at 11, one above the target, because a curve aimed at 10 would approach it without
// arriving; it passes 10 at n = 12 and is held there, well within the 20 ticks.
TEST_F(MeterTest, AnExponentialMeterAddsNothingOnItsFirstDisplay) {
    Start("Bmp \"M\" 100 0 @4\nMetrixExp 0.0 10.0 0 5 0 @4");
    Ticks(2);
    Sprite& m = *Object(4);
    EXPECT_EQ(m.increment, 11.0f);
    EXPECT_EQ(m.timeConstant, 5.0f);
    EXPECT_EQ(m.frame, 2);  // the command's display and the tick's
    EXPECT_FLOAT_EQ(m.value, 11.0f * float(1 - std::exp(-0.2)));
    Ticks(20);
    EXPECT_EQ(m.value, 10.0f);
    EXPECT_EQ(engine->animated[ocBmp].count, 0u);
}

// The bounds are given in the wrong order, and the smaller becomes the minimum.
TEST_F(MeterTest, ARandomMeterShowsNumbersBetweenItsBoundsWithoutHoldingTheScript) {
    std::vector<int> numbers = {0, 3};
    size_t next = 0;
    platform::SetRandomSource([&] { return numbers[next++ % numbers.size()]; });
    Start("Bmp \"M\" 100 0 @4\nAlea 5.0 2.0 0 0 @4\nIdent \"x\" @4\nAleaTerminate @4");
    Ticks(2);
    Sprite& m = *Object(4);
    EXPECT_EQ(m.minimum, 2.0f);
    EXPECT_EQ(m.maximum, 5.0f);
    EXPECT_TRUE(m.daemon);
    EXPECT_EQ(Shown(1), (std::vector<QRgb>{D(3)}));  // 2 + (0 mod 4 + 1)
    Ticks(1);
    EXPECT_STREQ(m.ident, "x");  // a daemon does not hold the script back
    EXPECT_EQ(Shown(1), (std::vector<QRgb>{D(5)}));  // 2 + 4, capped at 5
    Ticks(3);
    EXPECT_EQ(engine->animated[ocBmp].count, 0u);
    EXPECT_EQ(Shown(1), (std::vector<QRgb>{D(5)}));  // terminated: the last value stays
    // The source refers to the local numbers and next, so it must be removed before they go out of
    // scope.
    platform::SetRandomSource({});
}

// The command's own tick counts towards the period: with period 2 the picture is seen for two
// readings, then hidden for three.
TEST_F(EngineTest, ABlinkTogglesEveryPeriodPlusOneTicksAndFramesCycle) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" 0 0 @7\nMask 2 @7");
    Ticks(1);
    std::vector<int> seen;
    for (int k = 0; k < 7; ++k) {
        Ticks(1);
        seen.push_back(Object(7)->visible);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0, 0, 0, 1, 1}));
    EXPECT_TRUE(Object(7)->daemon);

    engine->Reset();
    WritePicture("F#00", 10, 10, kBlue);
    WritePicture("F#01", 10, 10, kGreen);
    Start("Bmp \"P\" 0 0 @7\nMask \"F\" 0 @7\nMask \"F\" 1 @7");
    Ticks(2);
    EXPECT_STREQ(Object(7)->zoomPath, "BMP\\F.BMP");
    EXPECT_EQ(Object(7)->visible, 0);  // period 0 hides
    EXPECT_TRUE(Object(7)->done);
    // Undoes the hiding by period 0, since the frames are read from the stage. With period 1 the
    // picture's own red is seen once, then each frame for two ticks, starting over after F#01.
    Object(7)->Show();
    std::vector<QRgb> colours;
    for (int k = 0; k < 6; ++k) {
        Ticks(1);
        colours.push_back(Pixel(5, 5));
    }
    EXPECT_EQ(colours, (std::vector<QRgb>{kRed, kBlue, kBlue, kGreen, kGreen, kBlue}));
}

}  // namespace

namespace {

// The pixels of the stage that are not white.
int Painted(const QImage& stage) {
    int n = 0;
    // The alpha byte is set before comparing, so only the colour decides.
    for (int yy = 0; yy < stage.height(); ++yy)
        for (int xx = 0; xx < stage.width(); ++xx)
            n += (stage.pixel(xx, yy) | 0xFF000000u) != kWhite;
    return n;
}

// Each picture is drawn once before it changes, so the erasing must cover the old place or size.
// 100 is the area of one 10 by 10 picture.
TEST_F(EngineTest, AHiddenOrRemovedPictureLeavesNothingWhereItWasLastDrawn) {
    WritePicture("P", 10, 10, kRed);
    WritePicture("BIG", 20, 20, kRed);
    struct Case {
        const char* script;  // the picture is object 7
        int painted;         // pixels left on the stage at the end
    } const cases[] = {
        {"Bmp \"P\" 0 0 @7\nSetPos 40 20 @7\nHide @7", 0},
        {"Bmp \"P\" 0 0 @7\nSetPosX 40 @7\nHide @7", 0},
        {"Bmp \"P\" 0 0 @7\nSetPosY 20 @7\nHide @7", 0},
        {"Bmp \"P\" 0 0 @7\nMoveTo 40 20 0 @7\nHide @7", 0},
        {"Bmp \"P\" 0 0 @7\nHeight 17 5 @7\nHide @7", 0},
        {"Bmp \"BIG\" 0 0 @7\nLoad \"P\" @7", 100},  // the smaller picture alone
        {"Bmp \"P\" 0 0 @7\nMask 2 @7\nClearAllMask", 0},
        {"Bmp \"P\" 0 0 @7\nSetPos 40 20 @7\nClear @7", 0},
        // A sleeping picture is neither erased nor drawn: it stays where it slept.
        {"Bmp \"P\" 0 0 @7\nSleep @7\nSetPos 40 20 @7\nHide @7", 100},
    };
    for (const Case& c : cases) {
        engine->Reset();
        engine->SetStageSize(200, 100, 0xFFFFFF);
        Start(c.script);
        Ticks(12);
        EXPECT_EQ(Painted(image->Picture().toImage()), c.painted) << c.script;
    }
    // Reads the stage left by the last case, so the sleeping picture must stay last in the table.
    EXPECT_EQ(Pixel(5, 5), kRed);  // the sleeping one
}

// An opaque stamp would leave black at x = 27, in the half where the mask is white.
TEST_F(EngineTest, AFixedPictureIsStampedThroughItsMask) {
    engine->SetStageSize(200, 100, 0x00FF00);  // green
    WriteHalves("H", 10, 10, kBlue, kBlack);
    WriteHalves("MASK\\H", 10, 10, kBlack, kWhite);
    Start("Bmp \"H\" 20 30 @7\nFix @7\nClear @7");
    Ticks(4);
    EXPECT_EQ(Pixel(22, 35), kBlue);
    EXPECT_EQ(Pixel(27, 35), kGreen);  // the stage shows where the mask says
}

// The readings begin on the tick of the second Mask, which starts the period afresh; otherwise the
// first hidden reading would come one earlier. A second list entry would count the period twice a
// tick.
TEST_F(EngineTest, AnObjectIsAnimatedOnceHoweverOftenItsAnimationIsGiven) {
    WritePicture("P", 10, 10, kRed);
    WriteMeterDigits();
    Start("Bmp \"P\" 0 0 @7\nMask 2 @7\nMask 2 @7\nBmp \"M\" 100 0 @4\nAlea 2.0 5.0 0 0 @4\nAlea 2.0 5.0 0 0 @4");
    Ticks(2);
    std::vector<int> seen;
    for (int k = 0; k < 7; ++k) {
        Ticks(1);
        seen.push_back(Object(7)->visible);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0, 0, 0, 1, 1}));  // every third tick, as after one Mask
    EXPECT_EQ(List(engine->animated[ocBmp]), (std::vector<int>{0, 1}));
}

// Mask sets the daemon flag, and the later command must clear it. The command runs on the third
// tick and needs at least four steps, for example x = 10, 20, 30, 40, so Ident is still waiting
// after the fourth.
TEST_F(EngineTest, AMoveSizeOrMeterAfterABlinkHoldsTheScriptAgain) {
    WritePicture("P", 10, 10, kRed);
    for (const char* command : {"MoveTo 40 0 10 @7", "Height 30 5 @7", "Narrow 2 2 @7", "MetrixLin 0.0 10.0 0 5 0 @7"}) {
        engine->Reset();
        Start(std::string("Bmp \"P\" 0 0 @7\nMask 2 @7\n") + command + "\nIdent \"x\" @7");
        Ticks(4);
        EXPECT_STREQ(Object(7)->ident, "") << command;  // waits for the animation
        EXPECT_FALSE(Object(7)->daemon) << command;
        Ticks(20);
        EXPECT_STREQ(Object(7)->ident, "x") << command;
        EXPECT_EQ(engine->animated[ocBmp].count, 0u) << command;
    }
}

}  // namespace
