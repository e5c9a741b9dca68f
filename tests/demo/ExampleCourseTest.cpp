// The example course of the course author's guide (docs/COURSES.md), as an author tries it: the
// guide quotes the example's files as they stand, the course kit builds the folder from them,
// and a trainee plays it through on the offscreen platform: the sign-in, a multiple-choice
// question with a conversion text, markup and a picture drawn through its mask, an interactive
// question answered through a picture's menu on the stage (wrong, then right), a clip, the end of
// the course; then the history the session wrote.

#include "tests/demo/DemoFixture.h"

#include "app/Unattended.h"
#include "app/keshview/WindowTexts.h"
#include "engine/QPX.h"
#include "engine/Sprite.h"
#include "users/ListUser.h"

#include <QAction>
#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A fenced block of the guide whose info string names a file of the example course.
struct Quote {
    int line;
    std::string file;  // below docs/example-course/
    std::string text;  // its lines, each with its line end
};

std::vector<Quote> GuideQuotes(const std::string& guide) {
    const std::string prefix = "```example-course/";
    std::vector<Quote> quotes;
    std::istringstream in(guide);
    std::string line;
    Quote* open = nullptr;
    bool inOtherFence = false;
    for (int n = 1; std::getline(in, line); ++n) {
        if (open) {
            if (line == "```")
                open = nullptr;
            else
                open->text += line + "\n";
        } else if (line.rfind(prefix, 0) == 0 && !inOtherFence) {
            quotes.push_back({n, line.substr(prefix.size()), ""});
            open = &quotes.back();
        } else if (line.rfind("```", 0) == 0) {
            inOtherFence = !inOtherFence;
        }
    }
    return quotes;
}

TEST(CourseGuide, QuotesTheExampleCoursesFilesAsTheyStand) {
    const std::string guide = testsupport::readFile(COURSE_GUIDE);
    ASSERT_FALSE(guide.empty()) << COURSE_GUIDE;
    const std::vector<Quote> quotes = GuideQuotes(guide);
    ASSERT_FALSE(quotes.empty()) << "the guide quotes none of the example's files";
    for (const Quote& quote : quotes) {
        SCOPED_TRACE("the quote of " + quote.file + " at line " + std::to_string(quote.line) + " of the guide");
        const std::string file = testsupport::readFile(fs::path(EXAMPLE_SOURCE) / quote.file);
        ASSERT_FALSE(file.empty()) << "no such file in docs/example-course";
        EXPECT_NE(("\n" + file).find("\n" + quote.text), std::string::npos)
            << "the file does not hold these lines as they stand:\n" << quote.text;
    }
}

std::string Shot(const char* name) { return (testsupport::outputDir() / name).string(); }

class ExampleCourse : public DemoPlayer {
protected:
    QString SourceFolder() const override { return EXAMPLE_SOURCE; }

    void SetUp() override {
        DemoPlayer::SetUp();
        AnswerYesOrOk([this](QDialog& box) { boxes.push_back(UnattendedRun::BoxText(box)); });
    }

    std::string Score() const {
        const std::vector<std::string> panels = StatusPanelTexts(KeshWin->StatusBar);
        return panels.size() > 3 ? panels[3] : "";
    }
    QRgb StagePixel(int x, int y) const { return KeshWin->Image->Picture().toImage().pixel(x, y) | 0xFF000000u; }
    // The item of a menu on a stage picture.
    QAction* MenuItem(const char* caption) const {
        for (TSpriteImage* control : KeshWin->engine->PictureControls())
            if (control && control->PopupMenu)
                for (QAction* action : control->PopupMenu->actions())
                    if (action->text() == caption)
                        return action;
        return nullptr;
    }
    bool BoxSaid(size_t n, const std::string& words) const { return n < boxes.size() && boxes[n].find(words) != std::string::npos; }

    std::vector<std::string> boxes;
};

TEST_F(ExampleCourse, DanaPlaysItThroughAsTheGuideDescribesIt) {
    ASSERT_EQ(Start(), ssStarted);
    ASSERT_TRUE(WaitFor([] { return UsrList->isVisible(); }, 10000));
    ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);
    QTreeWidgetItem* dana = UsrList->ListView->topLevelItem(0);
    ASSERT_EQ(dana->text(ucName).toStdString(), "DANA");
    EXPECT_EQ(UsrList->lblGroup->text().toStdString(), "Heating team");
    QTest::mouseClick(UsrList->ListView->viewport(), Qt::LeftButton, {}, UsrList->ListView->visualItemRect(dana).center());
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_TRUE(BoxSaid(0, "Are you DANA?")) << boxes[0];
    EXPECT_TRUE(BoxSaid(1, "Three questions on how a water heater works.")) << boxes[1];

    // Question 1: the conversion text in the trainee's units, the answer's bold word, the tank
    // drawn through its mask (the stage shows at its corner), the flame's hint.
    ASSERT_TRUE(WaitFor([] { return AnswersEnabled(); })) << "question 1 never reported ready";
    EXPECT_EQ(LabelPlainText(KeshWin->Label40), "Which part of the heater warms the water to 60 \xB0" "C?");
    EXPECT_EQ(LabelPlainText(KeshWin->Label1), "The burner under the tank");
    QTextDocument answer;
    answer.setHtml(KeshWin->Label1->text());
    const QTextCursor burner = answer.find("burner");
    ASSERT_FALSE(burner.isNull());
    EXPECT_GE(burner.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(KeshWin->Button3->isVisible());
    EXPECT_FALSE(KeshWin->Button4->isVisible());
    EXPECT_EQ(StagePixel(150 + 3, 60 + 3), 0xFFFFFFFFu) << "the tank's corner hides the stage";
    EXPECT_EQ(StagePixel(150 + 60, 60 + 130), 0xFF3070D0u) << "the tank's water is not drawn";
    bool hinted = false;
    for (TSpriteImage* control : KeshWin->engine->PictureControls())
        hinted = hinted || control->HintText == "Burner";
    EXPECT_TRUE(hinted) << "the flame has no hint";
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("example-course-q1.png")));
    ClickAnswer(1);
    EXPECT_EQ(Score(), "Score 10 (99.9%)");
    EXPECT_NE(LabelPlainText(KeshWin->InfoText).find("the burner's flame heats"), std::string::npos);
    ClickNext();

    // Question 2: the tap's menu on the stage; Close (wrong), then Open (right).
    ASSERT_TRUE(WaitFor([this] { return KeshWin->engine->IsFinished() && MenuItem("Open"); }))
        << "question 2 never showed the tap's menu";
    EXPECT_TRUE(KeshWin->Button1->isHidden());
    ASSERT_NE(MenuItem("Close"), nullptr);
    KeshWin->grab().toImage().save(QString::fromStdString(Shot("example-course-q2.png")));
    const size_t before = boxes.size();
    MenuItem("Close")->trigger();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_TRUE(BoxSaid(before, "\"Not yet\" Open lets the hot water out; Close keeps it in the tank.")) << boxes.back();
    MenuItem("Open")->trigger();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_TRUE(BoxSaid(before + 1, "\"Right\"")) << boxes.back();

    // Question 3: the clip in the video window; the bubble's reference.
    ASSERT_TRUE(WaitFor([] { return AnswersEnabled(); })) << "question 3 never reported ready";
    EXPECT_EQ(Score(), "Score 20 (66.6%)");  // half of the tap's 20 after a wrong try
    TAVIview* video = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (video = ShownVideoWindow()) != nullptr; }, 5000)) << "the clip's window never showed";
    EXPECT_EQ(video->MediaPlayer->FileName, "AVI\\FAN.AVI");
    EXPECT_EQ(video->Panel1->size(), QSize(192, 144));
    ClickAnswer(1);
    EXPECT_NE(LabelPlainText(KeshWin->InfoText).find("Ref. 7"), std::string::npos) << LabelPlainText(KeshWin->InfoText);
    EXPECT_EQ(Score(), "Score 30 (74.9%)");
    const size_t beforeEnd = boxes.size();
    ClickNext();

    // The end of the course, and the sign-in list again.
    ASSERT_EQ(boxes.size(), beforeEnd + 1);
    EXPECT_TRUE(BoxSaid(beforeEnd, "\"End of the course\"")) << boxes.back();
    ASSERT_TRUE(WaitFor([] { return UsrList->isVisible(); }, 5000));
    EXPECT_EQ(UsrList->ListView->topLevelItem(0)->text(ucStatus).toStdString(), "Finished");
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].caption << ": " << SystemBoxesSeen()[0].body;
    EXPECT_EQ(answerer->Unanswered(), 0);

    // The history beside the tables: one line an answer, the tap's two tries included.
    EXPECT_EQ(testsupport::readFile(course / "HEATER" / "GB" / "HST001.001"),
              "#F1 E1 Q1 1:1 N3 \r\n"
              "#F2 E1 Q2 1:2 N3 \r\n"
              "#F2 E1 Q2 1:1 N3 \r\n"
              "#F3 E1 Q3 1:1 N3 \r\n");
}

}  // namespace
