#pragma once
// A course for the users room: the program in C:\PROG (the current folder), the course folder
// C:\COURSE with the product's picture KESH.BMP, the language GB, and the GROUP and USERS tables
// given as records through a recording stand-in of the table access. The language file holds
// the texts of the list, the options dialog and the retype dialog; the message box, the retype
// dialog and the password dialog exist, and a host records the sessions started.

#include "../dialogs/DialogFixture.h"

#include "core/Globals.h"
#include "dialogs/MsgBox.h"
#include "dialogs/confirm.h"
#include "platform/CodePage.h"
#include "platform/qt/CodePageText.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"
#include "users/ListUser.h"
#include "users/SignInHost.h"
#include "users/UserTables.h"
#include "users/pass.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The tables as records in memory, read the way the storage engine reads keyed records.
class FakeTables : public UserTables {
public:
    bool OpenGroups(const char* path) override {
        opened.push_back(path);
        return groupsExist;
    }
    bool FirstGroupFrom(int32_t groupNo, ListedGroup& group) override {
        for (const ListedGroup& g : groups)  // kept in key order
            if (g.groupNo >= groupNo) {
                group = g;
                return true;
            }
        return false;
    }
    std::string GroupFolder() override { return folder; }

    bool OpenUsers(const char* path) override {
        opened.push_back(path);
        return usersExist;
    }
    bool ReadUser(int32_t groupNo, int32_t userNo, int32_t mode, ListedUser& user) override {
        reads.push_back({groupNo, userNo, mode});
        for (const ListedUser& u : users) {
            const bool atOrAfter = u.groupNo > groupNo || (u.groupNo == groupNo && u.userNo >= userNo);
            const bool equal = u.groupNo == groupNo && u.userNo == userNo;
            if (mode == rmEqual ? equal : atOrAfter) {
                user = u;
                return true;
            }
            if (mode == rmEqual && atOrAfter) break;
        }
        return false;
    }
    std::string UserError() override { return "C:\\COURSE\\KESH\\GB\\USERS : Record not found"; }
    std::string UserFolder() override { return folder; }
    TableFailure GroupFailure() override { return groupFailure; }
    TableFailure UserFailure() override { return userFailure; }

    static ListedGroup Group(int32_t number, const char* name) {
        ListedGroup g;
        g.groupNo = number;
        std::snprintf(g.name, sizeof g.name, "%s", name);
        return g;
    }
    static ListedUser User(int32_t group, int32_t number, const char* name) {
        ListedUser u;
        u.groupNo = group;
        u.userNo = number;
        std::snprintf(u.name, sizeof u.name, "%s", name);
        return u;
    }
    // Users stay in key order (group, user).
    void Add(const ListedUser& user) {
        users.push_back(user);
        std::sort(users.begin(), users.end(), [](const ListedUser& a, const ListedUser& b) {
            return a.groupNo != b.groupNo ? a.groupNo < b.groupNo : a.userNo < b.userNo;
        });
    }

    struct Read {
        int32_t group, user, mode;
    };
    bool groupsExist = true, usersExist = true;
    TableFailure groupFailure, userFailure;  // what a failed call leaves to tell
    std::vector<ListedGroup> groups;
    std::vector<ListedUser> users;
    std::string folder = "\\COURSE\\KESH\\GB";
    std::vector<std::string> opened;
    std::vector<Read> reads;
};

// The main window: records each session start with the list's Tag and visibility at that moment.
class RecordingHost : public SignInHost {
public:
    void StartSession() override {
        tags.push_back(UsrList ? UsrList->Tag : -2);
        listVisible.push_back(UsrList && UsrList->isVisible());
    }
    std::vector<int32_t> tags;
    std::vector<bool> listVisible;
};

// A password in its stored form: the plain text XORed with the digits of the text key, reversed.
inline std::string Scrambled(const std::string& plain) {
    const std::string digits = std::to_string(ProgramTextKey);
    std::string out = plain;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ (digits[i % digits.size()] - '0'));
    return std::string(out.rbegin(), out.rend());
}

// A box seen by the answerer.
struct SeenBox {
    std::string className, caption, body;
};

class UsersFiles : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        std::map<int, std::string> texts = {
            {9, "Anmeldung\\nzweite Zeile"}, {13, "Wer lernt?"},     {14, "Klicken Sie auf Ihren Namen"},
            {16, "Gruppe"},                  {18, "&Sprache"},       {19, "&Optionen"},
            {35, "Weiter"},                  {36, "Gut"},            {37, "Abbruch"},
            {38, "Gruppen"},                 {40, "Benutzer"},       {42, "Stand"},
            {43, "Fertig"},                  {44, "Schritt %1"},     {45, "Sind Sie %1?"},
            {47, "Fluid"},                   {48, "Einheiten"},      {49, "Metrisch (SI)"},
            {50, "Zoll (US)"},               {51, "Symbole"},        {76, "Diagnose"},
            {94, "Wer bist du?"},            {95, "Name noch einmal:"}, {96, "Falscher Name"},
            {97, "Der Name stimmt nicht."},  {98, "Kennwort"},       {99, "Falsches Kennwort."},
        };
        std::string source;
        for (int i = 0; i < 100; ++i) source += "text " + (texts.count(i) ? texts[i] : std::string()) + "\n";
        source += "format 44 %d\n";
        Write("MSG\\GB\\COMMON.MSG", source);
        Write("MSG\\GB\\PASSWD.MSG", "text OK-P\ntext Abbruch-P\ntext Kennwort-Titel\ntext Ihr Kennwort:\n");
        language = std::make_unique<TMessages>("MSG\\GB\\COMMON", ProgramTextKey);
        LangMessages = language.get();

        product = std::make_unique<Product>();
        AddText(product->Title, platform::Utf8ToCodePage("Kältetechnik").c_str());
        AddText(product->CourseDir, "C:\\COURSE");
        AddText(product->Picture, "KESH.BMP");
        CurrentProduct = product.get();
        Tables = &tables;
        Settings.Store(ckCheckID, "");

        box = std::make_unique<TWinBox>();
        WinBox = box.get();
        editView = std::make_unique<TEditView>();
        EditView = editView.get();
        passwd = std::make_unique<TPasswd>();
        Passwd = passwd.get();
    }
    void TearDown() override {
        Passwd = nullptr;
        passwd.reset();
        EditView = nullptr;
        editView.reset();
        WinBox = nullptr;
        box.reset();
        Tables = nullptr;
        CurrentProduct = nullptr;
        product.reset();
        LangMessages = nullptr;
        language.reset();
        OnCdRom = 0;
        for (int32_t key = 0; key < kConfigKeyCount; ++key) Settings.Store(key, "");
        DialogFiles::TearDown();
    }

    static void AddText(TArray<char*>& list, const char* text) { list.Append(strdup(text)); }

    // Linux path of a path on the course drive ("COURSE\KESH\GB\INI.002").
    std::string OnDrive(std::string relative) const {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (dir / relative).string();
    }

    // What the box shows, for the answerer.
    static SeenBox Seen(QDialog& dialog) {
        SeenBox seen{dialog.metaObject()->className(), platform::FromQString(dialog.windowTitle()), ""};
        if (auto* winBox = qobject_cast<TWinBox*>(&dialog)) seen.body = platform::FromQString(winBox->Label->text());
        return seen;
    }

    static void Type(QLineEdit* edit, const char* keys) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(keys));
    }

    FakeTables tables;
    std::unique_ptr<TMessages> language;
    std::unique_ptr<Product> product;
    std::unique_ptr<TWinBox> box;
    std::unique_ptr<TEditView> editView;
    std::unique_ptr<TPasswd> passwd;
};
