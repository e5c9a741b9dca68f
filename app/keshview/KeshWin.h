#pragma once
// TKeshWin: the main window. It runs the start-up (FormCreate), owns the stage the script engine
// draws on, the answer buttons and the menus, and receives the three window messages of the
// course flow as synchronous calls through Dispatch.

#include "tables/records.h"
#include "engine/EngineHost.h"
#include "platform/qt/Desktop.h"
#include "users/SignInHost.h"

#include <QMainWindow>

#include <cstdint>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPixmap;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;
class TBitBtn;
class TImage;
class TLogerr;
class TMediaPlayer;
class TMessages;
class TQPX;
class ioIsam;
class rmIsam;

// The window messages of the course flow; both parameters are always 0.
enum KeshMessage : uint32_t {
    WM_LISTSELECT = 0x400,     // a pop-up menu choice on a stage picture
    WM_QUESTIONREADY = 0x401,  // the question's script has ended
    WM_STARTSESSION = 0x402,   // the sign-in list has chosen a user
};

// Window messages the window procedure handles itself.
enum WindowMessage : uint32_t {
    WM_ERASEBKGND = 0x14,
    WM_SHOWWINDOW = 0x18,
};

// How a start-up ended.
enum StartupStatus { ssStarted, ssTerminated };

class TKeshWin : public QMainWindow, public SignInHost, public IEngineHost {
    Q_OBJECT

public:
    // Builds the controls only; the program's entry runs FormCreate right after.
    explicit TKeshWin(QWidget* owner = nullptr);
    ~TKeshWin() override;

    // Controls, in declaration order.
    QMenuBar* MainMenu;
    QMenu* Help;
    QAction* Topics;
    QAction* N1;
    QAction* AboutMe;
    QAction* Quit;
    QMenu* Language;
    QMenu* Option;
    QAction* Reset;
    QStatusBar* StatusBar;
    QFrame* Panel1;  // the stage panel
    QFrame* Panel2;
    QFrame* Panel4;
    QFrame* PanelInfo;
    QFrame* Panel11;
    TBitBtn* BitBtn1;  // Next
    TBitBtn* BitBtn2;  // Stop
    TBitBtn* BitBtn3;
    TBitBtn* BitBtn4;
    TBitBtn* BitBtn5;  // Next
    TBitBtn* BitBtn6;  // Stop
    TBitBtn* BitBtn7;
    QLabel* Label40;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* InfoText;  // the info bubble
    QLabel* Label;
    TImage* Image;  // the stage
    TMediaPlayer* MediaPlayer;
    QAction* Messages;
    QAction* Config;
    TBitBtn* BitBtn8;  // Prev
    TBitBtn* BitBtn9;  // Prev
    QToolButton* SpeedButton1;
    TBitBtn* BitBtn10;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button4;
    QTimer* Timer;

    // Fields.
    QFrame* stagePanel = nullptr;                // Panel1, as handed to the engine
    platform::WindowHandle taskbarWindow = 0;    // captured on a 600-line screen only
    rmIsam* remote = nullptr;                    // storage server client; null without a server
    GroupRecord groupRecord;
    UserRecord userRecord;
    QuestionRecord questionRecord;
    int32_t autoSeconds = 0;                     // period of automatic answers, in seconds
    TQPX* engine = nullptr;                      // owned
    TLogerr* log = nullptr;                      // owned; opened with the log option only

    // The message map: the three course-flow messages, each handled before the sender goes on.
    // Other messages are left to the window.
    void Dispatch(uint32_t message);
    // The sign-in list has chosen a user: WM_STARTSESSION, handled before the list goes on.
    void StartSession() override { Dispatch(WM_STARTSESSION); }
    // The engine's news, as the window messages WM_QUESTIONREADY and WM_LISTSELECT.
    void QuestionReady() override { Dispatch(WM_QUESTIONREADY); }
    void ListSelect() override { Dispatch(WM_LISTSELECT); }
    // The window procedure's own messages: true when the message was swallowed.
    bool WndProc(uint32_t message, uintptr_t wParam);

    // Start-up.
    StartupStatus FormCreate();
    bool CheckDisplayMode();
    bool ConnectServer();
    // A new picture from the program's own resources, or a null pixmap for a name it lacks.
    QPixmap ResourceBitmap(const char* name);
    void CloseViewer();

    // Event handlers.
    void FormShow();
    void FormCloseQuery(bool& canClose);
    void FormClose();
    void FormDestroy();
    void FormKeyPress(char& key);
    void CommencerClick();
    void ButtonClick(QPushButton* sender);
    void BitBtn1Click();
    void BitBtn8Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn7Click();
    void SpeedButton1Click();
    void ResetClick();
    void MessagesClick();
    void TopicsClick();
    void AboutMeClick();
    void QuitClick();
    void ConfigClick();
    void MediaPlayerNotify();
    void InfoTextMouseDown();
    void LanguageClick(QAction* sender);
    // Starts program (a path of the platform's, as the launcher finds it) on the document
    // (Windows form) without waiting; a program that does not start is reported in a box.
    void RunDocument(int32_t mode, const char* program, const char* document);

    // Course flow.
    void OnListSelect();
    void OnQuestionReady();
    void OnStartSession();

    // Steps and the question cycle.
    void InitSteps();
    void NextQuestion();
    void StepBack(int32_t n, bool redisplay);
    void UpdateStatusBar(const char* text);
    void ShowInfo(const char* text, const char* position);
    // Answers.
    void EvaluateAnswer();
    void AutomaticAnswer();
    // The text the evaluation's box of an interactive question shows: a choice file's text
    // (its markup taken out).
    void SetEvaluationText(TMessages& file, const std::string& replacement);
    // The session's score file; its arrays and their release.
    void saveScore();
    void restoreScore();
    void ReleaseSessionLog();
    // Saves after an answer and stage contexts.
    void SaveUserRecord();
    void SaveContext();
    void RestoreContext();
    // A question shown and not yet answered: its time counted, the position moved back before
    // it, and the user record and score file saved, so that the next session asks it again.
    void SaveOpenQuestion();
    // The server's GROUP and USERS table files, fetched into the local table folder.
    void FetchServerTables();
    // The signed-in trainee announced to the server (its reply is not used).
    void AnnounceTrainee();
    // The server's side of a session: the trainee announced and the server's USERS table opened,
    // over a new connection when the server has closed the old one; the open's result (below 0
    // refused, or no connection: isr -2).
    int OpenServerUsers();

    // The tables a session signed in from. Its saves (user record, score and history files,
    // uploads) stay with them whatever the sign-in list opens meanwhile: a language change
    // fills the list from another language's tables.
    struct SessionTables {
        std::string usersPath;     // the USERS table, without extension
        std::string usersFolder;   // its folder without drive: the score files' folder
        std::string groupsFolder;  // the GROUP table's folder: the history files' folder
    };
    SessionTables sessionTables;
    // The session's USERS table through the program-wide handle, opened again at the session's
    // path when the handle has been moved to another table since; null when it does not open.
    ioIsam* SessionUsers();
    // The session's USERS table as the server names it.
    std::string RemoteUsersName() const;

    // The running session's score arrays (the user record's session link); null outside one.
    UserLog* sessionLog = nullptr;
    // A save of the user record on the server has failed in this session (and was shown).
    bool serverSaveFailed = false;
    // The signed-in trainee's record as this station last read or wrote it on the server; empty
    // when it was not found there.
    std::string serverRecord;
    // The server holds a newer record of the trainee than this station's (another station
    // saved it while this one's connection was closed): this session's score and history
    // files are not sent over that station's either.
    bool serverHoldsNewer = false;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The Resolution setting is the window's outer size: once the window manager's frame is
    // known, the client area is made smaller by it.
    void FitFrameToResolution();
    void LayOutClient(QSize size);
    void BuildLanguageMenu();
    void ScanFlagOptions();
    void ScanCommandLine();
    bool destroyed_ = false;
    int32_t reportedStepFile_ = 0;  // the step whose file this session has reported
    bool prevGapClosed_ = false;
    QSize outerSize_;  // from the Resolution setting
};

extern TKeshWin* KeshWin;

// The first top-level window whose title contains text, ignoring case; 0 when none does. With the
// log option every title read is traced in owner's log.
platform::WindowHandle FindWindowByTitle(TKeshWin* owner, const char* text);
