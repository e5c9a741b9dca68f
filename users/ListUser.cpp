#include "users/ListUser.h"

#include "core/BFile.h"
#include "core/Config.h"
#include "core/Globals.h"
#include "core/PathNames.h"
#include "dialogs/MsgBox.h"
#include "dialogs/confirm.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/qt/CodePageText.h"
#include "texts/Language.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "users/SignInHost.h"
#include "users/UserTables.h"
#include "users/pass.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>

TUsrList* UsrList = nullptr;
// Null until set from outside; the methods here test it before use, and without it the tree shows
// just the course's root.
UserTables* Tables = nullptr;

namespace {

constexpr int kImageRole = Qt::UserRole + 1;  // the image index of a cell
constexpr int kMaxTagNumber = 255;            // group and user must each fit in 8 bits of Tag
constexpr int32_t kMaxScoreQuestions = 1023;
// The window's width as it is designed, and its panes': the group tree, the user pane.
constexpr int kDesignWidth = 560, kTreePaneWidth = 170, kUserPaneWidth = 390;

// Empty while no messages are loaded, so the window can still be built and shown. A call with no
// further arguments picks this overload over the template below, since a plain function wins over
// an equal template.
std::string LangText(uint32_t n) { return LangMessages ? LangMessages->Get(n) : ""; }
template <typename... A>
std::string LangText(uint32_t n, const A&... args) {
    return LangMessages ? LangMessages->Get(n, args...) : "";
}
QString QLang(uint32_t n) { return platform::ToQString(LangText(n)); }

// True at depth one exactly: the course root has no parent, and a node below a group would have a
// grandparent. Null gives false, so the current item can be passed unchecked.
bool IsGroupNode(const QTreeWidgetItem* node) {
    return node && node->parent() && !node->parent()->parent();
}

// The pictures of the list: small drawings in the colours of their meaning.
QIcon Drawn(int index) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case uiHeader:  // a book
        p.setPen(QColor(0, 0, 90));
        p.setBrush(QColor(40, 80, 200));
        p.drawRect(2, 2, 12, 12);
        p.setPen(Qt::white);
        p.drawLine(5, 5, 11, 5);
        p.drawLine(5, 8, 11, 8);
        break;
    case uiGroup:  // a folder
        p.setPen(QColor(140, 100, 0));
        p.setBrush(QColor(240, 200, 60));
        p.drawRect(1, 4, 14, 10);
        p.drawRect(1, 2, 6, 2);
        break;
    case uiUser:
    case uiFinishedUser: {  // a person; green when the course is finished
        const QColor colour = index == uiUser ? QColor(40, 90, 200) : QColor(30, 150, 60);
        p.setPen(colour.darker());
        p.setBrush(colour);
        p.drawEllipse(5, 1, 6, 6);
        p.drawRoundedRect(2, 8, 12, 7, 3, 3);
        break;
    }
    case uiPassword:  // a key
        p.setPen(QColor(120, 90, 0));
        p.setBrush(QColor(230, 190, 40));
        p.drawEllipse(1, 5, 6, 6);
        p.drawRect(7, 7, 8, 2);
        p.drawRect(12, 9, 2, 3);
        break;
    case uiOptions:  // a wheel
        p.setPen(QPen(QColor(90, 90, 90), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(3, 3, 10, 10);
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.drawLine(8, 0, 8, 16);
        p.drawLine(0, 8, 16, 8);
        break;
    // An index without a drawing gives a null icon. The constructor still stores it, so the
    // pictures after it keep their places in ImageList.
    default:
        return QIcon();
    }
    return QIcon(picture);
}

// The question counts of steps 1 and 2: the first 8 bytes of the user's score file, two
// little-endian 32-bit integers. False when the file cannot be opened; a short file leaves the
// counts it lacks at 0. The status needs nothing else of the file, so the rest is not read.
bool ReadStepCounts(const char* path, int32_t counts[2]) {
    counts[0] = counts[1] = 0;
    TBFile file(new ioBFile, path, bfMustExist | bfBinary, 64);
    if (!file.opened) return false;
    // Zeroed beforehand because the result of Read is not looked at: bytes a short file lacks stay
    // 0.
    uint8_t bytes[8] = {};
    file.Read(bytes, sizeof bytes, 1);
    file.Close();
    // Built byte by byte, so the result does not depend on the machine's byte order. The bytes 0A
    // 00 00 00 14 00 00 00 give the counts 10 and 20. The casts to unsigned come first so that the
    // shift by 24 cannot overflow a signed int.
    for (int i = 0; i < 2; ++i)
        counts[i] = static_cast<int32_t>(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                         uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
    return true;
}

// The status column: the course finished, the step the user goes on with, or nothing.
std::string UserStatus(const ListedUser& user, const std::string& folder) {
    if (user.state == -1) return LangText(ulFinished);
    if (user.state == 0) return "";
    char path[260];
    // User 7 of group 3 has the score file SCO007.003 in the folder of the users table.
    platform::FormatC(path, sizeof path, "%s\\SCO%03d.%03d", folder.c_str(), user.userNo, user.groupNo);
    int32_t counts[2];
    if (!ReadStepCounts(path, counts)) return "";
    if (user.totalQuestions < 1 || user.totalQuestions > kMaxScoreQuestions) return "";
    // Only steps 1 and 2 have counts; a step beyond them reads as a step without questions.
    const int32_t count = user.step >= 1 && user.step <= 2 ? counts[user.step - 1] : 0;
    // A step with questions left is the one to go on with; otherwise it is the next. With 20
    // questions in step 1, question 12 gives step 1, while question 20 gives step 2, since 20 > 20
    // is false.
    const int32_t step = count > user.question ? user.step : user.step + 1;
    return LangText(ulAtStep, step);
}

// A table that is missing or cannot be opened or read leaves nobody to sign in: the system's
// error box says which table and why.
void ReportFailure(const TableFailure& failure) {
    // An empty text means there is nothing to tell, as when a table opens well but holds no
    // matching record; no box is shown then.
    if (!failure.text.empty())
        ShowSystemError(failure.text.c_str(), failure.code);
}

// "%s\%s\%s\<table>": the course folder, the picture name and the language; empty (a table
// that cannot be opened) for a language that is not a plain code.
std::string ProductTablePath(const char* table) {
    if (!IsPlainSetting(ckLanguage))
        return {};
    char path[260];
    platform::FormatC(path, sizeof path, "%s\\%s\\%s\\%s", FirstText(CurrentProduct->CourseDir),
                      PictureBase(FirstText(CurrentProduct->Picture)).c_str(), Settings.Get(ckLanguage), table);
    return path;
}

}  // namespace

// Cuts at the first dot, not the last: "PUMP.V2.BMP" gives "PUMP". A name without a dot gives an
// empty string, not the whole name. The picture must not be null, as strchr reads it at once.
std::string PictureBase(const char* picture) {
    const char* dot = std::strchr(picture, '.');
    return dot ? std::string(picture, dot) : std::string();
}

// ---- TOutHeader ----

TOutHeader::TOutHeader(QWidget* parent) : QFrame(parent) {
    // The style sheet in SetGradientStart selects by this name; if the two differ, the bar loses
    // its gradient.
    setObjectName("DCOutHeader");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    image_ = new QLabel(this);
    image_->setFixedSize(16, 16);
    caption_ = new QLabel(this);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    row->addWidget(image_);
    row->addWidget(caption_, 1);
    setMinimumHeight(26);
    SetGradientStart(Qt::blue);
}

void TOutHeader::SetCaption(const QString& caption) { caption_->setText(caption); }
QString TOutHeader::Caption() const { return caption_->text(); }

// The index is only remembered; what is drawn is the picture passed, so the caller must pass a
// matching pair.
void TOutHeader::SetImage(const QIcon& picture, int index) {
    imageIndex_ = index;
    image_->setPixmap(picture.pixmap(16, 16));
}

// Replaces the whole style sheet, so the label rules have to be repeated with each new colour. The
// colour goes in as #rrggbb; blue becomes #0000ff.
void TOutHeader::SetGradientStart(const QColor& colour) {
    gradientStart_ = colour;
    setStyleSheet(QString("#DCOutHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, "
                          "stop:1 palette(window)); } QLabel { color: white; background: transparent; }")
                      .arg(colour.name()));
}

// ---- TUsrList ----

TUsrList::TUsrList(QWidget* owner) : TForm(owner) {
    setObjectName("UsrList");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumSize(500, 300);
    setMaximumSize(600, 400);
    resize(kDesignWidth, 360);

    for (int i = 0; i < uiCount; ++i) ImageList.push_back(Drawn(i));

    DCSplitterPanel1 = new QSplitter(Qt::Horizontal, this);
    DCSplitterPanel1->setObjectName("DCSplitterPanel1");
    TreeListPanel = new QFrame(DCSplitterPanel1);
    TreeListPanel->setObjectName("TreeListPanel");
    FolderListPanel = new QFrame(DCSplitterPanel1);
    FolderListPanel->setObjectName("FolderListPanel");
    DCSplitterPanel2 = new QSplitter(Qt::Vertical, FolderListPanel);
    DCSplitterPanel2->setObjectName("DCSplitterPanel2");
    PreviewPanePanel = new QFrame(DCSplitterPanel2);
    PreviewPanePanel->setObjectName("PreviewPanePanel");
    DCSplitterPanel2->addWidget(PreviewPanePanel);
    DCSplitterPanel1->addWidget(TreeListPanel);
    DCSplitterPanel1->addWidget(FolderListPanel);
    DCSplitterPanel1->setStretchFactor(1, 1);
    DCSplitterPanel1->setSizes({kTreePaneWidth, kUserPaneWidth});

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);

    hpFolderList = new QGroupBox(TreeListPanel);
    hpFolderList->setObjectName("hpFolderList");
    TreeView = new QTreeWidget(hpFolderList);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setSortingEnabled(true);
    TreeView->sortByColumn(0, Qt::AscendingOrder);
    // A caption wider than the pane is scrolled to, as in a tree view, not cut off.
    TreeView->header()->setStretchLastSection(false);
    TreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    Panel = new QFrame(PreviewPanePanel);
    Panel->setObjectName("Panel");
    Label1 = new QLabel(Panel);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(Panel);
    Label2->setObjectName("Label2");
    lblGroup = new TTagLabel(Panel);
    lblGroup->setObjectName("lblGroup");
    lblUsers = new QLabel(Panel);
    lblUsers->setObjectName("lblUsers");

    ListView = new TUserListView(PreviewPanePanel);
    ListView->setObjectName("ListView");
    ListView->setColumnCount(5);
    ListView->setRootIsDecorated(false);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setIconSize(QSize(16, 16));
    for (int column : {0, 1, 2}) ListView->setColumnWidth(column, 20);
    ListView->setColumnWidth(ucName, 200);
    ListView->setColumnWidth(ucStatus, 100);
    ListView->header()->setSectionsClickable(true);
    ListView->header()->setStretchLastSection(false);

    DCOutHeader = new TOutHeader(this);

    // Layout: header bar, the two panes, status bar.
    auto* treeBox = new QVBoxLayout(hpFolderList);
    treeBox->setContentsMargins(2, 2, 2, 2);
    treeBox->addWidget(TreeView);
    auto* treePane = new QVBoxLayout(TreeListPanel);
    treePane->setContentsMargins(0, 0, 0, 0);
    treePane->addWidget(hpFolderList);
    auto* labels = new QGridLayout(Panel);
    labels->setContentsMargins(4, 4, 4, 4);
    labels->addWidget(Label1, 0, 0);
    labels->addWidget(lblGroup, 0, 1);
    labels->addWidget(Label2, 1, 0);
    labels->addWidget(lblUsers, 1, 1);
    labels->setColumnStretch(1, 1);
    auto* preview = new QVBoxLayout(PreviewPanePanel);
    preview->setContentsMargins(0, 0, 0, 0);
    preview->addWidget(Panel);
    preview->addWidget(ListView, 1);
    auto* folderPane = new QVBoxLayout(FolderListPanel);
    folderPane->setContentsMargins(0, 0, 0, 0);
    folderPane->addWidget(DCSplitterPanel2);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(DCOutHeader);
    form->addWidget(DCSplitterPanel1, 1);
    form->addWidget(StatusBar);

    connect(TreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewClick(); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeViewChange(current); });
    connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListViewColumnClick(column); });
    connect(ListView, &QTreeWidget::itemClicked, this, [this] { ListViewClick(); });
}

void TUsrList::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Spontaneous show events come from the window system, for example after the window was
    // minimized; they must not fill the lists anew.
    if (!event->spontaneous()) FormShow();
}

// When the query refuses, the event is ignored and the base class never sees it, so the window
// stays open.
void TUsrList::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}

// Texts are set at each show and not in the constructor, so they come from the messages loaded at
// that moment. ShowHeader comes last and goes on to fill the tree and the list.
void TUsrList::FormShow() {
    setWindowTitle(QLang(ulCaption));
    hpFolderList->setTitle(QLang(ulFolderHeader));
    Label1->setText(platform::ToQString(LangText(ulGroupLabel) + " :"));
    Label2->setText(platform::ToQString(LangText(ulUsers) + " :"));
    QTreeWidgetItem* header = ListView->headerItem();
    for (int column : {0, 1, 2}) header->setText(column, QString());
    header->setText(ucName, QLang(ulUsers));
    header->setText(ucStatus, QLang(ulStatus));
    StatusBar->showMessage(QLang(ulStatusBar));
    ShowHeader();
}

// Tag stays 0 until a sign-in succeeds, so the window cannot be closed without a user.
// ListViewClick must therefore set Tag before it calls close.
void TUsrList::FormCloseQuery(bool& CanClose) { CanClose = Tag != 0; }

void TUsrList::ShowHeader() {
    std::string first = LangText(ulHeader);
    // Keeps the first line of the message. Without a line break find returns npos, and substr then
    // keeps the whole text.
    first = first.substr(0, first.find('\n'));
    const char* title = CurrentProduct ? FirstText(CurrentProduct->Title) : "";
    DCOutHeader->SetCaption(platform::ToQString(first + " - " + title));
    DCOutHeader->SetImage(ImageList[uiHeader], uiHeader);
    DCOutHeader->SetGradientStart(Qt::blue);
    FillGroupTree();
}

void TUsrList::FillGroupTree() {
    QTreeWidgetItem* group = nullptr;
    {
        // Filling is not a choice of the trainee's: the list is filled below, once.
        const QSignalBlocker quiet(TreeView);
        TreeView->clear();
        auto* root = new QTreeWidgetItem(TreeView);
        root->setText(0, platform::ToQString(CurrentProduct ? FirstText(CurrentProduct->Title) : ""));
        root->setIcon(0, ImageList[uiHeader]);
        root->setData(0, kImageRole, uiHeader);

        ListedGroup record;
        if (CurrentProduct && Tables && Tables->OpenGroups(ProductTablePath("GROUP").c_str()) &&
            Tables->FirstGroupFrom(1, record)) {
            group = new QTreeWidgetItem(root);
            group->setText(0, platform::ToQString(record.name));
            group->setData(0, Qt::UserRole, record.groupNo);
            group->setIcon(0, ImageList[uiGroup]);
            group->setData(0, kImageRole, uiGroup);
        }
        TreeView->expandAll();
    }
    FitTreePane();
    if (CurrentProduct && Tables && !group) ReportFailure(Tables->GroupFailure());
    if (group) FillUserList(group);
}

void TUsrList::FitTreePane() {
    // Room around a pane's view: the header panel's frame and margins, the view's frame, and a
    // vertical scroll bar when the view shows one.
    auto around = [](const QAbstractScrollArea* view, const QWidget* pane) {
        int room = 2 * view->frameWidth();
        for (const QWidget* w = view->parentWidget(); w && w != pane->parentWidget(); w = w->parentWidget()) {
            room += w->contentsMargins().left() + w->contentsMargins().right();
            if (w->layout()) room += w->layout()->contentsMargins().left() + w->layout()->contentsMargins().right();
        }
        if (view->verticalScrollBar()->isVisible()) room += view->verticalScrollBar()->sizeHint().width();
        return room;
    };
    TreeView->resizeColumnToContents(0);
    const int treeWanted = std::max(kTreePaneWidth, TreeView->header()->length() + around(TreeView, TreeListPanel));
    const int listWanted = ListView->header()->length() + around(ListView, FolderListPanel);
    const int handle = DCSplitterPanel1->handleWidth();
    const int windowWidth = std::clamp(kDesignWidth + treeWanted - kTreePaneWidth, minimumWidth(), maximumWidth());
    // A tree too wide even so gives way to the list, whose columns stay whole.
    const int tree = std::min(treeWanted, windowWidth - handle - listWanted);
    // The window stays centred where it stands.
    if (isVisible()) move(x() - (windowWidth - width()) / 2, y());
    resize(windowWidth, height());
    DCSplitterPanel1->setSizes({tree, windowWidth - handle - tree});
}

// Shows the group of a tree node, whose number comes from the item data. The list is cleared
// first, so every early return below leaves it empty and not with another group's user.
void TUsrList::FillUserList(QTreeWidgetItem* node) {
    ListView->clear();
    const int32_t groupNo = node->data(0, Qt::UserRole).toInt();
    QString caption = node->text(0);
    if (OptionFlags & ofDiagnostic) caption += QString(" (ID: %1)").arg(groupNo);
    lblGroup->setText(caption);
    // ListViewClick takes the group number from here to read the record; the caption can carry an
    // added ID and is for display.
    lblGroup->Tag = groupNo;

    if (!CurrentProduct || !Tables) return;
    ListedUser user;
    if (!Tables->OpenUsers(ProductTablePath("USERS").c_str()) ||
        !Tables->ReadUser(groupNo, 1, rmGreaterOrEqual, user)) {
        ReportFailure(Tables->UserFailure());
        return;
    }
    // A read "at or after" does not stop at the end of the group: asked for group 3 from user 1,
    // it may return a user of group 5. Such a record means that this group has no users.
    if (user.groupNo != groupNo) {
        lblUsers->setText("0");
        return;
    }

    char name[128];
    if (OptionFlags & ofDiagnostic)
        platform::FormatC(name, sizeof name, "%s (grp:%d - id:%d)", user.name, user.groupNo, user.userNo);
    else
        platform::FormatC(name, sizeof name, "%s", user.name);
    const std::string status = UserStatus(user, Tables->UserFolder());
    // The picture follows the status text, so this must be the same message that UserStatus
    // returns for a finished course.
    const int image = platform::EqualNoCase(status, LangText(ulFinished)) ? uiFinishedUser : uiUser;
    AddUserRow(user.userNo, name, status.c_str(), image, user.optionsAllowed != 0, user.password[0] != 0);
    lblUsers->setText(QString::number(ListView->topLevelItemCount()));
}

QTreeWidgetItem* TUsrList::AddUserRow(int32_t userNo, const char* name, const char* status, int image,
                                      bool options, bool password) {
    auto* row = new QTreeWidgetItem(ListView);
    row->setText(ucName, platform::ToQString(name));
    row->setText(ucStatus, platform::ToQString(status));
    row->setData(0, Qt::UserRole, userNo);
    // -1 marks a cell without a picture. It is stored all the same, for RowImage, but must not be
    // used as an index into ImageList.
    const int images[3] = {image, options ? uiOptions : -1, password ? uiPassword : -1};
    for (int column = 0; column < 3; ++column) {
        row->setData(column, kImageRole, images[column]);
        if (images[column] >= 0) row->setIcon(column, ImageList[images[column]]);
    }
    return row;
}

int32_t TUsrList::RowUser(const QTreeWidgetItem* row) { return row->data(0, Qt::UserRole).toInt(); }

int TUsrList::RowImage(const QTreeWidgetItem* row, int column) {
    const QVariant image = row->data(column, kImageRole);
    // An unset value would convert to 0, which is a real image index, so it is told apart and
    // given as -1.
    return image.isValid() ? image.toInt() : -1;
}

void TUsrList::TreeViewClick() {
    QTreeWidgetItem* node = TreeView->currentItem();
    if (IsGroupNode(node)) TreeViewChange(node);
}

void TUsrList::TreeViewChange(QTreeWidgetItem* Node) {
    // Changes made before the tree is on screen are ignored; FillGroupTree calls FillUserList
    // itself for the first fill.
    if (TreeView->isVisible() && IsGroupNode(Node)) FillUserList(Node);
}

void TUsrList::ListViewColumnClick(int Column) {
    if (Column != ucName && Column != ucStatus) return;
    // The size of Tag is the sorted column and its sign the direction. Repeated clicks on column 4
    // give 4, -4, 4; a click on another column starts with that column's positive number. The
    // picture columns are refused above, which also keeps 0, a number without a sign, out of Tag.
    ListView->Tag = ListView->Tag != Column ? Column : -ListView->Tag;
    AlphaSort();
}

// A positive Tag compares the second row with the first, so it sorts descending; a negative one
// sorts ascending. Case is ignored. Before the first header click no column is chosen and all rows
// count as equal.
int TUsrList::ListViewCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) {
    const int32_t tag = ListView->Tag;
    auto text = [](QTreeWidgetItem* item, int column) { return platform::FromQString(item->text(column)); };
    if (tag > 2) return platform::CompareNoCase(text(Item2, tag).c_str(), text(Item1, tag).c_str());
    if (tag < -2) return platform::CompareNoCase(text(Item1, -tag).c_str(), text(Item2, -tag).c_str());
    return 0;
}

void TUsrList::AlphaSort() {
    // Taking an item out passes its ownership to this vector without deleting it; addTopLevelItem
    // below gives it back. Texts, icons and stored numbers stay with the item.
    std::vector<QTreeWidgetItem*> rows;
    while (ListView->topLevelItemCount() > 0) rows.push_back(ListView->takeTopLevelItem(0));
    // The stable sort keeps rows with equal texts in the order they had.
    std::stable_sort(rows.begin(), rows.end(),
                     [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return ListViewCompare(a, b) < 0; });
    for (QTreeWidgetItem* row : rows) ListView->addTopLevelItem(row);
}

void TUsrList::ListViewClick() {
    QTreeWidgetItem* row = ListView->currentItem();
    if (!row) return;

    ListedUser user;
    const int32_t groupNo = lblGroup->Tag;
    const int32_t userNo = RowUser(row);
    // The record is read afresh with an exact key, as it may have changed or gone since the list
    // was filled. This relies on the users table that FillUserList opened before it added the row.
    if (!Tables || !Tables->ReadUser(groupNo, userNo, rmEqual, user)) {
        const std::string body = Tables ? Tables->UserError() : "";
        const std::string caption = "<" + platform::FromQString(row->text(ucName)) + ">";
        ShowMsgBox(WinBox, body.c_str(), caption.c_str(), nullptr, 0, iconStop, btnOk);
        return;
    }
    // The main window finds the user again from Tag alone: numbers that do not fit in its 8-bit
    // fields would name another user, whose password was never asked.
    if (user.groupNo < 1 || user.groupNo > kMaxTagNumber || user.userNo < 1 || user.userNo > kMaxTagNumber) return;

    const std::string folder = Tables->UserFolder();
    char groupPath[260], userPath[260];
    platform::FormatC(groupPath, sizeof groupPath, "%s\\INI.%03d", folder.c_str(), user.groupNo);
    platform::FormatC(userPath, sizeof userPath, "%s\\INI%03d.%03d", folder.c_str(), user.userNo, user.groupNo);
    // For user 7 of group 3 these are INI.003 and then INI007.003. They must be read before
    // ckCheckID is looked at below. A file that cannot be read does not stop the sign-in; the two
    // results matter only to the diagnostic box.
    const bool groupRead = ReadSettingsFile(Settings, groupPath) == 0;
    const bool userRead = ReadSettingsFile(Settings, userPath) == 0;

    if (OptionFlags & ofDiagnostic) {
        std::string body;
        if (groupRead) body += std::string("grp: ") + groupPath + "\n";
        if (userRead) body += std::string("usr: ") + userPath + "\n";
        const struct {
            const char* label;
            ConfigKey key;
        } shown[] = {{"lang: ", ckLanguage}, {"gaz: ", ckGaz},     {"unit: ", ckUnit},   {"symb: ", ckSymbol},
                     {"dir: ", ckDirectory}, {"start: ", ckStart}, {"rand: ", ckRandom}};
        for (const auto& entry : shown) body += std::string(entry.label) + Settings.Get(entry.key) + "\n";
        // Drops the last line break. The body cannot be empty here, because the loop adds a line
        // for each key even when its value is empty.
        body.pop_back();
        const std::string caption = LangText(ulDiagnosticCaption);
        ShowMsgBox(WinBox, body.c_str(), caption.c_str(), nullptr, 0, iconInfo, btnOk);
    }

    int answer;
    // An empty ckCheckID asks a plain yes or no question with the user's name; any other value
    // calls for the confirmation dialog.
    if (Settings.Get(ckCheckID)[0] == 0) {
        const std::string body = LangText(ulConfirmName, static_cast<const char*>(user.name));
        const std::string caption = platform::FromQString(lblGroup->text());
        answer = ShowMsgBox(WinBox, body.c_str(), caption.c_str(), nullptr, 0, iconQuestion, btnYesNo);
    } else {
        // Without the dialog the answer counts as no, so a required check is not skipped.
        answer = EditView ? Confirm(EditView, &user) : mrNo;
    }
    if (answer != mrYes) return;

    if (user.password[0]) {
        // Without the dialog the password cannot be checked: no sign-in.
        if (!Passwd) return;
        // Must be set before ShowModal, as the dialog gets the password to compare with from this
        // field.
        std::snprintf(Passwd->expectedPassword, sizeof Passwd->expectedPassword, "%s", user.password);
        const int result = Passwd->ShowModal();
        // mrIgnore is the dialog's answer for a wrong password and is told to the trainee. Any
        // other result but mrOk ends the sign-in without a message, and the list stays open for
        // another pick.
        if (result == mrIgnore) {
            const std::string body = LangText(ulWrongPassword);
            const std::string caption = LangText(ulWrongPasswordCaption);
            ShowMsgBox(WinBox, body.c_str(), caption.c_str(), nullptr, 0, iconStop, btnCancel);
            return;
        }
        if (result != mrOk) return;
    }

    // Group 3 and user 7 give 3 * 256 + 7 = 775; dividing by 256 gives back 3, remainder 7. Both
    // numbers are at least 1 here, so Tag is not 0 and FormCloseQuery lets the close below
    // through.
    Tag = user.groupNo * 256 + user.userNo;
    close();
    // Called after close, so that this window, which stays on top of others, is out of the way
    // when the session starts.
    if (mainWindow) mainWindow->StartSession();
}
