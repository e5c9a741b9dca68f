// The main window's menu commands: the language switch (which rewrites the program INI file),
// Reset of the first user, text numbers in place of texts, the help documents opened with the
// desktop's program for them, the About box and the options dialog.

#include "app/keshview/Application.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "core/BFile.h"
#include "core/Config.h"
#include "core/Globals.h"
#include "core/Product.h"
#include "dialogs/MsgBox.h"
#include "dialogs/about.h"
#include "engine/Sprite.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Launcher.h"
#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "tables/records.h"
#include "texts/Language.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "users/ListUser.h"
#include "users/UserOpt.h"

#include <QAction>
#include <QLabel>
#include <QPixmap>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// Texts of the language file read by the menu commands.
enum MenuText : uint32_t {
    mtAboutPicture = 2,  // argument: the product's picture name
    mtTitle = 7,         // argument: the product title (About box label)
    mtAboutCaption = 12, // argument: the product title
    mtViewerTitle = 54,  // argument: the document name
    mtLaunchError = 76,  // caption of the box of a program that did not start
};

bool FileExists(const std::string& windowsPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::NativePath(windowsPath), ec);
}

// The program's drive and folder with the trailing '\', and its file name without extension.
std::string ProgramFolder() {
    const std::string program = platform::ProgramPath();
    const size_t slash = program.find_last_of('\\');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

std::string ProgramBaseName() {
    std::string name = platform::ProgramPath();
    const size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The desktop's opener stands for the program Windows associates with a document; "" when the
// desktop has none.
std::string AssociatedProgram() { return platform::launcher().find(platform::kDesktopOpener); }

// The shared message box, or one of the window's own while the shared one does not exist.
int WindowBox(const char* text, const char* caption, uint16_t icon) {
    if (WinBox)
        return ShowMsgBox(WinBox, text, caption, nullptr, 0, icon, btnOk);
    TWinBox box;
    return ShowMsgBox(&box, text, caption, nullptr, 0, icon, btnOk);
}

// The text of the C library's error number of a failed program start.
const char* StartErrorText(int error) {
    switch (error) {
    case ENOENT: return "Path or file name not found";
    case ENOMEM: return "Not enough memory";
    case EINVAL: return "Invalid argument";
    case E2BIG: return "Arg list too long";
    case ENOEXEC: return "Exec format error";
    default: return "Unknown error";
    }
}

// The first user of the USERS table in user-number order back at the start of the course, its
// number, group and name kept. False when the table or the user is missing.
bool ResetFirstUser() {
    if (!CurrentProduct || !UserTable)
        return false;
    const char* language = Settings.Get(ckLanguage);
    if (!IsPlainSetting(ckLanguage))
        return false;
    const char* picture = FirstText(CurrentProduct->Picture);
    const char* dot = std::strrchr(picture, '.');
    const std::string base = dot ? std::string(picture, dot) : std::string();
    const std::string path = TablePath(FirstText(CurrentProduct->CourseDir), base.c_str(), language, "USERS");

    UserTable->key.SetKey(0);
    bool reset = false;
    if (UserTable->Open(path.c_str(), iomInOut) >= 0) {
        UserRecord user;  // the default image: user number 1
        uint8_t image[UserRecord::kSize];
        user.Encode(image);
        if (UserTable->Start(0, image, sizeof image, irmGreaterEqual) >= 0 &&
            UserTable->Read(image, sizeof image, irmGreaterEqual) >= 0 && user.Decode(image, sizeof image)) {
            user.ResetKeepingIdentity();
            user.Encode(image);
            reset = UserTable->Rewrite(image, sizeof image) >= 0;
        }
    }
    // The sign-in list, the session and the saves read USERS by group and user.
    UserTable->key.SetKey(1);
    return reset;
}

}  // namespace

void TKeshWin::LanguageClick(QAction* item) {
    if (!item)
        return;
    const std::string caption = platform::FromQString(item->text());
    const std::string code = CodeInParens(caption.c_str());
    if (code == Settings.Get(ckLanguage))
        return;
    // The code becomes the Language setting, and with it a folder name at every start: a code
    // that is not plain (or is longer than a code) would leave a program that cannot start.
    if (!IsPlainSetting(ckLanguage, code.c_str()) || caption.find("(" + code + ")") == std::string::npos)
        return;
    // The new language's file is tried first: one that cannot be loaded would leave a window
    // without texts and an INI file that names it at every start.
    if (!LanguageFileLoads(code.c_str()))
        return;

    const std::string path = IniPathOf(platform::ProgramPath());
    TBFile ini(new ioBFile(), path.c_str(), bfMustExist, 64);
    if (!ini.opened) {
        ShowSystemError(path.c_str(), -1);
    } else {
        Settings.Set(ckLanguage, "%s", code.c_str());
        // The 16 settings replace the whole content: no old line may stay behind them.
        if (ini.IsOpen() && (ini.mode & bfWrite) && ::ftruncate(::fileno(ini.handle->stream), 0) == 0) {
            for (int32_t key = 0; key < kConfigKeyCount; ++key)
                ini.Printf("%s%s\n", ConfigKeyText[key], Settings.Get(key));
        }
        ini.Close();
    }

    LoadLanguage();
    // A new file opens with its flags cleared; the ticked Messages item still asks for numbers.
    if (LangMessages && Messages->isChecked())
        LangMessages->flags |= mfShowNumbers;
    FormShow();
    // A list hidden behind a session is filled from the new language's tables when it is next
    // shown; filling it now would move the program-wide tables under the session's feet.
    if (UsrList && UsrList->isVisible())
        UsrList->FormShow();
}

void TKeshWin::ResetClick() {
    ResetFirstUser();  // nothing is reported when the table or its first user is missing
    if (UsrList)
        UsrList->FormShow();
}

void TKeshWin::MessagesClick() {
    if (!LangMessages)
        return;
    // Qt ticks a checkable item itself before its handler runs; the file's flag tells what the
    // item showed before this click.
    const bool numbers = !(LangMessages->flags & mfShowNumbers);
    Messages->setChecked(numbers);
    if (numbers)
        LangMessages->flags |= mfShowNumbers;
    else
        LangMessages->flags &= static_cast<uint8_t>(~mfShowNumbers);
    FormShow();
    if (UsrList)
        UsrList->FormShow();
}

void TKeshWin::TopicsClick() {
    const char* language = Settings.Get(ckLanguage);
    if (!IsPlainSetting(ckLanguage))
        return;
    char path[260];
    platform::FormatC(path, sizeof path, "%sMSG\\%s\\%s.PDF", ProgramFolder().c_str(), language,
                      ProgramBaseName().c_str());
    if (!FileExists(path))
        return;
    const std::string program = AssociatedProgram();
    if (!program.empty())
        RunDocument(1, program.c_str(), path);
}

void TKeshWin::AboutMeClick() {
    if (!Apropos || !LangMessages)
        return;
    const char* title = CurrentProduct ? FirstText(CurrentProduct->Title) : "";
    Apropos->setWindowTitle(platform::ToQString(LangMessages->Get(mtAboutCaption, title)));
    Apropos->Label1->setText(platform::ToQString(LangMessages->Get(mtTitle, title)));
    char pictureName[128];
    ProductPictureName(pictureName, sizeof pictureName);
    const std::string picture = LangMessages->Get(mtAboutPicture, static_cast<const char*>(pictureName));
    if (IsPlainFileName(picture.c_str())) {
        const std::string path = "BMP\\" + picture + ".BMP";
        if (FileExists(path))
            Apropos->Image1->SetPicture(QPixmap(QString::fromStdString(platform::NativePath(path))));
    }
    Apropos->ShowModal();
}

void TKeshWin::ConfigClick() {
    if (!UserOption)
        return;
    UserOption->editedGroup = groupRecord.groupNo;
    UserOption->editedUser = userRecord.userNo;
    if (UserOption->ShowModal() != mrOk)
        return;
    // An answered question (Next offered, the answers' texts shown) is shown again as it is;
    // an open one is asked again.
    const bool answered = BitBtn1->isEnabled() && !Label1->isHidden();
    StepBack(answered ? 0 : 1, true);
}

void TKeshWin::InfoTextMouseDown() {
    const char* document = questionRecord.document;
    if (std::strcmp(document, "-") == 0)
        return;
    const std::string viewerTitle = LangMessages ? LangMessages->Get(mtViewerTitle, document) : "";
    if (FindWindowByTitle(this, viewerTitle.c_str()))
        return;  // the document is open already

    const char* language = Settings.Get(ckLanguage);
    const char* unit = Settings.Get(ckUnit);
    char path[260];
    platform::FormatC(path, sizeof path, "%sMSG\\%s\\COMMON\\%s\\%s.PDF", ProgramFolder().c_str(), language, unit,
                      document);
    // Names that would reach outside the documents' folder name no document; an empty unit is
    // a folder part like any other.
    const bool plain = IsPlainSetting(ckLanguage) && IsPlainSetting(ckUnit) && IsPlainFileName(document);
    if (!plain || !FileExists(path)) {
        if (OptionFlags & ofDiagnostic)
            ShowSystemBox(path, viewerTitle.c_str(), sbInformation);
        return;
    }
    const std::string program = AssociatedProgram();
    if (program.empty()) {
        ShowSystemBox(path, "", sbInformation);
        return;
    }
    RunDocument(1, program.c_str(), path);
}

// mode 1, the only one the program uses, starts without waiting; the launcher never waits.
void TKeshWin::RunDocument(int32_t /*mode*/, const char* program, const char* document) {
    // The quoted form is what the diagnostic box shows; the program gets the document as one
    // argument of its list, so no quoting is needed and none can be broken out of.
    const std::string quoted = std::string("\"") + document + "\"";
    if (OptionFlags & ofDiagnostic)
        WindowBox(("arg: " + quoted).c_str(), platform::Utf8ToCodePage(program).c_str(), iconInfo);

    errno = 0;
    const bool started = platform::launcher().start({program, platform::NativePath(document)});
    if (!started) {
        int error = errno;
        std::error_code ec;
        if (error == 0 && program[0] == '/' && !std::filesystem::exists(program, ec))
            error = ENOENT;  // the launcher does not always say why
        const std::string caption = LangMessages ? LangMessages->Get(mtLaunchError) : "";
        WindowBox(StartErrorText(error), caption.c_str(), iconStop);
        return;
    }
    repaint();
}
