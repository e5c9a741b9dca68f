// The main window's session: the start of a trainee's session, the saves of the user record and
// of the stage contexts, Stop with its uploads to the storage server, the fetch of the server's
// tables at start-up, and the closing of the window.

#include "app/course.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "app/keshview/Session.h"
#include "app/keshview/WindowTexts.h"
#include "app/stepfiles.h"
#include "core/BFile.h"
#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/PathNames.h"
#include "core/Product.h"
#include "dialogs/MsgBox.h"
#include "engine/QPX.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/qt/CodePageText.h"
#include "storage/isam.h"
#include "tables/ioIsam.h"
#include "tables/rmIsam.h"
#include "texts/Language.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "texts/qt/Sounds.h"
#include "users/ListUser.h"

#include <QAction>
#include <QMenuBar>
#include <QStatusBar>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kRemoteUsersMode = iomInOut | iomExclusive;  // 0x802
constexpr uint32_t kHistoryShare = 64;

enum SessionText : uint32_t {
    stQuitQuestion = 32,
    stStopQuestion = 33,
    stClosingSound = 6,
    stContextSaved = 80,  // the context file, relative to the course folder
    stFetching = 82,      // a table file fetched from the server
    stSending = 83,       // a file sent to the server
};

enum SessionSound : unsigned { sndStop = 18 };

const char* CourseFolder() { return CurrentProduct ? FirstText(CurrentProduct->CourseDir) : ""; }

std::string PictureBase() {
    char picture[260] = {};
    ProductPictureName(picture, sizeof picture);
    return picture;
}

// The path of a course table without extension: the open table's own path, else the one the
// catalogue and the language name.
std::string CourseTablePath(const ioIsam* table, const char* name) {
    if (table && table->path[0])
        return table->path;
    if (!IsPlainSetting(ckLanguage))
        return {};  // names no table
    return TablePath(CourseFolder(), PictureBase().c_str(), Settings.Get(ckLanguage), name);
}

// Positions on the key that record holds in key layout n and reads that record into it; true
// when it was found.
bool ReadEqual(ioIsam* table, int layout, uint8_t* record, size_t length) {
    if (!table)
        return false;
    table->key.SetKey(layout);
    table->Start(0, record, length, irmEqual);
    return table->Read(record, length, irmEqual) >= 0;
}

// The folder part of an open table's path, else the one the catalogue gives.
std::string FolderOf(const ioIsam* table) {
    if (table && table->path[0])
        return table->directory;
    return TableFolder();
}

template <size_t N>
void CopyField(uint8_t* field, const char* text) {
    std::memset(field, 0, N);
    std::strncpy(reinterpret_cast<char*>(field), text ? text : "", N - 1);
}

// The caption of the Quit menu item without its accelerator mark.
std::string QuitCaption(const TKeshWin& window) {
    std::string caption = platform::FromQString(window.Quit->text());
    if (!caption.empty())
        caption.erase(0, 1);
    return caption;
}

int AskYesNo(const char* text, const std::string& caption) {
    if (WinBox)
        return ShowMsgBox(WinBox, text, caption.c_str(), nullptr, 0, iconQuestion, btnYesNo);
    TWinBox box;
    return ShowMsgBox(&box, text, caption.c_str(), nullptr, 0, iconQuestion, btnYesNo);
}

// A table's files fetched from the server replace the local ones only once all of them have
// arrived whole, so that a table never mixes the server's index with a local data file.
void FetchTable(rmIsam& remote, QStatusBar* bar, const std::string& base) {
    const char* const extensions[] = {".idx", ".dat"};
    bool whole = true;
    for (const char* extension : extensions) {
        const std::string local = base + extension;
        const std::string text = LangMessages ? LangMessages->Get(stFetching, local) : "";
        SetStatusSimple(bar, text.c_str());
        bar->repaint();
        whole = whole && remote.GetFile((local + "~").c_str(), RemoteName(local).c_str()) != -1 &&
                remote.request.isr == 0;
    }
    std::error_code ec;
    for (const char* extension : extensions) {
        const std::filesystem::path arrived = platform::NativePath(base + extension + "~");
        if (whole)
            std::filesystem::rename(arrived, platform::NativePath(base + extension), ec);
        else
            std::filesystem::remove(arrived, ec);
    }
}

// Positions on the record of image's user on the server and reads it into found, so that it is
// current there; true when it was read.
bool ReadOnServer(rmIsam& remote, const uint8_t* image, uint8_t* found) {
    std::memcpy(found, image, UserRecord::kSize);
    remote.key.SetKey(1);
    remote.Start(0, found, UserRecord::kSize, irmEqual);
    return remote.Read(found, UserRecord::kSize, irmEqual) >= 0;
}

// Rewrites the user's record on the server with image, once read there; true when the rewrite
// was taken. With known, only a record that is still the one known (this station's last read or
// write there) is rewritten: another is another station's newer work, left as it is, and so is
// the table, which the connection gives up for that station (a later save asks again).
bool RewriteOnServer(rmIsam& remote, const uint8_t* image, const std::string* known = nullptr,
                     bool* newer = nullptr) {
    uint8_t found[UserRecord::kSize];
    if (!ReadOnServer(remote, image, found))
        return false;
    if (known && *known != std::string(reinterpret_cast<const char*>(found), sizeof found)) {
        remote.request.isr = iseRecordLocked;
        remote.Disconnect();
        if (newer)
            *newer = true;
        return false;
    }
    return remote.RewriteCurrent(image, UserRecord::kSize) >= 0;
}

}  // namespace

std::string TKeshWin::RemoteUsersName() const { return RemoteName(sessionTables.usersPath); }

ioIsam* TKeshWin::SessionUsers() {
    if (!UserTable || sessionTables.usersPath.empty())
        return nullptr;
    if (UserTable->handle < 0 || sessionTables.usersPath != UserTable->path) {
        UserTable->key.SetKey(1);
        if (UserTable->Open(sessionTables.usersPath.c_str(), iomInOut) < 0)
            return nullptr;
    }
    return UserTable;
}

std::string RemoteName(const std::string& localPath) {
    // The course folder in drive form: without its drive, and a folder given relative to the
    // program's folder ("." or ".\COURSE") taken from the drive's root. Tables and the files
    // beside them are named alike, so one data folder holding the course serves both.
    size_t at = localPath.size() >= 2 && localPath[1] == ':' ? 2 : 0;
    for (;;) {
        if (at < localPath.size() && (localPath[at] == '\\' || localPath[at] == '/'))
            ++at;
        else if (localPath.compare(at, 1, ".") == 0 &&
                 (at + 1 == localPath.size() || localPath[at + 1] == '\\' || localPath[at + 1] == '/'))
            ++at;
        else
            break;
    }
    return "?:\\" + localPath.substr(at);
}

std::string UserContextPath(int32_t userNo, int32_t groupNo) {
    char path[300];
    platform::FormatC(path, sizeof path, "%s\\CTX\\CTX%03d.%03d", CourseFolder(), userNo, groupNo);
    return path;
}

std::string SessionQuestionContextPath(int32_t step, int32_t question) {
    // A course prefix that would lead out of the context folder names no file.
    if (!IsPlainSetting(ckDirectory))
        return {};
    return QuestionContextPath(step, question);
}

void BuildAnnounceBlock(uint8_t* block, const char* title, const char* group, const char* user) {
    CopyField<21>(block, title);
    CopyField<21>(block + 21, group);
    CopyField<21>(block + 42, user);
}

void TKeshWin::OnStartSession() {
    const int32_t tag = UsrList ? UsrList->Tag : -1;
    userRecord.groupNo = (tag & 0xFF00) >> 8;
    userRecord.userNo = tag & 0xFF;
    // The tables the sign-in list read her from.
    sessionTables = {CourseTablePath(UserTable, "USERS"), FolderOf(UserTable), FolderOf(GroupTable)};

    groupRecord.SetDefault();
    groupRecord.groupNo = userRecord.groupNo;
    uint8_t group[GroupRecord::kSize];
    groupRecord.Encode(group);
    if (ReadEqual(GroupTable, 0, group, sizeof group))
        groupRecord.Decode(group, sizeof group);
    // Not reset first: a user not found keeps the previous contents under the new key.
    uint8_t user[UserRecord::kSize];
    userRecord.Encode(user);
    if (ReadEqual(UserTable, 1, user, sizeof user))
        userRecord.Decode(user, sizeof user);

    if (remote && OpenServerUsers() < 0) {
        ShowSystemError(RemoteUsersName().c_str(), remote->request.isr);
        // No session: nobody is signed in, and the list comes back (else only closing the
        // program is left).
        if (UsrList)
            UsrList->Tag = -1;
        CommencerClick();
        return;
    }
    if (remote) {
        // The record as the server holds it now: a save over a later connection finds it there
        // still, or leaves the server's alone.
        uint8_t found[UserRecord::kSize];
        serverRecord = ReadOnServer(*remote, user, found) ? std::string(reinterpret_cast<char*>(found), sizeof found)
                                                          : std::string();
    }

    userRecord.level = 3;
    userRecord.wrongTries = 0;
    ReleaseSessionLog();
    sessionLog = new UserLog;
    serverSaveFailed = false;
    serverHoldsNewer = false;

    if (userRecord.state == usFinished) {
        userRecord.state = usNew;
        userRecord.step = 1;
        userRecord.question = 0;
        userRecord.totalQuestions = 0;
        userRecord.stepOffset = 0;
        userRecord.level = 3;
        userRecord.score = 0;
        userRecord.maxScore = 0;
        sessionLog->Set(ulStepCounts, 0, 0);
        sessionLog->Set(ulStepDone, userRecord.step - 1, 0);
    }
    // A new course loads the count-down, also for a record with the default image (a new or
    // reset trainee): its step counts are filled before the first question, so the question
    // cycle never loads the step, and with it the count-down, itself.
    if (userRecord.state == usNew)
        userRecord.evalCountdown = EvaluateCountdown(Settings.Get(ckEvaluate));

    // A session given on the command line writes no history: its file is left as it is.
    if (HistoryFile) {
        HistoryFile->Close();
        if (!(OptionFlags & ofSessionGiven)) {
            const std::string history =
                HistoryFilePath(sessionTables.groupsFolder.c_str(), userRecord.userNo, userRecord.groupNo);
            HistoryFile->Open(history.c_str(), userRecord.state != usNew ? bfAppend : bfCreate, kHistoryShare);
        }
    }

    Config->setVisible(userRecord.optionsAllowed != 0);
    if (engine) {
        const int clientHeight = height() - (menuBar() ? menuBar()->height() : 0);
        engine->SetStageSize(width(), clientHeight - StatusBar->height(), kWhite);
    }

    if (userRecord.state == usNew) {
        if (!(OptionFlags & ofAutomatic)) {
            const std::string text = LangText(ctWelcome), caption = LangText(ctWelcomeCaption);
            CourseBox(text.c_str(), caption.c_str(), iconInfo);
        }
        userRecord.state = usInProgress;
    } else {
        restoreScore();
    }

    InitSteps();
    RestoreContext();
    NextQuestion();
}

void TKeshWin::SaveUserRecord() {
    if ((OptionFlags & ofSessionGiven) || OnCdRom)
        return;
    uint8_t image[UserRecord::kSize];
    userRecord.Encode(image);

    if (remote) {
        bool saved = RewriteOnServer(*remote, image);
        // A connection the server closed (left idle too long) took the announce and the open
        // table with it, and with the table the promise that nobody else changed the record:
        // once, they are made again on a new one, and the record is rewritten only when it is
        // still the one this station last read or wrote there.
        if (!saved && !remote->Connected())
            saved = OpenServerUsers() >= 0 && RewriteOnServer(*remote, image, &serverRecord, &serverHoldsNewer);
        if (saved)
            serverRecord.assign(reinterpret_cast<const char*>(image), sizeof image);
        // The local record is written all the same, so that it stays in step with the local
        // score file. The trainee hears of the server once a session; the rest is traced.
        if (!saved) {
            const std::string name = RemoteUsersName();
            if (!serverSaveFailed) {
                serverSaveFailed = true;
                ShowSystemError(name.c_str(), remote->request.isr);
            } else if ((OptionFlags & ofLog) && log) {
                log->Printf(">SaveUserRecord> %s %d", name.c_str(), remote->request.isr);
            }
        }
    }

    uint8_t search[UserRecord::kSize];
    std::memcpy(search, image, sizeof search);
    ioIsam* users = SessionUsers();
    if (ReadEqual(users, 1, search, sizeof search))
        users->Rewrite(image, sizeof image);
}

void TKeshWin::SaveContext() {
    if ((OptionFlags & ofSessionGiven) || OnCdRom || !engine)
        return;
    std::string path;
    if (OptionFlags & ofQuestionContext) {
        path = SessionQuestionContextPath(userRecord.step, userRecord.question);
        if (path.empty())
            return;
        const std::string course = CourseFolder();
        std::string relative = path;
        if (relative.compare(0, course.size() + 1, course + "\\") == 0)
            relative.erase(0, course.size() + 1);
        std::vector<std::string> panels = StatusPanelTexts(StatusBar);
        if (!panels.empty() && LangMessages) {
            panels.back() = LangMessages->Get(stContextSaved, relative);
            SetStatusPanels(StatusBar, panels);
        }
    } else {
        path = UserContextPath(userRecord.userNo, userRecord.groupNo);
    }
    if (!engine->SaveContext(path.c_str()))
        ShowSystemError(path.c_str(), -1);
}

void TKeshWin::RestoreContext() {
    if (!engine || (userRecord.step == 1 && userRecord.question == 0))
        return;
    const bool diagnostic = OptionFlags & ofDiagnostic;
    if (!(OptionFlags & ofNoQuestionContext)) {
        const std::string path = SessionQuestionContextPath(userRecord.step, userRecord.question);
        if (!path.empty() && engine->LoadContext(path.c_str()))
            return;
        if (diagnostic)
            ShowSystemError(path.c_str(), -1);
    }
    const std::string path = UserContextPath(userRecord.userNo, userRecord.groupNo);
    if (!engine->LoadContext(path.c_str()) && diagnostic)
        ShowSystemError(path.c_str(), -1);
}

void TKeshWin::SaveOpenQuestion() {
    if (BitBtn1->isHidden() || BitBtn1->isEnabled() || !sessionLog)
        return;
    const int32_t spent = int32_t(platform::CurrentTime()) - userRecord.questionStart;
    sessionLog->Add(ulSeconds, QuestionIndex(userRecord), spent);
    StepBack(1, false);
    SaveUserRecord();
    saveScore();
}

void TKeshWin::BitBtn2Click() {
    CloseViewer();
    const std::string question = LangText(stStopQuestion);
    if (AskYesNo(question.c_str(), QuitCaption(*this)) != mrYes)
        return;
    PlayMessageSound(sndStop, pfAsync);
    SaveOpenQuestion();
    ReleaseSessionLog();
    if (UsrList)
        UsrList->Tag = -1;

    if (remote && serverHoldsNewer) {
        // Another station's files go with the newer record the server holds.
        if ((OptionFlags & ofLog) && log)
            log->Printf(">Stop> score and history files not sent: the server holds a newer record");
    } else if (remote) {
        // Over a new connection, announced, when the server has closed the old one.
        if (!remote->Connected() && remote->Connect())
            AnnounceTrainee();
        const std::string score =
            ScoreFilePath(sessionTables.usersFolder.c_str(), userRecord.userNo, userRecord.groupNo);
        const std::string history =
            HistoryFilePath(sessionTables.groupsFolder.c_str(), userRecord.userNo, userRecord.groupNo);
        for (const std::string* path : {&score, &history}) {
            const std::string text = LangMessages ? LangMessages->Get(stSending, *path) : "";
            SetStatusSimple(StatusBar, text.c_str());
            StatusBar->repaint();
            if (path == &history && HistoryFile)
                HistoryFile->Flush();
            remote->SendFile(RemoteName(*path).c_str(), path->c_str());
        }
    }

    Config->setVisible(false);
    CommencerClick();
}

void TKeshWin::AnnounceTrainee() {
    uint8_t block[rmIsam::kAnnounceSize];
    BuildAnnounceBlock(block, CurrentProduct ? FirstText(CurrentProduct->Title) : "", groupRecord.name,
                       userRecord.name);
    remote->AnnounceUser(block);
}

int TKeshWin::OpenServerUsers() {
    // The server closes a connection left idle. When a new one cannot be made, nothing is sent
    // below and the open fails as not connected.
    remote->Connect();
    AnnounceTrainee();
    return remote->Open(RemoteUsersName().c_str(), kRemoteUsersMode);
}

void TKeshWin::FetchServerTables() {
    if (!remote || !IsPlainSetting(ckLanguage))
        return;
    for (const char* table : {"GROUP", "USERS"})
        FetchTable(*remote, StatusBar,
                   TablePath(CourseFolder(), PictureBase().c_str(), Settings.Get(ckLanguage), table));
    SetStatusSimple(StatusBar, "");
}

void TKeshWin::FormCloseQuery(bool& canClose) {
    const std::string question = LangText(stQuitQuestion);
    if (AskYesNo(question.c_str(), QuitCaption(*this)) == mrNo) {
        canClose = false;
        return;
    }
    if (!UsrList || UsrList->Tag == -1)
        return;
    SaveOpenQuestion();
    ReleaseSessionLog();
}

void TKeshWin::FormClose() {
    CloseViewer();
    PlayWave(LangText(stClosingSound).c_str(), pfAsync);
}
