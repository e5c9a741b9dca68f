// The main window running a course: questions shown from the step file, answers from buttons,
// keys, the stage and the automatic timer, their evaluation, and the files a course leaves.

#include "app/keshview/AnswerControls.h"
#include "app/keshview/WindowTexts.h"
#include "platform/SystemError.h"
#include "tests/app/QuestionCycleFixture.h"

#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QFontMetrics>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

std::string Plain(const QLabel* label) { return LabelPlainText(label); }
std::string Caption(QFrame* panel) { return platform::FromQString(PanelCaption(panel)->text()); }
std::string CaptionColour(QFrame* panel) {
    return platform::FromQString(PanelCaption(panel)->palette().color(QPalette::WindowText).name());
}

using QuestionCycle = CourseWindow;

TEST_F(QuestionCycle, ACourseFromFirstQuestionToItsEnd) {
    StartSession();
    ASSERT_FALSE(win->Panel1->isHidden());
    EXPECT_EQ(Plain(win->Label40), "Which colour is red?");
    EXPECT_NE(win->Label40->text().indexOf("#ff0000"), -1);  // its markup applied
    EXPECT_EQ(Plain(win->Label1), "Blue");
    EXPECT_EQ(Plain(win->Label3), "Green");
    EXPECT_TRUE(win->Label4->isHidden());
    EXPECT_FALSE(win->Button3->isHidden());
    EXPECT_TRUE(win->Button4->isHidden());
    EXPECT_TRUE(win->Button3->isEnabled());  // no script: ready at once
    EXPECT_EQ(StagePixel(15, 15), qRgb(255, 255, 255));  // nothing on the stage

    // A question on screen, for a person to look at.
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    win->grab().save(QString::fromStdString((testsupport::outputDir() / "course-question.png").string()));

    // Question 1: the wrong answer 3 after 5 seconds.
    platform::AdvanceClock(5000);
    QTest::mouseClick(win->Button3, Qt::LeftButton);
    EXPECT_EQ(Caption(win->Panel2), "Answer 3 is wrong");
    EXPECT_EQ(CaptionColour(win->Panel2), "#ff0000");
    EXPECT_NE(win->Label3->text().indexOf("#ff0000"), -1);  // the chosen answer turns red
    EXPECT_EQ(win->Label2->text().indexOf("#ff0000"), -1);
    EXPECT_FALSE(win->Button1->isEnabled());
    EXPECT_TRUE(win->BitBtn1->isEnabled());
    EXPECT_FALSE(win->PanelInfo->isHidden());
    EXPECT_EQ(Plain(win->InfoText), "Green is grass.");
    EXPECT_EQ(win->PanelInfo->x(), 10);
    EXPECT_EQ(win->PanelInfo->y(), 20);
    EXPECT_EQ(win->PanelInfo->width(), 300);
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);

    // Question 2 runs its script: its answers wait for its end, which shows the valve; answered
    // right after 3 seconds.
    EXPECT_EQ(Plain(win->Label40), "Is the valve open?");
    EXPECT_FALSE(win->Button1->isEnabled());
    RunScript();
    EXPECT_TRUE(win->Button1->isEnabled());
    EXPECT_EQ(StagePixel(15, 15), kValveColour);
    EXPECT_TRUE(win->BitBtn8->isEnabled());  // Prev
    platform::AdvanceClock(3000);
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    EXPECT_EQ(Caption(win->Panel2), "Right! 6 points");
    EXPECT_EQ(CaptionColour(win->Panel2), "#00ff00");
    EXPECT_EQ(Plain(win->InfoText), "Yes, it is.\nSee page 5");
    Next();

    // Question 3 is interactive: no answer buttons; the right choice on the stage after 2 s
    // ends the question, and with it the course.
    EXPECT_TRUE(win->Button1->isHidden());
    EXPECT_EQ(win->userRecord.questionKind, qkInteractive);
    platform::AdvanceClock(2000);
    ChooseOnStage(3);
    // The score as the last answer showed it: 14 of 24 points, 14 * 99.9 / 24 percent; then the
    // end of the course leaves the bar with its simple text.
    auto* scorePanel = win->StatusBar->findChild<QLabel*>("StatusPanel3");
    ASSERT_NE(scorePanel, nullptr);
    EXPECT_EQ(platform::FromQString(scorePanel->text()), "Score 14 (58.3%)");
    EXPECT_TRUE(StatusIsSimple(win->StatusBar));

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Well done");
    EXPECT_EQ(boxes[0].text, "The valve is chosen.");
    EXPECT_EQ(boxes[1].caption, "The end");
    EXPECT_EQ(boxes[1].text, "Course finished");
    EXPECT_FALSE(UsrList->isHidden());  // back to the sign-in list
    EXPECT_TRUE(win->Panel1->isHidden());
    EXPECT_EQ(win->sessionLog, nullptr);

    EXPECT_EQ(HistoryBytes(), "#F17 E1 Q1 2:3 N3 ABC\r\n#F18 E1 Q2 1:1 N3 ABC\r\n#F19 E1 Q3 3:3 N3 ABC\r\n");
    EXPECT_EQ(ScoreBytes(), Words({3, 0, -1, 0,        // step counts, step done
                                   0, 6, 8,            // points
                                   10, 6, 8,           // points offered
                                   0, 0, 0,            // reserved
                                   5, 3, 2,            // seconds
                                   1, 1, 1,            // times shown
                                   3, 3, 3}));         // answered
    const UserRecord& user = win->userRecord;
    EXPECT_EQ(user.state, usFinished);
    EXPECT_EQ(user.step, 1);
    EXPECT_EQ(user.startStep, 2);
    EXPECT_EQ(user.question, 3);
    EXPECT_EQ(user.score, 14);
    EXPECT_EQ(user.maxScore, 24);
    EXPECT_EQ(user.totalQuestions, 3);
    EXPECT_EQ(user.questionKind, qkAnsweredRight);
}

TEST_F(QuestionCycle, StatusBarShowsTheScoreAndItsPercentage) {
    StartSession();
    std::vector<std::string> panels = StatusPanelTexts(win->StatusBar);
    EXPECT_EQ(panels, (std::vector<std::string>{"Group Team", "Anna", "Step 01", "Score 0 (0.0%)", ""}));
    QTest::mouseClick(win->Button2, Qt::LeftButton);  // right: 10 of 10
    Next();
    QTest::mouseClick(win->Button2, Qt::LeftButton);  // wrong: 10 of 16
    panels = StatusPanelTexts(win->StatusBar);
    ASSERT_EQ(panels.size(), 5u);
    EXPECT_EQ(panels[3], "Score 10 (62.4%)");  // 10 * 99.9 / 16

    // With D the question panel is there too, and the header is the last text.
    OptionFlags |= ofDiagnostic;
    win->UpdateStatusBar("K[0:0]");
    panels = StatusPanelTexts(win->StatusBar);
    EXPECT_EQ(panels, (std::vector<std::string>{"Group Team", "Anna", "Step 01", "Question 2 of 3",
                                                "Score 10 (62.4%)", "K[0:0]"}));
    win->userRecord.score = 10;
    win->userRecord.maxScore = 20;
    win->UpdateStatusBar("");
    EXPECT_EQ(StatusPanelTexts(win->StatusBar)[4], "Score 10 (50.0%)");  // 49.95
}

TEST_F(QuestionCycle, HeadersOfEveryShape) {
    WriteSteps({{"Seven fields", "\r\nA", "", "K[1:2] BR1 PT2 WZKX F3 P4:"},
                {"No header", "\r\nA\r\nB", "", ""}});
    StartSession();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "MSG\\GB\\ABCSTEP01.MSG");
    EXPECT_EQ(boxes[0].text, "Bad header: 7 fields in text 3: K[1:2] BR1 PT2 WZKX F3 P4:");
    EXPECT_TRUE(win->Panel1->isHidden());  // not shown further
    EXPECT_FALSE(win->BitBtn1->isEnabled());
    EXPECT_FALSE(win->engine->timer->isActive());  // and its script is not run
    EXPECT_TRUE(win->Button1->isHidden() || !win->Button1->isEnabled());

    // The next question has no header: no script, no document, no points.
    win->NextQuestion();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(win->Panel1->isHidden());
    EXPECT_FALSE(win->engine->timer->isActive());
    EXPECT_TRUE(win->Button1->isEnabled());  // ready at once
    EXPECT_STREQ(win->questionRecord.document, "-");
    EXPECT_EQ(win->questionRecord.points, 0);
    EXPECT_EQ(win->questionRecord.br, 0);
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    EXPECT_EQ(HistoryBytes(), "");  // br 0 writes no history line
}

TEST_F(QuestionCycle, KeysAnswerOnlyVisibleEnabledButtonsWhileNoScriptRuns) {
    StartSession();
    auto press = [&](char key) { win->FormKeyPress(key); };
    press('7');
    press('0');
    press('4');  // Button4 is hidden
    EXPECT_EQ(win->questionRecord.chosen, 0);
    press('2');
    EXPECT_EQ(win->questionRecord.chosen, 2);
    EXPECT_EQ(Caption(win->Panel2), "Right! 10 points");
    press('3');  // the buttons are disabled after an answer
    EXPECT_EQ(win->questionRecord.chosen, 2);

    // While the question's script runs, keys are ignored.
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(win->Button1->isEnabled());
    press('1');
    EXPECT_EQ(win->questionRecord.chosen, 0);
    win->engine->OnTick();  // the script's first instruction: still running
    EXPECT_FALSE(win->engine->IsFinished());
    press('1');
    EXPECT_EQ(win->questionRecord.chosen, 0);
    RunScript();
    EXPECT_TRUE(win->Button1->isEnabled());
    press('1');
    EXPECT_EQ(win->questionRecord.chosen, 1);
}

TEST_F(QuestionCycle, EscStopsOrClosesOnlyWhenStopIsEnabled) {
    StartSession();
    struct CloseSpy : QObject {
        int closes = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close)
                ++closes;
            return false;
        }
    } spy;
    win->installEventFilter(&spy);
    win->show();
    char esc = 27;
    win->BitBtn2->setEnabled(false);
    win->FormKeyPress(esc);
    EXPECT_EQ(spy.closes, 0);
    EXPECT_TRUE(win->isVisible());
    win->BitBtn2->setEnabled(true);
    win->FormKeyPress(esc);  // Stop is visible: Stop, not closing
    EXPECT_EQ(spy.closes, 0);
    win->BitBtn2->hide();
    win->BitBtn6->hide();
    win->FormKeyPress(esc);
    EXPECT_EQ(spy.closes, 1);
    win->removeEventFilter(&spy);
}

TEST_F(QuestionCycle, InteractiveQuestionHalvesItsPointsOnEachWrongChoice) {
    WriteSteps({DefaultQuestions()[2], DefaultQuestions()[0]});
    StartSession();
    ASSERT_EQ(win->userRecord.questionKind, qkInteractive);
    EXPECT_TRUE(win->BitBtn2->hasFocus() || !win->isVisible());

    EXPECT_EQ(StagePixel(15, 15), kValveColour);
    ChooseOnStage(1);  // an effect only: its script runs, its TPS counts
    RunScript();
    EXPECT_EQ(StagePixel(45, 15), kValveColour);  // the valve moved
    EXPECT_EQ(StagePixel(15, 15), qRgb(255, 255, 255));
    EXPECT_EQ(win->questionRecord.tpsTotal, 5);
    EXPECT_STREQ(win->questionRecord.mtx, "m1");
    EXPECT_EQ(Plain(win->Label40), "The valve is chosen.");
    EXPECT_EQ(Valve()->Tag, -1);
    EXPECT_TRUE(boxes.empty());

    ChooseOnStage(2);  // answers 1: wrong
    EXPECT_EQ(win->questionRecord.points, 4);
    ChooseOnStage(2);
    EXPECT_EQ(win->questionRecord.points, 2);
    EXPECT_EQ(win->userRecord.wrongTries, 2);
    ChooseOnStage(3);  // right
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Try again");
    EXPECT_EQ(boxes[1].caption, "Try again");
    EXPECT_EQ(boxes[2].caption, "Well done");
    EXPECT_EQ(win->userRecord.score, 2);
    EXPECT_EQ(win->userRecord.maxScore, 8);
    EXPECT_EQ(win->userRecord.wrongTries, 0);
    // Right: on at once to the next question.
    EXPECT_EQ(win->userRecord.question, 2);
    EXPECT_EQ(Plain(win->Label40), "Which colour is red?");
    EXPECT_EQ(HistoryBytes(), "#F19 E1 Q1 3:1 N3 ABC\r\n#F19 E1 Q1 3:1 N3 ABC\r\n#F19 E1 Q1 3:3 N3 ABC\r\n");

    // A choice beyond the action lines is ignored apart from the reset of the Tag.
    ChooseOnStage(9);
    EXPECT_EQ(Valve()->Tag, -1);
}

TEST_F(QuestionCycle, KindCarriesToTheNextInteractiveQuestion) {
    WriteSteps({DefaultQuestions()[2], DefaultQuestions()[2], DefaultQuestions()[0]});
    StartSession();
    ChooseOnStage(3);
    ASSERT_EQ(win->userRecord.question, 2);
    EXPECT_EQ(win->userRecord.questionKind, qkAnsweredRight);
    // Already at kind 2: a wrong choice scores nothing, asks nothing and moves on.
    boxes.clear();
    ChooseOnStage(2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(win->userRecord.question, 3);
    EXPECT_EQ(win->userRecord.score, 8);
    EXPECT_EQ(win->userRecord.maxScore, 16);
    // A multiple-choice question resets the kind.
    EXPECT_EQ(win->userRecord.questionKind, qkMultipleChoice);
}

// The stage's menu names a choice file that is gone by the time of the choice, or one cut short
// inside its texts, whose effects and replacement text would read as empty: either is told.
class ChoiceFileReport : public QuestionCycle, public testing::WithParamInterface<bool> {};

TEST_P(ChoiceFileReport, AChoiceFileMissingOrCutShortIsReported) {
    const std::string path = Native("PROG\\MSG\\GB\\ABCMENU.MSG");
    WriteSteps({DefaultQuestions()[2]});
    StartSession();
    if (GetParam())
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 8);
    else
        std::filesystem::remove(path);
    ChooseOnStage(3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "No choice file MSG\\GB\\ABCMENU.MSG");
    EXPECT_EQ(Valve()->Tag, -1);
    EXPECT_EQ(win->questionRecord.chosen, 0);
}

INSTANTIATE_TEST_SUITE_P(QuestionCycle, ChoiceFileReport, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "CutShort" : "Missing"; });

// A step file that is there but damaged is reported as damaged, one that is gone as missing.
TEST_F(QuestionCycle, DamagedStepFilesAreToldFromMissingOnes) {
    StartSession();
    const std::string path = Native("PROG\\MSG\\GB\\ABCSTEP01.MSG");
    const std::string whole = testsupport::readFile(path);
    for (const StepFileFault& c : StepFileFaults(whole)) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.bytes != "-")
            testsupport::writeFile(path, c.bytes);
        SystemBoxesSeen().clear();
        win->InitSteps();
        ASSERT_EQ(SystemBoxesSeen().size(), 1u);
        EXPECT_EQ(SystemBoxesSeen()[0].body, "MSG\\GB\\ABCSTEP01.MSG");
        EXPECT_EQ(SystemBoxesSeen()[0].caption, platform::SystemErrorText(c.code));
    }
    // A step cut short inside its texts asks no question of empty texts, and does not end the
    // course either: told once already, the trainee goes back to the sign-in list.
    // (The sign-in list that comes back finds no tables in this course: it says so.)
    auto stepFileBoxes = [] {
        std::vector<std::string> captions;
        for (const SystemBoxSeen& box : SystemBoxesSeen())
            if (box.body == "MSG\\GB\\ABCSTEP01.MSG")
                captions.push_back(box.caption);
        return captions;
    };
    boxes.clear();
    SystemBoxesSeen().clear();
    win->NextQuestion();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(stepFileBoxes(), std::vector<std::string>{});
    EXPECT_EQ(win->userRecord.state, usInProgress);
    EXPECT_EQ(win->sessionLog, nullptr);
    EXPECT_TRUE(UsrList->isVisible());

    // Gone in the middle of a session, it is told when the next question is asked for.
    testsupport::writeFile(path, whole);
    win->userRecord = UserRecord();
    StartSession();
    std::filesystem::remove(path);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    Next();
    EXPECT_EQ(stepFileBoxes(), std::vector<std::string>{platform::SystemErrorText(2)});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(win->userRecord.question, 2);  // the question asked for; the record holds 1
    EXPECT_EQ(win->sessionLog, nullptr);
}

TEST_F(QuestionCycle, AutomaticAnswersNeverWait) {
    OptionFlags |= ofAutomatic;
    platform::SetRandomSource([] { return 5; });  // 5 mod 3: the third button
    StartSession();
    EXPECT_TRUE(win->Timer->isActive());  // armed when the question became ready
    win->AutomaticAnswer();
    EXPECT_EQ(win->questionRecord.chosen, 3);
    EXPECT_TRUE(win->Timer->isActive());
    win->AutomaticAnswer();  // Next
    EXPECT_EQ(win->userRecord.question, 2);
    RunScript();
    EXPECT_TRUE(win->Timer->isActive());
    win->AutomaticAnswer();  // 5 mod 2: the second button
    win->AutomaticAnswer();
    ASSERT_EQ(win->userRecord.question, 3);
    RunScript();
    // The interactive question: choices 1, 2, 3 in turn, the timer armed after each wrong one.
    win->AutomaticAnswer();
    EXPECT_EQ(win->userRecord.wrongTries, 1);
    EXPECT_TRUE(win->Timer->isActive());
    win->AutomaticAnswer();
    EXPECT_EQ(win->userRecord.wrongTries, 2);
    win->AutomaticAnswer();  // 3: right, and the course ends
    EXPECT_EQ(win->userRecord.state, usFinished);
    // Only the boxes of the interactive tries: no welcome and, without option C, no end box.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Try again");
    EXPECT_EQ(boxes[1].caption, "Try again");
    EXPECT_EQ(boxes[2].caption, "Well done");
    // Each with the choice file's text, as after a trainee's own choice, not what the window
    // showed before.
    for (const auto& box : boxes)
        EXPECT_EQ(box.text, "The valve is chosen.");
    EXPECT_EQ(HistoryBytes(), "");  // and automatic answers write no history
}

// Automatic answering never stands still on an interactive question: not on one after another
// answered rightly (its kind says so), nor on one without a menu on the stage (no scripts run).
TEST_F(QuestionCycle, AutomaticAnswersGoOnAfterAnInteractiveQuestionAnsweredRightly) {
    OptionFlags |= ofAutomatic;
    WriteSteps({DefaultQuestions()[2], DefaultQuestions()[2]});
    StartSession();
    RunScript();
    for (int k = 0; k < 3; ++k)
        win->AutomaticAnswer();  // the third choice is right
    ASSERT_EQ(win->userRecord.question, 2);
    RunScript();
    EXPECT_EQ(win->userRecord.questionKind, qkAnsweredRight);
    win->AutomaticAnswer();
    EXPECT_EQ(win->userRecord.state, usFinished);
}

TEST_F(QuestionCycle, AutomaticAnswersGoOnWithoutTheStagesMenu) {
    OptionFlags |= ofAutomatic | ofNoScript;
    WriteSteps({DefaultQuestions()[2]});
    StartSession();
    win->AutomaticAnswer();
    EXPECT_EQ(win->userRecord.wrongTries, 1);
    EXPECT_TRUE(win->Timer->isActive());
}

// Automatic answering leaves out the welcome and the end boxes only: a broken header, a score
// file that cannot be written, a choice file that is gone and, with option C, the end are shown.
TEST_F(QuestionCycle, AutomaticAnswersStillShowTheBoxesOfFaultsAndTheEndWithOptionC) {
    OptionFlags |= ofAutomatic;
    platform::SetRandomSource([] { return 1; });  // the second button: right
    WriteSteps({DefaultQuestions()[0], {"Broken", "\r\nA\r\nB", "", "K[0:0] BR1 PT2"}});
    StartSession();
    win->AutomaticAnswer();
    win->AutomaticAnswer();  // Next: the broken header
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Bad header: 4 fields in text 7: K[0:0] BR1 PT2");
    // The question is not shown further: a later tick of the answer timer answers nothing.
    win->AutomaticAnswer();
    EXPECT_EQ(win->userRecord.question, 2);
    EXPECT_EQ(win->sessionLog->Get(ulPoints, 1), -1);
    EXPECT_EQ(win->userRecord.state, usInProgress);

    win->userRecord.totalQuestions = 1024;
    win->saveScore();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Score file wr: \\COURSE\\DEMO\\GB\\SCO001.001");

    WriteSteps({DefaultQuestions()[2]});
    win->userRecord.totalQuestions = 1;
    win->userRecord.question = 0;
    win->NextQuestion();
    RunScript();  // the valve and its menu
    std::filesystem::remove(Native("PROG\\MSG\\GB\\ABCMENU.MSG"));
    ChooseOnStage(3);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, "No choice file MSG\\GB\\ABCMENU.MSG");

    // With option C the end of the course is shown.
    OptionFlags |= ofQuestionContext;
    win->userRecord.question = 1;
    win->NextQuestion();
    EXPECT_EQ(win->userRecord.state, usFinished);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[3].text, "Course finished");
}

TEST_F(QuestionCycle, PrevShowsTheAnsweredQuestionBefore) {
    StartSession();
    EXPECT_FALSE(win->BitBtn8->isEnabled());  // at question 1 of the start step
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    Next();
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    Next();
    ASSERT_EQ(win->userRecord.question, 3);
    ChooseOnStage(1);  // the effect moves the valve
    RunScript();
    ASSERT_EQ(StagePixel(45, 15), kValveColour);
    // Under option D the contexts that do not load are shown: the stage of question 1 is looked
    // for first as saved for that question (never: this course saves the user's context), then
    // as saved for the user after the last answer, which loads.
    OptionFlags |= ofDiagnostic;
    SystemBoxesSeen().clear();
    win->BitBtn8Click();
    OptionFlags &= ~ofDiagnostic;
    EXPECT_EQ(win->userRecord.question, 2);
    EXPECT_EQ(Plain(win->Label40), "Is the valve open?");
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body.find("C:\\COURSE\\CTX\\ABCS01Q01N1.CTX"), 0u) << SystemBoxesSeen()[0].body;
    // The stage was reset and shows the valve where it stood when question 2 was answered.
    EXPECT_EQ(StagePixel(45, 15), qRgb(255, 255, 255));
    EXPECT_EQ(StagePixel(15, 15), kValveColour);
    RunScript();
    EXPECT_TRUE(win->Button1->isEnabled());
    EXPECT_EQ(win->sessionLog->Get(ulTimesShown, 1), 2);
}

TEST_F(QuestionCycle, CountDownEndsTheStep) {
    Settings.Store(ckEvaluate, "1");
    StartSession();
    win->userRecord.evalCountdown = 1;
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    EXPECT_EQ(win->userRecord.evalCountdown, 0);
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(win->userRecord.state, usFinished);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Course finished");
}

TEST_F(QuestionCycle, ScoreFileErrorsAreShown) {
    StartSession();
    win->userRecord.totalQuestions = 1024;
    win->saveScore();
    win->restoreScore();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Score file wr: \\COURSE\\DEMO\\GB\\SCO001.001");
    EXPECT_EQ(boxes[1].text, "Score file rd: \\COURSE\\DEMO\\GB\\SCO001.001");
    // Given on the command line, nothing is written.
    OptionFlags |= ofSessionGiven;
    win->userRecord.totalQuestions = 3;
    win->saveScore();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(ScoreBytes(), "");
}

}  // namespace

namespace {

TEST_F(QuestionCycle, InfoBubblePositions) {
    StartSession();
    const int margin = win->InfoText->x();
    struct Case {
        const char* position;
        int x, y, width;  // -1: computed
    } cases[] = {
        {"X10 Y20 W300", 10, 20, 300},
        {"X15 Y25", 15, 25, -1},
        {"Y40", -1, 40, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        win->ShowInfo("Short text", c.position);
        EXPECT_FALSE(win->PanelInfo->isHidden());
        EXPECT_EQ(Plain(win->InfoText), "Short text");
        if (c.x >= 0)
            EXPECT_EQ(win->PanelInfo->x(), c.x);
        else
            EXPECT_EQ(win->PanelInfo->x(),
                      std::max(0, (win->Image->width() - win->Panel4->width() - win->PanelInfo->width()) / 2));
        EXPECT_EQ(win->PanelInfo->y(), c.y);
        const int textWidth = QFontMetrics(win->Label->font()).horizontalAdvance("Short text");
        EXPECT_EQ(win->PanelInfo->width(), c.width >= 0 ? c.width : textWidth + 5 * margin);
    }
    // An empty text shows nothing.
    win->PanelInfo->hide();
    win->ShowInfo("", "X1 Y1 W1");
    EXPECT_TRUE(win->PanelInfo->isHidden());
}

TEST_F(QuestionCycle, DiagnosticModeAddsTheCountsToTheBoxes) {
    OptionFlags |= ofDiagnostic;
    WriteSteps({DefaultQuestions()[2]});
    StartSession();
    ChooseOnStage(2);
    ChooseOnStage(3);
    ASSERT_EQ(boxes.size(), 3u);  // the last one: the end of the course
    EXPECT_EQ(boxes[0].text, "The valve is chosen.\n8 pts");
    EXPECT_EQ(boxes[1].text, "The valve is chosen.\n0 < 0 : 4 / 0");
    EXPECT_EQ(win->userRecord.score, 4);
}

}  // namespace

namespace {

// The right choice on the first of two menu pictures ends the course, which clears the stage
// while the choice is still being handled: the second picture is gone, not read.
TEST_F(QuestionCycle, AChoiceThatEndsTheCourseLeavesNoPictureBehind) {
    WriteScript("Q4", "ClearAllBmp\nBmp \"VALVE\" 10 10 @7\nTag \"MENU\" @7\nBmp \"VALVE\" 40 10 @8\nTag \"MENU\" @8");
    WriteSteps({{"Open one valve.", "MENU", "", "K[0:0] BR3 PT8 WZKQ4 F19 P0:[-]"}});
    StartSession();
    ASSERT_EQ(win->engine->PictureControls().size(), 2u);
    ChooseOnStage(3);
    EXPECT_EQ(win->userRecord.state, usFinished);
    EXPECT_FALSE(UsrList->isHidden());
    EXPECT_TRUE(win->engine->PictureControls().empty());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Well done");
    EXPECT_EQ(boxes[1].text, "Course finished");
}

}  // namespace

namespace {

// The meter reads and open loops of a question are its own: the next question starts from none,
// while the reads of a question's menu actions add up until its final choice weighs them.
TEST_F(QuestionCycle, EachQuestionCountsItsOwnMeterReads) {
    OptionFlags |= ofDiagnostic;
    WriteScript("QM", "ClearAllBmp\nBmp \"VALVE\" 10 10 @7\nReadMetrixValue 7 7 @7\nReadMetrixValue 7 7 @7\n"
                      "Loop 3 :out\nGoTo :out\nout:");
    WriteScript("SHOW", "ReadMetrixValue 7 7 @7");
    WriteSteps({{"Look at the valve.", "\r\nYes\r\nNo", "", "K[0:0] BR1 PT6 WZKQM F18 P0:[-]"}, DefaultQuestions()[2]});
    StartSession();
    EXPECT_EQ(win->engine->meterReads, 2);
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    Next();
    EXPECT_EQ(win->engine->meterReads, 0);
    EXPECT_EQ(win->engine->loopStack.count, 0u);
    ChooseOnStage(1);
    RunScript();
    ChooseOnStage(1);
    RunScript();
    ChooseOnStage(3);
    std::vector<std::string> right;
    for (const BoxSeen& box : boxes)
        if (box.caption == "Well done")
            right.push_back(box.text);
    EXPECT_EQ(right, std::vector<std::string>{"The valve is chosen.\n2 < 0 : 8 / 0"});
}

}  // namespace
