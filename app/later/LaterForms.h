#pragma once
// Forms that the program creates at start-up and that later work fills in: the About box, the
// sign-in list, the password dialog and the options dialog. Each exists now with its controls in
// declaration order and the fields the main window hands over, so that the program's entry
// creates all nine forms in their order; their behaviour comes with their own rooms, which then
// replace these classes.

#include "dialogs/Form.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <cstdint>

class TMessages;

// The About box.
class TApropos : public TForm {
    Q_OBJECT

public:
    explicit TApropos(QWidget* owner = nullptr);

    QFrame* Panel1;
    QFrame* Panel2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label6;
    TImage* Image1;
    QFrame* Bevel1;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label5;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QPushButton* Button1;
    QPushButton* Button2;
    TBitBtn* BitBtn1;

    TMessages* aboutTexts = nullptr;
    char msinfoPath[260] = {};
};

// The sign-in list. Its Tag is -1 until a user is chosen.
class TUsrList : public TForm {
    Q_OBJECT

public:
    explicit TUsrList(QWidget* owner = nullptr);

    QFrame* DCSplitterPanel1;
    QFrame* TreeListPanel;
    QFrame* FolderListPanel;
    QFrame* DCSplitterPanel2;
    QFrame* PreviewPanePanel;
    QStatusBar* StatusBar;
    QFrame* hpFolderList;
    QTreeWidget* TreeView;
    QFrame* Panel;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lblGroup;
    QLabel* lblUsers;
    QTreeWidget* ListView;
    QLabel* DCOutHeader;

    int32_t Tag = -1;
    QWidget* mainWindow = nullptr;
};

// The password dialog.
class TPasswd : public TForm {
    Q_OBJECT

public:
    explicit TPasswd(QWidget* owner = nullptr);
    ~TPasswd() override;

    QFrame* Bevel1;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn2;
    QLineEdit* Edit;
    QLabel* Label;
    TImage* Image1;

    TMessages* texts = nullptr;
    char expectedPassword[41] = {};
};

// The user options dialog.
class TUserOption : public TForm {
    Q_OBJECT

public:
    explicit TUserOption(QWidget* owner = nullptr);

    QFrame* Bevel1;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QComboBox* ComboBox2;
    QLabel* Label3;
    QComboBox* ComboBox3;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn2;
    QLabel* Label4;
    QComboBox* ComboBox4;

    int32_t editedGroup = 0;
    int32_t editedUser = 0;
};

extern TApropos* Apropos;
extern TUsrList* UsrList;
extern TPasswd* Passwd;
extern TUserOption* UserOption;
