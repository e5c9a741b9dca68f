#pragma once
// The course position rules of the main window, apart from the window: how the steps are set up
// at a session start, how the next position is found (with the random step ranges), when the
// course ends, how Prev moves back, and how an answer is scored. The main window supplies the
// step files through StepFileAccess and shows what these rules decide.

#include "tables/records.h"

#include <cstdint>
#include <functional>

// The Start= setting: fields separated by '#'.
struct StartSetting {
    int32_t startStep = 1;       // field 0; a missing, empty or non-positive value means step 1
    bool onlyStartStep = false;  // field 2 begins with 'X'
};
StartSetting ParseStartSetting(const char* start);

// Evaluate=: the questions evaluated before a step ends; -1 (no count-down) for 0 or empty.
int32_t EvaluateCountdown(const char* evaluate);

// A step allowed by the two-entry step arrays: a course runs its first step only.
inline constexpr int32_t kCourseSteps = 1;

// What the rules need of the step files and the stage contexts.
struct StepFileAccess {
    // Question count of step file n (text count / 4), or -1 when it cannot be opened.
    std::function<int32_t(int32_t step)> questionCount;
    // True when question q of step n is a multiple-choice question (its answer list has a
    // first line and that line is empty).
    std::function<bool(int32_t step, int32_t question)> isMultipleChoice;
    // The system-error box for a step file that did not open (with the system code).
    std::function<void(int32_t step, int32_t code)> reportMissing;
    // True when step file n is there but damaged.
    std::function<bool(int32_t step)> isDamaged;
    // True when the per-question stage context of (step, question) exists.
    std::function<bool(int32_t step, int32_t question)> contextExists;
};

// The step set-up of a session start (InitSteps).
void SetUpSteps(UserRecord& user, UserLog& log, const StartSetting& start, bool diagnostic,
                const StepFileAccess& files);

// Next-step choice with Random= ranges ("lo-hi;lo-hi"). Called with the step already
// incremented. Returns true when a range matched; then step is the chosen step (or the step
// after the range when every step of it is done), randomChoice tells whether a step of the range
// was chosen, and the counts and offsets have been recounted over steps 1 .. hi.
bool ApplyRandomRanges(const char* ranges, UserRecord& user, UserLog& log, bool& randomChoice,
                       const StepFileAccess& files);

// What NextQuestion's position rules decide.
enum NextPosition {
    npShow,            // show question user.question of user.step
    npCourseEnd,       // the course has ended
    npStepUnreadable,  // the step's file cannot be read: the course goes on once it is mended
};

// NextQuestion up to the end test: moves to the next question, or loads the next step (with the
// random ranges), and tests for the end of the course. question gets notCounted and
// questionCount. The end itself (the record's final state) is left to FinishCourse. A step file
// that does not open ends the course only when it is missing for the step after the one she
// finished; one that is damaged, or missing for the step she stands in, leaves the course as it
// is (npStepUnreadable).
NextPosition AdvancePosition(UserRecord& user, UserLog& log, QuestionRecord& question, const StartSetting& start,
                             const char* evaluate, const char* ranges, bool diagnostic,
                             const StepFileAccess& files);

// The end test on the position reached: past the last step, past the start step when only that
// is run, or the step file did not open.
bool CourseEnds(const UserRecord& user, const StartSetting& start, bool stepFileOpened);

// The record at the end of the course: startStep := step; back to the last question of the
// previous step, which is marked done; state finished.
void FinishCourse(UserRecord& user, UserLog& log);

// Prev's move back by n questions (without the redisplay): across into the previous step when
// needed, then back over questions not yet answered.
void MoveBack(UserRecord& user, const UserLog& log, int32_t n);

// The score-array index of the current question.
inline int32_t QuestionIndex(const UserRecord& user) { return user.stepOffset + user.question - 1; }

// The score arrays read back at a session start made to agree with the user record. An answer
// saves the record before the score file, so a save stopped between the two leaves the arrays
// without the record's last answer, or, at the first answer of a course started anew, holding
// the finished course's. The points won and offered that the record counts and the arrays lack
// are put on the record's question (shown once more, answered); when the arrays count more
// than the record, the entries from its question on belong to another run of the course and are
// cleared first. Arrays that agree with the record are left as they are; so are a record with
// no question and a question total outside 1..1023. True when something was mended.
bool MendScores(const UserRecord& user, UserLog& log);

// Scoring of an answer held in question.chosen, in the order of the evaluation.
// First: the first try's counts (count-down, points offered) and the seconds spent since the
// question was shown. Returns the answer as the result texts number it: the chosen answer for a
// multiple-choice question; for an interactive one 2 when right, else 1.
int32_t OpenEvaluation(UserRecord& user, UserLog& log, const QuestionRecord& question, int64_t now);
inline bool IsRightAnswer(const QuestionRecord& question) { return question.chosen == question.br; }
// Points won by a right answer, by the question's kind (an interactive question not yet answered
// right moves on to the next kind); added to the question's points and the score. Returns them.
int32_t ScoreRightAnswer(UserRecord& user, UserLog& log, const QuestionRecord& question, int32_t meterReads);
// A wrong try at an interactive question halves its points and counts the try.
void ScoreWrongAnswer(UserRecord& user, QuestionRecord& question);
