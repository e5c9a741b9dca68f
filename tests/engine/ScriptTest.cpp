#include "EngineFixture.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

// Adds the four sound files the scripts play. Their names are one letter long because Sounds() in
// the base fixture drops longer names as the message box's own. The base SetUp must come first, as
// it prepares the folders and the engine.
class ScriptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        for (const char* name : {"A", "B", "C", "D"})
            testsupport::writeFile(Native(std::string("SND\\") + name + ".WAV"), "RIFF");
    }
    // Runs until the script has told the window it ended (at most n ticks).
    void RunToEnd(int n = 200) {
        // Does nothing if ready is still set from an earlier run. Running out of ticks is no
        // failure by itself, so a test has to check ready or the results.
        for (int k = 0; k < n && host.ready == 0; ++k)
            engine->OnTick();
    }
};

TEST_F(ScriptTest, AnEmptyScriptEndsOnItsFirstTickAndStopsTheTimer) {
    Start("");
    EXPECT_TRUE(engine->timer->isActive());
    // Two ticks more than needed show that the end is reported once and not again.
    Ticks(3);
    EXPECT_EQ(host.ready, 1);
    EXPECT_FALSE(engine->timer->isActive());
    EXPECT_TRUE(engine->IsFinished());
}

TEST_F(ScriptTest, ANameEndingInADashOpensNothingAndIsReadyAtOnce) {
    // Run itself tells the host, without waiting for a tick.
    engine->Run("-", -1);
    EXPECT_EQ(host.ready, 1);
    EXPECT_TRUE(engine->IsFinished());  // nothing has ever run: nothing is busy
    host.ready = 0;
    Start("Exit");
    RunToEnd();
    host.ready = 0;
    engine->Run("-", -1);
    EXPECT_EQ(host.ready, 1);
    EXPECT_TRUE(engine->IsFinished());  // the previous script's answer
    engine->Run("", -1);
    EXPECT_EQ(host.ready, 2);
}

TEST_F(ScriptTest, AMissingScriptIsReportedAndTheQuestionIsReady) {
    engine->Run("NOPE", -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Script C:\\COURSE\\WZK\\NOPE missing");
    EXPECT_EQ(host.ready, 1);  // its answers can be given
    EXPECT_TRUE(engine->IsFinished());
    // A course cannot name a script outside its folders.
    engine->Run("..\\..\\ETC\\X", -1);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(host.ready, 2);

    // The script of the last question that still runs ends with it: it is told once.
    Start("Play \"A\" ASYNC\nPlay \"B\" ASYNC");
    Ticks(1);
    host.ready = 0;
    engine->Run("NOPE", -1);
    Ticks(5);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"A"});
    EXPECT_EQ(host.ready, 1);
    EXPECT_TRUE(engine->IsFinished());
    EXPECT_FALSE(engine->timer->isActive());
}

TEST_F(ScriptTest, ScriptNamesWithAFolderAndTheDirectorySetting) {
    // The setting is put between the script folder and the name, so S2 is looked for as WZK\D1\S2.
    Settings.Store(ckDirectory, "D1\\");
    Script("D1\\S2", "Play \"A\" ASYNC");
    engine->Run("S2", -1);
    RunToEnd();
    EXPECT_EQ(Sounds(), std::vector<std::string>{"A"});
    Settings.Store(ckDirectory, "");
    // Written without an extension and outside WZK, to show that the folder in the name replaces
    // the usual one and that .WZK is taken off.
    testsupport::writeFile(Native("OWN\\S3"), wzkasm::AssembleOrEmpty("Play \"B\" ASYNC"));
    host.ready = 0;
    engine->Run("OWN\\S3.WZK", -1);  // a folder: used as it stands, without the extension
    RunToEnd();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ScriptTest, AnUnknownOpcodeIsReportedAndTheNextTwoBytesAreTheNextInstruction) {
    // An unknown opcode has no known operands, so just its own two bytes are passed over and Play
    // is read next. It has no name either, which leaves two spaces in the message.
    Start("op 1019\nPlay \"A\" ASYNC");
    RunToEnd();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Unknown  (1019) in S1 line 0");
    EXPECT_EQ(Sounds(), std::vector<std::string>{"A"});
}

// A script cut short, or empty, ends there; diagnostic mode traces it, as nothing else shows why
// its pictures are missing.
TEST_F(ScriptTest, AnInstructionCutShortEndsTheScript) {
    Script("S1", "Play \"A\" ASYNC\nPlay \"B\" ASYNC");
    const std::string whole = testsupport::readFile(Course("WZK/S1"));
    // One Play instruction takes 12 bytes. Both cuts fall in the second one, and the trace names
    // offset 12, where the broken instruction begins, not where the bytes run out.
    const struct {
        const char* what;
        std::string bytes;
        const char* sounds;
        const char* traced;  // with option D
    } cases[] = {
        {"inside an instruction", whole.substr(0, whole.size() - 3), "A",
         "WZK# **error** script C:\\COURSE\\WZK\\S1 cut short @ 12"},
        {"one byte of an opcode", whole.substr(0, 12) + "\x4A", "A",
         "WZK# **error** script C:\\COURSE\\WZK\\S1 cut short @ 12"},
        {"empty", "", "", "WZK# **error** script C:\\COURSE\\WZK\\S1 empty @ 0"},
        {"whole", whole, "AB", nullptr},
    };
    for (bool diagnostic : {false, true}) {
        // Assigns the whole option word, so no other option is active in either round.
        OptionFlags = diagnostic ? uint32_t(ofDiagnostic) : 0u;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (diagnostic ? " with D" : ""));
            testsupport::writeFile(Course("WZK/S1"), c.bytes);
            RecordedTraces().clear();
            player.requests.clear();
            host.ready = 0;
            engine->Run("S1", -1);
            RunToEnd(5);
            // A script cut short still counts as ended; otherwise the window would wait for it
            // without end.
            EXPECT_EQ(host.ready, 1);
            std::string sounds;
            for (const std::string& name : Sounds())
                sounds += name;
            EXPECT_EQ(sounds, c.sounds);
            std::vector<std::string> expected;
            if (diagnostic && c.traced)
                expected.push_back(c.traced);
            EXPECT_EQ(RecordedTraces(), expected);
        }
    }
}

TEST_F(ScriptTest, RunStartsAtAnOffset) {
    Script("S1", "Play \"A\" ASYNC\nsecond:\nPlay \"B\" ASYNC");
    // The offset is in bytes: 12 is the length of the first Play, so the run begins at the second.
    // The other tests pass -1 to start at the beginning.
    engine->Run("S1", 12);
    RunToEnd();
    EXPECT_EQ(Sounds(), std::vector<std::string>{"B"});
}

// Conditions, switches, loops and jumps: each script plays the sounds of the paths it takes.
TEST_F(ScriptTest, ControlWordsSteerTheScript) {
    // The tests on 213 below compare with this text, without regard to case: "d1" matches.
    Settings.Store(ckSymbol, "D1");
    // A condition that fails jumps to its label. EndLoop goes back to its Loop word, which counts
    // and leaves by its own label, so the inner loop of the nested case plays three times in each
    // of two rounds. In the switch the first match wins: B plays and C does not, although its Case
    // would match too. After EndSwitch a Case with an unequal text no longer jumps, so D plays.
    struct Case {
        const char* script;
        std::vector<std::string> sounds;
    } const cases[] = {
        {"If 213 \"d1\" :no\nPlay \"A\" ASYNC\nno:\nPlay \"B\" ASYNC", {"A", "B"}},
        {"If 213 \"D2\" :no\nPlay \"A\" ASYNC\nno:\nPlay \"B\" ASYNC", {"B"}},
        {"If 199 \"\" :no\nPlay \"A\" ASYNC\nno:", {"A"}},
        {"If 300 \"x\" :no\nPlay \"A\" ASYNC\nno:", {}},
        {"GoTo :b\nPlay \"A\" ASYNC\nb:\nPlay \"B\" ASYNC", {"B"}},
        {"GoTo 30000\nPlay \"A\" ASYNC", {"A"}},  // outside the script: no jump
        {"Symbol\nPlay \"A\" ASYNC", {}},
        {"Loop 3 :out\nPlay \"A\" ASYNC\nEndLoop 0\nout:\nPlay \"B\" ASYNC", {"A", "A", "A", "B"}},
        {"outer:\nLoop 2 :out\ninner:\nLoop 3 :next\nPlay \"A\" ASYNC\nEndLoop :inner\nnext:\nPlay \"B\" ASYNC\n"
         "EndLoop :outer\nout:",
         {"A", "A", "A", "B", "A", "A", "A", "B"}},
        {"Switch\nCase 213 \"A\" :b\nPlay \"A\" ASYNC\nEndCase :end\nb:\nCase 213 \"D1\" :c\nPlay \"B\" ASYNC\n"
         "EndCase :end\nc:\nCase 213 \"D1\" :end\nPlay \"C\" ASYNC\nend:\nEndSwitch\n"
         "Case 213 \"zz\" :never\nPlay \"D\" ASYNC\nnever:",
         {"B", "D"}},
        {"NOP\nEndIf\nThen\nElse\nInfo 1 2 3 4\nTagEntete\nTagEpitete\nPlay \"A\" ASYNC", {"A"}},
    };
    for (const Case& c : cases) {
        player.requests.clear();
        host.ready = 0;
        engine->Reset();
        Start(c.script);
        RunToEnd();
        EXPECT_EQ(Sounds(), c.sounds) << c.script;
        EXPECT_EQ(host.ready, 1) << c.script;
    }
    Settings.Store(ckSymbol, "");
}

TEST_F(ScriptTest, ResultsAndReferencesCountTheLevelsValues) {
    answer = mrYes;
    // The number after the arrow is a place counted from 0, while 401 reads value 1. The list is
    // empty at first, so the answer YES is appended; place 5 lies beyond the one value there and
    // appends too; the last line then replaces value 1.
    Start("DialogBox \"Sure?\" YESNO => 0\nIf 401 \"yes\" :no\nPlay \"A\" ASYNC\nno:\n"
          "BmpExist 7 => 5\nBmpExist 8 => 0");
    RunToEnd();
    EXPECT_EQ(Sounds(), std::vector<std::string>{"A"});
    EXPECT_EQ(boxes, std::vector<std::string>{"Sure?"});
    ASSERT_EQ(engine->variables[0].count, 2u);
    EXPECT_EQ(Value(1), "FALSE");  // replaced: number 0 is value 1
    EXPECT_EQ(Value(2), "FALSE");  // appended as value 2
}

TEST_F(ScriptTest, VariableReferencesFeedOperands) {
    WritePicture("P", 10, 10, kRed);
    Script("S1", "ReadMessage 1 \"NUMS\" => 0\nReadMessage 2 \"NUMS\" => 1\nBmp \"P\" 0 0 @7\n"
                 "SetPos $1 $2 @7\nHint $3 @7\nSetPosX $9 @7");
    // Texts are numbered from 0, so message 1 is "40abc". Used as a number it gives its leading
    // digits, 40.
    Write("MSG\\GB\\NUMS.MSG", "text zero\ntext 40abc\ntext 25\n");
    engine->Run("S1", -1);
    // One instruction is carried out per tick: two messages, the picture and SetPos. The two ticks
    // after them take Hint and SetPosX.
    Ticks(4);
    EXPECT_EQ(Object(7)->x, 40);
    EXPECT_EQ(Object(7)->y, 25);
    Ticks(2);
    EXPECT_STREQ(Object(7)->hint, "");
    EXPECT_EQ(Object(7)->x, 0);  // a reference beyond the list reads 0
}

TEST_F(ScriptTest, ACalledScriptRunsAtItsOwnLevelAndReturnsAfterTheCall) {
    // Exit inside a called script returns to the caller instead of ending everything, so D is not
    // played.
    Script("SUB", "Play \"B\" ASYNC\nBmpExist 1 => 0\nExit\nPlay \"D\" ASYNC");
    Start("BmpExist 1 => 0\nCall \"SUB\"\nPlay \"C\" ASYNC\nCall \"NONE\"\nPlay \"A\" ASYNC");
    // Stops inside SUB, after its BmpExist: one call is open, and the result is in the list of
    // level 1, apart from the caller's.
    Ticks(4);
    EXPECT_EQ(engine->callStack.count, 1u);
    EXPECT_EQ(engine->variables[1].count, 1u);
    RunToEnd();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(engine->callStack.count, 0u);
    EXPECT_EQ(engine->variables[0].count, 0u);  // the return empties the caller's values
    ASSERT_EQ(boxes.size(), 1u);
    // A missing script is reported and the caller goes on with the next instruction, as the A at
    // the end shows.
    EXPECT_EQ(boxes[0], "Script C:\\COURSE\\WZK\\NONE missing");
    EXPECT_EQ(host.ready, 1);
}

TEST_F(ScriptTest, CallsDeeperThanFiveLevelsAreRefused) {
    Script("REC", "Play \"A\" ASYNC\nCall \"REC\"");
    // S1 runs at the first level and REC at the four below it, which gives four sounds. The next
    // call is refused and the open scripts return one after another until the end.
    Start("Call \"REC\"");
    RunToEnd();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"A", "A", "A", "A"}));
    EXPECT_EQ(host.ready, 1);
}

TEST_F(ScriptTest, ACallOfAnEmptyNameIsAMissingScript) {
    struct Case {
        const char* name;
        const char* box;
    } const cases[] = {
        {"", "Script C:\\COURSE\\WZK\\ missing"},
        {"X-", "Script C:\\COURSE\\WZK\\X- missing"},  // only the window's names end in a dash
    };
    for (const Case& c : cases) {
        engine->Reset();
        host.ready = 0;
        boxes.clear();
        player.requests.clear();
        Start(std::string("Call \"") + c.name + "\"\nPlay \"A\" ASYNC");
        Ticks(1);
        EXPECT_EQ(host.ready, 0) << c.name;  // the calling script goes on
        RunToEnd();
        EXPECT_EQ(boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(Sounds(), std::vector<std::string>{"A"}) << c.name;
        EXPECT_EQ(engine->callStack.count, 0u) << c.name;
        Ticks(3);
        EXPECT_EQ(host.ready, 1) << c.name;
    }
}

TEST_F(ScriptTest, DialogBoxAnswers) {
    struct Case {
        int pressed;
        const char* buttons;
        const char* stored;
    } const cases[] = {
        {mrOk, "OK", "OK"}, {mrYes, "YESNO", "YES"}, {mrNo, "YESNO", "NO"}, {mrCancel, "YESNOCANCEL", "CANCEL"},
    };
    for (const Case& c : cases) {
        engine->Reset();
        host.ready = 0;
        answer = c.pressed;
        bool waitingInBox = false;
        // Reads the flag while the box is open, when the engine must count as waiting; it has to
        // be cleared once the answer is stored.
        onBox = [&](QDialog&) { waitingInBox = engine->waiting; };
        Start(std::string("DialogBox \"Q %LANG%\" ") + c.buttons + " => 0");
        RunToEnd();
        EXPECT_EQ(Value(1), c.stored) << c.buttons;
        EXPECT_TRUE(waitingInBox);
        EXPECT_FALSE(engine->waiting);
    }
    EXPECT_EQ(boxes.back(), "Q GB");
    // The function refers to a variable of the finished loop and must not be called again.
    onBox = nullptr;
    boxes.clear();
    // With this option no box is shown and OK is stored, even though the buttons asked for are yes
    // and no.
    OptionFlags |= ofAutomatic;
    engine->Reset();
    host.ready = 0;
    Start("DialogBox \"Q\" YESNO => 0");
    RunToEnd();
    EXPECT_EQ(Value(1), "OK");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ScriptTest, SuspendHoldsTheScriptForIntervalTimesN) {
    platform::FixClock(1000, 0);
    Start("Suspend 20\nPlay \"A\" ASYNC\nTimer 10\nSuspend 1\nPlay \"B\" ASYNC");
    Ticks(1);
    // 20 times the interval of 50 ms gives 1000 ms, added to the clock at 1000. At exactly 2000
    // the script is still held; one millisecond later it goes on.
    EXPECT_EQ(engine->suspendedUntil, 2000u);
    platform::AdvanceClock(1000);
    Ticks(3);
    EXPECT_TRUE(Sounds().empty());
    platform::AdvanceClock(1);
    Ticks(3);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"A"});
    EXPECT_EQ(engine->timer->interval(), 10);
    // The second Suspend uses the interval just set by Timer: 2001 + 1 * 10 = 2011.
    EXPECT_EQ(engine->suspendedUntil, 2011u);
}

TEST_F(ScriptTest, SuspendOfZeroOrLessHoldsNothing) {
    for (int count : {0, -20, -32768}) {
        engine->Reset();
        player.requests.clear();
        platform::FixClock(500, 0);  // booted half a second ago
        Start("Suspend " + std::to_string(count) + "\nPlay \"A\" ASYNC");
        Ticks(2);
        EXPECT_EQ(engine->suspendedUntil, 0u) << count;
        EXPECT_EQ(Sounds(), std::vector<std::string>{"A"}) << count;
    }
}

TEST_F(ScriptTest, TheTimerStopsWhenTheScriptHasEndedAndNothingMoves) {
    WritePicture("P", 10, 10, kRed);
    struct Case {
        const char* script;  // the picture is object 7
        bool stops;
    } const cases[] = {
        {"Bmp \"P\" 0 0 @7\nMoveTo 40 20 5 @7", true},  // the move ends after the script
        {"Bmp \"P\" 0 0 @7\nHeight 40 5 @7\nMask 0 @7", true},
        {"Bmp \"P\" 0 0 @7\nSize 20 20 @7", true},
        {"MoveTo 20 20 5 @450.1", true},  // the panel is never animated by the tick
        {"Bmp \"P\" 0 0 @7\nMask 2 @7", false},  // a blink runs on
        {"Bmp \"P\" 0 0 @7\nSuspend 1000", false},  // the script has not ended
    };
    for (const Case& c : cases) {
        engine->Reset();
        platform::FixClock(1000, 0);
        host.ready = 0;
        Start(c.script);
        Ticks(30);
        EXPECT_EQ(engine->timer->isActive(), !c.stops) << c.script;
    }
    // The last frame of the move is on the stage.
    engine->Reset();
    engine->SetStageSize(200, 100, 0xFFFFFF);
    Start("Bmp \"P\" 0 0 @7\nMoveTo 40 20 5 @7");
    int ticks = 0;
    while (engine->timer->isActive() && ticks < 30) {
        engine->OnTick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 9);  // the move takes its first step on the second tick, its last on the ninth
    EXPECT_EQ(Pixel(45, 25), kRed);
    EXPECT_EQ(Pixel(5, 5), kWhite);
    // A new script starts it again.
    Start("Hide @7");
    EXPECT_TRUE(engine->timer->isActive());
    Ticks(3);
    EXPECT_FALSE(engine->timer->isActive());
    EXPECT_EQ(Pixel(45, 25), kWhite);
}

TEST_F(ScriptTest, PlaySoundsAndTheMessageBoxSilence) {
    Start("Play \"A\" ASYNC\nPlay \"B\" LOOP\nPlay \"\" STOP\nPlay \"C\" SYNC");
    Ticks(2);
    // The message box is kept silent while the script's looping sound plays, and may sound again
    // after the stop and the SYNC sound.
    EXPECT_EQ(WinBox->silent, 1);
    Ticks(2);
    EXPECT_EQ(WinBox->silent, 0);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"A", "B", "", "C"}));
    // The stop is recorded as a request of its own, so C is number 3 and not 2.
    EXPECT_EQ(player.requests[1].mode, platform::SoundMode::Loop);
    EXPECT_EQ(player.requests[3].mode, platform::SoundMode::Wait);
}

TEST_F(ScriptTest, ReadMessageReadsTheScriptsOwnOrANamedMessageFile) {
    Write("MSG\\GB\\S1.MSG", "text zero\ntext one %LANG%\n");
    Write("MSG\\GB\\OTHER.MSG", "text nil\ntext uno\n");
    // Without a file name the message comes from the file named after the script, S1.MSG. The
    // missing file NONE leaves value 1 as it was, and a message read without an arrow is not
    // stored, so two values remain. %LANG% is stored unexpanded.
    Start("ReadMessage 1 => 0\nReadMessage 1 \"OTHER\" => 1\nReadMessage 1 \"NONE\" => 0\nReadMessage 0 \"OTHER\"");
    RunToEnd();
    EXPECT_EQ(Value(1), "one %LANG%");
    EXPECT_EQ(Value(2), "uno");
    EXPECT_EQ(engine->variables[0].count, 2u);
}

TEST_F(ScriptTest, TheScreenCursorAndTheCursorCount) {
    Start("Cursor \"hour glass\"\nCursor \"nothing\"\nHideCursor\nShowCursor\nClipCursor 1 2 3 4\nCursor \"DEFAULT\"\n"
          "ClipCursor 0");
    Ticks(1);
    EXPECT_EQ(engine->screenCursor, -11);
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // An unknown cursor name changes nothing, and HideCursor blanks the pointer without forgetting
    // the chosen cursor, which ShowCursor then brings back.
    Ticks(2);
    EXPECT_EQ(engine->screenCursor, -11);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    Ticks(1);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Ticks(1);
    EXPECT_TRUE(engine->clipped);
    // The clip rectangle is kept in screen coordinates, so the window's position is added to the
    // script's numbers.
    EXPECT_EQ(engine->clipRect[2], window->x() + 4);
    Ticks(2);
    // The override cursor belongs to the whole application, so the script ends by giving it back.
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_FALSE(engine->clipped);
}

TEST_F(ScriptTest, DisplayShowsPicturesInTheMessageBox) {
    WritePicture("P", 10, 10, kRed);
    Start("Display \"P\"\nDisplayStretch \"P\" 30 40\nDisplayZoom \"P\" 2.0");
    RunToEnd();
    EXPECT_EQ(boxes.size(), 3u);
    // Zoom 2.0 turns the 10 by 10 picture into 20 by 20. WinBox is one shared box and keeps the
    // image of its last use.
    EXPECT_EQ(WinBox->Image->size(), QSize(20, 20));  // the last box: twice the size
}

}  // namespace

#include <QTest>

namespace {

TEST_F(ScriptTest, TheEnginesOwnTimerRunsTheScriptToItsEnd) {
    WritePicture("P", 10, 10, kRed);
    window->show();
    Start("Timer 5\nBmp \"P\" 0 0 @7\nMoveTo 50 20 10 @7\nHide @7\nShow @7");
    // Lets Qt's event loop run for up to five seconds, so the engine is moved on by its own timer
    // and not by calls from the test.
    QTRY_COMPARE_WITH_TIMEOUT(host.ready, 1, 5000);
    EXPECT_EQ(Object(7)->x, 50);
    EXPECT_EQ(Object(7)->y, 20);
    EXPECT_TRUE(engine->IsFinished());
    EXPECT_FALSE(engine->timer->isActive());
    // The picture now covers 50 to 59 across and 20 to 29 down. The place where it started must
    // show the white stage again.
    EXPECT_EQ(Pixel(55, 25), kRed);
    EXPECT_EQ(Pixel(5, 5), kWhite);
}

}  // namespace

namespace {

TEST_F(ScriptTest, AScriptWithAnExtensionIsReopenedByItsOwnPathAfterACall) {
    Script("SUB", "Play \"B\" ASYNC");
    // The file's real name contains the extension. When SUB returns, the engine must open the
    // caller by that same name, or C would be lost and a missing-script box shown.
    Script("MAIN.WZK", "Play \"A\" ASYNC\nCall \"SUB\"\nPlay \"C\" ASYNC");
    engine->Run("MAIN.WZK", -1);
    RunToEnd();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ScriptTest, ASixthOpenLoopIsSkipped) {
    std::string script;
    // Opens six loops inside one another, each with a label in front to return to and one behind
    // to leave by; the second loop of the test closes them from the inside out.
    for (int k = 1; k <= 6; ++k)
        script += "l" + std::to_string(k) + ":\nLoop 1 :e" + std::to_string(k) + "\n";
    script += "Play \"A\" ASYNC\n";
    for (int k = 6; k >= 1; --k)
        script += "EndLoop :l" + std::to_string(k) + "\ne" + std::to_string(k) + ":\n";
    script += "Play \"B\" ASYNC";
    Start(script);
    RunToEnd();
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"B"}));  // the sixth loop is skipped with its body
    EXPECT_EQ(engine->loopStack.count, 0u);  // the five others ended through their Loop words
}

TEST_F(ScriptTest, AnObjectThatNoAnimationAdvancesDoesNotHoldTheScript) {
    WritePicture("P", 10, 10, kRed);
    Start("Bmp \"P\" 0 0 @7\nHide @7\nShow @7");
    Ticks(1);
    Object(7)->done = 0;  // as a move saved half-way comes back from a context
    // Hide and Show must each run on their tick. Were the cleared flag alone enough to make them
    // wait, as they do for a real move, the script would stand still, since no animation is there
    // to set it again.
    Ticks(2);
    EXPECT_EQ(Object(7)->visible, 1);
    EXPECT_EQ(host.ready, 0);
    Ticks(1);
    EXPECT_EQ(host.ready, 1);
}

}  // namespace

namespace {

TEST_F(ScriptTest, ANewQuestionStartsWithoutTheLoopsAndMeterReadsOfTheLastOne) {
    WritePicture("P", 10, 10, kRed);
    // A loop left by a jump and a meter read stay while the question is open.
    Start("Loop 3 :out\nPlay \"A\" ASYNC\nGoTo :out\nout:\nBmp \"P\" 0 0 @7\nReadMetrixValue 7 7 @7");
    RunToEnd();
    // GoTo jumps past EndLoop, so the loop's entry stays on the stack after the script has ended.
    EXPECT_EQ(engine->loopStack.count, 1u);
    host.ready = 0;
    Start("ReadMetrixValue 7 7 @7", "ACTION");  // a menu action's script within the same question
    RunToEnd();
    // One read from each script: a second script in the same question adds to the count and does
    // not restart it.
    EXPECT_EQ(engine->meterReads, 2);

    engine->NewQuestion();
    EXPECT_EQ(engine->meterReads, 0);
    EXPECT_EQ(engine->loopStack.count, 0u);
    // The next question's loop, ending at the same offset, counts from its own start.
    host.ready = 0;
    Start("Loop 3 :out\nPlay \"A\" ASYNC\nEndLoop 0\nout:", "S2");
    RunToEnd();
    // The first A comes from the script that left its loop; the other three are the full count of
    // the new one.
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"A", "A", "A", "A"}));
}

TEST_F(ScriptTest, ATimerOfZeroOrLessTicksEveryMillisecond) {
    // Must come before Start, so that the trace is open when the Timer words run.
    StartTrace();
    Start("Numline 4\nTimer 0\nTimer -5\nTimer 20");
    Ticks(2);
    // An interval of 0 would make a Qt timer fire whenever the event loop is idle, so 1 is used
    // and the replacement is traced. The 4 after the @ is the line number set by Numline.
    EXPECT_EQ(engine->timer->interval(), 1);
    Ticks(1);
    EXPECT_EQ(engine->timer->interval(), 1);
    Ticks(1);
    EXPECT_EQ(engine->timer->interval(), 20);
    std::vector<std::string> taken;
    for (const std::string& line : TraceLines())
        if (line.find("taken as 1") != std::string::npos)
            taken.push_back(line);
    EXPECT_EQ(taken, (std::vector<std::string>{"WZK# **error** Timer 0 taken as 1 @ 4",
                                               "WZK# **error** Timer -5 taken as 1 @ 4"}));
}

}  // namespace
