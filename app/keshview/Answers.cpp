// The main window's answers: the answer buttons and keys, Next and Prev, the automatic answer,
// the engine's two messages (question ready, pop-up choice) and the evaluation of an answer.

#include "app/keshview/AnswerControls.h"
#include "app/course.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "app/keshview/WindowTexts.h"
#include "app/stepfiles.h"
#include "core/Globals.h"
#include "core/StringHelpers.h"
#include "dialogs/MsgBox.h"
#include "engine/QPX.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/qt/CodePageText.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "texts/qt/Sounds.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Colours hold red in the lowest byte and green in the next.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;

enum InterfaceSound : unsigned { sndEvaluate = 13, sndRight = 15, sndWrong = 16 };

// Text longer than the field is cut. strncpy writes no terminator when the text fills its limit,
// so the last byte keeps the zero set here. The text must not lie inside the field, which is
// cleared first.
template <size_t N>
void SetField(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

std::string LabelText(QLabel* label) { return LabelPlainText(label); }

// A picture of the stage carries a choice menu.
// The first stage picture that offers a menu of choices.
TSpriteImage* StageChoicePicture(TQPX* engine) {
    if (!engine)
        return nullptr;
    for (TSpriteImage* control : engine->PictureControls())
        if (control && control->PopupMenu && !control->PopupMenu->actions().isEmpty())
            return control;
    return nullptr;
}

// The name of a picture's choice file: its menu's first item up to a ':'.
std::string ChoiceNameOf(const TSpriteImage& picture) {
    std::string name = platform::FromQString(picture.PopupMenu->actions().first()->text());
    if (size_t colon = name.find(':'); colon != std::string::npos)
        name.erase(colon);
    return name;
}

}  // namespace

void TKeshWin::ButtonClick(QPushButton* sender) {
    const auto buttons = AnswerButtons(this);
    // Answers are numbered from 1, as question.br is compared with them. A sender that is none of
    // the six leaves the earlier choice in place and is still evaluated.
    for (int k = 0; k < 6; ++k)
        if (buttons[k] == sender)
            questionRecord.chosen = k + 1;
    EvaluateAnswer();
}

void TKeshWin::BitBtn1Click() {
    CloseViewer();
    NextQuestion();
}

void TKeshWin::BitBtn8Click() { StepBack(2, true); }

void TKeshWin::FormKeyPress(char& key) {
    if (!engine || !engine->IsFinished())
        return;
    // Escape presses BitBtn2 while it or BitBtn6 is not hidden, and otherwise closes the window. A
    // disabled BitBtn2 blocks both.
    if (key == 27) {
        if (!BitBtn2->isEnabled())
            return;
        if (!BitBtn2->isHidden() || !BitBtn6->isHidden())
            BitBtn2Click();
        else
            close();
        return;
    }
    // '3' gives index 2, which is Button3. The enabled test keeps a key from answering again once
    // EvaluateAnswer has disabled the buttons.
    if (key >= '1' && key <= '6') {
        QPushButton* button = AnswerButtons(this)[size_t(key - '1')];
        if (!button->isHidden() && button->isEnabled())
            button->click();
    }
}

void TKeshWin::AutomaticAnswer() {
    Timer->stop();
    if (BitBtn1->isEnabled()) {
        BitBtn1Click();
        return;
    }
    const auto buttons = AnswerButtons(this);
    int visible = 0;
    for (QPushButton* button : buttons)
        if (!button->isHidden())
            ++visible;
    // A click on a button that is not enabled (a question whose header is broken is not shown
    // further) does nothing, as the trainee's would.
    if (visible > 0) {
        buttons[size_t(platform::Rand() % visible)]->click();
        return;
    }
    // An interactive question is answered on the stage: successive answers try the choices 1, 2,
    // 3, ... in turn, so that an unattended run reaches the right one (one after an interactive
    // question answered rightly takes the first). A question whose header is broken is not
    // shown, nor its panel, and nothing answers it.
    if (userRecord.questionKind == qkMultipleChoice || Panel1->isHidden())
        return;
    // The evaluation's box shows the choice file's text, as after the trainee's own choice.
    if (TSpriteImage* picture = StageChoicePicture(engine)) {
        if (std::unique_ptr<TMessages> file = OpenChoiceFile(ChoiceNameOf(*picture).c_str())) {
            const std::string replacement = TextOf(*file, 3);
            ShowMarkedText(Label40, *file, replacement.c_str());
            SetEvaluationText(*file, replacement);
        }
    }
    questionRecord.chosen = userRecord.wrongTries + 1;
    EvaluateAnswer();
}

void TKeshWin::SetEvaluationText(TMessages& file, const std::string& replacement) {
    std::string text = replacement;
    text.push_back('\0');
    const char* clean = file.ParseMarkup(text.data());
    Label->setTextFormat(Qt::PlainText);
    Label->setText(platform::ToQString(clean ? clean : ""));
}

void TKeshWin::OnQuestionReady() {
    if (!Panel1->isHidden()) {
        bool any = false;
        for (QPushButton* button : AnswerButtons(this)) {
            button->setEnabled(!button->isHidden());
            any = any || !button->isHidden();
        }
        if (any) {
            Button1->setFocus();
        } else {
            // Without answer buttons, a multiple-choice question can only be passed, so Next
            // opens. Other kinds are answered on the stage, and Next stays shut.
            const bool next = userRecord.questionKind == qkMultipleChoice;
            BitBtn1->setEnabled(next);
            BitBtn5->setEnabled(next);
            if (next)
                BitBtn1->setFocus();
            else
                BitBtn2->setFocus();
        }
    }
    if (OptionFlags & ofAutomatic)
        Timer->start();
}

void TKeshWin::OnListSelect() {
    if (!engine || !engine->IsFinished())
        return;
    // Guarded: a choice that ends the course resets the stage, which deletes the pictures.
    std::vector<QPointer<TSpriteImage>> objects;
    for (TSpriteImage* control : engine->PictureControls())
        objects.emplace_back(control);
    for (TSpriteImage* object : objects) {
        if (!object || object->Tag <= 0 || !object->PopupMenu || object->PopupMenu->actions().isEmpty())
            continue;
        const std::string name = ChoiceNameOf(*object);
        std::unique_ptr<TMessages> file = OpenChoiceFile(name.c_str());
        if (!file) {
            std::string path = ChoiceFilePath(name.c_str());
            if (path.empty())
                path = name;
            const std::string text = LangMessages ? LangMessages->Get(ctChoiceFileError, path) : "";
            const std::string caption = LangText(ctErrorCaption);
            CourseBox(text.c_str(), caption.c_str(), iconStop);
        } else {
            const std::string replacement = TextOf(*file, 3);
            ShowMarkedText(Label40, *file, replacement.c_str());

            TArray<char*> lines;
            const std::string actions = TextOf(*file, 2);
            Split(lines, actions.c_str(), '\n');
            if (object->Tag <= int32_t(lines.count)) {
                SetField(questionRecord.scriptName, "-");
                SetField(questionRecord.mtx, "-");
                int tps = 0;
                const char* line = object->Tag < int32_t(lines.count) ? lines.Get(lines.lower + object->Tag) : "";
                if (line && *line) {
                    // Words are read whole into buffers as long as the line, then cut to their fields.
                    std::vector<char> script(std::strlen(line) + 1, 0), mtx(std::strlen(line) + 1, 0);
                    std::sscanf(line, "WZK%s TPS%d MTX%s", script.data(), &tps, mtx.data());
                    if (script[0])
                        SetField(questionRecord.scriptName, script.data());
                    if (mtx[0])
                        SetField(questionRecord.mtx, mtx.data());
                }
                questionRecord.tpsTotal += tps;
                if (questionRecord.scriptName[0] != '#') {
                    engine->Run(questionRecord.scriptName, -1);
                } else {
                    int chosen = 0;
                    std::sscanf(questionRecord.scriptName, "#%d", &chosen);
                    questionRecord.chosen = chosen;
                    // The box of the evaluation shows this text.
                    SetEvaluationText(*file, replacement);
                }
            }
            FreeTexts(lines);
        }
        object->Tag = -1;
        file.reset();
        if (questionRecord.scriptName[0] == '#')
            EvaluateAnswer();
    }
}

void TKeshWin::EvaluateAnswer() {
    if (!sessionLog)
        return;
    UserLog& scores = *sessionLog;
    const int32_t idx = QuestionIndex(userRecord);
    PlayMessageSound(sndEvaluate, pfAsync);
    // Runs before any scoring: it counts the first try and turns unanswered points into 0, which
    // ScoreRightAnswer then adds to.
    const int32_t r = OpenEvaluation(userRecord, scores, questionRecord, platform::CurrentTime());

    const auto buttons = AnswerButtons(this);
    const auto labels = AnswerLabels(this);
    // Stops a second answer to the same question; diagnostic mode leaves the buttons usable.
    if (!(OptionFlags & ofDiagnostic))
        for (QPushButton* button : buttons)
            button->setEnabled(false);
    // The chosen answer turns red whether right or wrong; Panel2 carries the verdict. A choice
    // outside 1 to 6 has no label to colour.
    if (userRecord.questionKind == qkMultipleChoice && r >= 1 && r <= 6)
        ColourLabelText(labels[size_t(r - 1)], kRed);

    if (IsRightAnswer(questionRecord)) {
        PlayMessageSound(sndRight, pfAsync);
        if (userRecord.questionKind == qkMultipleChoice) {
            const std::string text = LangMessages ? LangMessages->Get(ctRightAnswer, questionRecord.points) : "";
            SetPanelCaption(Panel2, text.c_str(), kGreen);
        } else if (userRecord.questionKind == qkInteractive) {
            // For a choice made on the stage, OnListSelect has put the explanation into Label.
            std::string text = LabelText(Label);
            if (OptionFlags & ofDiagnostic) {
                char counts[120];
                // The '<' is printed whether or not it holds: 5 reads against a threshold of 3
                // show as "5 < 3".
                std::snprintf(counts, sizeof counts, "\n%d < %d : %d / %d", engine ? engine->meterReads : 0,
                              questionRecord.threshold, questionRecord.points, questionRecord.penalty);
                text += counts;
                Label->setText(platform::ToQString(text));
            }
            const std::string caption = LangText(ctRightCaption);
            CourseBox(text.c_str(), caption.c_str(), iconInfo, true);
        }
        // Must follow the tests above, because it changes questionKind for an interactive
        // question.
        ScoreRightAnswer(userRecord, scores, questionRecord, engine ? engine->meterReads : 0);
    } else {
        PlayMessageSound(sndWrong, pfAsync);
        if (userRecord.questionKind == qkMultipleChoice) {
            const std::string text = LangMessages ? LangMessages->Get(ctWrongAnswer, r) : "";
            SetPanelCaption(Panel2, text.c_str(), kRed);
        } else if (userRecord.questionKind == qkInteractive) {
            std::string text = LabelText(Label);
            if (OptionFlags & ofDiagnostic) {
                // Shows the points before ScoreWrongAnswer halves them.
                text += "\n" + std::to_string(questionRecord.points) + " pts";
                Label->setText(platform::ToQString(text));
            }
            const std::string caption = LangText(ctWrongCaption);
            CourseBox(text.c_str(), caption.c_str(), iconStop, true);
        }
        ScoreWrongAnswer(userRecord, questionRecord);
    }

    // A document of "-" means there is none to open, so the text does not look clickable.
    InfoText->setCursor(std::strcmp(questionRecord.document, "-") != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);

    if (HistoryLineWanted(OptionFlags, questionRecord) && HistoryFile)
        WriteHistoryLine(*HistoryFile, questionRecord, userRecord, Settings.Get(ckDirectory));

    if (std::unique_ptr<TMessages> file = OpenStepFile(userRecord.step, true)) {
        // Each question has four texts in the step file: question 1 finds its explanations in text
        // 2 and its header in text 3, question 3 in texts 10 and 11.
        const int32_t q = userRecord.question;
        const std::string explanations = TextOf(*file, 4 * q - 2);
        TArray<char*> parts;
        SplitString(parts, explanations.c_str(), "\n## ");
        const std::string header = TextOf(*file, 4 * q - 1);
        UpdateStatusBar((OptionFlags & ofDiagnostic) ? header.c_str() : "");
        // Part 0 comes before the first mark and part r explains answer r. An answer without a
        // part of its own shows no explanation.
        if (userRecord.questionKind == qkMultipleChoice && r >= 0 && r < int32_t(parts.count)) {
            std::string part = parts.Get(parts.lower + r);
            part.push_back('\0');
            const char* clean = file->ParseMarkup(part.data());
            ShowInfo(clean, parts.Get(parts.lower));
            ApplyLabelFormats(InfoText, *file);
        }
        // ShowInfo is given a pointer into the parts, so they are freed after it.
        FreeTexts(parts);
    }

    // Marked and saved before NextQuestion can move the position on.
    scores.Set(ulState, idx, kAnswered);
    SaveUserRecord();
    SaveContext();
    saveScore();

    if (userRecord.questionKind == qkMultipleChoice) {
        BitBtn1->setEnabled(true);
        BitBtn5->setEnabled(true);
        BitBtn1->setFocus();
        // The next tick finds BitBtn1 enabled and goes on to the next question.
        if (OptionFlags & ofAutomatic)
            Timer->start();
    } else if (userRecord.questionKind == qkInteractive) {
        // A wrong try: the trainee tries again (an unattended run with its next answer).
        if (OptionFlags & ofAutomatic)
            Timer->start();
    } else {
        // A right interactive answer gets here because ScoreRightAnswer has moved its kind on; it
        // advances without waiting for Next.
        NextQuestion();
    }
}
