// The main window's menu commands: the language switch and the program INI file it rewrites,
// text numbers, Reset of the first user, the help documents handed to the desktop's opener, the
// About box and the options dialog.

#include "dialogs/about.h"
#include "platform/qt/Launcher.h"
#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "tables/records.h"
#include "tests/app/CourseFixture.h"
#include "tests/app/QuestionCycleFixture.h"
#include "users/ListUser.h"
#include "users/UserOpt.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstring>

namespace {

QAction* LanguageItem(TKeshWin* window, const char* code) {
    for (QAction* item : window->Language->actions())
        if (item->objectName() == code)
            return item;
    return nullptr;
}

std::string Text(const QString& text) { return platform::FromQString(text); }

// A launcher that cannot start anything, failing with a C library error.
class FailingLauncher : public platform::RecordingLauncher {
public:
    bool start(const std::vector<std::string>& argv) override {
        RecordingLauncher::start(argv);
        errno = error;
        return false;
    }
    int error = ENOENT;
};

class Menus : public Course {
protected:
    void SetUp() override {
        Course::SetUp();
        WriteLanguage("GB", "English (GB)", "Kesh Trainer", {{12, "About %1"}, {54, "Viewer - %1"}, {76, "Error"}});
        WriteLanguage("FR", "Fran\\xE7ais (FR)", "Formateur Kesh",
                      {{7, "%1 - lecteur"}, {12, "\\xC0 propos de %1"}, {54, "Viewer - %1"}, {76, "Erreur"}});
        SetIni("Flag=", "-w -i");
        launcher.installed = {"xdg-open"};
        launcherOverride = std::make_unique<platform::LauncherOverride>(launcher);
    }
    void TearDown() override {
        launcherOverride.reset();
        Course::TearDown();
    }

    std::string Ini() const { return testsupport::readFile(Native("PROG\\KESH.INI")); }

    platform::RecordingLauncher launcher;
    std::unique_ptr<platform::LauncherOverride> launcherOverride;
};

// The 16 settings in their order, each "key value" with the line end of a text file.
const char* const kIniAfterSwitchToGb =
    "Language=GB\r\nGaz=\r\nUnit=\r\nCheckID=\r\nEvaluate=\r\nStart=\r\nLevel=\r\nIPserv=127.0.0.1\r\n"
    "IPport=4000\r\nRootDir=C:\\PROG\r\nDirectory=\r\nEditor=\r\nFlag=-w -i\r\nSymbol=\r\nResolution=\r\n"
    "Random=\r\n";

TEST_F(Menus, ALanguageSwitchRewritesTheWholeIniAndTheTexts) {
    ASSERT_EQ(Start(), ssStarted);
    window->FormShow();
    // A longer file than the 16 settings: none of its lines may stay behind them.
    std::string twenty = "Language=FR\r\nIPserv=127.0.0.1\r\nIPport=4000\r\nRootDir=C:\\PROG\r\nFlag=-w -i\r\n";
    for (int n = 5; n < 20; ++n)
        twenty += "; a comment line longer than any of the setting lines, number " + std::to_string(n) + "\r\n";
    Write("PROG\\KESH.INI", twenty);
    const int nextX = window->BitBtn1->x(), stopX = window->BitBtn2->x();

    window->LanguageClick(LanguageItem(window, "FR"));  // the language in use
    EXPECT_EQ(Ini(), twenty);

    window->LanguageClick(LanguageItem(window, "GB"));
    EXPECT_EQ(Ini(), kIniAfterSwitchToGb);
    EXPECT_STREQ(Settings.Get(ckLanguage), "GB");
    EXPECT_EQ(Text(window->windowTitle()), "Kesh Trainer [Version 1 - Cours d'essai]");
    EXPECT_FALSE(LanguageItem(window, "GB")->isChecked());

    // Without the Prev button, Stop and Next close its gap once, however often texts change.
    window->LanguageClick(LanguageItem(window, "DE"));
    window->LanguageClick(LanguageItem(window, "FR"));
    EXPECT_EQ(window->BitBtn1->x(), nextX);
    EXPECT_EQ(window->BitBtn2->x(), stopX);
    EXPECT_EQ(Text(window->windowTitle()), "Formateur Kesh [Version 1 - Cours d'essai]");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(SystemBoxesSeen().empty());
}

TEST_F(Menus, ItemsWhoseCodeNamesNoFolderChangeNothing) {
    WriteLanguage("AA", "Autre (..)", "A");
    WriteLanguage("ZZ", "Sans code", "Z");
    WriteLanguage("LONG", "Long (ABCDEFGHIJKLMNOPQRSTUVWXYZ)", "L");
    ASSERT_EQ(Start(), ssStarted);
    const std::string before = Ini();
    for (const char* code : {"..", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}) {
        QAction* item = LanguageItem(window, code);
        ASSERT_NE(item, nullptr) << code;
        window->LanguageClick(item);
        EXPECT_EQ(Ini(), before) << code;
        EXPECT_STREQ(Settings.Get(ckLanguage), "FR") << code;
    }
    EXPECT_TRUE(SystemBoxesSeen().empty());
}

TEST_F(Menus, AMissingIniKeepsTheLanguageAndCreatesNoFile) {
    ASSERT_EQ(Start(), ssStarted);
    std::filesystem::remove(Native("PROG\\KESH.INI"));
    window->LanguageClick(LanguageItem(window, "GB"));
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "C:\\PROG\\KESH.INI");
    EXPECT_STREQ(Settings.Get(ckLanguage), "FR");
    EXPECT_FALSE(std::filesystem::exists(Native("PROG\\KESH.INI")));
    EXPECT_EQ(Text(window->windowTitle()), "Formateur Kesh [Version 1 - Cours d'essai]");
}

// A language whose file is gone or damaged by the time it is chosen: its box, and the language,
// the INI file and the window's texts stay as they were.
TEST_F(Menus, ALanguageWhoseFileCannotBeLoadedChangesNothing) {
    ASSERT_EQ(Start(), ssStarted);
    window->FormShow();
    const std::string path = Native("PROG\\MSG\\GB\\COMMON.MSG");
    const std::string whole = testsupport::readFile(path);
    const struct {
        const char* what;
        std::string bytes;  // "-" for none
    } cases[] = {
        {"missing", "-"},
        {"cut inside its texts", whole.substr(0, whole.size() - 10)},
        {"cut inside its index", whole.substr(0, 30)},
    };
    const std::string ini = Ini();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.bytes != "-")
            testsupport::writeFile(path, c.bytes);
        SystemBoxesSeen().clear();
        window->LanguageClick(LanguageItem(window, "GB"));
        ASSERT_EQ(SystemBoxesSeen().size(), 1u);
        EXPECT_EQ(SystemBoxesSeen()[0].body, "MSG\\GB\\COMMON.MSG");
        EXPECT_STREQ(Settings.Get(ckLanguage), "FR");
        EXPECT_EQ(Ini(), ini);
        EXPECT_EQ(Text(window->windowTitle()), "Formateur Kesh [Version 1 - Cours d'essai]");
        EXPECT_EQ(Text(window->BitBtn1->text()), "&Suivant");
    }
}

TEST_F(Menus, TheStopButtonFollowsEvaluateAndTheDiagnosticOption) {
    struct Case {
        const char* evaluate;
        const char* flag;
        bool enabled;
    } cases[] = {{"5", "-w", false}, {"0", "-w", true}, {"", "-w", true}, {"5", "-w -D", true}};
    for (const Case& c : cases) {
        SetIni("Evaluate=", c.evaluate);
        SetIni("Flag=", c.flag);
        ASSERT_EQ(Start(), ssStarted);
        window->FormShow();
        EXPECT_EQ(window->BitBtn2->isEnabled(), c.enabled) << c.evaluate << " " << c.flag;
        Again();
    }
}

TEST_F(Menus, TheMessagesItemShowsTextNumbersUntilUnticked) {
    SetIni("Flag=", "-w -i -D");
    ASSERT_EQ(Start(), ssStarted);
    window->Messages->trigger();  // as the trainee's click: Qt ticks the item first
    EXPECT_TRUE(window->Messages->isChecked());
    EXPECT_EQ(Text(window->Quit->text()), "#29");
    EXPECT_EQ(Text(window->BitBtn1->text()), "#21");
    EXPECT_EQ(Text(window->Language->title()), "#18");
    EXPECT_EQ(Text(window->windowTitle()), "#1 [#8 - #9]");

    // A new language file still shows numbers while the item is ticked.
    window->LanguageClick(LanguageItem(window, "GB"));
    EXPECT_EQ(Text(window->Quit->text()), "#29");

    window->MessagesClick();
    EXPECT_FALSE(window->Messages->isChecked());
    EXPECT_EQ(Text(window->Quit->text()), "&Quitter");
    EXPECT_EQ(Text(window->windowTitle()), "Kesh Trainer [Version 1 - Cours d'essai]");
}

TEST_F(Menus, ResetPutsTheFirstUserBackAtTheStart) {
    ASSERT_EQ(Start(), ssStarted);
    window->ResetClick();  // no table: nothing happens, nothing is shown
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(SystemBoxesSeen().empty());

    // The USERS table by user number (key layout 0): users 4 and 2, both on their way.
    const char* path = "C:\\PROG\\COURSE\\LOGO\\FR\\USERS";
    {
        ioIsam maker;
        maker.key.SetKey(0);
        ASSERT_GE(maker.OpenOrBuild(path, UserRecord::kSize, iomInOut), 0) << iserror;
        for (int32_t userNo : {4, 2}) {
            UserRecord user;
            user.userNo = userNo;
            user.groupNo = 7;
            std::snprintf(user.name, sizeof user.name, "User%d", userNo);
            user.step = 1;
            user.question = 3;
            user.state = usInProgress;
            user.score = 50;
            user.totalQuestions = 9;
            std::strcpy(user.password, "PW");
            uint8_t image[UserRecord::kSize];
            user.Encode(image);
            ASSERT_EQ(iswrite(maker.handle, reinterpret_cast<char*>(image)), 0) << iserror;
        }
    }
    window->ResetClick();
    UserTable->Close();

    ioIsam reader;
    reader.key.SetKey(0);
    ASSERT_GE(reader.Open(path, iomInOut), 0);
    std::vector<std::string> images;
    for (int32_t userNo : {2, 4}) {
        UserRecord key;
        key.userNo = userNo;
        uint8_t image[UserRecord::kSize];
        key.Encode(image);
        ASSERT_GE(reader.Start(0, image, sizeof image, irmEqual), 0);
        ASSERT_GE(reader.Read(image, sizeof image, irmEqual), 0);
        images.emplace_back(reinterpret_cast<char*>(image), sizeof image);
    }
    // User 2 is the default image with its number, group and name: 148, 2, 7, "User2", step 1,
    // start step 1, level 1, evaluation count-down -1, highest step 1; the rest 0.
    std::string expected(UserRecord::kSize, '\0');
    auto word = [&](size_t at, int32_t v) {
        for (int k = 0; k < 4; ++k)
            expected[at + k] = char(uint32_t(v) >> (8 * k) & 0xFF);
    };
    word(0, 148), word(4, 2), word(8, 7), word(36, 1), word(40, 1), word(44, 1), word(64, -1), word(116, 1);
    std::memcpy(&expected[12], "User2", 5);
    EXPECT_EQ(images[0], expected);
    UserRecord untouched;
    ASSERT_TRUE(untouched.Decode(reinterpret_cast<const uint8_t*>(images[1].data()), images[1].size()));
    EXPECT_EQ(untouched.score, 50);
    EXPECT_EQ(untouched.state, usInProgress);
}

TEST_F(Menus, TheHelpDocumentOpensWithTheDesktopsOpener) {
    ASSERT_EQ(Start(), ssStarted);
    window->TopicsClick();  // no document
    EXPECT_TRUE(launcher.started.empty());

    Write("PROG\\MSG\\FR\\KESH.PDF", "%PDF");
    window->TopicsClick();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"/usr/bin/xdg-open",
                                                             platform::NativePath("C:\\PROG\\MSG\\FR\\KESH.PDF")}));
    EXPECT_TRUE(std::filesystem::equivalent(launcher.started[0][1], Native("PROG\\MSG\\FR\\KESH.PDF")));

    launcher.installed.clear();  // no opener: nothing, and nothing shown
    window->TopicsClick();
    EXPECT_EQ(launcher.started.size(), 1u);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(SystemBoxesSeen().empty());
}

TEST_F(Menus, AClickOnTheInfoBubbleOpensTheQuestionsDocument) {
    SetIni("Unit=", "METRIC");
    ASSERT_EQ(Start(), ssStarted);
    const std::string doc = "C:\\PROG\\MSG\\FR\\COMMON\\METRIC\\DOC1.PDF";

    std::strcpy(window->questionRecord.document, "-");
    window->InfoTextMouseDown();
    std::strcpy(window->questionRecord.document, "DOC1");
    window->InfoTextMouseDown();  // missing, without the diagnostic option: nothing
    std::strcpy(window->questionRecord.document, "..\\..\\KESH");
    window->InfoTextMouseDown();  // names no document of the folder
    EXPECT_TRUE(SystemBoxesSeen().empty());

    Write("PROG\\MSG\\FR\\COMMON\\METRIC\\DOC1.PDF", "%PDF");
    std::strcpy(window->questionRecord.document, "DOC1");
    windows.windows = {{21, "viewer - doc1"}};  // already open
    window->InfoTextMouseDown();
    EXPECT_TRUE(launcher.started.empty());

    windows.windows.clear();
    window->InfoTextMouseDown();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"/usr/bin/xdg-open", platform::NativePath(doc)}));

    launcher.installed.clear();  // no opener: a box with the path
    window->InfoTextMouseDown();
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, doc);
    EXPECT_EQ(SystemBoxesSeen()[0].caption, "");
    EXPECT_EQ(launcher.started.size(), 1u);
}

// An empty Unit names the documents of the COMMON folder itself; only values that lead out of
// that folder name no document.
TEST_F(Menus, TheUnitSettingIsTheDocumentsFolderPart) {
    ASSERT_EQ(Start(), ssStarted);
    Write("PROG\\MSG\\FR\\COMMON\\DOC1.PDF", "%PDF");
    Write("PROG\\MSG\\FR\\COMMON\\METRIC\\DOC1.PDF", "%PDF");
    Write("PROG\\MSG\\FR\\COMMON\\SI\\BAR\\DOC1.PDF", "%PDF");
    Write("PROG\\MSG\\FR\\DOC1.PDF", "%PDF");  // where ".." would lead
    Write("DOC1.PDF", "%PDF");
    struct Case {
        const char* unit;
        const char* opened;  // null: nothing is opened
    } cases[] = {
        {"", "C:\\PROG\\MSG\\FR\\COMMON\\\\DOC1.PDF"},
        {"METRIC", "C:\\PROG\\MSG\\FR\\COMMON\\METRIC\\DOC1.PDF"},
        {"SI\\BAR", "C:\\PROG\\MSG\\FR\\COMMON\\SI\\BAR\\DOC1.PDF"},
        {"..", nullptr},
        {"METRIC\\..\\..", nullptr},
        {"\\", nullptr},
        {"C:", nullptr},
    };
    std::strcpy(window->questionRecord.document, "DOC1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        Settings.Store(ckUnit, c.unit);
        launcher.started.clear();
        window->InfoTextMouseDown();
        if (!c.opened) {
            EXPECT_TRUE(launcher.started.empty());
            continue;
        }
        ASSERT_EQ(launcher.started.size(), 1u);
        EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"/usr/bin/xdg-open", platform::NativePath(c.opened)}));
    }
    EXPECT_TRUE(SystemBoxesSeen().empty());
}

// A confirmed Quit ends the program whatever else is showing: here the sign-in list, which has no
// close button of its own.
TEST_F(Menus, AConfirmedQuitEndsTheProgramWhileTheSignInListIsUp) {
    ASSERT_EQ(Start(), ssStarted);
    UsrList = new TUsrList();
    window->CommencerClick();  // the first tick: the window and the list
    ASSERT_TRUE(UsrList->isVisible());
    answer = mrNo;
    window->Quit->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(Application->Terminated());

    answer = mrYes;
    QTimer::singleShot(0, window->Quit, &QAction::trigger);
    QTimer guard;  // a loop that goes on is ended after a while
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the message loop went on after Quit";
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(window->isVisible());
    delete UsrList;
    UsrList = nullptr;
}

TEST_F(Menus, TheDiagnosticOptionShowsMissingDocumentsAndTheArgument) {
    SetIni("Flag=", "-w -D");
    SetIni("Unit=", "METRIC");
    ASSERT_EQ(Start(), ssStarted);
    std::strcpy(window->questionRecord.document, "DOC2");
    SystemBoxesSeen().clear();  // the diagnostic start-up's own boxes (the fixture has no engine texts)
    window->InfoTextMouseDown();
    ASSERT_EQ(SystemBoxesSeen().size(), 1u);
    EXPECT_EQ(SystemBoxesSeen()[0].body, "C:\\PROG\\MSG\\FR\\COMMON\\METRIC\\DOC2.PDF");
    EXPECT_EQ(SystemBoxesSeen()[0].caption, "Viewer - DOC2");

    window->RunDocument(1, "/usr/bin/xdg-open", "C:\\PROG\\MSG\\FR\\KESH.PDF");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "/usr/bin/xdg-open");
    EXPECT_EQ(asked[0].text, "arg: \"C:\\PROG\\MSG\\FR\\KESH.PDF\"");
    EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(Menus, AProgramThatDoesNotStartIsReportedByItsError) {
    ASSERT_EQ(Start(), ssStarted);
    FailingLauncher failing;
    platform::LauncherOverride use(failing);
    struct Case {
        int error;
        const char* text;
    } cases[] = {{ENOENT, "Path or file name not found"}, {ENOMEM, "Not enough memory"},
                 {EINVAL, "Invalid argument"}, {E2BIG, "Arg list too long"}, {ENOEXEC, "Exec format error"},
                 {EACCES, "Unknown error"}};
    for (const Case& c : cases) {
        failing.error = c.error;
        asked.clear();
        window->RunDocument(1, "/usr/bin/xdg-open", "C:\\PROG\\MSG\\FR\\KESH.PDF");
        ASSERT_EQ(asked.size(), 1u) << c.text;
        EXPECT_EQ(asked[0].caption, "Erreur");
        EXPECT_EQ(asked[0].text, c.text);
    }
}

TEST_F(Menus, TheAboutBoxShowsTheProductTitleAndPicture) {
    ASSERT_EQ(Start(), ssStarted);
    Apropos = new TApropos();
    window->AboutMeClick();
    EXPECT_EQ(Text(Apropos->windowTitle()), "\xC0 propos de Fixture Course");
    EXPECT_EQ(Apropos->Image1->Picture().size(), QSize(417, 292));  // BMP\SPLASH.BMP, text 2
    EXPECT_FALSE(asked.empty());  // shown modally, and answered
    delete Apropos;
    Apropos = nullptr;
}

// The sign-in list stays on top; the About box, opened from the main window while the list is up,
// must stand above it, or it takes every key and click out of sight.
TEST_F(Menus, TheAboutBoxStandsAboveTheSignInListAndBelongsToTheMainWindow) {
    ASSERT_EQ(Start(), ssStarted);
    UsrList = new TUsrList();
    Apropos = new TApropos();
    window->CommencerClick();  // the first tick: the window and the list
    ASSERT_TRUE(UsrList->isVisible());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWindow* transientParent = nullptr;
    bool staysOnTop = false;
    ModalAnswerer inner([&](QDialog& box, int) {
        transientParent = box.windowHandle()->transientParent();
        staysOnTop = box.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        ModalAnswerer::Press(box, mrOk);
    });
    window->AboutMe->trigger();
    EXPECT_EQ(inner.Boxes(), 1);
    EXPECT_EQ(transientParent, window->windowHandle());
    EXPECT_TRUE(staysOnTop) << "the list stays on top; the box must too";
    delete Apropos;
    Apropos = nullptr;
    delete UsrList;
    UsrList = nullptr;
}

// The options dialog during a session: OK shows an open question again, or goes on after an
// answered one; Cancel changes nothing.
using OptionsDialog = CourseWindow;

TEST_F(OptionsDialog, OkShowsTheQuestionAgainOrGoesOn) {
    UserOption = new TUserOption();
    StartSession();
    win->groupRecord.groupNo = 1;
    ASSERT_EQ(win->userRecord.question, 1);
    // A question shown again writes its text anew; the marker tells whether it was.
    const QString shown = win->Label40->text();
    win->Label40->setText("not shown again");

    int code = mrCancel;
    ModalAnswerer options([&code](QDialog& box, int) { ModalAnswerer::Press(box, code); });
    win->ConfigClick();
    EXPECT_EQ(UserOption->editedGroup, 1);
    EXPECT_EQ(UserOption->editedUser, 1);
    EXPECT_EQ(win->Label40->text(), "not shown again");

    code = mrOk;
    win->ConfigClick();  // the question is open: asked again
    EXPECT_EQ(win->userRecord.question, 1);
    EXPECT_EQ(win->Label40->text(), shown);

    win->ButtonClick(win->Button2);  // the right answer; Next is offered
    ASSERT_TRUE(win->BitBtn1->isEnabled());
    win->ConfigClick();
    EXPECT_EQ(win->userRecord.question, 2);
    delete UserOption;
    UserOption = nullptr;
}

}  // namespace
