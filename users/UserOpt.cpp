#include "users/UserOpt.h"

#include "core/BFile.h"
#include "core/Config.h"
#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/PathNames.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/qt/CodePageText.h"
#include "texts/Language.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "users/UserTables.h"

#include <QShowEvent>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

TUserOption* UserOption = nullptr;

namespace {

constexpr size_t kMaxCode = 20;

std::string LangText(uint32_t n) { return LangMessages ? LangMessages->Get(n) : ""; }
// A menu caption without its accelerator mark.
QString WithoutMark(uint32_t n) {
    // The empty case is kept apart because substr(1) on an empty string throws.
    const std::string text = LangText(n);
    return platform::ToQString(text.empty() ? text : text.substr(1));
}

bool FileExists(const char* path) {
    struct stat info;
    // S_ISREG keeps a folder of the same name from passing as a file.
    return ::stat(platform::NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Index of value in codes, compared without regard to case; -1 when absent.
int IndexOf(const std::vector<std::string>& codes, const char* value) {
    for (size_t i = 0; i < codes.size(); ++i)
        if (platform::CompareNoCase(codes[i].c_str(), value) == 0) return static_cast<int>(i);
    return -1;
}

// Adds one item and one code for each call, even when either comes out empty, so box and codes
// keep the same index. "Metric (SI)" shows as "Metric" and stores "SI".
void AddNamed(QComboBox* box, std::vector<std::string>& codes, const char* text) {
    box->addItem(platform::ToQString(NameBeforeParens(text)));
    codes.push_back(CodeInParens(text));
}

}  // namespace

// The search for ")" starts behind the "(", so a ")" earlier in the text is ignored. In "Metric
// (SI)" the marks stand at 7 and 10, which gives a length of 10 - 7 - 1 = 2. A code of 25
// characters is cut to its first 20.
std::string CodeInParens(const char* text) {
    const char* open = std::strchr(text, '(');
    if (!open) return "";
    const char* close = std::strchr(open + 1, ')');
    if (!close) return "";
    return std::string(open + 1, std::min<size_t>(close - open - 1, kMaxCode));
}

// Looks for a space followed by "(", which is stricter than CodeInParens: "Metric(SI)" has a code
// but gives an empty name.
std::string NameBeforeParens(const char* text) {
    const char* mark = std::strstr(text, " (");
    return mark ? std::string(text, mark) : std::string();
}

TUserOption::TUserOption(QWidget* owner) : TForm(owner) {
    setObjectName("UserOption");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SetClientSize(300, 206);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 284, 152);
    // Builds one label and box pair and hands both back through the reference parameters. The
    // label starts 3 pixels lower than the box to line up with the box's text.
    auto row = [this](const char* labelName, const char* boxName, int y, QLabel*& label, QComboBox*& box) {
        label = new QLabel(this);
        label->setObjectName(labelName);
        label->setGeometry(18, y + 3, 100, 17);
        box = new QComboBox(this);
        box->setObjectName(boxName);
        box->setGeometry(122, y, 160, 23);
    };
    row("Label1", "ComboBox1", 18, Label1, ComboBox1);
    row("Label2", "ComboBox2", 52, Label2, ComboBox2);
    row("Label3", "ComboBox3", 86, Label3, ComboBox3);
    BitBtn1 = new TBitBtn(this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->SetKind(bkOK);
    BitBtn1->setGeometry(62, 170, 80, 27);
    BitBtn1->OnClick = [this] { BitBtn1Click(); };
    BitBtn2 = new TBitBtn(this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->SetKind(bkCancel);
    BitBtn2->setGeometry(158, 170, 80, 27);
    // Qt's default tab order follows creation order, so this row comes after the two buttons
    // although it stands above them, 34 pixels below the third row.
    row("Label4", "ComboBox4", 120, Label4, ComboBox4);

    // Must come last: it fills and disables boxes that have to exist by then.
    FormCreate();
}

TUserOption::~TUserOption() { FormDestroy(); }

void TUserOption::FormCreate() {
    languageCodes.clear();
    unitCodes.clear();
    symbolCodes.clear();

    // Languages: each entry of MSG that holds a file named as the open language file. Directory
    // order is arbitrary on Linux: entries are taken by name.
    std::vector<std::string> entries;
    std::error_code error;
    // With the error code overloads a missing or unreadable MSG folder does not throw; the loop
    // ends and no further languages are collected.
    for (std::filesystem::directory_iterator it(platform::NativePath("MSG"), error), end; !error && it != end;
         it.increment(error))
        entries.push_back(platform::Utf8ToCodePage(it->path().filename().string()));
    std::sort(entries.begin(), entries.end());
    const char* languageFile = LangMessages ? LangMessages->baseName : "";
    // The parentheses make the search match the whole code: with the setting "EN", "(EN)" is found
    // in "English (EN)" but not in a name ending in "(ENG)". Outside diagnostic mode this limits
    // the box to the language in force at construction.
    const std::string wanted = std::string("(") + Settings.Get(ckLanguage) + ")";
    for (const std::string& entry : entries) {
        char path[260];
        platform::FormatC(path, sizeof path, "MSG\\%s\\%s.MSG", entry.c_str(), languageFile);
        if (!FileExists(path)) continue;
        TMessages language(path, 0);
        const std::string name = language.Get(0);
        if ((OptionFlags & ofDiagnostic) || name.find(wanted) != std::string::npos)
            AddNamed(ComboBox1, languageCodes, name.c_str());
    }

    AddNamed(ComboBox3, unitCodes, LangText(uoMetric).c_str());
    AddNamed(ComboBox3, unitCodes, LangText(uoImperial).c_str());
    // Nothing chosen until a value matches.
    ComboBox1->setCurrentIndex(-1);
    // QComboBox selects the first item added to an empty box, so the index is cleared after the
    // filling, not before.
    ComboBox3->setCurrentIndex(-1);

    Label4->setEnabled(false);
    ComboBox4->setEnabled(false);
}

void TUserOption::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Running FormShow then would reload Settings and drop choices not yet confirmed.
    if (!event->spontaneous()) {
        CentreOnScreen();
        FormShow();
    }
}

void TUserOption::FormShow() {
    setWindowTitle(WithoutMark(uoCaption));
    Label1->setText(WithoutMark(uoLanguage));
    Label2->setText(platform::ToQString(LangText(uoFluid)));
    Label3->setText(platform::ToQString(LangText(uoUnit)));
    Label4->setText(platform::ToQString(LangText(uoSymbol)));

    char fluidPath[260];
    platform::FormatC(fluidPath, sizeof fluidPath, "%s\\FLUID.DAT",
                      CurrentProduct ? FirstText(CurrentProduct->CourseDir) : "");
    {
        TLogerr fluids(fluidPath, bfMustExist, '\n');
        if (fluids.opened) {
            // The dialog object is reused, so the fluids of the last showing have to go before the
            // list is read again. Empty lines and lines starting with ";" are not offered.
            ComboBox2->clear();
            std::vector<char> line(fluids.longest + 1);
            while (fluids.ReadLine(line.data(), 0))
                if (line[0] && line[0] != ';') ComboBox2->addItem(platform::ToQString(line.data()));
            ComboBox2->setCurrentIndex(-1);  // nothing chosen until a value matches
        } else {
            ShowSystemError(fluidPath, -1);
        }
    }

    const std::string folder = Tables ? Tables->GroupFolder() : "";
    char userPath[260], groupPath[260];
    // User 7 of group 3 gives INI007.003, and the group's own file is INI.003. The first of user,
    // group and program file that exists is read.
    platform::FormatC(userPath, sizeof userPath, "%s\\INI%03d.%03d", folder.c_str(), editedUser, editedGroup);
    platform::FormatC(groupPath, sizeof groupPath, "%s\\INI.%03d", folder.c_str(), editedGroup);
    const std::string programIni = IniPathOf(platform::ProgramPath());
    const char* chosen = FileExists(userPath) ? userPath : FileExists(groupPath) ? groupPath : programIni.c_str();
    if (ReadSettingsFile(Settings, chosen) < 0) ShowSystemError(chosen, -1);

    const int language = IndexOf(languageCodes, Settings.Get(ckLanguage));
    if (language >= 0) ComboBox1->setCurrentIndex(language);
    // Fluids have no code list; the item text itself is the stored value. It is turned back to the
    // code page before comparing, and the first match wins.
    for (int i = 0; i < ComboBox2->count(); ++i)
        if (platform::CompareNoCase(platform::FromQString(ComboBox2->itemText(i)).c_str(), Settings.Get(ckGaz)) == 0) {
            ComboBox2->setCurrentIndex(i);
            break;
        }
    const int unit = IndexOf(unitCodes, Settings.Get(ckUnit));
    if (unit >= 0) ComboBox3->setCurrentIndex(unit);
    const int symbol = IndexOf(symbolCodes, Settings.Get(ckSymbol));
    if (symbol >= 0) ComboBox4->setCurrentIndex(symbol);

    BitBtn1->setText(platform::ToQString(LangText(uoOk)));
    BitBtn2->setText(platform::ToQString(LangText(uoCancel)));
    BitBtn2->setFocus();
}

void TUserOption::BitBtn1Click() {
    auto chosen = [](QComboBox* box, const std::vector<std::string>& codes) -> const std::string* {
        const int index = box->currentIndex();
        return index >= 0 && index < static_cast<int>(codes.size()) ? &codes[index] : nullptr;
    };
    // Stored literally, as the argument of "%s". A language code becomes a folder name at every
    // sign-in: one that is not plain would keep the course from starting, and is not taken.
    const std::string* language = chosen(ComboBox1, languageCodes);
    if (language && IsPlainSetting(ckLanguage, language->c_str())) Settings.Set(ckLanguage, "%s", language->c_str());
    if (ComboBox2->currentIndex() >= 0)
        Settings.Set(ckGaz, "%s", platform::FromQString(ComboBox2->currentText()).c_str());
    if (const std::string* code = chosen(ComboBox3, unitCodes)) Settings.Set(ckUnit, "%s", code->c_str());
    if (const std::string* code = chosen(ComboBox4, symbolCodes)) Settings.Set(ckSymbol, "%s", code->c_str());

    if (OnCdRom) return;
    const std::string folder = Tables ? Tables->GroupFolder() : "";
    char path[260];
    platform::FormatC(path, sizeof path, "%s\\INI%03d.%03d", folder.c_str(), editedUser, editedGroup);
    TBFile file(new ioBFile, path, bfCreate, 64);
    if (!file.opened) {
        ShowSystemError(path, -1);
        return;
    }
    for (int32_t key = 0; key < kConfigKeyCount; ++key) file.Printf("%s%s\n", ConfigKeyText[key], Settings.Get(key));
    file.Close();
}

void TUserOption::FormDestroy() {
    languageCodes.clear();
    unitCodes.clear();
    symbolCodes.clear();
}
