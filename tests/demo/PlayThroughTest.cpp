// The demo course played through as a trainee plays it, on the offscreen platform: the start
// timer shows the sign-in list, ALICE signs in by a click on her row, each stage script runs on
// the engine's timer, every question gets a wrong answer and then the right one (the valve on the
// stage through its picture's menu), Next goes on to the end of the course; then the history
// file, the score file, the user record in the USERS table and the sign-in list show the session.

#include "tests/demo/DemoFixture.h"

#include "app/keshview/AnswerControls.h"
#include "app/keshview/WindowTexts.h"
#include "engine/QPX.h"
#include "engine/Sprite.h"
#include "platform/qt/VideoPlayer.h"
#include "users/ListUser.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A box as the trainee saw it.
struct BoxSeen {
    std::string caption, text;
};

std::string BoxText(QDialog& box) {
    std::string text;
    for (QLabel* label : box.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            text += (text.empty() ? "" : "|") + platform::FromQString(label->text());
    return text;
}

std::string Shot(const char* name) { return (testsupport::outputDir() / name).string(); }

class DemoPlayThrough : public DemoPlayer {
protected:
    void SetUp() override {
        DemoPlayer::SetUp();
        // Each box saved as a picture.
        AnswerYesOrOk([this](QDialog& box) {
            boxes.push_back({platform::FromQString(box.windowTitle()), BoxText(box)});
            box.grab().toImage().save(QString::fromStdString(Shot(("demo-box-" + std::to_string(boxes.size()) + ".png").c_str())));
        });
    }

    // The stage's picture controls that carry a menu.
    TSpriteImage* MenuPicture() const {
        for (TSpriteImage* control : KeshWin->engine->PictureControls())
            if (control && control->PopupMenu && !control->PopupMenu->isEmpty())
                return control;
        return nullptr;
    }

    std::string StatusPanel(int n) const {
        const std::vector<std::string> panels = StatusPanelTexts(KeshWin->StatusBar);
        return n < int(panels.size()) ? panels[size_t(n)] : "";
    }

    // Signs ALICE in with a click on her row.
    void SignInAlice() {
        ASSERT_TRUE(WaitFor([] { return UsrList->isVisible(); }, 10000));
        ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);
        const QRect row = UsrList->ListView->visualItemRect(UsrList->ListView->topLevelItem(0));
        QTest::mouseClick(UsrList->ListView->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_FALSE(UsrList->isVisible());
    }
    // The valve question answered rightly through its picture's menu.
    void OpenTheValve() {
        ASSERT_TRUE(WaitFor([this] { return KeshWin->engine->IsFinished() && MenuPicture(); }))
            << "the valve's stage never reported ready";
        for (QAction* action : MenuPicture()->PopupMenu->actions())
            if (action->text() == "Open")
                return action->trigger();
        FAIL() << "the valve has no Open";
    }
    // The boxes of the stage script's errors seen so far.
    std::vector<std::string> ScriptErrors() const {
        std::vector<std::string> errors;
        for (const BoxSeen& box : boxes)
            if (box.caption == "Stage script")
                errors.push_back(box.text);
        return errors;
    }

    std::vector<BoxSeen> boxes;
};

TEST_F(DemoPlayThrough, AliceAnswersEveryQuestionAndFinishesTheCourse) {
    ASSERT_EQ(Start(), ssStarted);
    ASSERT_NE(KeshWin->engine, nullptr);

    // The start timer's first tick shows the window and the sign-in list.
    ASSERT_TRUE(WaitFor([] { return UsrList->isVisible(); }, 10000));
    ASSERT_TRUE(KeshWin->isVisible());
    ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);
    QTreeWidgetItem* alice = UsrList->ListView->topLevelItem(0);
    ASSERT_EQ(alice->text(ucName).toStdString(), "ALICE");
    EXPECT_EQ(alice->text(ucStatus).toStdString(), "");
    UsrList->grab().toImage().save(QString::fromStdString(Shot("demo-play-sign-in.png")));

    const QRect row = UsrList->ListView->visualItemRect(alice);
    QTest::mouseClick(UsrList->ListView->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.find("Are you ALICE?") != std::string::npos, true) << boxes[0].text;
    EXPECT_EQ(boxes[1].caption, "Welcome");
    EXPECT_FALSE(UsrList->isVisible());
    EXPECT_EQ(UsrList->Tag, 1 * 256 + 1);
    EXPECT_TRUE(KeshWin->Config->isVisible());  // ALICE may change her options

    // Question 1: the pump drives to the tank; the answers come once it has arrived.
    ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "the pump's stage never reported ready";
    EXPECT_EQ(StatusPanel(1), "ALICE");
    // The script ends as the pump sets off; the engine's timer moves it on to the tank.
    EXPECT_TRUE(WaitFor([this] {
        for (TSpriteImage* control : KeshWin->engine->PictureControls())
            if (control->pos() == QPoint(230, 320))
                return true;
        return false;
    }, 10000)) << "the pump never reached the tank";
    EXPECT_TRUE(KeshWin->Panel4->isVisible()) << "the answers' panel";
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("demo-play-q1-pump.png")));
    ClickAnswer(2);
    EXPECT_FALSE(KeshWin->Button1->isEnabled()) << "a multiple-choice question takes one answer";
    ClickAnswer(1);  // too late: the buttons are off, nothing is counted
    EXPECT_EQ(StatusPanel(3), "Score 0 (0.0%)");
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("demo-play-q1-answered.png")));
    ClickNext();

    // Question 2: the meter counts up beside its dial.
    ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "the meter's stage never reported ready";
    QTest::qWait(3000);  // the meter goes on counting on the engine's timer
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("demo-play-q2-meter.png")));
    ClickAnswer(1);
    EXPECT_FALSE(KeshWin->Button2->isEnabled());
    EXPECT_EQ(StatusPanel(3), "Score 10 (50.0%)");
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("demo-play-q2-right.png")));
    ClickNext();

    // Question 3: the valve's menu on the stage; Close first (wrong), then Open.
    ASSERT_TRUE(WaitFor([this] { return KeshWin->engine->IsFinished() && MenuPicture(); }))
        << "the valve's stage never reported ready";
    EXPECT_TRUE(KeshWin->Button1->isHidden());
    EXPECT_FALSE(KeshWin->BitBtn1->isEnabled()) << "an interactive question is answered on the stage";
    EXPECT_TRUE(KeshWin->Panel4->isHidden()) << "no empty answer panel";
    TSpriteImage* valve = MenuPicture();
    ASSERT_NE(valve, nullptr);
    auto item = [&](const char* caption) -> QAction* {
        for (QAction* action : valve->PopupMenu->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    };
    ASSERT_NE(item("Open"), nullptr);
    ASSERT_NE(item("Close"), nullptr);
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("demo-play-q3-valve.png")));
    const size_t before = boxes.size();
    item("Close")->trigger();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().caption, "Not yet");
    EXPECT_NE(boxes.back().text.find("Close stops it. Next waits until the water flows."), std::string::npos)
        << "the box says why Next stays disabled: " << boxes.back().text;
    EXPECT_FALSE(KeshWin->BitBtn1->isEnabled()) << "a wrong try leaves the question open";
    item("Open")->trigger();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes.back().caption, "Right");

    // Question 4: the pump's clip plays in the video window, sized to the clip; the answers
    // come at once, while it plays.
    ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "question 4 never reported ready";
    EXPECT_TRUE(KeshWin->Panel4->isVisible());
    EXPECT_EQ(StatusPanel(3), "Score 20 (50.0%)");  // half of the valve's 20 after a wrong try
    TAVIview* video = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (video = ShownVideoWindow()) != nullptr; }, 5000)) << "the clip's window never showed";
    EXPECT_EQ(video->Panel1->size(), QSize(192, 144));
    EXPECT_EQ(video->MediaPlayer->FileName, "AVI\\PUMP.AVI");
    EXPECT_TRUE(WaitFor([&] { return video->MediaPlayer->Player().position() >= 25; }, 5000))
        << "the clip does not play";
    EXPECT_TRUE(video->grab().toImage().save(QString::fromStdString(Shot("demo-play-q4-video.png"))));
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("demo-play-q4-clip.png")));
    ClickAnswer(1);
    EXPECT_EQ(StatusPanel(3), "Score 30 (59.9%)");
    const std::string lastScore = StatusPanel(3);
    const size_t beforeEnd = boxes.size();
    ClickNext();

    // The end of the course: its box, and the sign-in list again, ALICE finished.
    ASSERT_EQ(boxes.size(), beforeEnd + 1);
    EXPECT_EQ(boxes.back().caption, "End of the course");
    ASSERT_TRUE(WaitFor([] { return UsrList->isVisible(); }, 5000));
    ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);
    EXPECT_EQ(UsrList->ListView->topLevelItem(0)->text(ucStatus).toStdString(), "Finished");
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].caption << ": " << SystemBoxesSeen()[0].body;
    EXPECT_EQ(answerer->Unanswered(), 0);
    EXPECT_EQ(lastScore, "Score 30 (59.9%)");

    // The history: one line an answer, the valve's two tries included, in text mode.
    const fs::path tables = course / "DEMO" / "GB";
    EXPECT_EQ(testsupport::readFile(tables / "HST001.001"),
              "#F1 E1 Q1 1:2 N3 \r\n"
              "#F2 E1 Q2 1:1 N3 \r\n"
              "#F3 E1 Q3 1:2 N3 \r\n"
              "#F3 E1 Q3 1:1 N3 \r\n"
              "#F4 E1 Q4 1:1 N3 \r\n");

    // The score file: the two step words, then six arrays of the course's four questions.
    const std::string score = testsupport::readFile(tables / "SCO001.001");
    ASSERT_EQ(score.size(), 16u + 24u * 4u);
    auto word = [&](size_t n) {
        const auto* p = reinterpret_cast<const uint8_t*>(score.data()) + 4 * n;
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    EXPECT_EQ(word(0), 4);   // questions of step 1
    EXPECT_EQ(word(1), 0);   // step 2 has none
    EXPECT_EQ(word(2), -1);  // step 1 finished
    EXPECT_EQ(word(3), 0);
    const int32_t points[] = {0, 10, 10, 10}, offered[] = {10, 10, 20, 10};
    for (size_t q = 0; q < 4; ++q) {
        SCOPED_TRACE("question " + std::to_string(q + 1));
        EXPECT_EQ(word(4 + q), points[q]);
        EXPECT_EQ(word(8 + q), offered[q]);
        EXPECT_EQ(word(12 + q), 0);   // reserved
        EXPECT_GE(word(16 + q), 0);   // seconds spent
        EXPECT_LT(word(16 + q), 60);
        EXPECT_EQ(word(20 + q), 1);   // shown once
        EXPECT_EQ(word(24 + q), kAnswered);
    }

    // The user record as the USERS table holds it, read through a handle of its own.
    ioIsam users;
    const std::string userPath = TablePath(".", "DEMO", "GB", "USERS");
    users.key.SetKey(1);
    ASSERT_GE(users.Open(userPath.c_str(), iomInOut), 0) << users.ErrorMessage(userPath.c_str());
    UserRecord wanted;
    wanted.groupNo = 1;
    wanted.userNo = 1;
    uint8_t image[UserRecord::kSize] = {};
    wanted.Encode(image);
    ASSERT_EQ(users.Start(0, image, sizeof image, irmEqual), 0);
    ASSERT_EQ(users.Read(image, sizeof image, irmEqual), 0);
    users.Close();
    UserRecord user;
    ASSERT_TRUE(user.Decode(image, sizeof image));
    EXPECT_STREQ(user.name, "ALICE");
    EXPECT_EQ(user.state, usFinished);
    EXPECT_EQ(user.score, 30);
    EXPECT_EQ(user.maxScore, 50);
    EXPECT_EQ(user.step, 1);
    EXPECT_EQ(user.question, 4);
    EXPECT_EQ(user.totalQuestions, 4);
    EXPECT_EQ(user.wrongTries, 0);

    for (const char* table : {"GROUP", "USERS"}) {
        const ischeck::CheckResult check = ischeck::CheckTable((tables / table).string());
        EXPECT_TRUE(check.clean()) << table << "\n" << check.report();
    }
    UsrList->grab().toImage().save(QString::fromStdString(Shot("demo-play-sign-in-after.png")));
}

// Back at a question by Prev or by a later sign-in, its stage is made as the first time: the clip
// question's stage comes after a context that holds the clip, and shows the clip again.
TEST_F(DemoPlayThrough, ComingBackToAQuestionShowsItsStageWithoutAnError) {
    ASSERT_EQ(Start(), ssStarted);
    SignInAlice();
    for (int q = 1; q <= 2; ++q) {
        ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "question " << q;
        ClickAnswer(1);
        ClickNext();
    }
    OpenTheValve();
    ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "the clip question";
    ClickAnswer(1);

    // Prev shows question 3 again on the stage saved after the clip; then the clip once more.
    ASSERT_TRUE(KeshWin->BitBtn8->isEnabled());
    QTest::mouseClick(KeshWin->BitBtn8, Qt::LeftButton);
    ASSERT_EQ(KeshWin->userRecord.question, 3);
    OpenTheValve();
    ASSERT_EQ(KeshWin->userRecord.question, 4);
    EXPECT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "the clip question after Prev";
    EXPECT_EQ(ScriptErrors(), std::vector<std::string>{});

    // Stop at the clip and sign in again: the clip question comes back after the stage of the
    // valve, saved while the clip's object stood on it.
    QTest::mouseClick(KeshWin->BitBtn2, Qt::LeftButton);
    SignInAlice();
    ASSERT_EQ(KeshWin->userRecord.question, 4);
    EXPECT_TRUE(WaitFor([this] { return AnswersEnabled(); })) << "the clip question after a new sign-in";
    EXPECT_EQ(ScriptErrors(), std::vector<std::string>{});
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].caption << ": " << SystemBoxesSeen()[0].body;
}

// ALICE's record as a USERS table holds it, read through a handle of its own.
UserRecord AliceIn(const char* language) {
    ioIsam users;
    const std::string path = TablePath(".", "DEMO", language, "USERS");
    users.key.SetKey(1);
    UserRecord user;
    user.groupNo = 1;
    user.userNo = 1;
    uint8_t image[UserRecord::kSize] = {};
    user.Encode(image);
    EXPECT_GE(users.Open(path.c_str(), iomInOut), 0) << users.ErrorMessage(path.c_str());
    EXPECT_EQ(users.Start(0, image, sizeof image, irmEqual), 0);
    EXPECT_EQ(users.Read(image, sizeof image, irmEqual), 0);
    users.Close();
    EXPECT_TRUE(user.Decode(image, sizeof image));
    return user;
}

// A language chosen while ALICE works changes the window's texts; her saves go on into the
// English tables and folder she signed in from, never into the French ALICE's record.
TEST_F(DemoPlayThrough, ALanguageChangeDuringASessionLeavesItsSavesWhereTheTraineeSignedIn) {
    ASSERT_EQ(Start(), ssStarted);
    SignInAlice();
    ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); }));
    ClickAnswer(1);  // right: 10 points

    QAction* french = nullptr;
    for (QAction* item : KeshWin->Language->actions())
        if (item->objectName() == "FR")
            french = item;
    ASSERT_NE(french, nullptr);
    french->trigger();
    EXPECT_EQ(KeshWin->BitBtn1->text().toStdString(), "&Suivant");
    EXPECT_FALSE(UsrList->isVisible());
    // The Messages item refreshes the hidden list, from the French tables now.
    KeshWin->MessagesClick();
    KeshWin->MessagesClick();
    ClickNext();
    ASSERT_TRUE(WaitFor([this] { return AnswersEnabled(); }));
    ClickAnswer(2);  // wrong: none

    const UserRecord english = AliceIn("GB"), other = AliceIn("FR");
    EXPECT_EQ(english.question, 2);
    EXPECT_EQ(english.score, 10);
    EXPECT_EQ(english.maxScore, 20);
    EXPECT_EQ(other.question, 0);  // the French ALICE is as the course kit made her
    EXPECT_EQ(other.state, usNew);
    EXPECT_EQ(other.maxScore, 0);
    const fs::path gb = course / "DEMO" / "GB", fr = course / "DEMO" / "FR";
    EXPECT_EQ(testsupport::readFile(gb / "SCO001.001").size(), 16u + 24u * 4u);
    EXPECT_FALSE(fs::exists(fr / "SCO001.001"));
    EXPECT_EQ(testsupport::readFile(gb / "HST001.001"), "#F1 E1 Q1 1:1 N3 \r\n#F2 E1 Q2 1:2 N3 \r\n");
    EXPECT_FALSE(fs::exists(fr / "HST001.001"));

    // Stop: the sign-in list shows the French trainees, the French ALICE not started.
    QTest::mouseClick(KeshWin->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return UsrList->isVisible(); }, 5000));
    EXPECT_EQ(UsrList->lblGroup->text().toStdString(), "Groupe d\xC3\xA9mo");
    ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);
    EXPECT_EQ(UsrList->ListView->topLevelItem(0)->text(ucStatus).toStdString(), "");
    EXPECT_EQ(AliceIn("GB").question, 2);  // Stop after an answer saves nothing more
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].caption << ": " << SystemBoxesSeen()[0].body;
}

}  // namespace
