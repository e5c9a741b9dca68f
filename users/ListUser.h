#pragma once
// The sign-in list: the product's group (read from the GROUP table) in a tree, the group's user
// (read from the USERS table) in a list with the user's status from the score file. A click on
// the user reads the group's and the user's settings files into Settings, asks the trainee to
// confirm the name and to type the password when the record holds one, stores group * 256 +
// user in Tag, closes the window and has the main window start the session.
//
//   UsrList->mainWindow = host;      // a SignInHost
//   UsrList->show();                 // fills itself (FormShow)
//   ...                              // after a sign-in: UsrList->Tag == group * 256 + user
//
// Tag is -1 while no user is chosen; the window refuses to close only while Tag is 0.

#include "dialogs/Form.h"

#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

class SignInHost;

// Texts of the language file.
enum UsrListText : uint32_t {
    ulHeader = 9,          // its first line heads the header bar
    ulCaption = 13,
    ulStatusBar = 14,
    ulGroupLabel = 16,
    ulFolderHeader = 38,
    ulUsers = 40,
    ulStatus = 42,
    ulFinished = 43,
    ulAtStep = 44,         // argument: the step the user goes on with
    ulConfirmName = 45,    // argument: the user's name
    ulDiagnosticCaption = 76,
    ulWrongPasswordCaption = 98,
    ulWrongPassword = 99,
};

// Pictures of ImageList.
enum UsrListImage : int {
    uiHeader = 1,
    uiGroup = 24,
    uiUser = 25,
    uiFinishedUser = 26,
    uiPassword = 27,
    uiOptions = 28,
    uiCount = 29,
};

// Columns of ListView: three icon columns, the name, the status.
enum UsrListColumn : int {
    ucIcon = 0,
    ucPasswordIcon = 2,
    ucName = 3,
    ucStatus = 4,
};

// A label that carries a number (lblGroup: the group shown).
// The header bar: a picture and a caption on a horizontal gradient.
class TOutHeader : public QFrame {
    Q_OBJECT

public:
    explicit TOutHeader(QWidget* parent);

    void SetCaption(const QString& caption);
    QString Caption() const;
    void SetImage(const QIcon& picture, int index);
    int ImageIndex() const { return imageIndex_; }
    void SetGradientStart(const QColor& colour);
    QColor GradientStart() const { return gradientStart_; }

private:
    QLabel* image_;
    QLabel* caption_;
    int imageIndex_ = -1;
    QColor gradientStart_;
};

class TTagLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    int32_t Tag = 0;
};

// The user list; Tag holds the sort column, negative for the second click (ascending).
class TUserListView : public QTreeWidget {
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;
    int32_t Tag = 0;
};

class TUsrList : public TForm {
    Q_OBJECT

public:
    explicit TUsrList(QWidget* owner = nullptr);

    // Controls, in declaration order. The splitter panels and the header bar are plain Qt ones.
    QSplitter* DCSplitterPanel1;   // the group tree | the user pane
    QFrame* TreeListPanel;
    QFrame* FolderListPanel;
    QSplitter* DCSplitterPanel2;
    QFrame* PreviewPanePanel;
    QStatusBar* StatusBar;
    QGroupBox* hpFolderList;       // holds TreeView
    QTreeWidget* TreeView;
    QFrame* Panel;                 // holds the four labels
    QLabel* Label1;
    QLabel* Label2;
    TTagLabel* lblGroup;
    QLabel* lblUsers;
    TUserListView* ListView;
    TOutHeader* DCOutHeader;
    std::vector<QIcon> ImageList;  // indices of UsrListImage

    SignInHost* mainWindow = nullptr;  // told when a user has signed in
    // Group number * 256 + user number after a sign-in; -1 while none is chosen.
    int32_t Tag = -1;

    // Handlers.
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void TreeViewClick();
    void TreeViewChange(QTreeWidgetItem* Node);
    void ListViewColumnClick(int Column);
    // < 0 when Item1 goes before Item2.
    int ListViewCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2);
    void ListViewClick();

    void ShowHeader();
    void FillGroupTree();
    void FillUserList(QTreeWidgetItem* node);
    // Widens the tree's pane, and the window within its largest size, until the tree's items show
    // whole, the user list keeping the room its columns take.
    void FitTreePane();
    // Sorts the rows with ListViewCompare (rows that compare equal keep their order).
    void AlphaSort();

    // Adds a row: sub-items "", "", name, status; its data the user number.
    QTreeWidgetItem* AddUserRow(int32_t userNo, const char* name, const char* status, int image,
                                bool options, bool password);
    // The user number a row carries.
    static int32_t RowUser(const QTreeWidgetItem* row);
    // The image index a cell shows (-1: none).
    static int RowImage(const QTreeWidgetItem* row, int column);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The program-wide sign-in list, created at start-up.
extern TUsrList* UsrList;

// The product's picture name that the table folder is named after: the picture file name cut
// before its first '.'; "" when it has none.
std::string PictureBase(const char* picture);
