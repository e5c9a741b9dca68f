// The shipped demo course against the storage server program: the server serves a copy of the
// course folder, the player's IPserv= names it; ALICE signs in, answers a question and stops.
// The server's copy of the USERS table then holds her record as the local one does, and her
// score and history files lie beside the server's tables. So too when the server has closed the
// player's idle connection meanwhile; a server gone for good costs only the server's copies.

#include "tests/demo/DemoFixture.h"

#include "app/keshview/AnswerControls.h"
#include "platform/TcpClient.h"
#include "tables/rmIsam.h"
#include "tools/ischeck/IsCheck.h"
#include "users/ListUser.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QProcess>
#include <QTreeWidget>

namespace {

class ServerDemo : public DemoPlayer {
protected:
    void SetUp() override {
        DemoPlayer::SetUp();
        if (HasFatalFailure())
            return;
        answerer.reset();
        answerer = std::make_unique<ModalAnswerer>([this](QDialog& box, int pass) {
            if (pass > 0)
                return;
            asked.push_back(platform::FromQString(box.windowTitle()));
            ModalAnswerer::Press(box, HasButton(box, mrYes) ? mrYes : mrOk);
        });
        server = drive.path() / "SERVER";
        fs::copy(course, server, fs::copy_options::recursive);
        StartServer();
        // The player's settings name the server: any name but 127.0.0.1 means one is used.
        std::string ini = testsupport::readFile(course / "keshplayer.INI");
        SetLine(ini, "IPserv=", "localhost");
        SetLine(ini, "IPport=", std::to_string(port));
        testsupport::writeFile(course / "keshplayer.INI", ini);
    }
    void TearDown() override {
        DemoPlayer::TearDown();
        StopServer();
    }

    // The value of the INI line that begins with key.
    static void SetLine(std::string& ini, const std::string& key, const std::string& value) {
        const size_t at = ini.find("\n" + key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t from = at + 1 + key.size();
        ini.replace(from, ini.find_first_of("\r\n", from) - from, value);
    }

    void StartServer() {
        serverProgram.start(STORAGE_SERVER_PROGRAM,
                            QStringList{"--data", QString::fromStdString(server.string()), "--port", "0", "--quiet"} +
                                serverOptions);
        ASSERT_TRUE(serverProgram.waitForStarted(10000)) << serverProgram.errorString().toStdString();
        std::string line;  // "listening on 127.0.0.1:PORT"
        while (line.find('\n') == std::string::npos && serverProgram.waitForReadyRead(10000))
            line += serverProgram.readAll().toStdString();
        const size_t colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line;
        port = std::stoi(line.substr(colon + 1));
    }
    // The server closes its tables as it ends.
    void StopServer() {
        if (serverProgram.state() == QProcess::NotRunning)
            return;
        serverProgram.terminate();
        serverProgram.waitForFinished(10000);
    }

    // ALICE's record in the USERS table below folder.
    static std::string UserImage(const fs::path& folder) {
        ioIsam users;
        users.key.SetKey(1);
        UserRecord wanted;
        uint8_t image[UserRecord::kSize] = {};
        wanted.Encode(image);
        const std::string path = platform::WindowsPath((folder / "DEMO" / "GB" / "USERS").string());
        if (users.Open(path.c_str(), iomInOut) < 0 || users.Start(0, image, sizeof image, irmEqual) < 0 ||
            users.Read(image, sizeof image, irmEqual) < 0)
            return {};
        return std::string(reinterpret_cast<const char*>(image), sizeof image);
    }

    // ALICE chosen in the sign-in list, and her session started.
    void SignInAlice() {
        ASSERT_TRUE(UsrList->isVisible());
        ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);
        QTreeWidgetItem* alice = UsrList->ListView->topLevelItem(0);
        ASSERT_EQ(alice->text(ucName).toStdString(), "ALICE");
        QTest::mouseClick(UsrList->ListView->viewport(), Qt::LeftButton, {},
                          UsrList->ListView->visualItemRect(alice).center());
    }
    // The server has closed the player's connection: its end waits to be read. Nothing is read
    // here, so that the player finds out by itself.
    static bool ClosedByServer() {
        return QTest::qWaitFor(
            [] { return KeshWin->remote->socket.WaitReadable(0) == platform::TcpClient::WaitResult::ready; }, 10000);
    }
    // ALICE's score and history files lie beside the server's tables as they are locally.
    void ExpectUploaded() {
        for (const char* file : {"SCO001.001", "HST001.001"}) {
            SCOPED_TRACE(file);
            const std::string local = testsupport::readFile(course / "DEMO" / "GB" / file);
            ASSERT_FALSE(local.empty());
            EXPECT_EQ(testsupport::readFile(server / "DEMO" / "GB" / file), local);
        }
    }
    // The USERS tables of the server and of the course hold together.
    void ExpectTablesClean() {
        for (const fs::path& folder : {server, course}) {
            const ischeck::CheckResult check = ischeck::CheckTable((folder / "DEMO" / "GB" / "USERS").string());
            EXPECT_TRUE(check.clean()) << check.report();
        }
    }
    // ALICE's record in the server's table, once the server has ended; it must equal the local one.
    UserRecord SameOnBothSides() {
        StopServer();  // the server closes its tables as it ends
        ExpectTablesClean();
        const std::string saved = UserImage(server);
        EXPECT_EQ(saved.size(), size_t(UserRecord::kSize)) << "the server's table has no record of ALICE";
        EXPECT_EQ(saved, UserImage(course));
        UserRecord user;
        user.Decode(reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
        return user;
    }

    QStringList serverOptions;
    fs::path server;
    QProcess serverProgram;
    int port = 0;
};

// A server that closes a connection after a second without a request.
class IdleServerDemo : public ServerDemo {
protected:
    IdleServerDemo() { serverOptions = {"--idle", "1"}; }
};

TEST_F(ServerDemo, ATraineesRecordAndFilesReachTheServerBesideItsTables) {
    ASSERT_EQ(Start(), ssStarted);
    ASSERT_NE(KeshWin->remote, nullptr);
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    EXPECT_TRUE(asked.empty());

    KeshWin->CommencerClick();  // the start timer's first tick
    SignInAlice();
    ASSERT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;  // the server's USERS table opened
    ASSERT_FALSE(UsrList->isVisible());
    ASSERT_NE(KeshWin->sessionLog, nullptr);

    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the first question never reported ready";
    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);  // saved on the server, then locally
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    KeshWin->BitBtn2Click();  // Stop: the score and history files go to the server
    ASSERT_TRUE(UsrList->isVisible());
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;

    // The stage picture behind the sign-in list, as the trainee sees them.
    QImage screen = KeshWin->grab().toImage();
    QPainter(&screen).drawImage(UsrList->mapToGlobal(QPoint(0, 0)) - KeshWin->mapToGlobal(QPoint(0, 0)),
                                UsrList->grab().toImage());
    EXPECT_TRUE(screen.save(QString::fromStdString((testsupport::outputDir() / "demo-server-sign-in.png").string())));

    ExpectUploaded();
    EXPECT_FALSE(fs::exists(server / "?")) << "a name the server did not map";

    const UserRecord user = SameOnBothSides();
    EXPECT_EQ(user.state, usInProgress);
    EXPECT_EQ(user.question, 1);
    EXPECT_EQ(user.maxScore, 10);
}

// The server closes the connection of a station left at the sign-in list; the next trainee signs
// in over a new one and her answer is saved there.
TEST_F(IdleServerDemo, AStationLeftAtTheSignInListSignsInAndSavesOnTheServer) {
    ASSERT_EQ(Start(), ssStarted);
    KeshWin->CommencerClick();
    ASSERT_TRUE(ClosedByServer());
    SignInAlice();
    ASSERT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    ASSERT_FALSE(UsrList->isVisible());
    ASSERT_NE(KeshWin->sessionLog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the first question never reported ready";
    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    const UserRecord user = SameOnBothSides();
    EXPECT_EQ(user.question, 1);
    EXPECT_EQ(user.maxScore, 10);
}

// A trainee long on a question: the server has closed the connection, and with it her open
// USERS table. Her answer is saved there all the same, and so are Stop's uploads after another
// long pause.
TEST_F(IdleServerDemo, AConnectionClosedDuringAQuestionIsMadeAgainForTheSaveAndTheUploads) {
    ASSERT_EQ(Start(), ssStarted);
    KeshWin->CommencerClick();
    SignInAlice();
    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the first question never reported ready";
    ASSERT_TRUE(ClosedByServer());
    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;

    ASSERT_TRUE(ClosedByServer());
    KeshWin->BitBtn2Click();
    ASSERT_TRUE(UsrList->isVisible());
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    ExpectUploaded();
    const UserRecord user = SameOnBothSides();
    EXPECT_EQ(user.question, 1);
    EXPECT_EQ(user.maxScore, 10);
}

// Two stations: once the server has closed this station's idle connection, another signs ALICE
// in and saves her course further on. This station's next save finds there a record it never
// read or wrote and leaves it as it is; her answer is saved locally all the same, and the failed
// server save is told as any is.
TEST_F(IdleServerDemo, AReconnectNeverOverwritesAnotherStationsNewerRecord) {
    ASSERT_EQ(Start(), ssStarted);
    KeshWin->CommencerClick();
    SignInAlice();
    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the first question never reported ready";
    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);  // saved over the table this station holds
    ASSERT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    ASSERT_TRUE(ClosedByServer());

    std::string newer;
    {
        rmIsam other("127.0.0.1", port, 10000);
        ASSERT_TRUE(other.Connect());
        uint8_t block[rmIsam::kAnnounceSize] = {};
        other.AnnounceUser(block);
        ASSERT_GE(other.Open("?:\\DEMO\\GB\\USERS", 0x802), 0) << other.request.isr;
        uint8_t image[UserRecord::kSize];
        UserRecord().Encode(image);
        other.key.SetKey(1);
        ASSERT_EQ(other.Start(0, image, sizeof image, irmEqual), 0) << other.request.isr;
        ASSERT_EQ(other.Read(image, sizeof image, irmEqual), 0) << other.request.isr;
        UserRecord there;
        there.Decode(image, sizeof image);
        ASSERT_EQ(there.question, 1) << "this station's save";
        there.question = 3;
        there.score = there.maxScore = 30;
        there.Encode(image);
        ASSERT_EQ(other.RewriteCurrent(image, sizeof image), 0) << other.request.isr;
        newer.assign(reinterpret_cast<const char*>(image), sizeof image);
        // That station gives up the table once the server has closed its idle connection too.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return other.socket.WaitReadable(0) == platform::TcpClient::WaitResult::ready; }, 10000));
    }

    QTest::mouseClick(KeshWin->BitBtn1, Qt::LeftButton);  // Next
    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the second question never reported ready";
    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);  // the save connects again
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "?:\\DEMO\\GB\\USERS");
    // The other station's score and history files go with its record: Stop sends none over them.
    for (const char* file : {"SCO001.001", "HST001.001"})
        testsupport::writeFile((server / "DEMO" / "GB" / file).string(), "the other station's");
    KeshWin->BitBtn2Click();
    ASSERT_TRUE(UsrList->isVisible());

    StopServer();
    for (const char* file : {"SCO001.001", "HST001.001"})
        EXPECT_EQ(testsupport::readFile((server / "DEMO" / "GB" / file).string()), "the other station's") << file;
    ExpectTablesClean();
    EXPECT_EQ(UserImage(server), newer) << "the other station's record";
    const std::string local = UserImage(course);
    UserRecord here;
    here.Decode(reinterpret_cast<const uint8_t*>(local.data()), local.size());
    EXPECT_EQ(here.question, 2);
    EXPECT_EQ(here.maxScore, 20);
}

// A server gone for good: the first failed save of the session is shown, the local saves go
// on, and a later sign-in is refused with the box and the sign-in list again.
TEST_F(ServerDemo, AServerGoneForGoodFailsTheSaveOnceAndLocalSavesGoOn) {
    ASSERT_EQ(Start(), ssStarted);
    KeshWin->CommencerClick();
    SignInAlice();
    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the first question never reported ready";
    StopServer();
    auto local = [this] {
        UserRecord user;
        const std::string image = UserImage(course);
        user.Decode(reinterpret_cast<const uint8_t*>(image.data()), image.size());
        return user;
    };

    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "?:\\DEMO\\GB\\USERS");
    EXPECT_EQ(local().question, 1);
    QTest::mouseClick(KeshWin->BitBtn1, Qt::LeftButton);  // Next
    ASSERT_TRUE(QTest::qWaitFor(AnswersEnabled, 20000)) << "the second question never reported ready";
    QTest::mouseClick(KeshWin->Button1, Qt::LeftButton);
    EXPECT_EQ(SystemBoxesSeen().size(), 1u) << "a later failure of the session is not shown";
    EXPECT_EQ(local().question, 2);
    EXPECT_EQ(local().maxScore, 20);

    KeshWin->BitBtn2Click();  // the uploads fail silently
    ASSERT_TRUE(UsrList->isVisible());
    EXPECT_EQ(SystemBoxesSeen().size(), 1u);
    SignInAlice();
    ASSERT_EQ(SystemBoxesSeen().size(), 2u);
    EXPECT_EQ(SystemBoxesSeen()[1].body, "?:\\DEMO\\GB\\USERS");
    EXPECT_EQ(KeshWin->sessionLog, nullptr);
    EXPECT_TRUE(UsrList->isVisible());
    EXPECT_EQ(UsrList->Tag, -1);
}

}  // namespace
