#pragma once
// A small course on a temporary drive, made with the course kit: the program in C:\PROG with
// its INI file, the catalogue, French, English and German language files, the message box texts,
// a stage picture, a splash picture and the start sound. The current folder is the program's
// folder while a test runs, as when the program is started from its shortcut. Boxes are
// answered and recorded, the display, taskbar, windows and sounds are recording stand-ins, and
// the main window is made and destroyed as the program's entry does.

#include "app/keshview/Application.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "core/OptionScanners.h"
#include "dialogs/ModalHook.h"
#include "dialogs/MsgBox.h"
#include "dialogs/Splash.h"
#include "platform/DriveType.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/DisplayMode.h"
#include "platform/qt/SoundPlayer.h"
#include "tests/app/AppFixture.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "texts/TextTrace.h"
#include "tools/msgkit/MessageKit.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A box the program asked, as the trainee saw it.
struct AskedBox {
    std::string caption, text;
};

class Course : public ProgramDrive {
public:
    void SetUp() override {
        ProgramDrive::SetUp();
        previousFolder = std::filesystem::current_path();
        std::filesystem::create_directories(Native("PROG"));
        std::filesystem::current_path(Native("PROG"));
        ResetOptionScannersForTests();

        ini = {{"Language=", "FR"}, {"IPserv=", "127.0.0.1"}, {"IPport=", "4000"}, {"RootDir=", "C:\\PROG"},
               {"Flag=", "-w"}};
        catalogue = "# the fixture course\n[Fixture Course][X][?:\\PROG\\COURSE][LOGO.BMP][1100:0200][6][Y][FR]\n"
                    "[Cours anglais][X][?:\\PROG\\COURSE][LOGO.BMP][1100:0200][6][Y][GB]\n";
        WriteLanguage("FR", "Fran\\xE7ais (FR)", "Formateur Kesh");
        WriteLanguage("GB", "English (GB)", "Kesh Trainer");
        WriteLanguage("DE", "Deutsch (DE)", "Kesh Trainer");
        WriteMessages("PROG\\MSG\\FR\\MSGBOX.MSG",
                      {"Oui", "Non", "OK", "Annuler", "Ignorer", "R\\xE9essayer", "Abandonner", "%1", "", "", "", ""});
        Write("PROG\\BMP\\LOGO.BMP", Picture(759, 470, QColor(0x40, 0x70, 0xA0)));
        Write("PROG\\BMP\\SPLASH.BMP", Picture(417, 292, QColor(0xE0, 0xC0, 0x40)));
        Write("PROG\\SND\\SLOGO.WAV", "RIFF");
        Write("PROG\\BMP\\LOGO.ICO", Picture(32, 32, QColor(0xC0, 0x20, 0x20), "ICO"));

        display.mode = {};  // the configured screen of the test program
        displayOverride = std::make_unique<platform::DisplayOverride>(display);
        taskbarOverride = std::make_unique<platform::TaskbarOverride>(taskbar);
        windowsOverride = std::make_unique<platform::WindowsOverride>(windows);
        soundOverride = std::make_unique<platform::SoundPlayerOverride>(sounds);
        platform::SetDriveKindProbe([](const std::string&) { return platform::DriveKind::Fixed; });
        answerer = std::make_unique<ModalAnswerer>([this](QDialog& box, int) {
            auto* winBox = qobject_cast<TWinBox*>(&box);
            asked.push_back({platform::FromQString(box.windowTitle()),
                             winBox ? platform::FromQString(winBox->Label->text()) : ""});
            ModalAnswerer::Press(box, answer);
        });
    }

    void TearDown() override {
        Destroy();
        answerer.reset();
        soundOverride.reset();
        windowsOverride.reset();
        taskbarOverride.reset();
        displayOverride.reset();
        platform::SetDriveKindProbe({});
        SetTextTraceSink(nullptr);
        std::filesystem::current_path(previousFolder);
        ProgramDrive::TearDown();
    }

    // Writes the INI file and the catalogue, makes the program-wide state and the main window,
    // and runs its start-up with these command-line words after the program's name.
    StartupStatus Start(std::vector<std::string> arguments = {}) {
        std::string text;
        for (const auto& [key, value] : ini)
            text += key + value + "\r\n";
        if (writeIni)
            Write("PROG\\KESH.INI", text);
        Write("PROG\\PRODUCT.DAT", catalogue);

        words = {"KESH"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        argv.clear();
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        application = std::make_unique<TApplication>(static_cast<int>(words.size()), argv.data());
        Application = application.get();
        InitGlobals();
        window = new TKeshWin();
        KeshWin = window;
        const StartupStatus status = window->FormCreate();
        splash = WinSplash;
        return status;
    }

    // As the program ends: the main window, then what is left of the program-wide state.
    void Destroy() {
        if (splash)
            delete splash.data();
        WinSplash = nullptr;
        delete window;
        window = nullptr;
        KeshWin = nullptr;
        ExitGlobals();
        Application = nullptr;
        application.reset();
    }

    // Back to a fresh program, for a further start-up in the same test.
    void Again() {
        Destroy();
        for (int32_t k = 0; k < kConfigKeyCount; ++k)
            Settings.Store(k, "");
        OptionFlags = 0;
        OnCdRom = 0;
        ResetOptionScannersForTests();
        asked.clear();
        SystemBoxesSeen().clear();
        sounds.requests.clear();
        taskbar.calls.clear();
        display.calls.clear();
    }

    // A language file: text 0 its menu caption, 1 the window caption; every text the start-up and
    // the display check read.
    // Texts in extra replace those of the list.
    void WriteLanguage(const std::string& code, const std::string& name, const std::string& caption,
                       const std::map<int, std::string>& extra = {}) {
        std::map<int, std::string> texts = {
            {0, name},
            {1, caption},
            {2, "SPLASH"},
            {3, "Bienvenue"},
            {5, "S%1"},
            {7, "%1 - lecteur"},
            {8, "Version 1"},
            {9, "Cours d'essai\\r\\nseconde ligne"},
            {18, "&Langue"},
            {19, "&Options"},
            {20, "&Pr\\xE9c\\xE9dent"},
            {21, "&Suivant"},
            {22, "&Arr\\xEAt"},
            {23, "O&ption"},
            {25, "&R\\xE9initialiser"},
            {26, "&Aide"},
            {27, "&Sommaire"},
            {28, "\\xC0 &propos"},
            {29, "&Quitter"},
            {30, "Son"},
            {54, "Viewer - %1"},
            {81, "Serveur %1:%2 injoignable"},
            {84, "Affichage"},
            {85, "Mode non support\\xE9"},
            {86, "Mode chang\\xE9"},
            {87, "Red\\xE9marrer ?"},
            {88, "Test \\xE9chou\\xE9"},
            {89, "Changement \\xE9chou\\xE9"},
            {90, "Mode non enregistr\\xE9"},
            {91, "Demande refus\\xE9e"},
            {107, "HELP"},
            {108, "ABOUT"},
            {109, "RESET"},
        };
        for (const auto& [n, text] : extra)
            texts[n] = text;
        std::vector<std::string> list;
        for (int n = 0; n < 116; ++n)
            list.push_back(texts.count(n) ? texts[n] : "T" + std::to_string(n));
        WriteMessages("PROG\\MSG\\" + code + "\\COMMON.MSG", list);
    }

    // The French language file under the code given, damaged by damage, as the course's language.
    void UseLanguageFile(const std::string& code, const std::function<void(std::string&)>& damage) {
        std::string bytes = testsupport::readFile(Native("PROG\\MSG\\FR\\COMMON.MSG"));
        damage(bytes);
        Write("PROG\\MSG\\" + code + "\\COMMON.MSG", bytes);
        SetIni("Language=", code);
        catalogue = "[T][X][C][LOGO.BMP][1100:0200][6][Y][" + code + "]\n";
    }

    void WriteMessages(const std::string& path, const std::vector<std::string>& texts) {
        std::string source;
        for (const std::string& t : texts)
            source += "text " + t + "\n";
        msgkit::MessageSource parsed;
        std::string error;
        ASSERT_TRUE(msgkit::ParseMessageSource(source, parsed, error)) << error;
        Write(path, msgkit::BuildMessageFile(parsed));
    }

    static std::string Picture(int width, int height, QColor colour, const char* format = "BMP") {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawRect(10, 10, width - 21, height - 21);
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes.toStdString();
    }

    void SetIni(const std::string& key, const std::string& value) { ini[key] = value; }

    std::map<std::string, std::string> ini;
    bool writeIni = true;
    std::string catalogue;
    int answer = mrOk;
    std::vector<AskedBox> asked;

    platform::RecordingDisplay display;
    platform::RecordingTaskbar taskbar;
    platform::RecordingWindows windows;
    platform::RecordingSoundPlayer sounds;

    std::unique_ptr<TApplication> application;
    TKeshWin* window = nullptr;
    QPointer<TWinSplash> splash;

private:
    std::filesystem::path previousFolder;
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::unique_ptr<platform::DisplayOverride> displayOverride;
    std::unique_ptr<platform::TaskbarOverride> taskbarOverride;
    std::unique_ptr<platform::WindowsOverride> windowsOverride;
    std::unique_ptr<platform::SoundPlayerOverride> soundOverride;
    std::unique_ptr<ModalAnswerer> answerer;
};
