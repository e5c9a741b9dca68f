#pragma once
// A course on the temporary drive, made with the course kit: the language file, a step file of
// questions and the sub-message files of interactive choices, the compiled scripts of the
// questions (the course kit's assembler) and the valve picture they show, a catalogue entry in
// memory, and the main window with its script engine, a signed-in user and boxes answered with OK.
// The program's folder is the current one while a test runs, where the engine finds its pictures
// and menu files. The engine's timer is not left to run: a test ticks it (RunScript).

#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "engine/QPX.h"
#include "tables/ioIsam.h"
#include "tables/records.h"
#include "app/stepfiles.h"
#include "core/BFile.h"
#include "core/Globals.h"
#include "core/Product.h"
#include "core/StringHelpers.h"
#include "dialogs/Form.h"
#include "dialogs/ModalHook.h"
#include "dialogs/MsgBox.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/qt/CodePageText.h"
#include "tests/app/AppFixture.h"
#include "tools/msgkit/MessageKit.h"
#include "tools/wzkasm/WzkAssembler.h"
#include "users/ListUser.h"

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

struct FixtureQuestion {
    std::string text, answers, explanations, header;
};

// Little-endian words, as a score file holds them.
inline std::string Words(std::initializer_list<int32_t> words) {
    std::string bytes;
    for (int32_t w : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(char(uint32_t(w) >> (8 * k) & 0xFF));
    return bytes;
}

inline const QRgb kValveColour = qRgb(255, 0, 0);

// A step file missing or damaged in each way the player tells apart, with the system code of
// its box.
struct StepFileFault {
    const char* what;
    std::string bytes;  // of the step file; "-" for none
    int32_t code;
};
inline std::vector<StepFileFault> StepFileFaults(const std::string& whole) {
    return {
        {"missing", "-", 2},
        {"empty", "", 13},
        {"cut inside its index", whole.substr(0, 40), 13},
        {"cut inside its texts", whole.substr(0, whole.size() - 12), 13},
    };
}

struct BoxSeen {
    std::string caption, text;
};

class CourseWindow : public ProgramDrive {
protected:
    // Three questions: two multiple-choice ones, then an interactive one.
    static std::vector<FixtureQuestion> DefaultQuestions() {
        return {
            {"Which colour is %r%[red%]?", "\r\nBlue\r\nRed\r\nGreen",
             "X10 Y20 W300\r\n## Blue is the sky.\r\n## %o%[Red%] is right.\r\n## Green is grass.",
             "K[1A:2B] BR2 PT10 WZK- F17 P0:[-]"},
            {"Is the valve open?", "\r\nYes\r\nNo", "Y40\r\n## Yes, it is.\r\n## No, it is open.",
             "K[0:0] BR1 PT6 WZKQ2 F18 P5:[DOC2]"},
            {"Open the valve on the stage.", "MENU", "", "K[0:0] BR3 PT8 WZKQ3 F19 P0:[-]"},
        };
    }

    void SetUp() override {
        ProgramDrive::SetUp();
        Settings.Store(ckLanguage, "GB");
        Settings.Store(ckDirectory, "ABC");
        WriteLanguage();
        WriteChoices();
        WriteSteps(DefaultQuestions());
        WriteScripts();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(Native("PROG"));
        platform::FixClock(0, 1000000);

        InitGlobals();
        CurrentProduct = new Product;
        CurrentProduct->Title.Append(CopyText("Demo"));
        CurrentProduct->CourseDir.Append(CopyText("C:\\COURSE"));
        CurrentProduct->Picture.Append(CopyText("DEMO.BMP"));
        ASSERT_EQ(LoadLanguage(), 0);

        win = std::make_unique<TKeshWin>();
        win->engine = new TQPX();
        win->engine->SetContext(win.get(), win->Panel1, win->Image, win->MediaPlayer);
        win->engine->SetHost(win.get());
        UsrList = new TUsrList();

        answerer = std::make_unique<ModalAnswerer>([this](QDialog& box, int) {
            std::string text;
            if (auto* winBox = qobject_cast<TWinBox*>(&box))
                text = platform::FromQString(winBox->Label->text());
            boxes.push_back({platform::FromQString(box.windowTitle()), text});
            ModalAnswerer::Press(box, answer);
        });
    }

    void TearDown() override {
        answerer.reset();
        if (win)
            win->ReleaseSessionLog();
        win.reset();  // frees the program-wide state
        delete UsrList;
        UsrList = nullptr;
        platform::SetRandomSource({});
        platform::UseSystemClock();
        std::filesystem::current_path(previousFolder);
        ProgramDrive::TearDown();
    }

    static std::string Language(int n) {
        switch (n) {
        case 46: return "Group %1";
        case 55: return "Step %1";
        case 57: return "Score %1 (%2%)";
        case 58: return "Question %1 of %2";
        case 59: return "Bad header: %1 fields in text %2: %3";
        case 60: return "The end";
        case 61: return "Course finished";
        case 68: return "Right! %1 points";
        case 69: return "Answer %1 is wrong";
        case 71: return "Well done";
        case 72: return "Try again";
        case 75: return "See page %1";
        case 76: return "Error";
        case 78: return "Score file %1: %2";
        case 79: return "No choice file %1";
        case 80: return "Context %1";
        case 82: return "Fetching %1";
        case 83: return "Sending %1";
        case 101: return "metric";
        default: return "T" + std::to_string(n);
        }
    }

    void WriteFile(const std::string& windows, const std::vector<std::string>& texts) {
        msgkit::MessageSource source;
        source.texts = texts;
        std::string error;
        ASSERT_TRUE(msgkit::WriteMessageFile(Native(windows), source, error)) << error;
    }

    void WriteLanguage() {
        std::vector<std::string> texts;
        for (int n = 0; n < 116; ++n)
            texts.push_back(Language(n));
        WriteFile("PROG\\MSG\\GB\\COMMON.MSG", texts);
    }

    void WriteSteps(const std::vector<FixtureQuestion>& questions) {
        std::vector<std::string> texts;
        for (const FixtureQuestion& q : questions)
            for (const std::string& t : {q.text, q.answers, q.explanations, q.header})
                texts.push_back(t);
        WriteFile("PROG\\MSG\\GB\\ABCSTEP01.MSG", texts);
    }

    // The choices of the valve's pop-up menu: 1 shows an effect, 2 answers 1, 3 answers 3.
    void WriteChoices() {
        WriteFile("PROG\\MSG\\GB\\ABCMENU.MSG",
                  {"", "MENU\r\nLook\r\nClose\r\nOpen", "\r\nWZKSHOW TPS5 MTXm1\r\nWZK#1 TPS0 MTX-\r\nWZK#3 TPS0 MTX-",
                   "The %g%[valve%] is chosen."});
    }

    // The scripts of the questions, each clearing the pictures of the one before: Q2 takes a few ticks and leaves the valve at (10, 10); Q3
    // shows the valve with the choice menu MENU; the effect SHOW moves the valve to (40, 10).
    void WriteScripts() {
        QImage valve(20, 20, QImage::Format_RGB32);
        valve.fill(kValveColour);
        std::filesystem::create_directories(Native("PROG\\BMP"));
        ASSERT_TRUE(valve.save(QString::fromStdString(Native("PROG\\BMP\\VALVE.BMP")), "BMP"));
        WriteScript("Q2", "ClearAllBmp\nBmp \"VALVE\" 10 10 @7\nHide @7\nShow @7");
        WriteScript("Q3", "ClearAllBmp\nBmp \"VALVE\" 10 10 @7\nTag \"MENU\" @7");
        WriteScript("SHOW", "MoveTo 40 10 0 @7");
    }
    void WriteScript(const std::string& name, const std::string& source) {
        wzkasm::Program program;
        std::string error;
        ASSERT_TRUE(wzkasm::Assemble(source, program, error)) << error;
        Write("COURSE\\WZK\\ABC" + name, program.bytes);
    }

    // Ticks the engine until its script has ended and the timer is off (at most n ticks).
    void RunScript(int n = 100) {
        for (int k = 0; k < n && win->engine->timer->isActive(); ++k)
            win->engine->OnTick();
        ASSERT_FALSE(win->engine->timer->isActive()) << "the script did not end";
    }
    // Next question, its script run to its end.
    void Next() {
        QTest::mouseClick(win->BitBtn1, Qt::LeftButton);
        RunScript();
    }
    // A pixel of the stage as the trainee sees it.
    QRgb StagePixel(int x, int y) const { return win->Image->Picture().toImage().pixel(x, y) | 0xFF000000u; }

    // A signed-in user with a course in progress at its start, as the session start leaves it.
    void StartSession() {
        UserRecord& user = win->userRecord;
        user.userNo = 1;
        user.groupNo = 1;
        std::strcpy(user.name, "Anna");
        std::strcpy(win->groupRecord.name, "Team");
        user.state = usInProgress;
        user.level = 3;
        win->CommencerClick();  // as before the sign-in: no question on screen
        UsrList->hide();
        win->engine->SetStageSize(win->Image->width(), win->Image->height(), 0xFFFFFF);
        win->sessionLog = new UserLog;
        win->sessionTables = {TablePath("C:\\COURSE", "DEMO", "GB", "USERS"), TableFolder(), TableFolder()};
        const std::string history = HistoryFilePath(TableFolder().c_str(), 1, 1);
        ASSERT_TRUE(HistoryFile->Open(history.c_str(), bfCreate, 64));
        win->InitSteps();
        win->NextQuestion();
        RunScript();
    }

    std::string HistoryBytes() { return testsupport::readFile(Native("COURSE\\DEMO\\GB\\HST001.001")); }
    std::string ScoreBytes() { return testsupport::readFile(Native("COURSE\\DEMO\\GB\\SCO001.001")); }

    // The stage's first picture with a choice menu.
    TSpriteImage* Valve() {
        for (TSpriteImage* control : win->engine->PictureControls())
            if (control && control->PopupMenu && !control->PopupMenu->isEmpty())
                return control;
        return nullptr;
    }
    // The trainee picks item k of the valve's pop-up menu (after the menu's hidden name, its title
    // and the separator). A number the menu does not offer is reported as the engine would.
    void ChooseOnStage(int32_t k) {
        RunScript();
        TSpriteImage* valve = Valve();
        ASSERT_NE(valve, nullptr) << "no picture with a choice menu on the stage";
        const QList<QAction*> items = valve->PopupMenu->actions();
        if (k >= 1 && k + 2 < items.size()) {
            items[k + 2]->trigger();
        } else {
            valve->Tag = k;
            win->engine->NotifyListSelect();
        }
    }

    std::unique_ptr<TKeshWin> win;
    std::unique_ptr<ModalAnswerer> answerer;
    std::vector<BoxSeen> boxes;
    int answer = mrOk;  // how every box is answered
    std::filesystem::path previousFolder;
};
