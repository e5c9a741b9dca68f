#include "app/course.h"

#include "core/StringHelpers.h"
#include "core/TArray.h"
#include "platform/Random.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

StartSetting ParseStartSetting(const char* start) {
    StartSetting s;
    s.startStep = std::atoi(GetField(start, 0, '#', '#'));
    // Steps are numbered from 1: a value that names no step starts at the first.
    if (s.startStep < 1)
        s.startStep = 1;
    s.onlyStartStep = GetField(start, 2, '#', '#')[0] == 'X';
    return s;
}

// The result is never 0, since AdvancePosition leaves the step on a zero count-down.
// OpenEvaluation lowers only positive values, so -1 does not run out, while "3" ends the step
// after three first tries at the latest.
int32_t EvaluateCountdown(const char* evaluate) {
    int32_t n = std::atoi(evaluate ? evaluate : "");
    return n == 0 ? -1 : n;
}

namespace {

int32_t CountOf(const StepFileAccess& files, int32_t step) {
    return files.questionCount ? files.questionCount(step) : -1;
}

void ReportMissing(const StepFileAccess& files, int32_t step, int32_t code) {
    if (files.reportMissing)
        files.reportMissing(step, code);
}

// Steps 1 .. last, at most as many as a course holds.
int32_t LastSetUpStep(int32_t last) { return std::min(last, kCourseSteps); }

}  // namespace

void SetUpSteps(UserRecord& user, UserLog& log, const StartSetting& start, bool diagnostic,
                const StepFileAccess& files) {
    const int32_t S = start.startStep;
    // An unchanged start step keeps the position; just the counts and their total are read again.
    // A step that does not open adds nothing to the total.
    if (S == user.startStep) {
        user.totalQuestions = 0;
        for (int32_t i = 1; i <= LastSetUpStep(user.highestStep); ++i) {
            int32_t count = CountOf(files, i);
            if (count < 0) {
                ReportMissing(files, i, 2);
                continue;
            }
            log.Set(ulStepCounts, i - 1, count);
            user.totalQuestions += count;
        }
        return;
    }

    // A restart at a new start step.
    user.startStep = user.step = S;
    // Question 0 stands before the first question: with a non-zero count-down AdvancePosition then
    // loads this step instead of going on to the next.
    user.question = 0;
    user.stepOffset = 0;
    user.state = usInProgress;
    user.level = 3;
    std::vector<uint8_t> multipleChoice(kQuestionEntries, 0);
    for (int32_t i = 1; i <= LastSetUpStep(S); ++i) {
        int32_t count = CountOf(files, i);
        if (count < 0) {
            if (diagnostic) {
                ReportMissing(files, i, 2);
                continue;
            }
            count = 0;
        }
        log.Set(ulStepCounts, i - 1, count);
        // Multiple-choice questions of the earlier steps are remembered by score-array index, for
        // the step back at the end.
        if (i < S) {
            for (int32_t q = 1; q <= count; ++q) {
                int64_t at = int64_t(user.stepOffset) + q - 1;
                if (at >= 0 && at < kQuestionEntries && files.isMultipleChoice && files.isMultipleChoice(i, q))
                    multipleChoice[size_t(at)] = 1;
            }
            user.stepOffset += log.Get(ulStepCounts, i - 1);
        }
    }

    // totalQuestions still holds the earlier run's value here. With 20 questions, an offset of 8
    // and no 'X', n is 12 and entries 8 to 19 are cleared. A range that does not fit the arrays is
    // left alone.
    int32_t n = start.onlyStartStep ? log.Get(ulStepCounts, S - 1) : user.totalQuestions - user.stepOffset;
    if (n > 0 && user.stepOffset < kQuestionEntries && n <= kQuestionEntries &&
        int64_t(user.stepOffset) + n <= kQuestionEntries) {
        // Points of -1 mean not answered, which MoveBack looks for; 0 would read as an answer that
        // won nothing.
        log.Fill(ulPoints, user.stepOffset, n, -1);
        for (UserLogArray a : {ulMaxPoints, ulReserved, ulSeconds, ulTimesShown, ulState})
            log.Fill(a, user.stepOffset, n, 0);
    }

    if (user.step <= 1)
        user.totalQuestions = log.Get(ulStepCounts, user.step - 1);
    else if (start.onlyStartStep && user.totalQuestions > user.stepOffset)
        user.totalQuestions -= n;
    else
        user.totalQuestions = user.stepOffset;

    // Without a stage context for the step's start, the position goes back to the last
    // multiple-choice question of the step before, or to question 0 if it has none. If step 1 has
    // 5 questions, with 2 and 4 multiple choice, a start at step 2 moves from offset 5 to step 1,
    // offset 0, question 4.
    if (user.step > 1 && !(files.contextExists && files.contextExists(user.step, 0))) {
        user.step -= 1;
        user.stepOffset -= log.Get(ulStepCounts, user.step - 1);
        user.question = 0;
        for (int32_t q = log.Get(ulStepCounts, user.step - 1); q >= 1; --q) {
            int64_t at = int64_t(user.stepOffset) + q - 1;
            if (at >= 0 && at < kQuestionEntries && multipleChoice[size_t(at)]) {
                user.question = q;
                break;
            }
        }
    }
}

bool ApplyRandomRanges(const char* ranges, UserRecord& user, UserLog& log, bool& randomChoice,
                       const StepFileAccess& files) {
    randomChoice = false;
    TArray<char*> pieces;
    SplitFields(pieces, ranges, ';');
    struct Range {
        int lo, hi;
    };
    std::vector<Range> list;
    for (uint32_t k = 0; k < pieces.count; ++k) {
        Range r{};
        if (std::sscanf(pieces.Get(int32_t(k) + pieces.lower), "%d-%d", &r.lo, &r.hi) == 2)
            list.push_back(r);
    }
    FreeTexts(pieces);

    for (const Range& range : list) {
        // The step was already incremented, so hi + 1 still belongs to the range: with "2-5",
        // finishing step 5 arrives here as 6 and must be able to pick a step not yet done.
        if (!(range.lo <= user.step && int64_t(user.step) <= int64_t(range.hi) + 1))
            continue;
        int64_t n = int64_t(range.hi) - range.lo + 1;
        int64_t r = n > 0 ? platform::Rand() % n : 0;
        bool found = false;
        // Tries each step of the range once, from a random start and wrapping round: for 2-5 with
        // r = 2 the order is 4, 5, 2, 3.
        for (int64_t k = 0; k < n; ++k) {
            int64_t c = range.lo + (r + k) % n;
            if (log.Get(ulStepDone, int32_t(c - 1)) != -1) {
                user.step = int32_t(c);
                found = true;
                break;
            }
        }
        if (!found)
            user.step = range.hi + 1;
        randomChoice = found;

        // Recount the steps of the course up to the range's end (no further than the arrays
        // reach: the count of a step beyond them is never kept).
        user.stepOffset = 0;
        user.totalQuestions = 0;
        const int32_t last = std::min(range.hi, kQuestionEntries);
        for (int32_t i = 1; i <= last; ++i) {
            int32_t count = CountOf(files, i);
            if (count < 0)
                continue;
            log.Set(ulStepCounts, i - 1, count);
            user.totalQuestions += count;
            if (i > 1 && i <= user.step)
                user.stepOffset += log.Get(ulStepCounts, i - 2);
        }
        return true;
    }
    return false;
}

NextPosition AdvancePosition(UserRecord& user, UserLog& log, QuestionRecord& question, const StartSetting& start,
                             const char* evaluate, const char* ranges, bool diagnostic,
                             const StepFileAccess& files) {
    bool sameStep = user.evalCountdown != 0 && user.question < log.Get(ulStepCounts, user.step - 1);
    bool movedOn = false;  // on to the step after the one she finished
    if (sameStep) {
        user.question += 1;
        question.notCounted = user.questionKind == qkInteractive ? 1 : 0;
    } else {
        bool randomChoice = false;
        if (!(user.evalCountdown != 0 && user.question == 0)) {
            movedOn = true;
            log.Set(ulStepDone, user.step - 1, -1);
            user.step += 1;
            ApplyRandomRanges(ranges, user, log, randomChoice, files);
            if (randomChoice)
                question.notCounted = 1;
        }
        // Load the step.
        int32_t count = CountOf(files, user.step);
        if (count >= 0) {
            log.Set(ulStepCounts, user.step - 1, count);
            question.questionCount = count;
            user.wrongTries = 0;
            if (!randomChoice) {
                user.totalQuestions += log.Get(ulStepCounts, user.step - 1);
                if (user.step > 1)
                    user.stepOffset += log.Get(ulStepCounts, user.step - 2);
            }
            user.evalCountdown = EvaluateCountdown(evaluate);
            user.question = 1;
        } else if (user.step == 1 && diagnostic) {
            ReportMissing(files, user.step, -1);
        }
    }

    user.highestStep = std::max(user.highestStep, user.step);
    int32_t count = CountOf(files, user.step);
    if (count >= 0) {
        log.Set(ulStepCounts, user.step - 1, count);
        question.questionCount = count;
    }
    const bool opened = count >= 0;
    const bool damaged = !opened && files.isDamaged && files.isDamaged(user.step);
    if (CourseEnds(user, start, opened || damaged || !movedOn))
        return npCourseEnd;
    return opened ? npShow : npStepUnreadable;
}

bool CourseEnds(const UserRecord& user, const StartSetting& start, bool stepFileOpened) {
    return user.step > kCourseSteps || (user.step > user.startStep && start.onlyStartStep) || !stepFileOpened;
}

// Expects the position that ended the course, one step past the last one run. From step 2,
// startStep becomes 2 and step 1, so a later Start= of 1 differs from startStep and makes
// SetUpSteps restart.
void FinishCourse(UserRecord& user, UserLog& log) {
    user.startStep = user.step;
    user.step -= 1;
    user.question = log.Get(ulStepCounts, user.step - 1);
    log.Set(ulStepDone, user.step - 1, -1);
    user.state = usFinished;
}

void MoveBack(UserRecord& user, const UserLog& log, int32_t n) {
    // With n = 2 and 5 questions in the previous step, question 1 becomes 4 there and question 2
    // becomes 5. While the count-down is not 0, AdvancePosition goes on from 4 to question 5, and
    // from 5 to the following step.
    if (user.step > user.startStep && n >= user.question) {
        int32_t was = user.question;
        user.step -= 1;
        user.question = log.Get(ulStepCounts, user.step - 1) - (was == 1 ? n - 1 : 0);
        user.stepOffset = 0;
        for (int32_t i = 1; i < user.step; ++i)
            user.stepOffset += log.Get(ulStepCounts, i - 1);
        user.totalQuestions = user.stepOffset + log.Get(ulStepCounts, user.step - 1);
    } else {
        user.question -= n;
    }
    // A position before the first question is the step's start.
    if (user.question < 0)
        user.question = 0;
    // The loop stops at question 1 and the test after it may step to 0. Going on at 0 would read
    // the entry before this step's first one.
    while (user.question > 1 && log.Get(ulPoints, QuestionIndex(user)) == -1)
        user.question -= 1;
    if (user.question != 0 && log.Get(ulPoints, QuestionIndex(user)) == -1)
        user.question -= 1;
}

namespace {

// The points won and offered over the first n questions.
std::pair<int64_t, int64_t> ScoreSums(const UserLog& log, int32_t n) {
    int64_t won = 0, offered = 0;
    for (int32_t k = 0; k < n; ++k) {
        won += std::max(log.Get(ulPoints, k), 0);
        offered += log.Get(ulMaxPoints, k);
    }
    return {won, offered};
}

}  // namespace

bool MendScores(const UserRecord& user, UserLog& log) {
    const int32_t n = user.totalQuestions, i = QuestionIndex(user);
    if (n < 1 || n > kMaxScoreQuestions || i < 0 || i >= n)
        return false;
    auto [won, offered] = ScoreSums(log, n);
    if (won == user.score && offered == user.maxScore)
        return false;
    if (won > user.score || offered > user.maxScore) {
        log.Fill(ulPoints, i, n - i, -1);
        for (UserLogArray a : {ulMaxPoints, ulReserved, ulSeconds, ulTimesShown, ulState})
            log.Fill(a, i, n - i, 0);
        std::tie(won, offered) = ScoreSums(log, n);
    }
    const int64_t points = user.score - (won - std::max(log.Get(ulPoints, i), 0));
    const int64_t offeredHere = user.maxScore - (offered - log.Get(ulMaxPoints, i));
    log.Set(ulPoints, i, int32_t(std::clamp<int64_t>(points, 0, INT32_MAX)));
    log.Set(ulMaxPoints, i, int32_t(std::clamp<int64_t>(offeredHere, 0, INT32_MAX)));
    log.Add(ulTimesShown, i, 1);
    log.Set(ulState, i, kAnswered);
    return true;
}

int32_t OpenEvaluation(UserRecord& user, UserLog& log, const QuestionRecord& question, int64_t now) {
    const int32_t idx = QuestionIndex(user);
    if (user.wrongTries == 0) {
        if (user.evalCountdown > 0)
            user.evalCountdown -= 1;
        log.Add(ulMaxPoints, idx, question.maxPoints);
        user.maxScore += question.maxPoints;
        // Not answered becomes 0 before points are added; otherwise 5 points won would be stored
        // as 4.
        if (log.Get(ulPoints, idx) < 0)
            log.Set(ulPoints, idx, 0);
    }
    log.Add(ulSeconds, idx, int32_t(now - user.questionStart));
    if (user.questionKind == qkMultipleChoice)
        return question.chosen;
    return IsRightAnswer(question) ? 2 : 1;
}

int32_t ScoreRightAnswer(UserRecord& user, UserLog& log, const QuestionRecord& question, int32_t meterReads) {
    int32_t pts;
    if (user.questionKind == qkMultipleChoice) {
        pts = question.points;
    } else if (user.questionKind == qkInteractive) {
        // With 10 points, a threshold of 3 and a penalty of 2, up to 3 reads win 10, 5 reads win
        // 6, and 9 reads give -2, which is raised to 0 below.
        pts = meterReads < question.threshold
                  ? question.points
                  : question.points - (meterReads - question.threshold) * question.penalty;
        user.questionKind += 1;
    } else {
        pts = question.maxPoints;
    }
    pts = std::max(pts, 0);
    log.Add(ulPoints, QuestionIndex(user), pts);
    user.score += pts;
    // A move within the same step does not clear the tries, so without this the next question
    // would not count as a first try.
    user.wrongTries = 0;
    return pts;
}

void ScoreWrongAnswer(UserRecord& user, QuestionRecord& question) {
    if (user.questionKind == qkInteractive) {
        // Integer halving: 5 points become 2, then 1, then 0.
        question.points /= 2;
        user.wrongTries += 1;
    }
}
