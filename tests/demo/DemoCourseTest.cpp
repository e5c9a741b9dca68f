// The demo course as run-demo makes it: every file the player opens on the way to the sign-in
// list and through the step is there and reads clean, the tables hold the demo's trainees, and
// the player's start-up on the folder ends at the sign-in list with the demo's group and user.

#include "tests/demo/DemoFixture.h"
#include "dialogs/about.h"
#include "platform/qt/AudioDecode.h"
#include "platform/qt/VideoPlayer.h"
#include "users/ListUser.h"
#include "users/UserOpt.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTreeWidget>

#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kLanguages[] = {"GB", "FR"};

TEST_F(DemoCourse, EveryMessageFileReadsCleanAndNamesFilesThatExist) {
    EXPECT_NE(Messages("MSG/SND.MSG"), nullptr);
    for (const std::string language : kLanguages)
        for (const char* file : {"COMMON", "MSGBOX", "ABOUT", "PASSWD", "QPX", "STEP01", "VALVE"})
            EXPECT_NE(Messages("MSG/" + language + "/" + file + ".MSG"), nullptr) << language << " " << file;

    // Every interface sound named in the sound list is a wave file of the course.
    auto sounds = Messages("MSG/SND.MSG");
    ASSERT_NE(sounds, nullptr);
    for (uint32_t n = 3; n < sounds->count; ++n) {
        const std::string name = sounds->Get(n);
        if (!name.empty()) {
            EXPECT_TRUE(Exists("SND/" + name + ".WAV")) << "sound " << n << ": " << name;
        }
    }
    for (const std::string language : kLanguages) {
        // The message box's icon pictures, the splash picture and the start and closing sounds.
        auto box = Messages("MSG/" + language + "/MSGBOX.MSG");
        ASSERT_NE(box, nullptr);
        for (uint32_t n = 8; n <= 11; ++n)
            EXPECT_TRUE(Exists("BMP/" + std::string(box->Get(n)) + ".BMP")) << language << " icon text " << n;
        auto common = Messages("MSG/" + language + "/COMMON.MSG");
        ASSERT_NE(common, nullptr);
        EXPECT_TRUE(Exists("BMP/" + std::string(common->Get(2)) + ".BMP")) << language;
        EXPECT_TRUE(Exists("SND/" + std::string(common->Get(5, "DEMO")) + ".WAV")) << language;
        EXPECT_TRUE(Exists("SND/" + std::string(common->Get(6)) + ".WAV")) << language;
        // The menu item of the language names its code in parentheses.
        EXPECT_NE(std::string(common->Get(0)).find("(" + language + ")"), std::string::npos) << language;
        // The Stop box asks its question.
        EXPECT_NE(std::string(common->Get(33)), "") << language;
    }
}

TEST_F(DemoCourse, EveryQuestionHasAValidHeaderAndItsScriptOrChoices) {
    for (const std::string language : kLanguages) {
        SCOPED_TRACE(language);
        auto step = Messages("MSG/" + language + "/STEP01.MSG");
        ASSERT_NE(step, nullptr);
        ASSERT_EQ(step->count, 16u);  // four questions
        int scripts = 0, interactive = 0;
        for (uint32_t q = 1; q <= 4; ++q) {
            QuestionRecord record;
            const std::string header = step->Get(4 * q - 1);
            ASSERT_EQ(ScanQuestionHeader(header.c_str(), record), 8) << header;
            EXPECT_GE(record.br, 1) << header;
            EXPECT_GT(record.points, 0) << header;
            if (std::strcmp(record.scriptName, "-") != 0) {
                ++scripts;
                const std::string script = testsupport::readFile(course / "WZK" / record.scriptName);
                EXPECT_FALSE(script.empty()) << record.scriptName;
            }
            const std::string answers = step->Get(4 * q - 3);
            if (!answers.empty() && answers[0] != '\n') ++interactive;
        }
        EXPECT_EQ(scripts, 4);
        EXPECT_EQ(interactive, 1);

        // The valve's menu: one final choice per item, the right one the header's answer.
        auto valve = Messages("MSG/" + language + "/VALVE.MSG");
        ASSERT_NE(valve, nullptr);
        EXPECT_EQ(std::string(valve->Get(2)), "\nWZK#1 TPS1 MTXOPEN\nWZK#2 TPS0 MTXCLOSE");
    }
    // The clip that question 4's script plays: a video with a sound track.
    platform::VideoPlayer clip;
    ASSERT_TRUE(clip.open((course / "AVI" / "PUMP.AVI").string())) << clip.errorText();
    EXPECT_EQ(clip.size(), QSize(192, 144));
    platform::PcmSound sound;
    EXPECT_TRUE(platform::decodeAudioFile((course / "AVI" / "PUMP.AVI").string(), sound));
    EXPECT_GT(sound.durationUs(), 2000000);
}

// The splash labels write the title and the welcome in black over the picture: where they stand
// the picture is light and plain.
TEST_F(DemoCourse, SplashPictureLeavesTheLabelsPlacesFree) {
    QImage splash;
    ASSERT_TRUE(splash.load(QString::fromStdString((course / "BMP" / "SPLASH.BMP").string())));
    ASSERT_EQ(splash.size(), QSize(417, 292));
    const QRgb background = splash.pixel(144, 64);
    EXPECT_GT(qGray(background), 200);
    for (const QRect& label : {QRect(144, 64, 265, 73), QRect(144, 152, 265, 49)})
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                ASSERT_EQ(splash.pixel(x, y), background) << "at " << x << "," << y;
}

TEST_F(DemoCourse, TablesAreCleanAndHoldTheDemoTrainees) {
    struct Language {
        const char* code;
        const char* group;
    };
    for (const Language& language : {Language{"GB", "Demo group"}, Language{"FR", "Groupe d\xE9mo"}}) {
        SCOPED_TRACE(language.code);
        const std::string folder = (course / "DEMO" / language.code).string();
        for (const char* table : {"GROUP", "USERS"}) {
            const ischeck::CheckResult check = ischeck::CheckTable(folder + "/" + table);
            EXPECT_TRUE(check.clean()) << table << "\n" << check.report();
        }

        // Read as the sign-in list reads them: through the catalogue's course folder and picture.
        ioIsam groups, users;
        const std::string groupPath = TablePath(".", "DEMO", language.code, "GROUP");
        const std::string userPath = TablePath(".", "DEMO", language.code, "USERS");
        groups.key.SetKey(0);
        ASSERT_GE(groups.Open(groupPath.c_str(), iomInOut), 0) << groups.ErrorMessage(groupPath.c_str());
        uint8_t groupImage[GroupRecord::kSize] = {};
        GroupRecord first;
        first.Encode(groupImage);
        ASSERT_EQ(groups.Start(0, groupImage, sizeof groupImage, irmGreaterEqual), 0);
        ASSERT_EQ(groups.Read(groupImage, sizeof groupImage, irmGreaterEqual), 0);
        GroupRecord group;
        ASSERT_TRUE(group.Decode(groupImage, sizeof groupImage));
        EXPECT_EQ(group.size, GroupRecord::kSize);
        EXPECT_EQ(group.groupNo, 1);
        EXPECT_STREQ(group.name, language.group);

        struct Expected {
            int32_t userNo;
            const char* name;
            const char* password;  // plain
            uint16_t options;
        };
        const Expected expected[] = {{1, "ALICE", "", 1}, {2, "BOB", "DEMO", 0}};
        users.key.SetKey(1);
        ASSERT_GE(users.Open(userPath.c_str(), iomInOut), 0) << users.ErrorMessage(userPath.c_str());
        for (const Expected& e : expected) {
            UserRecord wanted;
            wanted.groupNo = 1;
            wanted.userNo = e.userNo;
            uint8_t image[UserRecord::kSize] = {};
            wanted.Encode(image);
            ASSERT_EQ(users.Start(0, image, sizeof image, irmEqual), 0) << e.name;
            ASSERT_EQ(users.Read(image, sizeof image, irmEqual), 0) << e.name;
            UserRecord user;
            ASSERT_TRUE(user.Decode(image, sizeof image));
            EXPECT_EQ(user.size, UserRecord::kSize);
            EXPECT_EQ(user.groupNo, 1);
            EXPECT_EQ(user.userNo, e.userNo);
            EXPECT_STREQ(user.name, e.name);
            EXPECT_EQ(user.state, usNew) << "a new trainee is welcomed at the first session";
            EXPECT_EQ(user.step, 1);
            EXPECT_EQ(user.optionsAllowed, e.options);
            TCrypt crypt(static_cast<int32_t>(ProgramTextKey));
            EXPECT_STREQ(crypt.Decode(user.password, static_cast<uint32_t>(std::strlen(user.password))), e.password);
        }
    }
}

TEST_F(DemoPlayer, StartsAndReachesTheSignInListWithTheDemoTrainee) {
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    EXPECT_TRUE(asked.empty());
    ASSERT_NE(WinSplash, nullptr);
    EXPECT_TRUE(WinSplash->grab().toImage().save(QString::fromStdString((testsupport::outputDir() / "demo-splash.png").string())));
    EXPECT_EQ(KeshWin->remote, nullptr);  // no storage server for the demo
    EXPECT_STREQ(Settings.Get(ckLanguage), "GB");
    ASSERT_NE(CurrentProduct, nullptr);
    EXPECT_STREQ(CurrentProduct->Title.Get(0), "Kesh demo course");
    EXPECT_EQ(KeshWin->Image->Picture().size(), QSize(800, 502));  // the stage picture was found
    ASSERT_FALSE(sounds.requests.empty());
    EXPECT_EQ(sounds.requests[0].path, "SND/SDEMO.WAV");
    EXPECT_TRUE(Exists("SND/SDEMO.WAV"));
    ASSERT_EQ(KeshWin->Language->actions().size(), 2);  // English and French, in the menu's order

    KeshWin->CommencerClick();  // the start timer's first tick
    ASSERT_TRUE(UsrList->isVisible());
    ASSERT_EQ(UsrList->TreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* root = UsrList->TreeView->topLevelItem(0);
    EXPECT_EQ(root->text(0).toStdString(), "Kesh demo course");
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0).toStdString(), "Demo group");
    ASSERT_EQ(UsrList->ListView->topLevelItemCount(), 1);  // the list shows the group's first user
    EXPECT_EQ(UsrList->ListView->topLevelItem(0)->text(3).toStdString(), "ALICE");
    EXPECT_TRUE(SystemBoxesSeen().empty());
    EXPECT_TRUE(asked.empty());

    // The options dialog lists the course's fluids, the INI file's one chosen.
    UserOption->editedGroup = 1;
    UserOption->editedUser = 1;
    UserOption->show();
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].caption << ": " << SystemBoxesSeen()[0].body;
    EXPECT_EQ(UserOption->ComboBox2->count(), 4);
    EXPECT_EQ(UserOption->ComboBox2->currentText().toStdString(), "Water");
    EXPECT_TRUE(UserOption->grab().toImage().save(QString::fromStdString((testsupport::outputDir() / "demo-options.png").string())));
    UserOption->hide();

    // The About box: short captions beside the addresses, the build date in full.
    Apropos->show();
    EXPECT_TRUE(QRegularExpression("^Built on \\d\\d [A-Z][a-z]+ \\d{4}, \\d\\d:\\d\\d:\\d\\d$")
                    .match(Apropos->Label2->text()).hasMatch())
        << Apropos->Label2->text().toStdString();
    for (QLabel* caption : {Apropos->Label7, Apropos->Label9, Apropos->Label5, Apropos->Label12})
        EXPECT_LE(caption->text().size(), 12) << caption->text().toStdString();
    EXPECT_TRUE(Apropos->Label13->isVisible());  // the last row is shown
    EXPECT_TRUE(Apropos->grab().toImage().save(QString::fromStdString((testsupport::outputDir() / "demo-about.png").string())));
    Apropos->hide();

    KeshWin->show();
    QCoreApplication::processEvents();
    // The demo's Resolution is the window's outer size, and the demo needs an 800x600 screen: the
    // window stands on it whole, and inside a window manager's frame of up to 8 pixels across and
    // 36 down (a title bar and borders) the question's controls keep inside the client area.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(KeshWin->frameGeometry()));
    EXPECT_LE(KeshWin->frameGeometry().width(), 800);
    EXPECT_LE(KeshWin->frameGeometry().height(), 600);
    const QRect frame = KeshWin->frameGeometry(), client = KeshWin->geometry();
    const QSize spare(8 - (frame.width() - client.width()), 36 - (frame.height() - client.height()));
    KeshWin->setFixedSize(KeshWin->size() - spare);
    QCoreApplication::processEvents();
    const QRect area = KeshWin->centralWidget()->rect();
    for (QWidget* control : std::initializer_list<QWidget*>{KeshWin->Panel4, KeshWin->PanelInfo, KeshWin->Label40,
                                                            KeshWin->BitBtn1, KeshWin->BitBtn2, KeshWin->BitBtn8}) {
        const QRect at(control->mapTo(KeshWin->centralWidget(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(area.contains(at)) << control->objectName().toStdString();
    }
    EXPECT_GE(KeshWin->Panel1->height(), KeshWin->Panel4->geometry().bottom() + 1) << "the answer panel is whole";
    EXPECT_FALSE(KeshWin->Panel4->geometry().intersects(KeshWin->Label40->geometry()));
    EXPECT_FALSE(KeshWin->Panel4->geometry().intersects(KeshWin->PanelInfo->geometry()));
    const QImage window = KeshWin->grab().toImage();
    const QImage list = UsrList->grab().toImage();
    EXPECT_TRUE(window.save(QString::fromStdString((testsupport::outputDir() / "demo-main-window.png").string())));
    EXPECT_TRUE(list.save(QString::fromStdString((testsupport::outputDir() / "demo-sign-in.png").string())));
}

}  // namespace
