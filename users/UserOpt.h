#pragma once
// The options dialog of the signed-in trainee: language, fluid, unit system and symbol set.
// Each showing reads the user's settings file (else the group's, else the program's INI file)
// into Settings; OK stores the choices in Settings and rewrites the user's settings file with
// all 16 settings (not from a CD-ROM drive).
//
//   UserOption->editedGroup = group;
//   UserOption->editedUser = user;
//   if (UserOption->ShowModal() == mrOk) ...   // the choices are stored

#include "dialogs/Form.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>

#include <cstdint>
#include <string>
#include <vector>

// Texts of the language file.
enum UserOptionText : uint32_t {
    uoLanguage = 18,  // without its first character (a menu caption)
    uoCaption = 19,   // without its first character
    uoOk = 36,
    uoCancel = 37,
    uoFluid = 47,
    uoUnit = 48,
    uoMetric = 49,    // "name (code)" of the first unit system
    uoImperial = 50,  // and of the second
    uoSymbol = 51,
};

class TUserOption : public TForm {
    Q_OBJECT

public:
    explicit TUserOption(QWidget* owner = nullptr);
    ~TUserOption() override;

    QFrame* Bevel1;
    QLabel* Label1;
    QComboBox* ComboBox1;  // language
    QLabel* Label2;
    QComboBox* ComboBox2;  // fluid (the Gaz setting)
    QLabel* Label3;
    QComboBox* ComboBox3;  // unit system
    TBitBtn* BitBtn1;      // OK
    TBitBtn* BitBtn2;      // Cancel
    QLabel* Label4;
    QComboBox* ComboBox4;  // symbol set; disabled, nothing fills it

    // The code of each item of ComboBox1, ComboBox3 and ComboBox4, same index.
    std::vector<std::string> languageCodes;
    std::vector<std::string> unitCodes;
    std::vector<std::string> symbolCodes;
    int32_t editedGroup = 0;  // the user whose options are edited, set before each showing
    int32_t editedUser = 0;

    void FormCreate();
    void FormShow();
    void BitBtn1Click();
    void FormDestroy();

protected:
    void showEvent(QShowEvent* event) override;
};

// The program-wide options dialog, created at start-up.
extern TUserOption* UserOption;

// The code between the first "(" of text and the first ")" after it, at most 20 characters;
// "" when text has no such pair.
std::string CodeInParens(const char* text);
// The name of a "name (code)" text: the part before " ("; "" when it has none.
std::string NameBeforeParens(const char* text);
