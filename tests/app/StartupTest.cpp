#include "app/keshview/ReadProduct.h"
#include "core/Logerr.h"
#include "engine/QPX.h"
#include "platform/SystemError.h"
#include "tests/app/CourseFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QHelpEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>
#include <QTimer>

#include <functional>

namespace {

// Keeps the menu's own order, so comparing the result checks the items and their sequence
// together. An action without an object name still takes a place, as an empty string.
std::vector<std::string> ActionNames(QMenu* menu) {
    std::vector<std::string> names;
    for (QAction* a : menu->actions())
        names.push_back(a->objectName().toStdString());
    return names;
}

// The option letters of the Flag setting and of the command line.
TEST_F(Course, OptionLettersAndCommandLine) {
    // The expected flags add up per letter. The row with only unknown letters beside -w gives
    // 0x20, so "-w -D" at 0x21 shows 0x01 for D, and "-w -x 12" adds 0x02 together with its 12
    // seconds. For -s the four numbers are group, user, step and seconds: "2:5:1:4" sets 0x1000,
    // and its nonzero last number also sets 0x02, while "2:5:1:0" leaves 0x02 off. The last row
    // shows that a bare GB without -l changes nothing.
    struct Case {
        const char* flag;
        std::vector<std::string> arguments;
        uint32_t flags;
        int32_t autoSeconds;
        int32_t group, user, step;  // of the user record
        const char* language;
    } cases[] = {
        {"", {}, 0, 0, 1, 1, 1, "FR"},
        {"-w -D", {}, 0x21, 0, 1, 1, 1, "FR"},
        {"-w -V -? -Q", {}, 0x20, 0, 1, 1, 1, "FR"},
        {"-w -x 12", {}, 0x22, 12, 1, 1, 1, "FR"},
        {"-wiCSbget", {}, 0x20 | 0x4 | 0x80 | 0x200 | 0x400 | 0x800 | 0x4000 | 0x10000, 0, 1, 1, 1, "FR"},
        {"/w /i", {}, 0x24, 0, 1, 1, 1, "FR"},
        {"w -i", {}, 0, 0, 1, 1, 1, "FR"},  // the first word lacks the prefix: no option at all
        {"-w", {"-s", "2:5:1:0"}, 0x1020, 0, 2, 5, 1, "FR"},
        {"-w", {"-s", "2:5:1:4"}, 0x1022, 4, 2, 5, 1, "FR"},
        {"-w", {"-l", "GB"}, 0x20, 0, 1, 1, 1, "GB"},
        {"-w", {"-l", "GB", "-s", "3:7:2:0"}, 0x1020, 0, 3, 7, 2, "GB"},
        {"-w", {"GB"}, 0x20, 0, 1, 1, 1, "FR"},
    };
    for (const Case& c : cases) {
        // The label carries the setting and the arguments, since rows such as the plain "-w" ones
        // differ only in their arguments.
        std::string name = std::string("Flag '") + c.flag + "'";
        for (const std::string& a : c.arguments)
            name += " " + a;
        // The setting has to be written before Start, and an empty one is written as well, so that
        // the letters of the row before cannot carry over.
        SetIni("Flag=", c.flag);
        EXPECT_EQ(Start(c.arguments), ssStarted) << name;
        EXPECT_EQ(OptionFlags, c.flags) << name;
        EXPECT_EQ(window->autoSeconds, c.autoSeconds) << name;
        EXPECT_EQ(window->userRecord.groupNo, c.group) << name;
        EXPECT_EQ(window->userRecord.userNo, c.user) << name;
        EXPECT_EQ(window->userRecord.step, c.step) << name;
        EXPECT_STREQ(Settings.Get(ckLanguage), c.language) << name;
        // The language of the command line is the one whose texts are shown.
        EXPECT_EQ(window->windowTitle().toStdString(),
                  std::string(c.language) == "GB" ? "Kesh Trainer" : "Formateur Kesh")
            << name;
        // The next row calls Start once more, so this run has to be closed first.
        Again();
    }
}

// Two complete runs write to the same file. Finding the lines of both at the end shows that the
// second start adds to the log and does not empty it.
TEST_F(Course, TheTraceLogMarksStartAndEnd) {
    SetIni("Flag=", "-w -D -r trace.log");
    ASSERT_EQ(Start(), ssStarted);
    // 0x20 for w, 0x01 for D and 0x100 for r; the file name after -r is taken as its value and not
    // as further letters.
    EXPECT_EQ(OptionFlags, 0x121u);
    ASSERT_NE(window->engine, nullptr);
    // The engine writes through the window's log object, not through a second one on the same
    // file.
    EXPECT_EQ(window->engine->trace, window->log);
    Again();
    SetIni("Flag=", "-w -D -r trace.log");
    ASSERT_EQ(Start(), ssStarted);
    // The closing mark of the second run is written when the program goes down, so the file is
    // read only after this.
    Destroy();

    const std::string text = testsupport::readFile(Native("PROG\\trace.log"));
    // ">>" and a ctime stamp whose own line feed is written as a blank, then the line's CR LF.
    std::vector<std::string> lines;
    // Only text ended by CR LF becomes a line. The search goes on two characters past each match,
    // and an unfinished tail would show up as a missing line in the count below.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    // Two runs with a start and an end line each. The check has to stop the test on failure,
    // because the loop below indexes four lines.
    ASSERT_EQ(lines.size(), 4u) << text;
    for (int i = 0; i < 4; ++i) {
        // Even lines open a run and odd lines close it, so the runs must follow each other without
        // mixing.
        EXPECT_EQ(lines[i].substr(0, 2), i % 2 ? "<<" : ">>") << lines[i];
        // Two characters for the mark, then the 25 of ctime: 24 of date and time and the line feed
        // that became a blank.
        EXPECT_EQ(lines[i].size(), 2u + 25u) << lines[i];
        EXPECT_EQ(lines[i].back(), ' ');
    }
}

// The log object exists even without -r. What tells that logging is off is that it is not open,
// and that the engine gets no trace pointer at all.
TEST_F(Course, WithoutTheLogOptionNoLogIsWritten) {
    SetIni("Flag=", "-w");
    ASSERT_EQ(Start(), ssStarted);
    ASSERT_NE(window->log, nullptr);
    EXPECT_FALSE(window->log->IsOpen());
    EXPECT_EQ(window->engine->trace, nullptr);
    Destroy();
    // Checked after the shutdown, so that a closing mark written late would be noticed too.
    EXPECT_FALSE(std::filesystem::exists(Native("PROG\\trace.log")));
}

// Every start-up failure shows its one box, ends the program and runs no later step.
TEST_F(Course, EachStartupFailureShowsItsBoxAndStops) {
    // Each row breaks one thing in arrange and names the box it must lead to. laterStepRan looks
    // for a trace that the step after the failing one would have left: a product, an open language
    // file, or a caption other than "KeshWin", which the window bears until its texts are set. The
    // display row fails after the texts are in place, so it looks at the taskbar calls and the
    // timer instead. A "?" as the drive in RootDir comes out as C: in the reported path.
    struct Case {
        const char* name;
        std::function<void(Course&)> arrange;
        std::vector<std::string> arguments;
        std::string body, caption;  // of the one box
        std::function<bool(Course&)> laterStepRan;
    } cases[] = {
        {"program INI missing", [](Course& c) { c.writeIni = false; }, {}, "C:\\PROG\\KESH.INI",
         platform::SystemErrorText(2), [](Course&) { return CurrentProduct != nullptr; }},
        {"no catalogue line of the version",
         [](Course& c) { c.catalogue = "[T][X][C][LOGO.BMP][1200:0200][6][Y][FR]\n"; }, {},
         "PRODUCT.DAT: bad version 1100:200", platform::SystemErrorText(13),
         [](Course&) { return LangMessages->status == msOpen; }},
        {"catalogue missing", [](Course& c) { c.SetIni("RootDir=", "?:\\NONE"); }, {}, "C:\\NONE\\PRODUCT.DAT",
         platform::SystemErrorText(2), [](Course&) { return LangMessages->status == msOpen; }},
        {"matching line with an empty field",
         [](Course& c) { c.catalogue = "[T][][C][LOGO.BMP][1100:0200][6][Y][FR]\n"; }, {}, "C:\\PROG\\PRODUCT.DAT",
         platform::SystemErrorText(19), [](Course&) { return LangMessages->status == msOpen; }},
        {"language file missing",
         [](Course& c) {
             // The setting and the catalogue line change together: the line has to match the
             // chosen language, or the start-up would stop at the catalogue and not reach the
             // language file.
             c.SetIni("Language=", "IT");
             c.catalogue = "[T][X][C][LOGO.BMP][1100:0200][6][Y][IT]\n";
         },
         {}, "MSG\\IT\\COMMON.MSG", platform::SystemErrorText(2),
         [](Course& c) { return c.window->windowTitle() != "KeshWin"; }},
        {"language file cut short inside its texts",
         [](Course& c) {
             // Cutting 40 bytes off the end leaves the start of the file as it was, so the damage
             // lies in the texts. The box is the same one as for a missing file.
             c.UseLanguageFile("IT", [](std::string& bytes) { bytes.resize(bytes.size() - 40); });
         },
         {}, "MSG\\IT\\COMMON.MSG", platform::SystemErrorText(2),
         [](Course& c) { return c.window->windowTitle() != "KeshWin"; }},
        {"language file whose index is cut",
         [](Course& c) { c.UseLanguageFile("IT", [](std::string& bytes) { bytes.resize(100); }); }, {},
         "MSG\\IT\\COMMON.MSG", platform::SystemErrorText(2),
         [](Course& c) { return c.window->windowTitle() != "KeshWin"; }},
        {"a language that would leave the MSG folder",
         [](Course& c) { c.catalogue = "[T][X][C][LOGO.BMP][1100:0200][6][Y][..\\MSG\\FR]\n"; },
         {"-l", "..\\MSG\\FR"}, "MSG\\..\\MSG\\FR\\COMMON.MSG", platform::SystemErrorText(2),
         [](Course& c) { return c.window->windowTitle() != "KeshWin"; }},
        {"storage server unreachable", [](Course& c) { c.SetIni("IPserv=", "127.0.0.2"); }, {},
         "Serveur 127.0.0.2:4000 injoignable", "Fixture Course",
         [](Course& c) { return c.window->windowTitle() != "KeshWin"; }},
        {"an empty server address is a server too", [](Course& c) { c.SetIni("IPserv=", ""); }, {},
         "Serveur :4000 injoignable", "Fixture Course",
         [](Course& c) { return c.window->windowTitle() != "KeshWin"; }},
        {"display too small", [](Course& c) { c.SetIni("Resolution=", "4000x3000"); }, {},
         "Mode non support\xE9", "Affichage",
         [](Course& c) { return !c.taskbar.calls.empty() || c.window->Timer->isActive(); }},
    };
    for (const Case& c : cases) {
        // Has to come before Start, and works on the defaults that the end of the previous round
        // put back.
        c.arrange(*this);
        EXPECT_EQ(Start(c.arguments), ssTerminated) << c.name;
        EXPECT_TRUE(Application->Terminated()) << c.name;
        // A completed start-up sets Tag to 1, as StartsUpToTheArmedTimer checks; here it must not
        // get that far.
        EXPECT_EQ(Application->Tag, 0) << c.name;
        EXPECT_FALSE(window->Timer->isActive()) << c.name;
        EXPECT_FALSE(c.laterStepRan(*this)) << c.name;
        // Boxes arrive by two routes, the fixture's asked list and the system boxes. Both are put
        // into one list, so that the count of one covers them together and a second box by the
        // other route would be caught.
        std::vector<AskedBox> boxes = asked;
        for (const SystemBoxSeen& b : SystemBoxesSeen())
            boxes.push_back({b.caption, b.body});
        // Stops the test if there is no box, because the lines below read the first entry.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].text, c.body) << c.name;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.name;
        Again();
        // Puts back the fields and settings that the rows above change, so that each row breaks
        // one thing only. A new row that changes another setting needs its default restored here
        // too.
        writeIni = true;
        SetIni("Language=", "FR");
        SetIni("IPserv=", "127.0.0.1");
        SetIni("RootDir=", "C:\\PROG");
        SetIni("Resolution=", "");
        catalogue = "[Fixture Course][X][?:\\PROG\\COURSE][LOGO.BMP][1100:0200][6][Y][FR]\n";
    }
}

// A text whose checksum fails does not end the start-up: it shows as 0xFF characters.
TEST_F(Course, ATextWithABadChecksumShowsItsFill) {
    UseLanguageFile("IT", [](std::string& bytes) {
        // Text 1 (the window caption) is "Formateur Kesh": its first stored byte changes.
        const uint32_t start = uint32_t(uint8_t(bytes[28])) | uint32_t(uint8_t(bytes[29])) << 8;
        // The offset is put together from two bytes, low byte first. Flipping one bit is certain
        // to change the byte, whatever it holds, while the length of the text stays the same.
        bytes[start] = char(bytes[start] ^ 0x01);
    });
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_TRUE(SystemBoxesSeen().empty());
    // "Formateur Kesh" has 14 characters, and the fill keeps that length: one 0xFF for each
    // character, not just for the damaged one.
    EXPECT_EQ(window->windowTitle(), QString(14, QChar(0xFF)));
}

// The start-up of the fixture course up to the armed start timer.
TEST_F(Course, StartsUpToTheArmedTimer) {
    SetIni("Flag=", "-w");
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Application->Tag, 1);
    EXPECT_TRUE(window->Timer->isActive());
    EXPECT_EQ(window->Timer->interval(), 3000);

    EXPECT_EQ(window->windowTitle().toStdString(), "Formateur Kesh");
    EXPECT_EQ(Application->Title().toStdString(), "Formateur Kesh - lecteur");
    // Qt adds its display name to every window title: the title is not it.
    EXPECT_NE(QGuiApplication::applicationDisplayName(), Application->Title());
    EXPECT_EQ(window->size(), QSize(1008, 749));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // A window of a fixed size asks for no maximise button.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(window->Image->Picture().size(), QSize(759, 470));
    EXPECT_FALSE(QApplication::windowIcon().pixmap(32, 32).isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(0xC0, 0x20, 0x20));

    EXPECT_FALSE(window->Messages->isVisible());
    EXPECT_FALSE(window->Option->menuAction()->isVisible());
    EXPECT_FALSE(window->Language->menuAction()->isVisible());
    EXPECT_FALSE(window->Config->isVisible());
    std::vector<std::string> bar;
    for (QAction* a : window->MainMenu->actions())
        bar.push_back(a->menu() ? a->menu()->objectName().toStdString() : a->objectName().toStdString());
    EXPECT_EQ(bar, (std::vector<std::string>{"Language", "Config", "Option", "Help", "Quit"}));
    EXPECT_EQ(ActionNames(window->Help), (std::vector<std::string>{"Topics", "N1", "AboutMe"}));
    EXPECT_TRUE(window->N1->isSeparator());
    EXPECT_EQ(window->N1->text(), "") << "drawn as a plain separator, no stray dash";
    EXPECT_EQ(ActionNames(window->Option), (std::vector<std::string>{"Reset", "Messages"}));
    EXPECT_FALSE(window->Topics->icon().isNull());
    EXPECT_FALSE(window->AboutMe->icon().isNull());
    EXPECT_FALSE(window->Reset->icon().isNull());

    EXPECT_EQ(window->stagePanel, window->Panel1);
    ASSERT_NE(window->engine, nullptr);
    EXPECT_EQ(window->engine->owner, window);
    EXPECT_EQ(window->engine->stagePanel, window->Panel1);
    EXPECT_EQ(window->engine->stageImage, window->Image);
    EXPECT_EQ(window->engine->mediaPlayer, window->MediaPlayer);
    EXPECT_EQ(window->engine->host, static_cast<IEngineHost*>(window));  // the engine's news reach the window
    EXPECT_EQ(window->remote, nullptr);
    EXPECT_EQ(window->taskbarWindow, 0u);
    EXPECT_EQ(WinSplash, nullptr);
    EXPECT_EQ(OnCdRom, 0);
    EXPECT_EQ(LangTextKey, LangMessages->TextKey());
    EXPECT_STREQ(FirstText(CurrentProduct->CourseDir), "C:\\PROG\\COURSE");

    ASSERT_EQ(sounds.requests.size(), 1u);
    EXPECT_EQ(sounds.requests[0].path, "SND/SLOGO.WAV");  // beside the program, its current folder
    EXPECT_EQ(sounds.requests[0].mode, platform::SoundMode::Async);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(SystemBoxesSeen().empty());

    window->show();
    EXPECT_EQ(window->windowTitle().toStdString(), "Formateur Kesh [Version 1 - Cours d'essai]");
    EXPECT_EQ(window->Help->title().toStdString(), "&Aide");
    EXPECT_EQ(window->Quit->text().toStdString(), "&Quitter");
    EXPECT_EQ(window->BitBtn1->text().toStdString(), "&Suivant");
    EXPECT_TRUE(window->Reset->isEnabled());
    const QImage shot = window->grab().toImage();
    const auto file = testsupport::outputDir() / "startup-main-window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
    EXPECT_EQ(window->frameGeometry().size(), QSize(1008, 749));  // the Resolution is the outer size
    EXPECT_EQ(shot.size(), window->size());
}

// The start-up's hint timings are what Qt's tooltips follow: shown at once, kept 30 seconds.
TEST_F(Course, TooltipsFollowTheHintTimings) {
    SetIni("Flag=", "");
    ASSERT_EQ(Start(), ssStarted);
    // The application style answers for all widgets, so the two delays hold without any widget
    // being set up for them.
    QStyle* style = QApplication::style();
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 0);
    QWidget hinted;
    hinted.setToolTip("hint");
    hinted.show();
    // The event is sent by hand, so the test needs neither a resting mouse nor a wait.
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), hinted.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&hinted, &tip);
    // A new QWidget has a duration of -1, which leaves the time to Qt. Finding 30000 on a widget
    // that never set one shows that the start-up's timing reaches foreign widgets too.
    EXPECT_EQ(hinted.toolTipDuration(), 30000);
    EXPECT_EQ(QToolTip::text().toStdString(), "hint");
    // Takes the tooltip down before the widget it belongs to goes out of scope.
    QToolTip::hideText();
}

// The empty Flag setting matters here: the splash appears only when -w is absent.
TEST_F(Course, TheSplashShowsTitleAndPicture) {
    SetIni("Flag=", "");
    ASSERT_EQ(Start(), ssStarted);
    ASSERT_FALSE(splash.isNull());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->Label1->text().toStdString(), "Formateur Kesh - lecteur");
    EXPECT_EQ(splash->Label2->text().toStdString(), "Bienvenue");
    EXPECT_EQ(splash->Image1->Picture().size(), QSize(417, 292));

    // Closed by its timer, the splash frees itself and the program-wide pointer is cleared.
    splash->close();
    // No event loop runs in the test, so the deferred deletion has to be delivered by hand before
    // the pointers can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
    EXPECT_EQ(WinSplash, nullptr);
}

TEST_F(Course, TheSplashPictureStaysInThePictureFolder) {
    // Pictures the name could reach: beside the program, at the drive's root, and the name cut
    // where a 259-character path ends.
    const std::string cut(255, 'A');
    const std::string outside = Picture(100, 50, QColor(0x20, 0x20, 0x20));
    Write("PROG\\OUTSIDE.BMP", outside);
    Write("ROOT.BMP", outside);
    Write("PROG\\BMP\\" + cut, outside);
    for (const std::string& name : {std::string("..\\\\OUTSIDE"), std::string("../OUTSIDE"),
                                    std::string("\\\\..\\\\OUTSIDE"), std::string("..\\\\..\\\\ROOT"),
                                    std::string("C:\\\\ROOT"), std::string("/ROOT"), cut + "AAAA"}) {
        WriteLanguage("FR", "Fran\\xE7ais (FR)", "Formateur Kesh", {{2, name}});
        SetIni("Flag=", "");
        ASSERT_EQ(Start(), ssStarted) << name;
        ASSERT_FALSE(splash.isNull()) << name;
        EXPECT_NE(splash->Image1->Picture().size(), QSize(100, 50)) << name;
        Again();
    }
    // A picture of a sub-folder is inside.
    Write("PROG\\BMP\\FR\\SPLASH.BMP", outside);
    WriteLanguage("FR", "Fran\\xE7ais (FR)", "Formateur Kesh", {{2, "FR\\\\SPLASH"}});
    SetIni("Flag=", "");
    ASSERT_EQ(Start(), ssStarted);
    ASSERT_FALSE(splash.isNull());
    EXPECT_EQ(splash->Image1->Picture().size(), QSize(100, 50));
}

TEST_F(Course, DiagnosticModeShowsItsMenusAndTheCdRom) {
    // The probe answers for any path and must be in place before Start, which asks for the drive
    // kind.
    platform::SetDriveKindProbe([](const std::string&) { return platform::DriveKind::CdRom; });
    SetIni("Flag=", "-w -D");
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_EQ(OnCdRom, 1);
    EXPECT_TRUE(window->Messages->isVisible());
    EXPECT_TRUE(window->Option->menuAction()->isVisible());
    EXPECT_EQ(window->StatusBar->currentMessage().toStdString(), "CDROM");
    Again();

    // The second run changes both the drive and the letter: -e shows the Option menu as -D does,
    // but leaves its Messages entry hidden.
    platform::SetDriveKindProbe([](const std::string&) { return platform::DriveKind::Fixed; });
    SetIni("Flag=", "-w -e");
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_EQ(OnCdRom, 0);
    EXPECT_FALSE(window->Messages->isVisible());
    EXPECT_TRUE(window->Option->menuAction()->isVisible());
    EXPECT_EQ(window->StatusBar->currentMessage().toStdString(), "");
}

// The language menu lists the folders under MSG that hold the language file, by name.
TEST_F(Course, TheLanguageMenuListsTheLanguageFolders) {
    std::filesystem::create_directories(Native("PROG\\MSG\\XX"));  // no language file
    Write("PROG\\MSG\\SND.MSG", "not a folder");
    // The two extra folders have language names without a usable code: "Sans code" has no brackets
    // at all, and "Autre (..)" has dots inside them.
    WriteLanguage("ZZ", "Sans code", "Z");
    WriteLanguage("AA", "Autre (..)", "A");
    SetIni("Flag=", "-w -i");
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_TRUE(window->Language->menuAction()->isVisible());
    // Items are named after the code in brackets, not after the folder, but follow the order of
    // the folders. AA therefore comes first as "..", and ZZ comes last with an empty name.
    EXPECT_EQ(ActionNames(window->Language), (std::vector<std::string>{"..", "DE", "FR", "GB", ""}));
    const QList<QAction*> items = window->Language->actions();
    ASSERT_EQ(items.size(), 5);
    // The literal is split because the "a" of "ais" is a hexadecimal digit and would otherwise be
    // read as part of the \xE7 escape.
    EXPECT_EQ(platform::FromQString(items[2]->text()), "Fran\xE7" "ais (FR)");
    // The first and last items have no plain code, so no flag is found for them, yet they stay in
    // the menu.
    EXPECT_TRUE(items[0]->icon().isNull());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(items[i]->icon().isNull()) << i;
        EXPECT_FALSE(items[i]->isChecked());
    }
    EXPECT_TRUE(items[4]->icon().isNull());
}

TEST_F(Course, TheMenuIsEmptyWithoutLanguageFolders) {
    // The language file lives in the folder named by the setting; no other folder qualifies.
    std::filesystem::remove_all(Native("PROG\\MSG\\GB"));
    // FR has to stay, since the start-up ends with a box when the chosen language's file is
    // missing.
    std::filesystem::remove_all(Native("PROG\\MSG\\DE"));
    ASSERT_EQ(Start(), ssStarted);
    EXPECT_EQ(ActionNames(window->Language), (std::vector<std::string>{"FR"}));
}

// The longest accepted code has 20 characters: A to T passes and A to U, one more, does not. Dots,
// slashes, backslashes and colons are refused, so a plain code is a single folder name and not a
// path, and letters outside ASCII such as \xC9 are refused as well.
TEST(PlainCode, OnlyShortCodesOfLettersDigitsAndUnderscores) {
    struct Case {
        const char* code;
        bool plain;
    } cases[] = {
        {"FR", true}, {"pt_BR", true}, {"X1", true}, {"ABCDEFGHIJKLMNOPQRST", true},
        {"ABCDEFGHIJKLMNOPQRSTU", false}, {"", false}, {"..", false}, {"..\\FR", false},
        {"FR\\..", false}, {"C:", false}, {"F R", false}, {"FR/", false}, {"\xC9T", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainCode(c.code), c.plain) << c.code;
    EXPECT_FALSE(IsPlainCode(nullptr));
}

// The pictures are available from a bare window, before any start-up. Names match in any case, as
// "fr" shows, and an unknown, empty or null name gives a null pixmap and no error.
TEST(ResourceBitmaps, FlagsAndMenuPicturesByName) {
    TKeshWin window;
    for (const char* name : {"DE", "ES", "FR", "GB", "IT", "NL", "PL", "PT", "HELP", "ABOUT", "RESET", "fr"}) {
        const QPixmap picture = window.ResourceBitmap(name);
        EXPECT_EQ(picture.size(), QSize(20, 14)) << name;
    }
    EXPECT_TRUE(window.ResourceBitmap("XX").isNull());
    EXPECT_TRUE(window.ResourceBitmap("").isNull());
    EXPECT_TRUE(window.ResourceBitmap(nullptr).isNull());
    // Flags differ from each other: each is drawn, not one picture for all.
    EXPECT_NE(window.ResourceBitmap("FR").toImage(), window.ResourceBitmap("IT").toImage());
    EXPECT_NE(window.ResourceBitmap("DE").toImage(), window.ResourceBitmap("NL").toImage());
}

// The search walks the window list in order, ignores case and stops at the first match. With -r
// each window looked at also leaves a "#scan" line with its index, the title sought and the title
// found, which lets the log prove where the walk ended.
TEST_F(Course, TheViewerIsFoundByItsTitleInAnyCase) {
    SetIni("Flag=", "-w -r trace.log");
    ASSERT_EQ(Start(), ssStarted);
    windows.windows = {{11, "Fixture Course"}, {12, "VIEWER - DOC.PDF"}, {13, "viewer - doc.pdf"}};
    // Windows 12 and 13 both match, and the earlier one wins even though 13 has the very same
    // spelling.
    EXPECT_EQ(FindWindowByTitle(window, "viewer - doc.pdf"), 12u);
    EXPECT_EQ(FindWindowByTitle(window, "Viewer - other.pdf"), 0u);

    // CloseViewer takes the title to look for from the document name in the question record, so
    // this must be filled in first.
    std::strcpy(window->questionRecord.document, "DOC.PDF");
    window->CloseViewer();
    EXPECT_EQ(windows.closed, (std::vector<platform::WindowHandle>{12}));
    // With no window left, the second call must pass quietly and close nothing, so the count stays
    // at one.
    windows.windows.clear();
    window->CloseViewer();
    EXPECT_EQ(windows.closed.size(), 1u);
    Destroy();

    const std::string log = testsupport::readFile(Native("PROG\\trace.log"));
    EXPECT_NE(log.find("#scan  0: viewer - doc.pdf Fixture Course\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("#scan  1: viewer - doc.pdf VIEWER - DOC.PDF\r\n"), std::string::npos) << log;
    // The search for "other.pdf" does reach index 2, so the title sought has to be part of the
    // text that must be absent.
    EXPECT_EQ(log.find("#scan  2: viewer - doc.pdf"), std::string::npos) << log;
}

// A true answer to WM_ERASEBKGND tells Windows that the background has been dealt with, which
// avoids flicker; WM_SHOWWINDOW stands for a message that is left to the usual handling.
TEST(MainWindow, TheBackgroundIsNeverErased) {
    TKeshWin window;
    EXPECT_TRUE(window.WndProc(WM_ERASEBKGND, 0));
    EXPECT_FALSE(window.WndProc(WM_SHOWWINDOW, 1));
}

}  // namespace
