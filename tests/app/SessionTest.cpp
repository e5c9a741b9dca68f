// A trainee's session on the main window: its start from the sign-in list's hand-over, Stop, the
// exchange with a storage server (announce, the user record saved there first, uploads, the
// tables fetched at start-up), the stage-context names and the closing of the window.

#include "app/keshview/Session.h"
#include "app/keshview/WindowTexts.h"
#include "core/Logerr.h"
#include "platform/SystemError.h"
#include "tests/app/QuestionCycleFixture.h"
#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "tables/rmIsam.h"
#include "tests/tables/FakeServer.h"

#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>

#include <sys/resource.h>

namespace {

int32_t Le32(const uint8_t* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

class Session : public CourseWindow {
protected:
    // The course's own tables, empty: the sign-in list that comes back finds them (a missing one
    // is told in a box).
    void SetUp() override {
        CourseWindow::SetUp();
        std::filesystem::create_directories(Native("COURSE\\DEMO\\GB"));
        for (const char* path : {"C:\\COURSE\\DEMO\\GB\\GROUP", "C:\\COURSE\\DEMO\\GB\\USERS"}) {
            const bool users = std::strstr(path, "USERS") != nullptr;
            ioIsam table;
            table.key.SetKey(users ? 1 : 0);
            ASSERT_GE(table.Build(path, int(users ? UserRecord::kSize : GroupRecord::kSize), iomInOut | iomExclusive), 0)
                << path;
            table.Close();
        }
    }

    void TearDown() override {
        if (win) {
            delete win->remote;  // before the server goes
            win->remote = nullptr;
        }
        server.reset();
        CourseWindow::TearDown();
    }

    // The user record as the sign-in list leaves it: the previous contents, a new key in the tag.
    void SignIn(int32_t tag, int32_t state) {
        UserRecord& user = win->userRecord;
        std::strcpy(user.name, "Anna");
        user.state = state;
        UsrList->Tag = -1;
        win->CommencerClick();  // as before a sign-in
        UsrList->Tag = tag;
        UsrList->hide();
        win->Dispatch(WM_STARTSESSION);
        RunScript();
    }

    // A server that answers every request with success; file transfers: a fetch gets "abc" and
    // then the end, a send is taken.
    void Serve(std::function<int32_t(const IsamRequest&)> result = nullptr) {
        server = std::make_unique<tt::FakeServer>([result](const IsamRequest& r) {
            IsamRequest reply = r;
            int32_t rt = result ? result(r) : 0;
            int32_t isr = rt < 0 ? 113 : 0;
            if (r.rq == opGetFile) {
                reply.length = r.nrec == 1 ? 3 : 0;
                std::memcpy(reply.data, "abc", 3);
            }
            return tt::Answer{{tt::replyBytes(reply, rt, isr)}};
        });
        win->remote = new rmIsam("127.0.0.1", server->port(), 2000);
        ASSERT_TRUE(win->remote->Connect());
    }

    std::vector<IsamRequest> Requests(int32_t op) {
        std::vector<IsamRequest> found;
        for (const IsamRequest& r : server->requests())
            if (r.rq == op)
                found.push_back(r);
        return found;
    }

    std::string History(const char* name) { return testsupport::readFile(Native(std::string("COURSE\\DEMO\\GB\\") + name)); }

    static constexpr const char* kUsers = "C:\\COURSE\\DEMO\\GB\\USERS";
    // The course's USERS table made anew with this one record, open in the program-wide handle
    // as the sign-in list leaves it.
    void StoreUser(const UserRecord& user) {
        UserTable->Close();
        uint8_t image[UserRecord::kSize];
        user.Encode(image);
        {
            ioIsam maker;
            maker.key.SetKey(1);
            ASSERT_GE(maker.Build(kUsers, UserRecord::kSize, iomInOut | iomExclusive), 0) << iserror;
            ASSERT_EQ(iswrite(maker.handle, reinterpret_cast<char*>(image)), 0) << iserror;
        }
        UserTable->key.SetKey(1);
        ASSERT_GE(UserTable->Open(kUsers, iomInOut), 0);
    }
    // The record of group 1, user 1 as the table holds it; the default image when it is not there.
    static UserRecord StoredUser() {
        ioIsam reader;
        reader.key.SetKey(1);
        UserRecord key;
        uint8_t image[UserRecord::kSize];
        key.Encode(image);
        if (reader.Open(kUsers, iomInOut) < 0 || reader.Start(0, image, sizeof image, irmEqual) < 0 ||
            reader.Read(image, sizeof image, irmEqual) < 0)
            return UserRecord();
        UserRecord user;
        user.Decode(image, sizeof image);
        return user;
    }

    std::unique_ptr<tt::FakeServer> server;
};

TEST_F(Session, TagNamesGroupAndUserAndANewCourseStartsAfresh) {
    Write("COURSE\\DEMO\\GB\\HST003.002", "#F1 E1 Q1 1:1 N3 OLD\r\n");
    win->userRecord.score = 40;
    win->userRecord.maxScore = 50;
    win->userRecord.step = 1;
    win->userRecord.question = 2;
    win->userRecord.evalCountdown = 7;
    SignIn(0x0203, usFinished);

    const UserRecord& user = win->userRecord;
    EXPECT_EQ(user.groupNo, 2);
    EXPECT_EQ(user.userNo, 3);
    EXPECT_EQ(win->groupRecord.groupNo, 2);  // the default image with the group's number
    EXPECT_EQ(user.state, usInProgress);
    EXPECT_EQ(user.score, 0);
    EXPECT_EQ(user.maxScore, 0);
    EXPECT_EQ(user.level, 3);
    EXPECT_EQ(user.evalCountdown, -1);  // Evaluate= empty
    EXPECT_EQ(user.question, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "T62");
    EXPECT_EQ(boxes[0].text, "T4");
    EXPECT_FALSE(win->Panel1->isHidden());
    EXPECT_TRUE(win->Button2->isEnabled());  // question 1 has no script: ready at once
    EXPECT_EQ(History("HST003.002"), "");  // emptied for the new course
    ASSERT_NE(win->sessionLog, nullptr);
    EXPECT_EQ(win->sessionLog->Get(ulPoints, 0), -1);

    QTest::mouseClick(win->Button2, Qt::LeftButton);
    EXPECT_EQ(History("HST003.002"), "#F17 E1 Q1 2:2 N3 ABC\r\n");
}

TEST_F(Session, ACourseInProgressRestoresItsScoresAndAppendsToItsHistory) {
    Write("COURSE\\DEMO\\GB\\HST001.001", "#F17 E1 Q1 2:2 N3 ABC\r\n");
    Write("COURSE\\DEMO\\GB\\SCO001.001", Words({3, 0, 0, 0, 10, -1, -1, 10, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0,
                                                 3, 0, 0}));
    UserRecord& user = win->userRecord;
    user.step = 1;
    user.question = 1;
    user.totalQuestions = 3;
    user.score = 10;
    user.maxScore = 10;
    SignIn(0x0101, usInProgress);

    EXPECT_TRUE(boxes.empty());  // no welcome
    EXPECT_EQ(user.question, 2);
    EXPECT_EQ(win->sessionLog->Get(ulPoints, 0), 10);
    EXPECT_EQ(win->sessionLog->Get(ulSeconds, 0), 4);
    EXPECT_EQ(user.score, 10);
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    EXPECT_EQ(History("HST001.001"), "#F17 E1 Q1 2:2 N3 ABC\r\n#F18 E1 Q2 1:1 N3 ABC\r\n");
}

TEST_F(Session, NewCourseCountDownAndWelcomeByMode) {
    struct Case {
        const char* evaluate;
        int32_t state;  // as stored: a finished course, or a new trainee's default image
        uint32_t flags;
        int32_t countdown;
        size_t welcomes;
    } cases[] = {
        {"0", usFinished, 0, -1, 1},
        {"3", usFinished, 0, 3, 1},
        {"3", usNew, 0, 3, 1},
        {"0", usNew, 0, -1, 1},
        {"", usFinished, ofAutomatic, -1, 0},  // unattended: no welcome, the course still moves on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.evaluate) + " state " + std::to_string(c.state));
        Settings.Store(ckEvaluate, c.evaluate);
        OptionFlags = c.flags;
        boxes.clear();
        win->userRecord = UserRecord();  // the default image: step 1, question 0, count-down -1
        win->userRecord.evalCountdown = 9;
        SignIn(0x0101, c.state);
        EXPECT_EQ(win->userRecord.state, usInProgress);
        // The count-down of a new course; NextQuestion loads the step and sets it anew.
        EXPECT_EQ(win->userRecord.evalCountdown, c.countdown);
        EXPECT_EQ(boxes.size(), c.welcomes);
        win->ReleaseSessionLog();
    }
    OptionFlags = 0;
}

// The count-down of a new trainee ends the step, and with it the course, after its questions.
TEST_F(Session, ANewTraineesCountDownEndsTheCourse) {
    Settings.Store(ckEvaluate, "1");
    SignIn(0x0101, usNew);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    EXPECT_EQ(win->userRecord.evalCountdown, 0);
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(win->userRecord.state, usFinished);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Course finished");
}

TEST_F(Session, ACommandLineSessionWritesNothing) {
    Write("COURSE\\DEMO\\GB\\HST001.001", "kept\r\n");
    Serve();
    OptionFlags = ofSessionGiven;
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(History("HST001.001"), "kept\r\n");  // not emptied, nothing added
    EXPECT_FALSE(std::filesystem::exists(Native("COURSE\\DEMO\\GB\\SCO001.001")));
    EXPECT_TRUE(Requests(opRewCurr).empty());
    OptionFlags = 0;
}

TEST_F(Session, OnACdRomNoRecordScoreOrContextIsSaved) {
    Serve();
    OnCdRom = 1;
    OptionFlags = ofQuestionContext;
    SignIn(0x0101, usFinished);
    const std::vector<std::string> before = StatusPanelTexts(win->StatusBar);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    EXPECT_TRUE(Requests(opRewCurr).empty());
    EXPECT_FALSE(std::filesystem::exists(Native("COURSE\\DEMO\\GB\\SCO001.001")));
    const std::vector<std::string> after = StatusPanelTexts(win->StatusBar);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "");  // no context named
    OnCdRom = 0;
    OptionFlags = 0;
}

TEST_F(Session, ServerGetsTheAnnounceAndTheUsersTableOpen) {
    Serve();
    std::strcpy(win->groupRecord.name, "Team");
    SignIn(0x0105, usFinished);
    std::vector<IsamRequest> announce = Requests(opAnnounce);
    ASSERT_EQ(announce.size(), 1u);
    // The 63-byte block: title, group and user name in 21-byte fields. The group record was not
    // found, so its name is the default image's (empty).
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(announce[0].data), 5), std::string("Demo\0", 5));
    EXPECT_EQ(announce[0].data[21], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(announce[0].data + 42), 5), std::string("Anna\0", 5));
    std::vector<IsamRequest> open = Requests(opOpen);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_STREQ(open[0].file, "?:\\COURSE\\DEMO\\GB\\USERS");
    EXPECT_EQ(open[0].mode, 0x802);
    EXPECT_FALSE(win->Panel1->isHidden());

    uint8_t block[63];
    std::memset(block, 0x55, sizeof block);
    BuildAnnounceBlock(block, "A title longer than twenty", "G", "U");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 21), std::string("A title longer than \0", 21));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 21), 2), std::string("G\0", 2));
    EXPECT_EQ(block[41], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 42), 2), std::string("U\0", 2));
    EXPECT_EQ(block[62], 0);
}

TEST_F(Session, RefusedRemoteOpenStartsNoSessionAndTheSignInListComesBack) {
    Serve([](const IsamRequest& r) { return r.rq == opOpen ? -1 : 0; });
    SignIn(0x0101, usFinished);
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "?:\\COURSE\\DEMO\\GB\\USERS");
    EXPECT_TRUE(win->Panel1->isHidden());
    EXPECT_EQ(win->sessionLog, nullptr);
    EXPECT_TRUE(boxes.empty());
    // Nobody is signed in: the list is there to try again, or to close the program from.
    EXPECT_FALSE(UsrList->isHidden());
    EXPECT_EQ(UsrList->Tag, -1);
}

// Tables and uploads are named on the server the same way: the local path with '?' for its
// drive, a course folder given relative to the program's folder taken from the drive's root.
TEST(RemoteNames, TablesAndFilesOfTheCourseFolder) {
    struct Case {
        const char* local;
        const char* remote;
    } cases[] = {
        {"C:\\COURSE\\DEMO\\GB\\USERS", "?:\\COURSE\\DEMO\\GB\\USERS"},
        {"\\COURSE\\DEMO\\GB\\SCO001.001", "?:\\COURSE\\DEMO\\GB\\SCO001.001"},  // a table's folder lacks the drive
        {".\\DEMO\\GB\\USERS", "?:\\DEMO\\GB\\USERS"},
        {".\\DEMO\\GB\\HST001.001", "?:\\DEMO\\GB\\HST001.001"},
        {".\\.\\DEMO\\GB\\GROUP.idx", "?:\\DEMO\\GB\\GROUP.idx"},
        {"COURSE\\DEMO\\GB\\USERS", "?:\\COURSE\\DEMO\\GB\\USERS"},
        {"D:COURSE\\USERS", "?:\\COURSE\\USERS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteName(c.local), c.remote) << c.local;
}

TEST_F(Session, EveryAnswerSavesTheUserRecordOnTheServer) {
    Serve();
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    std::vector<IsamRequest> all = server->requests();
    // After the announce and the open, the sign-in reads the record as the server holds it;
    // the save positions on it, reads it and rewrites it.
    ASSERT_GE(all.size(), 7u);
    for (size_t k : {2, 4}) {
        EXPECT_EQ(all[k].rq, opStart) << k;
        EXPECT_EQ(all[k + 1].rq, opRead) << k;
        EXPECT_EQ(all[k + 1].mode, irmEqual) << k;
        // Key layout 1: group number at 8, then user number at 4.
        EXPECT_EQ(all[k].key.nparts, 2) << k;
        EXPECT_EQ(all[k].key.parts[0].start, 8) << k;
    }
    EXPECT_EQ(all[6].rq, opRewCurr);
    const uint8_t* image = all[6].data;
    EXPECT_EQ(Le32(image), 148);
    EXPECT_EQ(Le32(image + 4), 1);                  // userNo
    EXPECT_EQ(Le32(image + 8), 1);                  // groupNo
    EXPECT_STREQ(reinterpret_cast<const char*>(image + 12), "Anna");
    EXPECT_EQ(Le32(image + 48), 1);                 // question
    EXPECT_EQ(Le32(image + 68), usInProgress);
    EXPECT_EQ(Le32(image + 72), 10);                // score
    EXPECT_TRUE(SystemBoxesSeen().empty());
}

// A user record the server cannot take is still saved in the local table, so that the table and
// the score file stay in step. The trainee is told at the first failure of a session; later
// ones go to the trace log.
TEST_F(Session, AFailedServerSaveIsToldOnceASessionAndTheLocalRecordIsStillWritten) {
    // Anna's record at the end of a course, so that each session starts it anew.
    UserRecord anna;
    std::strcpy(anna.name, "Anna");
    anna.state = usFinished;
    uint8_t stored[UserRecord::kSize];
    anna.Encode(stored);
    StoreUser(anna);
    auto local = [] { return StoredUser(); };
    OptionFlags = ofLog;
    win->log = new TLogerr();
    ASSERT_TRUE(win->log->Open("C:\\PROG\\trace.log", bfRead | bfWrite | bfAppend, '\n'));

    for (int32_t failing : {opRead, opRewCurr}) {
        SCOPED_TRACE(failing);
        Serve([failing](const IsamRequest& r) { return r.rq == failing ? -1 : 0; });
        for (int session = 0; session < 2; ++session) {
            ASSERT_GE(UserTable->Rewrite(stored, sizeof stored), 0);
            SignIn(0x0101, usFinished);
            SystemBoxesSeen().clear();
            QTest::mouseClick(win->Button2, Qt::LeftButton);  // question 1: right, saved
            ASSERT_EQ(SystemBoxesSeen().size(), 1u) << "the first failed save of a session is shown";
            EXPECT_EQ(SystemBoxesSeen()[0].body, "?:\\COURSE\\DEMO\\GB\\USERS");
            EXPECT_EQ(local().score, 10);
            EXPECT_EQ(local().state, usInProgress);
            Next();
            QTest::mouseClick(win->Button1, Qt::LeftButton);  // question 2: right, saved
            EXPECT_EQ(SystemBoxesSeen().size(), 1u) << "later ones are not";
            EXPECT_EQ(local().score, 16);
            EXPECT_EQ(local().question, 2);
            win->ReleaseSessionLog();
        }
        delete win->remote;
        win->remote = nullptr;
        server.reset();
    }
    UserTable->Close();
    win->log->Close();
    // One line for each failure that was not shown.
    const std::string log = testsupport::readFile(Native("PROG\\trace.log"));
    size_t lines = 0;
    for (size_t at = 0; (at = log.find(">SaveUserRecord> ?:\\COURSE\\DEMO\\GB\\USERS", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 4u) << log;
    OptionFlags = 0;
}

// The stage picture as designed shows behind the sign-in list: at the first tick, after Stop and
// after the end of the course.
TEST_F(Session, TheStagePictureShowsBehindTheSignInList) {
    QImage picture(win->Image->width(), win->Image->height(), QImage::Format_RGB32);
    picture.fill(QColor(0x40, 0x70, 0xA0));
    QPainter(&picture).fillRect(0, picture.height() - 60, picture.width(), 60, QColor(0x8F, 0xA9, 0x8A));
    win->Image->SetPicture(QPixmap::fromImage(picture));
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    auto shown = [&](int x, int y) {
        return win->grab().toImage().pixel(win->Image->mapTo(win.get(), QPoint(x, y))) | 0xFF000000u;
    };
    const QRgb blue = qRgb(0x40, 0x70, 0xA0), green = qRgb(0x8F, 0xA9, 0x8A);

    win->CommencerClick();  // the first tick
    EXPECT_EQ(shown(100, 100), blue);
    EXPECT_EQ(shown(100, picture.height() - 30), green);

    SignIn(0x0101, usFinished);
    EXPECT_EQ(shown(100, 100), qRgb(255, 255, 255));  // a question's stage starts white
    answer = mrYes;
    win->BitBtn2Click();  // Stop
    ASSERT_FALSE(UsrList->isHidden());
    EXPECT_EQ(shown(100, 100), blue);

    // Through the course to its end.
    answer = mrOk;
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    Next();
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    Next();
    ChooseOnStage(3);
    ASSERT_EQ(win->userRecord.state, usFinished);
    ASSERT_FALSE(UsrList->isHidden());
    EXPECT_EQ(shown(100, 100), blue);
    EXPECT_EQ(shown(15, 15), blue) << "no picture of the last question is left";

    // The window with the sign-in list over it, as the trainee sees them.
    QImage screen = win->grab().toImage();
    QPainter(&screen).drawImage(UsrList->mapToGlobal(QPoint(0, 0)) - win->mapToGlobal(QPoint(0, 0)),
                                UsrList->grab().toImage());
    EXPECT_TRUE(screen.save(QString::fromStdString((testsupport::outputDir() / "stage-behind-sign-in.png").string())));
}

TEST_F(Session, StopAnsweredNoChangesNothing) {
    SignIn(0x0101, usFinished);
    answer = mrNo;
    boxes.clear();
    win->BitBtn2Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "T33");
    EXPECT_NE(win->sessionLog, nullptr);
    EXPECT_EQ(UsrList->Tag, 0x0101);
    EXPECT_TRUE(UsrList->isHidden());
    EXPECT_FALSE(std::filesystem::exists(Native("COURSE\\DEMO\\GB\\SCO001.001")));
}

TEST_F(Session, StopInAnOpenQuestionMovesBackAndSavesThenUploads) {
    Serve();
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);  // question 1 answered right
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);  // question 2 open
    ASSERT_EQ(win->userRecord.question, 2);
    platform::AdvanceClock(7000);
    const size_t rewritesBefore = Requests(opRewCurr).size();
    answer = mrYes;
    win->BitBtn2Click();

    EXPECT_EQ(win->userRecord.question, 1);  // question 2 is asked again next time
    EXPECT_EQ(Requests(opRewCurr).size(), rewritesBefore + 1);
    // Seconds of question 2 counted; it stays unanswered.
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001")),
              Words({3, 0, 0, 0, 10, -1, -1, 10, 0, 0, 0, 0, 0, 0, 7, 0, 1, 1, 0, 3, 0, 0}));
    EXPECT_EQ(win->sessionLog, nullptr);
    EXPECT_EQ(UsrList->Tag, -1);
    EXPECT_FALSE(UsrList->isHidden());
    EXPECT_FALSE(win->Config->isVisible());

    std::vector<IsamRequest> sent = Requests(opSendFile);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_STREQ(sent[0].file, "?:\\COURSE\\DEMO\\GB\\SCO001.001");
    EXPECT_EQ(sent[0].length, 16 + 24 * 3);
    EXPECT_STREQ(sent[1].file, "?:\\COURSE\\DEMO\\GB\\HST001.001");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[1].data), size_t(sent[1].length)),
              "#F17 E1 Q1 2:2 N3 ABC\r\n");
    EXPECT_EQ(platform::FromQString(win->StatusBar->currentMessage()), "");  // the list's own bar after
}

TEST_F(Session, StopAfterAnAnswerSavesNothingMoreButUploads) {
    Serve();
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    const std::string score = testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001"));
    const size_t rewrites = Requests(opRewCurr).size();
    answer = mrYes;
    win->BitBtn2Click();
    EXPECT_EQ(win->userRecord.question, 1);
    EXPECT_EQ(Requests(opRewCurr).size(), rewrites);
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001")), score);
    EXPECT_EQ(Requests(opSendFile).size(), 2u);
}

TEST_F(Session, ContextNamesAndWhatIsTriedOnRestore) {
    EXPECT_EQ(UserContextPath(3, 2), "C:\\COURSE\\CTX\\CTX003.002");
    EXPECT_EQ(SessionQuestionContextPath(1, 2), "C:\\COURSE\\CTX\\ABCS01Q02N1.CTX");
    Settings.Store(ckDirectory, "..\\..");
    EXPECT_EQ(SessionQuestionContextPath(1, 2), "");  // never outside the context folder
    EXPECT_EQ(QuestionContextPath(1, 2), "");         // nor when only asked whether it is there
    Settings.Store(ckDirectory, "ABC");

    struct Case {
        uint32_t flags;
        int32_t step, question;
        std::vector<std::string> tried;
    } cases[] = {
        {ofDiagnostic, 1, 0, {}},
        {ofDiagnostic, 1, 2, {"C:\\COURSE\\CTX\\ABCS01Q02N1.CTX", "C:\\COURSE\\CTX\\CTX004.001"}},
        {ofDiagnostic | ofNoQuestionContext, 1, 2, {"C:\\COURSE\\CTX\\CTX004.001"}},
        {0, 1, 2, {}},  // failed loads are shown under option D only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        OptionFlags = c.flags;
        win->userRecord.userNo = 4;
        win->userRecord.groupNo = 1;
        win->userRecord.step = c.step;
        win->userRecord.question = c.question;
        SystemBoxesSeen().clear();
        win->RestoreContext();
        std::vector<std::string> tried;
        for (const SystemBoxSeen& box : SystemBoxesSeen())
            tried.push_back(box.body);
        EXPECT_EQ(tried, c.tried);
    }
    OptionFlags = 0;
}

TEST_F(Session, PerQuestionContextIsNamedInTheStatusBar) {
    OptionFlags = ofQuestionContext;
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    Next();
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(Native("COURSE\\CTX\\ABCS01Q02N1.CTX")));
    const std::vector<std::string> panels = StatusPanelTexts(win->StatusBar);
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.back(), "Context CTX\\ABCS01Q02N1.CTX");
    OptionFlags = 0;
}

// After an answer the user record is saved first (on the server here), then the stage context,
// then the score file; the context holds the stage the trainee saw, so that a later session
// shows it again.
TEST_F(Session, AnAnswerSavesTheUserRecordThenTheStageThenTheScores) {
    std::filesystem::create_directories(Native("COURSE\\CTX"));
    const std::string context = Native("COURSE\\CTX\\CTX001.001");
    const std::string scores = Native("COURSE\\DEMO\\GB\\SCO001.001");
    struct Seen {
        bool context, scores;
    };
    std::vector<Seen> atRewrite;
    Serve([&](const IsamRequest& r) {
        if (r.rq == opRewCurr)
            atRewrite.push_back({std::filesystem::exists(context), std::filesystem::exists(scores)});
        return 0;
    });
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);  // question 1: right
    ASSERT_EQ(atRewrite.size(), 1u);
    EXPECT_FALSE(atRewrite[0].context);  // the user record went first
    EXPECT_FALSE(atRewrite[0].scores);
    ASSERT_TRUE(std::filesystem::exists(context));
    ASSERT_TRUE(std::filesystem::exists(scores));
    EXPECT_LE(std::filesystem::last_write_time(context), std::filesystem::last_write_time(scores));

    // Question 2's script shows the valve; its answer saves the stage with it, and a stage
    // restored from that context shows the valve again.
    Next();
    QTest::mouseClick(win->Button1, Qt::LeftButton);
    const std::string saved = testsupport::readFile(context);
    EXPECT_NE(saved.find("VALVE"), std::string::npos);
    win->engine->Reset();
    win->engine->SetStageSize(win->Image->width(), win->Image->height(), 0xFFFFFF);
    ASSERT_EQ(StagePixel(15, 15), qRgb(255, 255, 255));
    ASSERT_TRUE(win->engine->LoadContext("C:\\COURSE\\CTX\\CTX001.001"));
    RunScript();
    EXPECT_EQ(StagePixel(15, 15), kValveColour);
}

// A context write that stops in the middle (here: the file-size limit of the process, as a full
// disk would) leaves the previous context whole and readable.
TEST_F(Session, AContextWriteStoppedInTheMiddleLeavesThePreviousOne) {
    std::filesystem::create_directories(Native("COURSE\\CTX"));
    const std::string context = Native("COURSE\\CTX\\CTX001.001");
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    Next();
    QTest::mouseClick(win->Button1, Qt::LeftButton);  // question 2: the valve is on the stage
    const std::string previous = testsupport::readFile(context);
    ASSERT_GT(previous.size(), 1000u);

    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small = {1000, limit.rlim_max};
    void (*action)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    SystemBoxesSeen().clear();
    win->SaveContext();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, action);

    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "C:\\COURSE\\CTX\\CTX001.001");
    EXPECT_TRUE(testsupport::readFile(context) == previous) << "the previous context is lost";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Native("COURSE\\CTX")),
                            std::filesystem::directory_iterator()),
              1);  // no part-written copy left beside it
    win->engine->Reset();
    win->engine->SetStageSize(win->Image->width(), win->Image->height(), 0xFFFFFF);
    ASSERT_TRUE(win->engine->LoadContext("C:\\COURSE\\CTX\\CTX001.001"));
    RunScript();
    EXPECT_EQ(StagePixel(15, 15), kValveColour);
}

TEST_F(Session, TablesAreFetchedWholeOrNotAtAll) {
    Write("COURSE\\DEMO\\GB\\USERS.dat", "local");
    Write("COURSE\\DEMO\\GB\\USERS.idx", "local index");
    Serve([](const IsamRequest& r) {
        return r.rq == opGetFile && std::strstr(r.file, "USERS.dat") ? -1 : 0;
    });
    win->FetchServerTables();
    std::vector<IsamRequest> fetched = Requests(opGetFile);
    std::vector<std::string> names;
    for (const IsamRequest& r : fetched)
        if (r.nrec == 1)
            names.push_back(r.file);
    EXPECT_EQ(names, (std::vector<std::string>{"?:\\COURSE\\DEMO\\GB\\GROUP.idx", "?:\\COURSE\\DEMO\\GB\\GROUP.dat",
                                               "?:\\COURSE\\DEMO\\GB\\USERS.idx", "?:\\COURSE\\DEMO\\GB\\USERS.dat"}));
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\GROUP.idx")), "abc");
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\GROUP.dat")), "abc");
    // The data file refused: the table keeps both of its local files.
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\USERS.idx")), "local index");
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\USERS.dat")), "local");
    EXPECT_FALSE(std::filesystem::exists(Native("COURSE\\DEMO\\GB\\USERS.idx~")));
    EXPECT_FALSE(std::filesystem::exists(Native("COURSE\\DEMO\\GB\\USERS.dat~")));
    EXPECT_EQ(platform::FromQString(win->StatusBar->currentMessage()), "");
}

TEST_F(Session, TablesAreNeverFetchedOutsideTheCourseFolder) {
    Serve();
    for (const char* language : {"..\\..\\X", "../X", "GB\\..", "\\X", "C:\\X", ""}) {
        Settings.Store(ckLanguage, language);
        win->FetchServerTables();
        EXPECT_TRUE(Requests(opGetFile).empty()) << language;
    }
    Settings.Store(ckLanguage, "GB");
}

// Anna at question 1 of 3, answered for 10 points, with her score file and stage context.
UserRecord AnnaAtQuestionOne() {
    UserRecord anna;
    std::strcpy(anna.name, "Anna");
    anna.state = usInProgress;
    anna.question = 1;
    anna.totalQuestions = 3;
    anna.score = 10;
    anna.maxScore = 10;
    return anna;
}

// A step file that is missing or damaged when a trainee signs in is told, and her course is not
// over: the sign-in list comes back, her record, score file and context stay as they were, and
// once the file is mended she goes on where she was.
TEST_F(Session, AStepFileThatCannotBeReadLeavesTheCourseAsItWas) {
    const std::string step = Native("PROG\\MSG\\GB\\ABCSTEP01.MSG");
    const std::string whole = testsupport::readFile(step);
    const std::string scores = Words({3, 0, 0, 0, 10, -1, -1, 10, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0, 3, 0, 0});
    for (const StepFileFault& c : StepFileFaults(whole)) {
        SCOPED_TRACE(c.what);
        StoreUser(AnnaAtQuestionOne());
        Write("COURSE\\DEMO\\GB\\SCO001.001", scores);
        Write("COURSE\\CTX\\CTX001.001", "");
        std::filesystem::remove(step);
        if (c.bytes != "-")
            testsupport::writeFile(step, c.bytes);
        boxes.clear();
        SystemBoxesSeen().clear();
        SignIn(0x0101, usInProgress);

        ASSERT_EQ(SystemBoxesSeen().size(), 1u);
        EXPECT_EQ(SystemBoxesSeen()[0].body, "MSG\\GB\\ABCSTEP01.MSG");
        EXPECT_EQ(SystemBoxesSeen()[0].caption, platform::SystemErrorText(c.code));
        EXPECT_TRUE(boxes.empty()) << boxes[0].caption << ": " << boxes[0].text;  // no end, no score box
        EXPECT_TRUE(UsrList->isVisible());
        EXPECT_EQ(UsrList->Tag, -1);
        EXPECT_EQ(win->sessionLog, nullptr);
        const UserRecord stored = StoredUser();
        EXPECT_EQ(stored.state, usInProgress);
        EXPECT_EQ(stored.question, 1);
        EXPECT_EQ(stored.score, 10);
        EXPECT_TRUE(History("SCO001.001") == scores);
        EXPECT_TRUE(std::filesystem::exists(Native("COURSE\\CTX\\CTX001.001")));

        testsupport::writeFile(step, whole);
        SignIn(0x0101, usInProgress);
        EXPECT_EQ(win->userRecord.question, 2);
        ASSERT_NE(win->sessionLog, nullptr);
        EXPECT_EQ(win->sessionLog->Get(ulPoints, 0), 10);
        win->ReleaseSessionLog();
    }
}

// An answer's saves stopped after the user record (the score file cannot be written), then a
// new sign-in: the score arrays come back in step with the record. Once in the middle of a
// course; once at the first answer of a course started anew, over the finished course's file.
TEST_F(Session, ScoresComeBackInStepWithTheRecordAfterASaveStoppedBetweenThem) {
    const std::string fresh = Native("COURSE\\DEMO\\GB\\SCO001.001.NEW");
    UserRecord finished = AnnaAtQuestionOne();
    finished.state = usFinished;
    finished.startStep = 2;
    finished.question = 3;
    finished.score = finished.maxScore = 24;
    const struct {
        const char* what;
        UserRecord stored;
        std::string scores;
        std::vector<int32_t> points, offered, states;  // after the answer with the first button
    } cases[] = {
        {"in the middle", AnnaAtQuestionOne(),
         Words({3, 0, 0, 0, 10, -1, -1, 10, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0, 3, 0, 0}), {10, 6, -1}, {10, 6, 0},
         {3, 3, 0}},
        {"at the start of a course anew", finished,
         Words({3, 0, -1, 0, 10, 6, 8, 10, 6, 8, 0, 0, 0, 4, 5, 6, 1, 1, 1, 3, 3, 3}), {0, -1, -1}, {10, 0, 0},
         {3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreUser(c.stored);
        Write("COURSE\\DEMO\\GB\\SCO001.001", c.scores);
        SignIn(0x0101, c.stored.state);
        std::filesystem::create_directories(fresh);  // the score file's new copy cannot be made
        boxes.clear();
        QTest::mouseClick(win->Button1, Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Score file wr: \\COURSE\\DEMO\\GB\\SCO001.001");
        std::filesystem::remove(fresh);
        win->ReleaseSessionLog();

        SignIn(0x0101, usInProgress);
        ASSERT_NE(win->sessionLog, nullptr);
        for (int32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE("question " + std::to_string(k + 1));
            EXPECT_EQ(win->sessionLog->Get(ulPoints, k), c.points[size_t(k)]);
            EXPECT_EQ(win->sessionLog->Get(ulMaxPoints, k), c.offered[size_t(k)]);
            EXPECT_EQ(win->sessionLog->Get(ulState, k), c.states[size_t(k)]);
        }
        win->ReleaseSessionLog();
    }
}

TEST_F(Session, ClosingAsksAndSavesAnOpenQuestion) {
    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    QTest::mouseClick(win->BitBtn1, Qt::LeftButton);
    platform::AdvanceClock(4000);

    answer = mrNo;
    boxes.clear();
    bool canClose = true;
    win->FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "T32");
    EXPECT_EQ(win->userRecord.question, 2);
    ASSERT_NE(win->sessionLog, nullptr);

    answer = mrYes;
    canClose = true;
    win->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(win->userRecord.question, 1);
    EXPECT_EQ(win->sessionLog, nullptr);
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001")),
              Words({3, 0, 0, 0, 10, -1, -1, 10, 0, 0, 0, 0, 0, 0, 4, 0, 1, 1, 0, 3, 0, 0}));
}

TEST_F(Session, ClosingWithNobodySignedInOrAfterAnAnswerSavesNothing) {
    answer = mrYes;
    bool canClose = true;
    win->FormCloseQuery(canClose);  // nobody signed in
    EXPECT_TRUE(canClose);

    SignIn(0x0101, usFinished);
    QTest::mouseClick(win->Button2, Qt::LeftButton);
    const std::string score = testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001"));
    platform::AdvanceClock(4000);
    win->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(win->userRecord.question, 1);
    EXPECT_EQ(win->sessionLog, nullptr);  // released all the same
    EXPECT_EQ(testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001")), score);
}

TEST_F(Session, DestroyingTheWindowReleasesTheSessionLog) {
    SignIn(0x0101, usFinished);
    ASSERT_NE(win->sessionLog, nullptr);
    win->FormDestroy();
    EXPECT_EQ(win->sessionLog, nullptr);
}

}  // namespace
