#pragma once
// The demo course as the course kit's command builds it into a temporary drive, and the player's
// start-up on it, with the platform's stand-ins and a hook that answers every box.

#include "app/keshview/AnswerControls.h"
#include "app/keshview/Application.h"
#include "app/keshview/Forms.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "core/Globals.h"
#include "core/OptionScanners.h"
#include "core/Product.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"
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

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The demo course on a temporary drive as C:\COURSE, with the player as C:\COURSE\keshplayer.EXE
// started in it. A fixture for another course's sources names their folder in SourceFolder.
class DemoCourse : public ProgramDrive {
protected:
    virtual QString SourceFolder() const { return DEMO_SOURCE; }

    void SetUp() override {
        ProgramDrive::SetUp();
        course = drive.path() / "COURSE";
        QProcess kit;
        kit.start(COURSEKIT_COMMAND, {SourceFolder(), QString::fromStdString(course.string())});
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
        DestroyForms();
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
        const StartupStatus status = CreateForms();
        return status;
    }

    // Processes events until the condition holds or the time is up (no test hangs on a stage).
    static bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000) {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (done())
                return true;
            QTest::qWait(20);
        }
        return done();
    }
    // Whether the box shows a button that ends it with the code.
    static bool HasButton(QDialog& box, int code) {
        for (TBitBtn* button : box.findChildren<TBitBtn*>())
            if (button->ModalResult == code && button->isVisible())
                return true;
        return false;
    }
    // The answer buttons are enabled once the stage script has reported ready.
    static bool AnswersEnabled() { return KeshWin->Button1->isVisible() && KeshWin->Button1->isEnabled(); }
    // The video window that shows a clip, if one does.
    static TAVIview* ShownVideoWindow() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<TAVIview*>(window); view && view->isVisible())
                return view;
        return nullptr;
    }
    // The trainee's clicks on answer button k (1 to 6) and on Next.
    static void ClickAnswer(int k) { QTest::mouseClick(AnswerButtons(KeshWin)[size_t(k - 1)], Qt::LeftButton); }
    static void ClickNext() {
        ASSERT_TRUE(KeshWin->BitBtn1->isEnabled());
        QTest::mouseClick(KeshWin->BitBtn1, Qt::LeftButton);
    }
    // From now on: Yes to the name's confirmation, OK to every other box, each box handed to seen
    // first. (Answerers nest: the fixture's goes first so that this one is not unhooked with it.)
    void AnswerYesOrOk(std::function<void(QDialog&)> seen) {
        answerer.reset();
        answerer = std::make_unique<ModalAnswerer>([seen](QDialog& box, int pass) {
            if (pass > 0)
                return;
            seen(box);
            ModalAnswerer::Press(box, HasButton(box, mrYes) ? mrYes : mrOk);
        });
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

