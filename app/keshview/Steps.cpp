// The main window's question cycle: the start timer and the sign-in hand-over, the step set-up,
// choosing and showing the next question, moving back, the status bar and the info bubble.

#include "app/keshview/AnswerControls.h"
#include "app/course.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/Session.h"
#include "app/keshview/WindowTexts.h"
#include "app/stepfiles.h"
#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/StringHelpers.h"
#include "dialogs/MsgBox.h"
#include "engine/QPX.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/SystemError.h"
#include "platform/qt/CodePageText.h"
#include "texts/SystemBox.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "users/ListUser.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The box of a step file that did not open: a file that is there but damaged is not missing.
void ReportStepFile(int32_t step, int32_t code) {
    const std::string path = StepFilePath(step);
    ShowSystemError(path.c_str(), StepFileDamaged(step) ? platform::seInvalidData : code);
}

// The step files as the position rules see them. A step's file is kept open while its
// questions are asked one after the other. reported: the last step whose file was reported.
StepFileAccess CourseStepFiles(int32_t& reported) {
    auto cached = std::make_shared<std::pair<int32_t, std::unique_ptr<TMessages>>>(0, nullptr);
    auto open = [cached](int32_t step) -> TMessages* {
        if (cached->first != step || !cached->second) {
            cached->first = step;
            cached->second = OpenStepFile(step, false);
        }
        return cached->second.get();
    };
    StepFileAccess access;
    access.questionCount = [open](int32_t step) -> int32_t {
        TMessages* file = open(step);
        return file ? int32_t(file->count / 4) : -1;
    };
    access.isMultipleChoice = [open](int32_t step, int32_t q) {
        TMessages* file = open(step);
        if (!file)
            return false;
        const std::string answers = TextOf(*file, 4 * q - 3);
        // A first line that is there and empty.
        return !answers.empty() && answers[0] == '\n';
    };
    access.reportMissing = [&reported](int32_t step, int32_t code) {
        ReportStepFile(step, code);
        reported = step;
    };
    access.isDamaged = StepFileDamaged;
    access.contextExists = [](int32_t step, int32_t q) {
        std::error_code ec;
        return std::filesystem::exists(platform::NativePath(QuestionContextPath(step, q)), ec);
    };
    return access;
}

}  // namespace

// Does its one-time work only while the start timer still runs; later calls, such as the one at
// the end of a course, just clear the stage and go back to the sign-in.
void TKeshWin::CommencerClick() {
    if (Timer->isActive()) {
        Timer->stop();
        // Group and user are packed into one number: group 2, user 5 gives 2 * 256 + 5 = 517.
        if ((OptionFlags & ofSessionGiven) && UsrList)
            UsrList->Tag = userRecord.groupNo * 256 + userRecord.userNo;
        if (OptionFlags & ofAutomatic) {
            // The same timer now serves the automatic answers. The start-up receivers are
            // disconnected first, or they would run again on each tick. The timer is stopped here,
            // so setting the interval does not start it.
            Timer->setInterval(std::max(0, autoSeconds) * 1000);
            QObject::disconnect(Timer, &QTimer::timeout, nullptr, nullptr);
            connect(Timer, &QTimer::timeout, this, [this] { AutomaticAnswer(); });
        }
        show();
    }
    Panel1->hide();
    PanelInfo->hide();
    SetStatusSimple(StatusBar, "");
    if (engine) {
        engine->Reset();
        engine->RestoreBackground();
    }
    if (!UsrList)
        return;
    UsrList->mainWindow = this;
    // With the automatic option alone and a user already chosen (Tag is not -1), the session
    // starts by message without showing the sign-in window.
    if ((OptionFlags & ofAutomatic) && !(OptionFlags & (ofSessionGiven | ofQuestionContext)) && UsrList->Tag != -1)
        Dispatch(WM_STARTSESSION);
    else
        UsrList->show();
}

void TKeshWin::InitSteps() {
    if (!sessionLog)
        return;
    reportedStepFile_ = 0;
    SetUpSteps(userRecord, *sessionLog, ParseStartSetting(Settings.Get(ckStart)), OptionFlags & ofDiagnostic,
               CourseStepFiles(reportedStepFile_));
}

void TKeshWin::NextQuestion() {
    if (!sessionLog)
        return;
    UserLog& scores = *sessionLog;
    BitBtn1->setEnabled(false);
    BitBtn5->setEnabled(false);
    const bool prev = userRecord.question > 0 && userRecord.step >= userRecord.startStep;
    BitBtn8->setEnabled(prev);
    BitBtn9->setEnabled(prev);
    PanelInfo->hide();
    SetPanelCaption(Panel2, "", 0);
    questionRecord.Reset();

    const StartSetting start = ParseStartSetting(Settings.Get(ckStart));
    const NextPosition position = AdvancePosition(userRecord, scores, questionRecord, start,
                                                  Settings.Get(ckEvaluate), Settings.Get(ckRandom),
                                                  OptionFlags & ofDiagnostic, CourseStepFiles(reportedStepFile_));
    if (position == npStepUnreadable) {
        // Her course is not over: the file is reported (once), she goes back to the sign-in list,
        // and her record, score file and stage contexts stay as the last answer left them.
        if (reportedStepFile_ != userRecord.step)
            ReportStepFile(userRecord.step, platform::seFileNotFound);
        ReleaseSessionLog();
        if (UsrList)
            UsrList->Tag = -1;
        Config->setVisible(false);
        CommencerClick();
        return;
    }
    if (position == npCourseEnd) {
        FinishCourse(userRecord, scores);
        SaveUserRecord();
        saveScore();
        ReleaseSessionLog();
        if (!((OptionFlags & ofAutomatic) && !(OptionFlags & ofQuestionContext))) {
            const std::string text = LangText(ctEndText), caption = LangText(ctEndCaption);
            CourseBox(text.c_str(), caption.c_str(), iconInfo);
        }
        CommencerClick();
        return;
    }

    // Show the question.
    const auto buttons = AnswerButtons(this);
    const auto labels = AnswerLabels(this);
    for (int k = 0; k < 6; ++k) {
        labels[k]->hide();
        buttons[k]->hide();
        buttons[k]->setEnabled(OptionFlags & ofDiagnostic);
    }
    std::unique_ptr<TMessages> file = OpenStepFile(userRecord.step, true);
    if (!file)
        return;
    const int32_t q = userRecord.question;
    ShowMarkedText(Label40, *file, TextOf(*file, 4 * q - 4).c_str());
    Label40->show();

    const std::string answers = TextOf(*file, 4 * q - 3);
    TArray<char*> lines;
    Split(lines, answers.c_str(), '\n');
    const char* first = lines.Get(lines.lower);
    if (lines.count == 0 || !first || !*first)
        userRecord.questionKind = qkMultipleChoice;
    else if (userRecord.questionKind == qkMultipleChoice)
        userRecord.questionKind = qkInteractive;
    if (userRecord.questionKind == qkMultipleChoice) {
        for (int32_t k = 0; k + 2 <= int32_t(lines.count) && k < 6; ++k) {
            ShowMarkedText(labels[k], *file, lines.Get(lines.lower + k + 1));
            labels[k]->show();
            buttons[k]->show();
        }
    }
    FreeTexts(lines);

    const std::string header = TextOf(*file, 4 * q - 1);
    const int32_t fields = ScanQuestionHeader(header.c_str(), questionRecord);
    if (!header.empty() && fields < 8) {
        const std::string text = LangMessages ? LangMessages->Get(ctBadHeader, fields, 4 * q - 1, header) : "";
        CourseBox(text.c_str(), StepFilePath(userRecord.step).c_str(), iconStop);
        return;
    }

    Panel1->show();
    // An interactive question is answered on the stage: it shows no empty answer panel.
    Panel4->setVisible(userRecord.questionKind == qkMultipleChoice);
    UpdateStatusBar((OptionFlags & ofDiagnostic) ? header.c_str() : "");
    if (engine)
        engine->NewQuestion();
    if ((OptionFlags & ofNoScript) || !engine)
        Dispatch(WM_QUESTIONREADY);
    else
        engine->Run(questionRecord.scriptName, -1);
    userRecord.questionStart = int32_t(platform::CurrentTime());
    scores.Add(ulTimesShown, QuestionIndex(userRecord), 1);
}

// Without redisplay only the position and the log are handled. With it, the stage is rebuilt
// before NextQuestion, which takes the position left by MoveBack as its starting point.
void TKeshWin::StepBack(int32_t n, bool redisplay) {
    if (!sessionLog)
        return;
    MoveBack(userRecord, *sessionLog, n);
    if (!redisplay)
        return;
    CloseViewer();
    if (engine) {
        engine->Reset();
        const int clientHeight = height() - (menuBar() ? menuBar()->height() : 0);
        engine->SetStageSize(width(), clientHeight - StatusBar->height(), kWhite);
    }
    RestoreContext();
    NextQuestion();
}

void TKeshWin::UpdateStatusBar(const char* text) {
    if (!LangMessages)
        return;
    // A full score shows as 99.9, and 40 of 50 as 79.92. A maximum of zero gives 0 instead of a
    // division by zero.
    const double percentage = userRecord.maxScore ? userRecord.score * 99.9 / userRecord.maxScore : 0.0;
    std::vector<std::string> panels;
    panels.push_back(LangMessages->Get(ctGroupPanel, groupRecord.name));
    panels.push_back(userRecord.name);
    panels.push_back(LangMessages->Get(ctStepPanel, userRecord.step));
    if (OptionFlags & ofDiagnostic) {
        // Steps count from 1, their entries in the log from 0.
        const int32_t count = sessionLog ? sessionLog->Get(ulStepCounts, userRecord.step - 1) : 0;
        panels.push_back(LangMessages->Get(ctQuestionPanel, userRecord.question, count));
    }
    panels.push_back(LangMessages->Get(ctScorePanel, userRecord.score, percentage));
    panels.push_back(text ? text : "");
    SetStatusPanels(StatusBar, panels);
}

void TKeshWin::ShowInfo(const char* text, const char* position) {
    if (!text || !*text)
        return;
    std::string shown = text;
    if (questionRecord.refNumber != 0 && LangMessages)
        shown += std::string("\n") + LangMessages->Get(ctReference, questionRecord.refNumber);
    InfoText->setTextFormat(Qt::PlainText);
    InfoText->setText(platform::ToQString(shown));

    int x = 0, y = 0, w = 0;
    const char* pos = position ? position : "";
    // Accepts "X10 Y20 W300", "X10 Y20" or "Y20". A failed scan may have filled some values
    // already, so they are cleared before the next try; "X10" alone ends with all three at zero.
    // Zero means that the place or width is chosen below.
    if (std::sscanf(pos, "X%d Y%d W%d", &x, &y, &w) != 3) {
        x = y = w = 0;
        if (std::sscanf(pos, "X%d Y%d", &x, &y) != 2) {
            x = y = 0;
            std::sscanf(pos, "Y%d", &y);
        }
    }

    TArray<char*> lines;
    Split(lines, shown.c_str(), '\n');
    const int lineHeight = std::abs(QFontInfo(InfoText->font()).pixelSize());
    int top = y != 0 ? y : PanelInfo->y();
    int width = w;
    // One spare line plus 18 percent spacing: three lines of 16 pixels give 4 * 16 * 1.18, cut to
    // 75.
    int bubbleHeight = int(lineHeight * (int(lines.count) + 1) * 1.18);
    Label->setText(platform::ToQString(shown));
    const QFontMetrics metrics(Label->font());
    const int margin = InfoText->x();
    for (uint32_t i = 0; i < lines.count; ++i) {
        const int lineWidth = metrics.horizontalAdvance(platform::ToQString(lines.Get(lines.lower + int32_t(i))));
        // Without a given width the bubble grows to its longest line plus five margins: 200 pixels
        // with a margin of 8 gives 240. A given width stays fixed, and each line too long for it
        // adds one line height.
        if (w == 0 && width < lineWidth + 5 * margin)
            width = lineWidth + 5 * margin;
        if (lineWidth > width - 5 * margin)
            bubbleHeight += lineHeight;  // the line wraps
    }
    FreeTexts(lines);
    // The bubble is centred on the stage left of the answers' panel.
    const int left = x != 0 ? x : std::max(0, (Image->width() - Panel4->width() - width) / 2);
    PanelInfo->setGeometry(left, top, width, bubbleHeight);
    InfoText->setGeometry(margin, margin, std::max(0, width - 2 * margin), std::max(0, bubbleHeight - 2 * margin));
    PanelInfo->show();
    PanelInfo->raise();
    // Painted at once, without waiting for the event loop.
    PanelInfo->repaint();
    InfoText->repaint();
}

namespace {

// A score file that could not be written ("wr") or read ("rd"): the box, and with the log option
// a trace line with the count that was asked for and the arrays' length.
void ReportScoreFile(TLogerr* log, const char* mode, const std::string& path, int32_t questions) {
    const std::string text = LangMessages ? LangMessages->Get(ctScoreFileError, mode, path) : "";
    const std::string caption = LangText(ctErrorCaption);
    CourseBox(text.c_str(), caption.c_str(), iconStop);
    if ((OptionFlags & ofLog) && log)
        log->Printf(std::strcmp(mode, "wr") == 0 ? ">saveScore> %d %d" : ">restoreScore> %d %d", questions,
                    kQuestionEntries);
}

}  // namespace

void TKeshWin::saveScore() {
    if ((OptionFlags & ofSessionGiven) || OnCdRom || !sessionLog)
        return;
    const std::string path = ScoreFilePath(sessionTables.usersFolder.c_str(), userRecord.userNo, userRecord.groupNo);
    if (!WriteScoreFile(*sessionLog, path.c_str(), userRecord.totalQuestions))
        ReportScoreFile(log, "wr", path, userRecord.totalQuestions);
}

void TKeshWin::restoreScore() {
    if (OnCdRom || !sessionLog)
        return;
    const std::string path = ScoreFilePath(sessionTables.usersFolder.c_str(), userRecord.userNo, userRecord.groupNo);
    if (!ReadScoreFile(*sessionLog, path.c_str(), userRecord.totalQuestions))
        ReportScoreFile(log, "rd", path, userRecord.totalQuestions);
    else
        MendScores(userRecord, *sessionLog);  // after saves the program did not finish
}

void TKeshWin::ReleaseSessionLog() {
    delete sessionLog;
    // The other methods test this pointer to see whether a session is open, so it must not keep
    // the deleted address. A second call is harmless, since deleting null does nothing.
    sessionLog = nullptr;
}
