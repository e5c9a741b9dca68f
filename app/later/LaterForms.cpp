/*
 * Builds the control trees of four dialogs and defines the global pointers to them. Each
 * constructor names its form and makes its controls through Make, which ties every control to a
 * parent widget. A container must therefore be made before the controls inside it. Captions,
 * positions and event connections are not set in these constructors.
 */
#include "app/later/LaterForms.h"

#include "texts/TMessages.h"

// The constructors below do not set these pointers, so whoever creates a form assigns its pointer.
// Until then they are null.
TApropos* Apropos = nullptr;
TUsrList* UsrList = nullptr;
TPasswd* Passwd = nullptr;
TUserOption* UserOption = nullptr;

namespace {

// The parent given here owns the widget, and Qt deletes it with that parent, so the forms need no
// clean-up for their controls. The object name equals the member name and allows lookup with
// findChild.
template <class W>
W* Make(QWidget* parent, const char* name) {
    W* widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

}  // namespace

TApropos::TApropos(QWidget* owner) : TForm(owner) {
    setObjectName("Apropos");
    SetClientSize(409, 320);
    Panel1 = Make<QFrame>(this, "Panel1");
    // Panel2 lies inside Panel1, so the positions of its three labels count from Panel2's corner,
    // not the form's.
    Panel2 = Make<QFrame>(Panel1, "Panel2");
    Label1 = Make<QLabel>(Panel2, "Label1");
    Label2 = Make<QLabel>(Panel2, "Label2");
    Label6 = Make<QLabel>(Panel2, "Label6");
    Image1 = Make<TImage>(Panel1, "Image1");
    Image1->Stretch = true;
    Bevel1 = Make<QFrame>(Panel1, "Bevel1");
    Label3 = Make<QLabel>(Panel1, "Label3");
    Label4 = Make<QLabel>(Panel1, "Label4");
    Label7 = Make<QLabel>(Panel1, "Label7");
    Label8 = Make<QLabel>(Panel1, "Label8");
    Label9 = Make<QLabel>(Panel1, "Label9");
    Label10 = Make<QLabel>(Panel1, "Label10");
    Label5 = Make<QLabel>(Panel1, "Label5");
    Label11 = Make<QLabel>(Panel1, "Label11");
    Label12 = Make<QLabel>(Panel1, "Label12");
    Label13 = Make<QLabel>(Panel1, "Label13");
    Button1 = Make<QPushButton>(this, "Button1");
    // An explicit hide() lasts when the form is shown later. The button appears only if something
    // calls show() on it.
    Button1->hide();
    Button2 = Make<QPushButton>(this, "Button2");
    BitBtn1 = Make<TBitBtn>(this, "BitBtn1");
    BitBtn1->SetKind(bkOK);
}

TUsrList::TUsrList(QWidget* owner) : TForm(owner) {
    setObjectName("UsrList");
    // Together the two limits let the user resize the window only between 500 x 300 and 600 x 400.
    setMinimumSize(500, 300);
    setMaximumSize(600, 400);
    // The panels nest: the first splitter holds the tree side, the folder list panel and the
    // second splitter, which holds the preview pane with the list. Hiding an outer panel hides all
    // that lies in it.
    DCSplitterPanel1 = Make<QFrame>(this, "DCSplitterPanel1");
    TreeListPanel = Make<QFrame>(DCSplitterPanel1, "TreeListPanel");
    FolderListPanel = Make<QFrame>(DCSplitterPanel1, "FolderListPanel");
    DCSplitterPanel2 = Make<QFrame>(DCSplitterPanel1, "DCSplitterPanel2");
    PreviewPanePanel = Make<QFrame>(DCSplitterPanel2, "PreviewPanePanel");
    StatusBar = Make<QStatusBar>(this, "StatusBar");
    hpFolderList = Make<QFrame>(TreeListPanel, "hpFolderList");
    TreeView = Make<QTreeWidget>(hpFolderList, "TreeView");
    Panel = Make<QFrame>(PreviewPanePanel, "Panel");
    Label1 = Make<QLabel>(Panel, "Label1");
    Label2 = Make<QLabel>(Panel, "Label2");
    lblGroup = Make<QLabel>(Panel, "lblGroup");
    lblUsers = Make<QLabel>(Panel, "lblUsers");
    ListView = Make<QTreeWidget>(PreviewPanePanel, "ListView");
    ListView->setColumnCount(5);
    DCOutHeader = Make<QLabel>(this, "DCOutHeader");
}

TPasswd::TPasswd(QWidget* owner) : TForm(owner) {
    setObjectName("Passwd");
    Bevel1 = Make<QFrame>(this, "Bevel1");
    BitBtn1 = Make<TBitBtn>(this, "BitBtn1");
    BitBtn1->SetKind(bkOK);
    BitBtn2 = Make<TBitBtn>(this, "BitBtn2");
    BitBtn2->SetKind(bkCancel);
    Edit = Make<QLineEdit>(this, "Edit");
    Label = Make<QLabel>(this, "Label");
    Image1 = Make<TImage>(this, "Image1");
}

// The form owns texts and frees it here, while its controls go with their Qt parent. Deleting a
// null pointer does nothing.
TPasswd::~TPasswd() { delete texts; }

TUserOption::TUserOption(QWidget* owner) : TForm(owner) {
    setObjectName("UserOption");
    Bevel1 = Make<QFrame>(this, "Bevel1");
    Label1 = Make<QLabel>(this, "Label1");
    ComboBox1 = Make<QComboBox>(this, "ComboBox1");
    Label2 = Make<QLabel>(this, "Label2");
    ComboBox2 = Make<QComboBox>(this, "ComboBox2");
    Label3 = Make<QLabel>(this, "Label3");
    ComboBox3 = Make<QComboBox>(this, "ComboBox3");
    BitBtn1 = Make<TBitBtn>(this, "BitBtn1");
    BitBtn1->SetKind(bkOK);
    BitBtn2 = Make<TBitBtn>(this, "BitBtn2");
    BitBtn2->SetKind(bkCancel);
    Label4 = Make<QLabel>(this, "Label4");
    ComboBox4 = Make<QComboBox>(this, "ComboBox4");
    // The fourth choice and its label start greyed out together and stay so until both are enabled
    // explicitly.
    Label4->setEnabled(false);
    ComboBox4->setEnabled(false);
}
