// The program's start-up: the main unit's state, the language file, the option letters and the
// main window's creation handler.

#include "app/keshview/Application.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "app/keshview/ReadProduct.h"
#include "core/BFile.h"
#include "core/Config.h"
#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/OptionScanners.h"
#include "core/StringHelpers.h"
#include "dialogs/AVI.h"
#include "dialogs/MsgBox.h"
#include "dialogs/ShutDown.h"
#include "dialogs/Splash.h"
#include "engine/QPX.h"
#include "platform/Clock.h"
#include "platform/DriveType.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/SystemError.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/DisplayMode.h"
#include "tables/ioIsam.h"
#include "tables/rmIsam.h"
#include "texts/Language.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"
#include "texts/TextTrace.h"
#include "texts/qt/Sounds.h"
#include "users/IsamUserTables.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

TBFile* HistoryFile = nullptr;
TWinSplash* WinSplash = nullptr;
TZorvik* Zorvik = nullptr;
TAVIview* AVIview = nullptr;

namespace {

// Texts of the language file read by the start-up.
enum StartupText : uint32_t {
    ltLanguageName = 0,   // language menu item: "Name (CODE)"
    ltCaption = 1,        // window caption
    ltSplashPicture = 2,  // splash picture name
    ltSplashLabel = 3,
    ltStartSound = 5,     // start sound, argument: the picture name
    ltTitle = 7,          // application title, argument: the caption
    ltHelpBitmap = 107,
    ltAboutBitmap = 108,
    ltResetBitmap = 109,
};

// Argument conversions of the language file's texts 0..115.
const char* const* LanguageFormats() {
    static const char* table[117];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 116; ++i)
            table[i] = "";
        table[7] = "%s %d %d";
        table[55] = "%02d %d";
        table[56] = "%.10s %s %d %s";
        table[57] = "%d %02.1lf";
        table[58] = "%d %-d";
        table[59] = "%d %d %.80s";
        table[67] = table[68] = table[69] = table[75] = "%d";
        table[77] = "%d %d %s %d";
        table[81] = "%s %d";
        table[100] = "%lX %lX %lX %lX";
        table[110] = table[111] = table[112] = "%02X";
        table[116] = nullptr;
        made = true;
    }
    return table;
}

bool FileExists(const char* windowsPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::NativePath(windowsPath), ec);
}

// The part of text between its first '(' and the first ')' after it; empty when there is none.
std::string CodeInParentheses(const char* text) {
    const char* open = std::strchr(text, '(');
    if (!open)
        return "";
    const char* close = std::strchr(open + 1, ')');
    if (!close)
        return "";
    return std::string(open + 1, close);
}

// Message files report checksum failures into the trace log once it is open.
TLogerr* traceLog = nullptr;
void TraceIntoLog(const char* line) {
    if (traceLog)
        traceLog->AppendLine(line);
}

// What the main unit made and the main window releases, in the main window's order.
void ReleaseSharedObjects() {
    delete LangMessages;
    LangMessages = nullptr;
    delete CurrentProduct;
    CurrentProduct = nullptr;
    Tables = nullptr;  // refers to the two tables below, which go now
    delete GroupTable;
    GroupTable = nullptr;
    delete UserTable;
    UserTable = nullptr;
    if (HistoryFile)
        HistoryFile->Close();
    delete HistoryFile;
    HistoryFile = nullptr;
}

}  // namespace

void ProductPictureName(char* name, uint32_t size) {
    name[0] = '\0';
    if (!CurrentProduct || size == 0)
        return;
    const char* picture = FirstText(CurrentProduct->Picture);
    const char* dot = std::strchr(picture, '.');
    if (!dot)
        return;
    const size_t n = std::min<size_t>(dot - picture, size - 1);
    std::memcpy(name, picture, n);
    name[n] = '\0';
}

void InitGlobals() {
    if (!LangMessages)
        LangMessages = new TMessages();
    if (!GroupTable)
        GroupTable = new ioIsam();
    if (!UserTable)
        UserTable = new ioIsam();
    if (!Tables) {
        static std::unique_ptr<IsamUserTables> programTables;
        programTables = std::make_unique<IsamUserTables>(*GroupTable, *UserTable);
        Tables = programTables.get();
    }
    if (!HistoryFile)
        HistoryFile = new TBFile(new ioBFile());
}

void ExitGlobals() { ReleaseSharedObjects(); }

namespace {

// Opens the language file of code into messages. False, messages closed, after the system error
// box with the path: a code that is not plain (it would reach outside the MSG folder) names no
// file, and a file cut short inside its texts, which would give a window of empty captions and
// menus, counts as no language file, as one whose header or index is damaged does.
bool OpenLanguageFile(TMessages& messages, const char* language) {
    char path[260];
    platform::FormatC(path, sizeof path, "MSG\\%s\\%s.MSG", language, "COMMON");
    const bool opened = IsPlainSetting(ckLanguage, language) ? messages.Open(path, 0) : (messages.Close(), false);
    if (!opened || messages.CutShort()) {
        messages.Close();
        ShowSystemError(path, platform::seFileNotFound);
        return false;
    }
    return true;
}

}  // namespace

bool LanguageFileLoads(const char* language) {
    TMessages trial;
    return OpenLanguageFile(trial, language);
}

int32_t LoadLanguage() {
    if (!LangMessages)
        LangMessages = new TMessages();
    if (!OpenLanguageFile(*LangMessages, Settings.Get(ckLanguage)))
        return -1;
    LangMessages->checksumModulus = ProgramTextKey;
    LangMessages->SetFormats(LanguageFormats());
    LangMessages->verbose = (OptionFlags & ofDiagnostic) ? 1 : 0;
    LangTextKey = static_cast<uint16_t>(LangMessages->TextKey());
    return 0;
}

void TKeshWin::ScanFlagOptions() {
    TArray<char*> words;
    Split(words, Settings.Get(ckFlag), ' ');
    for (int c; (c = GetOptList(words, "r:x:SDiwCtgbeV?")) != -1;) {
        switch (c) {
        case 'D': OptionFlags |= ofDiagnostic; break;
        case 'x':
            OptionFlags |= ofAutomatic;
            autoSeconds = static_cast<int32_t>(std::strtol(ListOptionArg ? ListOptionArg : "", nullptr, 10));
            break;
        case 'i': OptionFlags |= ofLanguageMenu; break;
        case 'w': OptionFlags |= ofNoSplash; break;
        case 'C': OptionFlags |= ofQuestionContext; break;
        case 'r':
            OptionFlags |= ofLog;
            if (log->Open(ListOptionArg ? ListOptionArg : "", bfRead | bfWrite | bfAppend, '\n'))
                log->Printf(">>%s", platform::CTimeText(platform::CurrentTime()).c_str());
            break;
        case 'S': OptionFlags |= ofSilent; break;
        case 'b': OptionFlags |= ofPrevButton; break;
        case 'g': OptionFlags |= ofNoScript; break;
        case 'e': OptionFlags |= ofOptionMenu; break;
        case 't': OptionFlags |= ofNoQuestionContext; break;
        default: break;  // V, ? and letters outside the option string set nothing
        }
    }
    FreeTexts(words);
}

void TKeshWin::ScanCommandLine() {
    if (!Application)
        return;
    for (int c; (c = GetOpt(Application->argc, Application->argv, "l:s:")) != -1;) {
        if (c == 'l' && OptionArg) {
            Settings.Store(ckLanguage, OptionArg);
        } else if (c == 's' && OptionArg) {
            std::sscanf(OptionArg, "%d:%d:%d:%d", &userRecord.groupNo, &userRecord.userNo, &userRecord.step,
                        &autoSeconds);
            OptionFlags |= ofSessionGiven;
            if (autoSeconds != 0)
                OptionFlags |= ofAutomatic;
        }
    }
}

StartupStatus TKeshWin::FormCreate() {
    auto terminate = [] {
        if (Application)
            Application->Terminate();
        return ssTerminated;
    };

    // 1. Program settings.
    if (LoadIniList() < 0)
        return terminate();

    // 2-4. The trace log, the option letters of the Flag setting, the command line.
    log = new TLogerr();
    ScanFlagOptions();
    if (OptionFlags & ofLog) {
        traceLog = log;
        SetTextTraceSink(TraceIntoLog);
    }
    ScanCommandLine();

    // 5. The catalogue entry of the course.
    delete CurrentProduct;
    CurrentProduct = new Product();
    const int32_t found = ReadProduct();
    if (found == 0) {
        char body[64];
        platform::FormatC(body, sizeof body, "%s: bad version %X:%X", "PRODUCT.DAT", kProgramVersionHigh,
                          kProgramVersionLow);
        ShowSystemError(body, platform::seInvalidData);
        return terminate();
    }
    if (found < 0)
        return terminate();

    // 6. The language texts.
    if (LoadLanguage() < 0)
        return terminate();

    // 7. The storage server.
    if (!ConnectServer())
        return terminate();

    // 8. Captions.
    const QString caption = platform::ToQString(LangMessages->Get(ltCaption));
    setWindowTitle(caption);
    const std::string captionText = platform::FromQString(caption);
    if (Application)
        Application->SetTitle(platform::ToQString(LangMessages->Get(ltTitle, captionText.c_str())));

    // 9. The window icon and the stage picture.
    char pictureName[128];
    ProductPictureName(pictureName, sizeof pictureName);
    char path[260];
    platform::FormatC(path, sizeof path, "BMP\\%s.ICO", pictureName);
    if (FileExists(path) && Application)
        Application->SetIcon(QIcon(QString::fromStdString(platform::NativePath(path))));
    platform::FormatC(path, sizeof path, "BMP\\%s.BMP", pictureName);
    if (FileExists(path))
        Image->SetPicture(QPixmap(QString::fromStdString(platform::NativePath(path))));

    // 10-11. The display, and the taskbar of a 600-line screen.
    if (!CheckDisplayMode())
        return ssTerminated;
    taskbarWindow = platform::display().current().height == 600 ? platform::taskbar().find() : 0;

    // 12. The splash window.
    if (!(OptionFlags & ofNoSplash)) {
        WinSplash = new TWinSplash(nullptr);
        // The splash frees itself when its timer closes it; the program-wide pointer must not
        // outlive it.
        QObject::connect(WinSplash, &QObject::destroyed, [] { WinSplash = nullptr; });
        // A name that leaves the picture folder names no picture.
        std::string splash;
        if (PathInFolder(splash, "BMP", LangMessages->Get(ltSplashPicture), ".BMP") && FileExists(splash.c_str()))
            WinSplash->Image1->SetPicture(QPixmap(QString::fromStdString(platform::NativePath(splash))));
        WinSplash->Label1->setText(Application ? Application->Title() : caption);
        WinSplash->Label2->setText(platform::ToQString(LangMessages->Get(ltSplashLabel)));
        WinSplash->show();
        WinSplash->repaint();
    }

    // 13-15. Menus.
    Messages->setVisible(OptionFlags & ofDiagnostic);
    Option->menuAction()->setVisible(OptionFlags & (ofDiagnostic | ofOptionMenu));
    Language->menuAction()->setVisible(OptionFlags & ofLanguageMenu);
    BuildLanguageMenu();
    Reset->setIcon(QIcon(ResourceBitmap(LangMessages->Get(ltResetBitmap))));
    Topics->setIcon(QIcon(ResourceBitmap(LangMessages->Get(ltHelpBitmap))));
    AboutMe->setIcon(QIcon(ResourceBitmap(LangMessages->Get(ltAboutBitmap))));

    // 16. The stage.
    stagePanel = Panel1;

    // 17. A CD-ROM: the drive of the program's folder.
    std::string folder = platform::ProgramPath();
    folder = folder.substr(0, folder.find_last_of('\\') == std::string::npos ? 0 : folder.find_last_of('\\') + 1);
    OnCdRom = platform::DriveKindOf(platform::NativePath(folder.empty() ? "." : folder)) ==
              platform::DriveKind::CdRom;
    if (OptionFlags & ofDiagnostic) {
        StatusBar->showMessage(OnCdRom ? "CDROM" : "");
        QPalette face = palette();
        face.setColor(QPalette::Window, face.color(QPalette::Button));
        setPalette(face);
    }

    // 18. Chance.
    platform::SeedRandomWithTime();

    // 19. The script engine and its stage.
    engine = new TQPX();
    engine->SetContext(this, stagePanel, Image, MediaPlayer);
    engine->SetHost(this);
    if (OptionFlags & ofLog)
        engine->trace = log;

    // 20-21. Hints and the start timer.
    if (Application) {
        Application->HintPause = 0;
        Application->HintHidePause = 30000;
        Application->HintShortPause = 0;
    }
    Timer->start(3000);

    // 22-23. The start sound; the start-up is complete.
    PlayWave(LangMessages->Get(ltStartSound, static_cast<const char*>(pictureName)), pfAsync);
    if (Application)
        Application->Tag = 1;
    return ssStarted;
}

void TKeshWin::BuildLanguageMenu() {
    std::vector<std::string> folders;
    std::error_code ec;
    const std::filesystem::path msg = platform::NativePath("MSG");
    for (std::filesystem::directory_iterator it(msg, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            folders.push_back(it->path().filename().string());
    }
    // Directory order is arbitrary on Linux: the languages are listed by folder name.
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders) {
        const std::string folder = platform::Utf8ToCodePage(name);
        char path[260];
        platform::FormatC(path, sizeof path, "MSG\\%s\\%s.MSG", folder.c_str(), "COMMON");
        if (!FileExists(path))
            continue;
        TMessages texts(path, 0);
        texts.header[1] = LangTextKey;
        const char* itemCaption = texts.Get(ltLanguageName);
        const std::string code = CodeInParentheses(itemCaption);
        auto* item = new QAction(platform::ToQString(itemCaption), this);
        item->setObjectName(QString::fromLatin1(code.c_str()));
        item->setCheckable(false);
        item->setIcon(QIcon(ResourceBitmap(code.c_str())));
        connect(item, &QAction::triggered, this, [this, item] { LanguageClick(item); });
        Language->addAction(item);
    }
}

bool TKeshWin::ConnectServer() {
    const char* address = Settings.Get(ckIPserv);
    if (std::strcmp(address, "127.0.0.1") == 0)
        return true;
    const int32_t port = static_cast<int32_t>(std::strtol(Settings.Get(ckIPport), nullptr, 10));
    remote = new rmIsam(address, port, 10000);
    if (remote->Connect()) {
        FetchServerTables();
        return true;
    }
    TWinBox box(this);
    const std::string text = LangMessages->Get(81, address, port);
    ShowMsgBox(&box, text.c_str(), FirstText(CurrentProduct->Title), nullptr, 0, iconStop, btnOk);
    delete remote;
    remote = nullptr;
    return false;
}

void TKeshWin::FormShow() {
    if (!Application || Application->Tag == 0 || !LangMessages)
        return;
    auto text = [](uint32_t n) { return platform::ToQString(LangMessages->Get(n)); };
    const QString caption = text(ltCaption);
    const std::string captionText = platform::FromQString(caption);
    Application->SetTitle(platform::ToQString(LangMessages->Get(ltTitle, captionText.c_str())));
    const QString suffix = text(9).section('\n', 0, 0);
    setWindowTitle(caption + " [" + text(8) + " - " + suffix + "]");

    Language->setTitle(text(18));
    Config->setText(text(19));
    BitBtn8->setText(text(20));
    BitBtn1->setText(text(21));
    BitBtn2->setText(text(22));
    Option->setTitle(text(23));
    Reset->setText(text(25));
    Help->setTitle(text(26));
    Topics->setText(text(27));
    AboutMe->setText(text(28));
    Quit->setText(text(29));
    BitBtn10->setText(text(30));
    Reset->setEnabled(true);

    if (OptionFlags & ofPrevButton) {
        BitBtn8->setVisible(true);
    } else if (!prevGapClosed_) {
        // Without Prev, Stop and Next close its gap; once, however often the captions change.
        BitBtn2->move(BitBtn2->x() - 60, BitBtn2->y());
        BitBtn1->move(BitBtn1->x() - 30, BitBtn1->y());
        prevGapClosed_ = true;
    }
    BitBtn2->setEnabled((OptionFlags & ofDiagnostic) || std::strtol(Settings.Get(ckEvaluate), nullptr, 10) == 0);
}

void TKeshWin::FormDestroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    ReleaseSessionLog();
    delete remote;
    remote = nullptr;
    // The engine traces into the log: it goes first, so that the log outlives every writer.
    delete engine;
    engine = nullptr;
    if (traceLog == log) {
        SetTextTraceSink(nullptr);
        traceLog = nullptr;
    }
    if (log) {
        if (OptionFlags & ofLog)
            log->Printf("<<%s", platform::CTimeText(platform::CurrentTime()).c_str());
        log->Close();
        delete log;
        log = nullptr;
    }
    ReleaseSharedObjects();
}
