#include "UsersFixture.h"

#include "core/StringHelpers.h"
#include "platform/SystemError.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QWindow>

namespace {

// Owns the list under test and links it to the global UsrList and to a host that records what it
// is told.
class ListUserTest : public UsersFiles {
protected:
    void SetUp() override {
        // The base fixture goes first, since the settings and tables used below come from it. The
        // language "GB" becomes the last folder in the table paths.
        UsersFiles::SetUp();
        Settings.Store(ckLanguage, "GB");
        list = std::make_unique<TUsrList>();
        UsrList = list.get();
        list->mainWindow = &host;
    }
    void TearDown() override {
        // The global is cleared before the list is destroyed so that it does not point at a dead
        // object. The list also goes before host, to which it holds a pointer.
        UsrList = nullptr;
        list.reset();
        UsersFiles::TearDown();
    }

    // Group 2 "MONTAGE" with user 3 "PAUL".
    void OneUser(ListedUser user = FakeTables::User(2, 3, "PAUL")) {
        // Replaces whatever the tables held, so a test can call this again for its next case.
        tables.groups = {FakeTables::Group(2, "MONTAGE")};
        tables.users.clear();
        tables.Add(user);
    }
    QTreeWidgetItem* Row(int i = 0) const { return list->ListView->topLevelItem(i); }
    // A missing row gives a text that matches no expected cell, so the comparison fails readably
    // instead of following a null pointer.
    QString Cell(int column, int i = 0) const { return Row(i) ? Row(i)->text(column) : QString("<no row>"); }
    // Shows the list, or fills it again when it shows already (as the main window does).
    void ShowList() {
        // Showing a widget that is already visible sends no show event, so the handler is called
        // directly to fill the list again.
        if (list->isVisible()) list->FormShow();
        list->show();
        QApplication::processEvents();
    }
    // Clicks the first row as the trainee does; the boxes it opens are answered by answer.
    std::vector<SeenBox> SignIn(std::function<void(QDialog&, int)> answer) {
        std::vector<SeenBox> seen;
        // Must exist before the click: a modal box keeps ListViewClick from returning until it is
        // answered.
        ModalAnswerer answerer([&](QDialog& dialog, int pass) {
            // Recorded on the first pass only, so a box handed over again on a later pass is not
            // counted twice.
            if (pass == 0) seen.push_back(Seen(dialog));
            answer(dialog, pass);
        });
        // The click handler takes no row and works on the current item, which therefore has to be
        // set first.
        list->ListView->setCurrentItem(Row());
        list->ListViewClick();
        EXPECT_EQ(answerer.Unanswered(), 0);
        return seen;
    }
    static void Yes(QDialog& dialog, int) { ModalAnswerer::Press(dialog, mrYes); }

    std::unique_ptr<TUsrList> list;
    RecordingHost host;
};

TEST_F(ListUserTest, ShowingFillsCaptionsTheFirstGroupAndItsFirstUser) {
    tables.groups = {FakeTables::Group(2, "MONTAGE"), FakeTables::Group(5, "SERVICE")};
    tables.Add(FakeTables::User(2, 7, "ANNA"));
    // Added after user 7, yet expected as the first row, since the list goes by the user number.
    tables.Add(FakeTables::User(2, 3, "PAUL"));
    tables.Add(FakeTables::User(5, 1, "ZOE"));
    ShowList();

    EXPECT_EQ(list->windowTitle(), "Wer lernt?");
    EXPECT_EQ(list->DCOutHeader->Caption(), QString::fromUtf8("Anmeldung - Kältetechnik")) << "first line of text 9";
    EXPECT_EQ(list->DCOutHeader->ImageIndex(), uiHeader);
    EXPECT_EQ(list->hpFolderList->title(), "Gruppen");
    EXPECT_EQ(list->Label1->text(), "Gruppe :");
    EXPECT_EQ(list->Label2->text(), "Benutzer :");
    EXPECT_EQ(list->ListView->headerItem()->text(ucName), "Benutzer");
    EXPECT_EQ(list->ListView->headerItem()->text(ucStatus), "Stand");
    EXPECT_EQ(list->StatusBar->currentMessage(), "Klicken Sie auf Ihren Namen");

    // The tables of the product's course folder, picture base name and language.
    ASSERT_EQ(tables.opened.size(), 2u);
    EXPECT_EQ(tables.opened[0], "C:\\COURSE\\KESH\\GB\\GROUP");
    EXPECT_EQ(tables.opened[1], "C:\\COURSE\\KESH\\GB\\USERS");

    // The tree: the title as root, one group, the first with a number of at least 1.
    ASSERT_EQ(list->TreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* root = list->TreeView->topLevelItem(0);
    EXPECT_EQ(root->text(0), QString::fromUtf8("Kältetechnik"));
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), "MONTAGE");
    // The node carries the group number as data, apart from its caption.
    EXPECT_EQ(root->child(0)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_TRUE(root->isExpanded());

    // The list: the group's first user only.
    EXPECT_EQ(list->lblGroup->text(), "MONTAGE");
    EXPECT_EQ(list->lblGroup->Tag, 2);
    // One row although the group has two users: the list takes the first user found and does not
    // go on to ANNA.
    ASSERT_EQ(list->ListView->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(ucName), "PAUL");
    EXPECT_EQ(TUsrList::RowUser(Row()), 3);
    EXPECT_EQ(Cell(0), "");
    EXPECT_EQ(list->lblUsers->text(), "1");
    ASSERT_FALSE(tables.reads.empty());
    // The search starts at user 1 of the group and accepts the next key, which is how user 3 is
    // found.
    EXPECT_EQ(tables.reads[0].group, 2);
    EXPECT_EQ(tables.reads[0].user, 1);
    EXPECT_EQ(tables.reads[0].mode, rmGreaterOrEqual);
}

TEST_F(ListUserTest, TheTreeShowsItsItemsWholeAndTheListItsColumns) {
    const QFontMetrics metrics(list->TreeView->font());
    auto title = [&](int width) {
        std::string text = "Kurs Kältetechnik";
        for (int i = 0; metrics.horizontalAdvance(QString::fromStdString(text)) < width; ++i) text += i % 8 ? 'e' : ' ';
        return text;
    };
    const struct {
        const char* what;
        std::string title;
        bool whole;  // false: too wide for the largest window
    } cases[] = {
        {"a short title", "Kältetechnik", true},
        {"a title wider than the designed pane", title(150), true},
        {"a title wider than the largest window allows", title(400), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreeTexts(product->Title);
        AddText(product->Title, platform::Utf8ToCodePage(c.title).c_str());
        OneUser();
        ShowList();
        QTreeWidgetItem* root = list->TreeView->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        const QRect item = list->TreeView->visualItemRect(root);
        const int textRight = item.left() + metrics.horizontalAdvance(root->text(0)) + list->TreeView->iconSize().width();
        EXPECT_EQ(textRight < list->TreeView->viewport()->width(), c.whole) << textRight;
        EXPECT_EQ(list->TreeView->horizontalScrollBar()->maximum() == 0, c.whole);
        EXPECT_EQ(list->ListView->horizontalScrollBar()->maximum(), 0) << "the list's columns stay whole";
        EXPECT_GE(list->width(), 500);
        EXPECT_LE(list->width(), 600);
        if (c.title == "Kältetechnik") {
            EXPECT_EQ(list->width(), 560) << "the designed size";
        }
    }
}

TEST_F(ListUserTest, APictureNameWithTwoDotsNamesOneFolderForBothTables) {
    product->Empty();
    AddText(product->Title, "KURS");
    AddText(product->CourseDir, "C:\\COURSE");
    // With two dots the name is cut at the first, giving the folder KESH for both tables.
    AddText(product->Picture, "KESH.V2.BMP");
    OneUser();
    list->FormShow();
    ASSERT_EQ(tables.opened.size(), 2u);
    EXPECT_EQ(tables.opened[0], "C:\\COURSE\\KESH\\GB\\GROUP");
    EXPECT_EQ(tables.opened[1], "C:\\COURSE\\KESH\\GB\\USERS");
}

TEST_F(ListUserTest, ALanguageThatLeavesTheCourseFolderNamesNoTable) {
    OneUser();
    for (const char* language : {"..\\..\\X", "../X", "GB\\..", "\\X", "C:\\X", ""}) {
        Settings.Store(ckLanguage, language);
        tables.opened.clear();
        list->FormShow();
        for (const std::string& path : tables.opened)
            EXPECT_EQ(path, "") << language;  // names no table
    }
}

TEST_F(ListUserTest, TablesThatCannotBeReadLeaveTheListsEmpty) {
    struct Case {
        const char* what;
        bool groups, users;
        std::vector<ListedUser> records;
        int groupNodes;
        // Tells two empty lists apart. With user (1, 3) nothing lies at or after (2, 1), the read
        // fails and the label stays as it was; with (4, 1) a record is read but belongs to another
        // group, so the count is written as 0.
        const char* count;  // the count label afterwards ("-" as it was)
    } cases[] = {
        {"no GROUP table", false, true, {FakeTables::User(2, 3, "PAUL")}, 0, "-"},
        {"no USERS table", true, false, {FakeTables::User(2, 3, "PAUL")}, 1, "-"},
        {"no user at or after the group", true, true, {FakeTables::User(1, 3, "PAUL")}, 1, "-"},
        {"first user of a later group", true, true, {FakeTables::User(4, 1, "ZOE")}, 1, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tables.groups = {FakeTables::Group(2, "MONTAGE")};
        tables.groupsExist = c.groups;
        tables.usersExist = c.users;
        tables.users = c.records;
        // Set afresh for each case, as a count left by the case before would hide whether FormShow
        // wrote one.
        list->lblUsers->setText("-");
        list->ListView->clear();
        list->FormShow();
        QTreeWidgetItem* root = list->TreeView->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->childCount(), c.groupNodes);
        EXPECT_EQ(list->ListView->topLevelItemCount(), 0);
        EXPECT_EQ(list->lblUsers->text(), c.count);
        // The fake reports no failure here, so even a table that does not open is passed over in
        // silence.
        EXPECT_TRUE(RecordedBoxes().empty());
    }
    // No group numbered 1 or more: the root only.
    tables.groupsExist = tables.usersExist = true;
    // The search for a group starts at number 1, so neither 0 nor -4 is found.
    tables.groups = {FakeTables::Group(0, "NULL"), FakeTables::Group(-4, "NEG")};
    std::sort(tables.groups.begin(), tables.groups.end(), [](auto& a, auto& b) { return a.groupNo < b.groupNo; });
    list->FormShow();
    EXPECT_EQ(list->TreeView->topLevelItem(0)->childCount(), 0);
}

// A table that cannot be opened or read is told in the system's error box; one without the record
// asked for says nothing (above).
TEST_F(ListUserTest, DamagedTablesAreToldWithTheirPathAndError) {
    const TableFailure groups{"C:\\COURSE\\KESH\\GB\\GROUP : isam file is corrupt", 13};
    const TableFailure users{"C:\\COURSE\\KESH\\GB\\USERS : Input/output error", 1117};
    struct Case {
        const char* what;
        // Opening and reading fail separately, since either step can be the one that meets the
        // damage.
        bool groupOpens, groupRead, userOpens, userRead;
        TableFailure told;
        int groupNodes;
    } cases[] = {
        {"GROUP does not open", false, true, true, true, groups, 0},
        {"GROUP cannot be read", true, false, true, true, groups, 0},
        {"USERS does not open", true, true, false, true, users, 1},
        {"USERS cannot be read", true, true, true, false, users, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tables.groups.clear();
        if (c.groupRead) tables.groups = {FakeTables::Group(2, "MONTAGE")};
        tables.users.clear();
        if (c.userRead) tables.Add(FakeTables::User(2, 3, "PAUL"));
        tables.groupsExist = c.groupOpens;
        tables.usersExist = c.userOpens;
        // The failure text is what brings up the box: an empty table without one looks like a
        // missing record, as in the test before.
        tables.groupFailure = c.groupOpens && c.groupRead ? TableFailure{} : groups;
        tables.userFailure = c.userOpens && c.userRead ? TableFailure{} : users;
        // Boxes pile up over the cases, and exactly one is expected from each.
        RecordedBoxes().clear();
        list->FormShow();
        EXPECT_EQ(list->TreeView->topLevelItem(0)->childCount(), c.groupNodes);
        EXPECT_EQ(list->ListView->topLevelItemCount(), 0);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_EQ(RecordedBoxes()[0].body, c.told.text);
        // The body carries the table's path and error, the caption the system's own text for the
        // code.
        EXPECT_EQ(RecordedBoxes()[0].caption, platform::SystemErrorText(c.told.code));
        EXPECT_EQ(RecordedBoxes()[0].icon, sbError);
    }
}

TEST_F(ListUserTest, StatusComesFromTheStateAndTheScoreFile) {
    // Score file of user 3 of group 2 for 12 questions: step 1 has 10 questions, step 2 has 2.
    std::string score(16 + 24 * 12, '\0');
    // The question counts of steps 1 and 2, four bytes apart; the other bytes stay zero. The size
    // is 16 + 24 * 12 = 304 bytes.
    score[0] = 10;
    score[4] = 2;
    // The name is built from the user number, 003, with the group number, 002, as its extension.
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\SCO003.002"), score);
    struct Case {
        // State -1 is finished and 0 shows no status; with 1 the step is shown. At step 1 question
        // 10 reaches that step's count of 10, so "Schritt 2" appears, while question 4 stays at
        // "Schritt 1".
        int32_t state, step, question, total;
        bool scoreFile;
        const char* status;
        int image;
    } cases[] = {
        {-1, 1, 0, 0, true, "Fertig", uiFinishedUser},
        {0, 1, 4, 12, true, "", uiUser},
        {1, 1, 10, 12, true, "Schritt 2", uiUser},   // the step's last question is behind: next step
        {1, 1, 4, 12, true, "Schritt 1", uiUser},
        {1, 2, 1, 12, true, "Schritt 2", uiUser},
        {1, 1, 4, 0, true, "", uiUser},              // question total outside 1..1023
        {1, 1, 4, 1024, true, "", uiUser},
        {1, 1, 4, 1023, true, "Schritt 1", uiUser},
        {1, 1, 4, 12, false, "", uiUser},            // no score file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " step " << c.step << " question " << c.question
                                        << " total " << c.total << (c.scoreFile ? "" : " no file"));
        // The file is not written again, so a case without it has to come last.
        if (!c.scoreFile) std::filesystem::remove(OnDrive("COURSE\\KESH\\GB\\SCO003.002"));
        ListedUser user = FakeTables::User(2, 3, "PAUL");
        user.state = c.state;
        user.step = c.step;
        user.question = c.question;
        user.totalQuestions = c.total;
        OneUser(user);
        list->FormShow();
        EXPECT_EQ(Cell(ucStatus), c.status);
        EXPECT_EQ(TUsrList::RowImage(Row(), 0), c.image);
    }
}

TEST_F(ListUserTest, IconsShowThePasswordAndTheOptionsRight) {
    for (int options : {0, 1})
        for (bool password : {false, true}) {
            ListedUser user = FakeTables::User(2, 3, "PAUL");
            user.optionsAllowed = static_cast<uint16_t>(options);
            // The record holds the password in scrambled form; for the icon it matters only that
            // the field is not empty.
            if (password) std::snprintf(user.password, sizeof user.password, "%s", Scrambled("SECRET").c_str());
            OneUser(user);
            list->FormShow();
            // -1 stands for no picture. The two icons are checked in all four combinations, so
            // that neither depends on the other.
            EXPECT_EQ(TUsrList::RowImage(Row(), 1), options ? uiOptions : -1);
            EXPECT_EQ(TUsrList::RowImage(Row(), ucPasswordIcon), password ? uiPassword : -1);
            EXPECT_EQ(Row()->icon(1).isNull(), !options);
        }
}

TEST_F(ListUserTest, DiagnosticModeShowsTheNumbers) {
    // Set before FormShow, because the numbers are added to the captions while the list is filled.
    OptionFlags = ofDiagnostic;
    OneUser();
    list->FormShow();
    EXPECT_EQ(list->lblGroup->text(), "MONTAGE (ID: 2)");
    EXPECT_EQ(Cell(ucName), "PAUL (grp:2 - id:3)");
}

TEST_F(ListUserTest, ColumnClicksSortDescendingThenAscending) {
    // Rows are added directly, without tables. Names and states are chosen so that the two columns
    // sort differently.
    list->AddUserRow(1, "bert", "b", uiUser, false, false);
    list->AddUserRow(2, "Anna", "c", uiUser, false, false);
    list->AddUserRow(3, "Carl", "a", uiUser, false, false);
    auto order = [&] {
        std::string users;
        for (int i = 0; i < list->ListView->topLevelItemCount(); ++i)
            users += std::to_string(TUsrList::RowUser(Row(i)));
        return users;
    };
    struct Click {
        int column;
        // The number tells the sorted column and the sign the direction: 3 is names descending, -3
        // names ascending, 4 the status descending.
        int32_t tag;
        // User numbers from top to bottom. Names descending are Carl, bert, Anna, giving 312; a
        // comparison that minds case would put bert first and give 132.
        const char* order;
    } clicks[] = {
        {0, 0, "123"},  // icon columns do nothing
        {2, 0, "123"},
        {ucName, 3, "312"},    // descending, without regard to case
        {ucName, -3, "213"},   // ascending
        {ucName, 3, "312"},
        {ucStatus, 4, "213"},  // another column: descending again
        {1, 4, "213"},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.column);
        list->ListViewColumnClick(click.column);
        EXPECT_EQ(list->ListView->Tag, click.tag);
        EXPECT_EQ(order(), click.order);
    }
    // A click on the header itself reaches the handler.
    list->show();
    // The last sort was by status, so this click starts the name column afresh, descending, with
    // Tag 3.
    list->ListView->header()->sectionClicked(ucName);
    EXPECT_EQ(list->ListView->Tag, 3);
}

TEST_F(ListUserTest, ConfirmedUserSignsInWithSettingsOfGroupThenUser) {
    OneUser();
    // INI.002 belongs to group 2 and INI003.002 to its user 3. Unit is in both files, so the order
    // in which they are read decides its value.
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI.002"), "Gaz=R22\r\nUnit=SI\r\nLevel=2\r\n\r\n");
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI003.002"), "Unit=US\r\nDirectory=PAUL\r\n");
    Settings.Store(ckRandom, "earlier");
    // Differs from the group file's 2, so the check below shows that the file replaced it.
    Settings.Store(ckLevel, "1");
    ShowList();

    std::vector<SeenBox> seen = SignIn(Yes);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].className, "TWinBox");
    EXPECT_EQ(seen[0].body, "Sind Sie PAUL?");
    EXPECT_EQ(seen[0].caption, "MONTAGE");
    ASSERT_FALSE(tables.reads.empty());
    // The click reads the record again by its exact key instead of relying on what the row shows.
    EXPECT_EQ(tables.reads.back().mode, rmEqual);

    EXPECT_STREQ(Settings.Get(ckGaz), "R22");
    EXPECT_STREQ(Settings.Get(ckUnit), "US") << "the user's file overrides the group's";
    EXPECT_STREQ(Settings.Get(ckLevel), "2");
    EXPECT_STREQ(Settings.Get(ckDirectory), "PAUL");
    EXPECT_STREQ(Settings.Get(ckRandom), "earlier") << "keys neither file names keep their value";

    // 2 * 256 + 3 = 515.
    EXPECT_EQ(list->Tag, 2 * 256 + 3);
    ASSERT_EQ(host.tags.size(), 1u);
    EXPECT_EQ(host.tags[0], 2 * 256 + 3) << "Tag is set before the main window is told";
    // The host noted the list's visibility at the moment it was told, so this checks the order and
    // not just the final state.
    EXPECT_FALSE(host.listVisible[0]) << "the list has closed first";
}

TEST_F(ListUserTest, TagCarriesGroupTimesTwoHundredFiftySixPlusUser) {
    struct Case {
        int32_t group, user, tag;
    } cases[] = {{3, 9, 777}, {1, 1, 257}, {255, 255, 65535}};
    // For group 3, user 9 the tag is 3 * 256 + 9 = 777; 255 and 255 give 65535, the largest pair
    // that fits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        tables.groups = {FakeTables::Group(c.group, "G")};
        tables.users = {FakeTables::User(c.group, c.user, "U")};
        // A successful sign-in has closed the list, so it is shown again for the next pair.
        ShowList();
        SignIn(Yes);
        EXPECT_EQ(list->Tag, c.tag);
    }
    EXPECT_EQ(host.tags.size(), 3u);
}

TEST_F(ListUserTest, NumbersBeyondTheTagsRangeDoNotSignIn) {
    // Group 1, user 257 would read back as group 2, user 1: some other user, unchecked.
    for (ListedUser user : {FakeTables::User(1, 257, "FAR"), FakeTables::User(256, 1, "FAR")}) {
        tables.groups = {FakeTables::Group(user.groupNo, "G")};
        tables.users = {user};
        ShowList();
        std::vector<SeenBox> seen = SignIn(Yes);
        // The numbers are refused before the confirmation is asked, so no box comes up at all.
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(list->Tag, -1);
    }
    EXPECT_TRUE(host.tags.empty());
}

TEST_F(ListUserTest, RefusedConfirmationKeepsTagButTheSettingsStay) {
    OneUser();
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI.002"), "Gaz=R22\r\n");
    ShowList();
    SignIn([](QDialog& dialog, int) { ModalAnswerer::Press(dialog, mrNo); });
    EXPECT_EQ(list->Tag, -1);
    EXPECT_TRUE(host.tags.empty());
    EXPECT_TRUE(list->isVisible());
    // The settings files are loaded before the question is put, and a No does not take them back.
    EXPECT_STREQ(Settings.Get(ckGaz), "R22");
}

TEST_F(ListUserTest, CheckIdAsksToRetypeTheName) {
    OneUser();
    Settings.Store(ckCheckID, "1");
    ShowList();
    std::vector<SeenBox> seen = SignIn([&](QDialog& dialog, int) {
        // Only the name box is answered here; another box would be left to show up as unanswered.
        if (&dialog != EditView) return;
        // Typed in small letters for "PAUL": the comparison ignores case.
        Type(EditView->Edit, "paul");
        QTest::keyClick(EditView->Edit, Qt::Key_Return);
    });
    ASSERT_EQ(seen.size(), 1u);
    // The name box takes the place of the yes or no question, hence one box in total.
    EXPECT_EQ(seen[0].className, "TEditView");
    EXPECT_EQ(list->Tag, 2 * 256 + 3);

    // The first sign-in left 515 here and closed the list; both are undone so that the cancelled
    // attempt can be told apart.
    list->Tag = -1;
    ShowList();
    SignIn([](QDialog& dialog, int) { ModalAnswerer::Press(dialog, mrCancel); });
    EXPECT_EQ(list->Tag, -1);
    EXPECT_EQ(host.tags.size(), 1u);
}

TEST_F(ListUserTest, PasswordIsAskedWhenTheRecordHoldsOne) {
    ListedUser user = FakeTables::User(2, 3, "PAUL");
    // Stored scrambled, as the password box expects it; the plain text is what gets typed.
    std::snprintf(user.password, sizeof user.password, "%s", Scrambled("TOPF").c_str());
    OneUser(user);
    ShowList();
    struct Case {
        const char* typed;  // null: Cancel
        bool signedIn;
        // A wrong password adds a message box after the password box, while Cancel ends the
        // sign-in without one.
        std::vector<std::string> boxes;  // captions after the confirmation
    } cases[] = {
        {"topf", true, {"Kennwort-Titel"}},
        {"TOPP", false, {"Kennwort-Titel", "Kennwort"}},
        {nullptr, false, {"Kennwort-Titel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "cancel");
        list->Tag = -1;
        host.tags.clear();
        ShowList();
        std::vector<SeenBox> seen = SignIn([&](QDialog& dialog, int) {
            if (&dialog == Passwd) {
                if (!c.typed) return ModalAnswerer::Press(dialog, mrCancel);
                Type(Passwd->Edit, c.typed);
                QTest::keyClick(Passwd->Edit, Qt::Key_Return);
            } else {
                // The confirmation is known by its caption, the group's name, and gets Yes; the
                // message about a wrong password is dismissed.
                ModalAnswerer::Press(dialog, dialog.windowTitle() == "MONTAGE" ? mrYes : mrCancel);
            }
        });
        ASSERT_GE(seen.size(), 1u);
        std::vector<std::string> captions;
        // Starts at 1 to leave out the confirmation, which comes first in each case.
        for (size_t i = 1; i < seen.size(); ++i) captions.push_back(seen[i].caption);
        EXPECT_EQ(captions, c.boxes);
        if (seen.size() == 3) {
            EXPECT_EQ(seen[2].body, "Falsches Kennwort.");
        }
        EXPECT_EQ(list->Tag, c.signedIn ? 2 * 256 + 3 : -1);
        EXPECT_EQ(host.tags.size(), c.signedIn ? 1u : 0u);
    }
    // The list passes the scrambled text on as it stands in the record.
    EXPECT_STREQ(Passwd->expectedPassword, Scrambled("TOPF").c_str()) << "the record's password was handed over";
}

TEST_F(ListUserTest, TheSignInsBoxesStandAboveTheListAndBelongToIt) {
    ListedUser user = FakeTables::User(2, 3, "PAUL");
    std::snprintf(user.password, sizeof user.password, "%s", Scrambled("TOPF").c_str());
    OneUser(user);
    ShowList();
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    struct Standing {
        std::string caption;
        QWindow* transientParent;
        bool staysOnTop;
    };
    std::vector<Standing> stood;
    SignIn([&](QDialog& dialog, int pass) {
        if (pass == 0)
            stood.push_back({platform::FromQString(dialog.windowTitle()),
                             dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr,
                             dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint)});
        if (&dialog == Passwd) {
            Type(Passwd->Edit, "WRONG");
            QTest::keyClick(Passwd->Edit, Qt::Key_Return);
        } else {
            ModalAnswerer::Press(dialog, dialog.windowTitle() == "MONTAGE" ? mrYes : mrCancel);
        }
    });
    // The name's confirmation, the password, the wrong password's box.
    ASSERT_EQ(stood.size(), 3u);
    for (const Standing& box : stood) {
        SCOPED_TRACE(box.caption);
        EXPECT_EQ(box.transientParent, list->windowHandle());
        EXPECT_TRUE(box.staysOnTop);
    }
}

TEST_F(ListUserTest, RecordGoneAtClickTimeShowsTheTablesError) {
    OneUser();
    ShowList();
    // Emptied after the list was filled: the row is still there to click, but reading it again
    // finds nothing.
    tables.users.clear();
    std::vector<SeenBox> seen = SignIn([](QDialog& dialog, int) { ModalAnswerer::Press(dialog, mrOk); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "C:\\COURSE\\KESH\\GB\\USERS : Record not found");
    // The caption names the user from the row, since there is no record to take it from.
    EXPECT_EQ(seen[0].caption, "<PAUL>");
    EXPECT_EQ(list->Tag, -1);
    EXPECT_TRUE(host.tags.empty());
}

TEST_F(ListUserTest, DiagnosticBoxListsWhatWasRead) {
    OptionFlags = ofDiagnostic;
    OneUser();
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI003.002"), "Language=GB\r\nGaz=R22\r\nRandom=1\r\n");
    ShowList();
    std::vector<SeenBox> seen = SignIn([](QDialog& dialog, int) { ModalAnswerer::Press(dialog, mrOk); });
    // At least one, because the diagnostic box comes first and others may follow it.
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Diagnose");
    // Settings that were not given show as empty values, and the path is written without its drive
    // letter.
    EXPECT_EQ(seen[0].body,
              "usr: \\COURSE\\KESH\\GB\\INI003.002\nlang: GB\ngaz: R22\nunit: \nsymb: \ndir: \nstart: \nrand: 1");
}

TEST_F(ListUserTest, ClosingIsRefusedOnlyWhileTagIsZero) {
    ShowList();
    // 0 blocks closing, while -1, the value without a sign-in, and 513, a signed-in user, let the
    // list go.
    for (int32_t tag : {0, -1, 513}) {
        list->Tag = tag;
        bool canClose = true;
        list->FormCloseQuery(canClose);
        EXPECT_EQ(canClose, tag != 0);
    }
    // The same rule through a real close, where the refusal must leave the window visible.
    list->Tag = 0;
    list->close();
    EXPECT_TRUE(list->isVisible());
    list->Tag = -1;
    list->close();
    EXPECT_FALSE(list->isVisible());
}

TEST_F(ListUserTest, ClickingTheGroupNodeRefillsTheList) {
    OneUser();
    ShowList();
    // Changed behind the shown list, so the new name can appear only if the click reads the table
    // again.
    tables.users = {FakeTables::User(2, 5, "NEU")};
    QTreeWidgetItem* group = list->TreeView->topLevelItem(0)->child(0);
    list->TreeView->setCurrentItem(group);
    list->TreeViewClick();
    EXPECT_EQ(Cell(ucName), "NEU");
    // The root is no group: nothing changes.
    tables.users = {FakeTables::User(2, 6, "ANDERS")};
    list->TreeView->setCurrentItem(list->TreeView->topLevelItem(0));
    list->TreeViewClick();
    EXPECT_EQ(Cell(ucName), "NEU");
}

// Both tables lie in the same folder, also for a picture name with more than one dot.
TEST(PictureBase, CutsBeforeTheFirstDot) {
    EXPECT_EQ(PictureBase("KESH.BMP"), "KESH");
    EXPECT_EQ(PictureBase("KESH.V2.BMP"), "KESH");
    // A name without a dot gives an empty base, not the whole name.
    EXPECT_EQ(PictureBase("KESH"), "");
    EXPECT_EQ(PictureBase(""), "");
}

}  // namespace

// A caption longer than the group pane is wide stays whole: the tree scrolls sideways to it, as a
// tree view does, instead of cutting it off with an ellipsis.
TEST_F(ListUserTest, ALongCourseTitleStaysWholeInTheGroupTree) {
    // Wider than the pane can grow.
    FreeTexts(product->Title);
    AddText(product->Title, std::string(50, 'W').c_str());
    tables.groups = {FakeTables::Group(1, "WWWWWWWWWWWWWWWWWWWW")};
    tables.Add(FakeTables::User(1, 1, "ANNA"));
    ShowList();
    QApplication::processEvents();
    QTreeWidgetItem* group = list->TreeView->topLevelItem(0);
    ASSERT_NE(group, nullptr);
    const QRect cell = list->TreeView->visualItemRect(group);
    const int needed = list->TreeView->fontMetrics().horizontalAdvance(group->text(0));
    ASSERT_GT(needed, list->TreeView->viewport()->width()) << "the caption must be wider than the pane";
    EXPECT_GE(list->TreeView->columnWidth(0) - cell.left(), needed) << "the caption is cut off";
    EXPECT_TRUE(list->TreeView->horizontalScrollBar()->isVisible());
}
