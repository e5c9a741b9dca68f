// The demo course as run-demo makes it: every file the player opens on the way to the sign-in
// list and through the step is there and reads clean, the tables hold the demo's trainees, and
// the player's start-up on the folder ends at the sign-in list with the demo's group and user.

#include "app/keshview/Application.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "app/later/LaterForms.h"
#include "core/Globals.h"
#include "core/OptionScanners.h"
#include "core/Product.h"
#include "dialogs/AVI.h"
#include "dialogs/ModalHook.h"
#include "dialogs/MsgBox.h"
#include "dialogs/ShutDown.h"
#include "dialogs/Splash.h"
#include "dialogs/confirm.h"
#include "platform/DriveType.h"
#include "platform/Path.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/DisplayMode.h"
#include "platform/qt/SoundPlayer.h"
#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "tables/records.h"
#include "tests/app/AppFixture.h"
#include "tests/support/TempDir.h"
#include "texts/TCrypt.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"
#include "tools/ischeck/IsCheck.h"
#include "tools/msgkit/MessageKit.h"

#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The demo course on a temporary drive as C:\COURSE, with the player as C:\COURSE\keshplayer.EXE
// started in it.
class DemoCourse : public ProgramDrive {
protected:
    void SetUp() override {
        ProgramDrive::SetUp();
        course = drive.path() / "COURSE";
        QProcess kit;
        kit.start(COURSEKIT_COMMAND, {DEMO_SOURCE, QString::fromStdString(course.string())});
        ASSERT_TRUE(kit.waitForFinished(60000));
        ASSERT_EQ(kit.exitCode(), 0) << kit.readAllStandardError().toStdString();
        previousFolder = fs::current_path();
        fs::current_path(course);
        platform::SetProgramPath("C:\\COURSE\\keshplayer.EXE");
    }
    void TearDown() override {
        fs::current_path(previousFolder);
        ProgramDrive::TearDown();
    }

    // A message file of the course, opened as the player opens it (the program's text key as its
    // checksum modulus); null when it is missing or a text fails its checksum.
    std::unique_ptr<TMessages> Messages(const std::string& base) {
        const std::string bytes = testsupport::readFile(course / base);
        if (bytes.empty() || msgkit::DumpMessageFile(bytes, ProgramTextKey).find("checksums: 0 bad") == std::string::npos)
            return nullptr;
        std::string name = base.substr(0, base.size() - 4);
        for (char& c : name)
            if (c == '/') c = '\\';
        auto messages = std::make_unique<TMessages>(name.c_str(), ProgramTextKey);
        return messages->count > 0 ? std::move(messages) : nullptr;
    }

    bool Exists(const std::string& relative) const { return fs::is_regular_file(course / relative); }

    fs::path course;
    fs::path previousFolder;
};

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
        EXPECT_EQ(scripts, 3);
        EXPECT_EQ(interactive, 1);

        // The valve's menu: one final choice per item, the right one the header's answer.
        auto valve = Messages("MSG/" + language + "/VALVE.MSG");
        ASSERT_NE(valve, nullptr);
        EXPECT_EQ(std::string(valve->Get(2)), "\nWZK#1 TPS1 MTXOPEN\nWZK#2 TPS0 MTXCLOSE");
    }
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

// The player's start-up on the course folder, as the program's entry runs it, and the first tick
// of its timer, which shows the sign-in list.
class DemoPlayer : public DemoCourse {
protected:
    void SetUp() override {
        DemoCourse::SetUp();
        ResetOptionScannersForTests();
        displayOverride = std::make_unique<platform::DisplayOverride>(display);
        taskbarOverride = std::make_unique<platform::TaskbarOverride>(taskbar);
        windowsOverride = std::make_unique<platform::WindowsOverride>(windows);
        soundOverride = std::make_unique<platform::SoundPlayerOverride>(sounds);
        platform::SetDriveKindProbe([](const std::string&) { return platform::DriveKind::Fixed; });
        answerer = std::make_unique<ModalAnswerer>([this](QDialog& box, int) {
            asked.push_back(platform::FromQString(box.windowTitle()));
            ModalAnswerer::Press(box, mrOk);
        });
    }
    void TearDown() override {
        if (WinSplash) delete WinSplash;
        WinSplash = nullptr;
        delete KeshWin;
        KeshWin = nullptr;
        delete UserOption;
        delete Passwd;
        delete AVIview;
        delete Zorvik;
        delete EditView;
        delete UsrList;
        delete WinBox;
        delete Apropos;
        UserOption = nullptr;
        Passwd = nullptr;
        AVIview = nullptr;
        Zorvik = nullptr;
        EditView = nullptr;
        UsrList = nullptr;
        WinBox = nullptr;
        Apropos = nullptr;
        ExitGlobals();
        Application = nullptr;
        application.reset();
        answerer.reset();
        soundOverride.reset();
        windowsOverride.reset();
        taskbarOverride.reset();
        displayOverride.reset();
        platform::SetDriveKindProbe({});
        DemoCourse::TearDown();
    }

    StartupStatus Start() {
        static char name[] = "keshplayer";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<TApplication>(1, argv);
        Application = application.get();
        InitGlobals();
        KeshWin = new TKeshWin();
        const StartupStatus status = KeshWin->FormCreate();
        Apropos = new TApropos();
        WinBox = new TWinBox();
        UsrList = new TUsrList();
        EditView = new TEditView();
        Zorvik = new TZorvik();
        AVIview = new TAVIview();
        Passwd = new TPasswd();
        UserOption = new TUserOption();
        return status;
    }

    std::unique_ptr<TApplication> application;
    std::vector<std::string> asked;
    platform::RecordingDisplay display;
    platform::RecordingTaskbar taskbar;
    platform::RecordingWindows windows;
    platform::RecordingSoundPlayer sounds;
    std::unique_ptr<platform::DisplayOverride> displayOverride;
    std::unique_ptr<platform::TaskbarOverride> taskbarOverride;
    std::unique_ptr<platform::WindowsOverride> windowsOverride;
    std::unique_ptr<platform::SoundPlayerOverride> soundOverride;
    std::unique_ptr<ModalAnswerer> answerer;
};

TEST_F(DemoPlayer, StartsAndReachesTheSignInListWithTheDemoTrainee) {
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_TRUE(SystemBoxesSeen().empty()) << SystemBoxesSeen()[0].body;
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(KeshWin->remote, nullptr);  // no storage server for the demo
    EXPECT_STREQ(Settings.Get(ckLanguage), "GB");
    ASSERT_NE(CurrentProduct, nullptr);
    EXPECT_STREQ(CurrentProduct->Title.Get(0), "Kesh demo course");
    EXPECT_EQ(KeshWin->Image->Picture().size(), QSize(759, 470));  // the stage picture was found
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

    KeshWin->show();
    const QImage window = KeshWin->grab().toImage();
    const QImage list = UsrList->grab().toImage();
    EXPECT_TRUE(window.save(QString::fromStdString((testsupport::outputDir() / "demo-main-window.png").string())));
    EXPECT_TRUE(list.save(QString::fromStdString((testsupport::outputDir() / "demo-sign-in.png").string())));
}

}  // namespace
