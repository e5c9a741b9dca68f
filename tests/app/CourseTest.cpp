// The course position rules: step set-up, the next position with random step ranges, the end
// of a course, Prev's move back, and the scoring of answers.

#include "app/course.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Step files as counts, with the multiple-choice questions of each; records the boxes asked.
struct FakeSteps {
    // Steps count from 1 here, while the per-step entries of the user log count from 0, so step 1
    // has its question count at index 0 of ulStepCounts.
    std::map<int32_t, int32_t> counts;                      // missing: the file does not open
    std::map<std::pair<int32_t, int32_t>, bool> multiple;   // missing: interactive
    std::vector<std::pair<int32_t, int32_t>> reported;      // (step, code)
    std::vector<std::pair<int32_t, int32_t>> contexts;      // existing per-question contexts

    // The callbacks hold a pointer to this object, so it must outlive the access made from it.
    // They read the tables at call time, and a copied FakeSteps needs its own Access() call to use
    // its own tables.
    StepFileAccess Access() {
        StepFileAccess a;
        a.questionCount = [this](int32_t s) {
            auto it = counts.find(s);
            // The -1 keeps a file that does not open apart from a step that opens with no
            // questions.
            return it == counts.end() ? -1 : it->second;
        };
        // Only the presence of the key counts. An entry mapped to false would still read as
        // multiple choice.
        a.isMultipleChoice = [this](int32_t s, int32_t q) { return multiple.count({s, q}) > 0; };
        a.reportMissing = [this](int32_t s, int32_t code) { reported.push_back({s, code}); };
        // A context matches on both numbers; question 0 stands for the start of the step, as {2,
        // 0} does in the restart test below.
        a.contextExists = [this](int32_t s, int32_t q) {
            for (auto& c : contexts)
                if (c == std::make_pair(s, q))
                    return true;
            return false;
        };
        return a;
    }
};

// Makes each draw return the same value for as long as the object lives. The destructor passes an
// empty source, so the fixed value does not carry over into later draws or tests.
struct RandomFixed {
    explicit RandomFixed(int value) {
        platform::SetRandomSource([value] { return value; });
    }
    ~RandomFixed() { platform::SetRandomSource({}); }
};

TEST(CourseSettings, StartAndEvaluate) {
    // The X counts only as the first letter of the third #-separated part and only as a capital:
    // "3##Xyz" sets the flag, "1#X" has it in the second part and "1#1#x" has it in lower case.
    // Step numbers below 1 become 1.
    struct Case {
        const char* text;
        int32_t step;
        bool only;
    } cases[] = {{"", 1, false}, {"1", 1, false}, {"2#a#X", 2, true},  {"3##Xyz", 3, true},
                 {"1#X", 1, false}, {"0#1#X", 1, true}, {"-4", 1, false}, {"1#1#x", 1, false}};
    for (const Case& c : cases) {
        StartSetting s = ParseStartSetting(c.text);
        EXPECT_EQ(s.startStep, c.step) << c.text;
        EXPECT_EQ(s.onlyStartStep, c.only) << c.text;
    }
    // Empty, zero and null all give -1, the value with which the position tests below run without
    // a count-down. A count-down of 0 is different there: it ends the course.
    EXPECT_EQ(EvaluateCountdown(""), -1);
    EXPECT_EQ(EvaluateCountdown("0"), -1);
    EXPECT_EQ(EvaluateCountdown(nullptr), -1);
    EXPECT_EQ(EvaluateCountdown("3"), 3);
}

TEST(SetUpSteps, SameStartStepCountsTheSteps) {
    FakeSteps files;
    files.counts = {{1, 3}, {2, 5}};
    UserLog log;
    UserRecord user;
    // The stored start step equals the setting, so this is not a restart. The total of 99 is
    // deliberately stale: it has to be recounted to 3, while question and points must survive.
    user.startStep = 1;
    user.highestStep = 2;  // only step 1 is a step of the course
    user.totalQuestions = 99;
    user.question = 2;
    log.Set(ulPoints, 0, 7);
    SetUpSteps(user, log, ParseStartSetting("1"), false, files.Access());
    EXPECT_EQ(user.totalQuestions, 3);
    EXPECT_EQ(log.Get(ulStepCounts, 0), 3);
    EXPECT_EQ(log.Get(ulStepCounts, 1), 0);
    EXPECT_EQ(user.question, 2);          // the position is kept
    EXPECT_EQ(log.Get(ulPoints, 0), 7);   // and so are the scores
    EXPECT_TRUE(files.reported.empty());

    // A missing step file is always reported, with "file not found".
    FakeSteps none;
    SetUpSteps(user, log, ParseStartSetting("1"), false, none.Access());
    EXPECT_EQ(user.totalQuestions, 0);
    ASSERT_EQ(none.reported.size(), 1u);
    EXPECT_EQ(none.reported[0], std::make_pair(1, 2));
}

TEST(SetUpSteps, RestartAtANewStartStepClearsTheCourse) {
    for (bool only : {false, true}) {
        SCOPED_TRACE(only);
        FakeSteps files;
        files.counts = {{1, 3}};
        UserLog log;
        UserRecord user;  // as the end of a course leaves it
        // The stored start step 2 differs from the setting 1, and that difference causes the
        // restart. FinishCourse leaves this same pair, start step 2 and step 1.
        user.startStep = 2;
        user.step = 1;
        user.question = 3;
        user.totalQuestions = 3;
        user.state = usInProgress;
        user.level = 1;
        // One log entry more than the step has questions, so that the loop below can show where
        // the clearing stops.
        for (int i = 0; i < 4; ++i) {
            log.Set(ulPoints, i, 10);
            log.Set(ulState, i, 3);
            log.Set(ulTimesShown, i, 2);
        }
        SetUpSteps(user, log, ParseStartSetting(only ? "1##X" : "1"), false, files.Access());
        EXPECT_EQ(user.startStep, 1);
        EXPECT_EQ(user.step, 1);
        EXPECT_EQ(user.question, 0);
        EXPECT_EQ(user.stepOffset, 0);
        EXPECT_EQ(user.state, usInProgress);
        EXPECT_EQ(user.level, 3);
        EXPECT_EQ(user.totalQuestions, 3);
        EXPECT_EQ(log.Get(ulStepCounts, 0), 3);
        for (int i = 0; i < 3; ++i) {
            // Cleared points are -1 and not 0, because 0 is a valid score for a wrong answer and
            // MoveBack treats it as answered.
            EXPECT_EQ(log.Get(ulPoints, i), -1);
            EXPECT_EQ(log.Get(ulState, i), 0);
            EXPECT_EQ(log.Get(ulTimesShown, i), 0);
        }
        EXPECT_EQ(log.Get(ulPoints, 3), 10);  // beyond the course: untouched
    }
}

TEST(SetUpSteps, RestartAtALaterStepResumesAfterTheLastMultipleChoiceQuestion) {
    FakeSteps files;
    files.counts = {{1, 4}};
    files.multiple = {{{1, 1}, true}, {{1, 2}, true}};  // 3 and 4 are interactive
    UserLog log;
    UserRecord user;
    SetUpSteps(user, log, ParseStartSetting("2"), false, files.Access());
    // Step 2 has no stage context: back into step 1, after its last multiple-choice question.
    EXPECT_EQ(user.startStep, 2);
    EXPECT_EQ(user.step, 1);
    EXPECT_EQ(user.stepOffset, 0);
    EXPECT_EQ(user.question, 2);

    // With the context of step 2 the position stays at its start.
    FakeSteps withContext = files;
    // The copy has its own context list, so the first case stays without one.
    withContext.contexts = {{2, 0}};
    UserRecord other;
    SetUpSteps(other, log, ParseStartSetting("2"), false, withContext.Access());
    EXPECT_EQ(other.step, 2);
    // The offset is the number of questions before the step, here the 4 of step 1. Added to
    // question - 1 it gives the question's index in the user log.
    EXPECT_EQ(other.stepOffset, 4);
    EXPECT_EQ(other.question, 0);
    EXPECT_EQ(other.totalQuestions, 4);
}

TEST(SetUpSteps, RestartWithAMissingStepFile) {
    FakeSteps none;
    UserLog log;
    // A stale count of 5 tells the two outcomes apart: without D it is overwritten with 0, with D
    // it is left as it was.
    log.Set(ulStepCounts, 0, 5);
    UserRecord user;
    user.startStep = 3;
    // Without D the step counts no questions and nothing is shown.
    SetUpSteps(user, log, ParseStartSetting("1"), false, none.Access());
    EXPECT_EQ(log.Get(ulStepCounts, 0), 0);
    EXPECT_TRUE(none.reported.empty());
    // With D it is reported and skipped.
    log.Set(ulStepCounts, 0, 5);
    // A restart stores the new start step, so it is set to a differing value again; otherwise the
    // second call would take the path for an unchanged start step.
    user.startStep = 3;
    SetUpSteps(user, log, ParseStartSetting("1"), true, none.Access());
    EXPECT_EQ(log.Get(ulStepCounts, 0), 5);
    ASSERT_EQ(none.reported.size(), 1u);
    EXPECT_EQ(none.reported[0], std::make_pair(1, 2));
}

TEST(RandomRanges, DrawAStepNotYetDone) {
    // The rows agree with r being rand modulo the width of the range. For "4-4;1-3" at step 2 the
    // first range does not match; in the second, 4 modulo 3 is 1, which points to step 2, and as
    // that is done, step 3 is taken. The offset there is 3: step 2 opens and adds the 3 questions
    // of step 1, but step 3 does not open and adds nothing.
    struct Case {
        const char* ranges;
        int32_t step;       // after the increment
        int rand;
        std::vector<int32_t> done;
        bool matched;
        int32_t newStep;
        bool choice;
        int32_t offset;  // recounted over the steps 2 .. min(step, hi) that open (1: 3, 2: 5)
    } cases[] = {
        {"", 2, 0, {}, false, 2, false, 77},
        {";;x-y;", 2, 0, {}, false, 2, false, 77},
        {"5-9", 2, 0, {}, false, 2, false, 77},
        {"1-2", 2, 0, {1}, true, 2, true, 3},      // 1 is done: 2
        {"1-2", 2, 1, {}, true, 2, true, 3},       // r = 1: 2 first
        {"1-2", 2, 2, {}, true, 1, true, 0},       // r = 0: 1 first
        {"1-2", 3, 0, {1, 2}, true, 3, false, 3},  // all done: the step after the range
        {"4-4;1-3", 2, 4, {2}, true, 3, true, 3},  // first matching range; 2 done, 3 reads as not done
        {"2-1", 2, 0, {}, true, 2, false, 0},      // an empty range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ranges) + " step " + std::to_string(c.step));
        // Made anew in each pass, so each row draws its own number.
        RandomFixed fixed(c.rand);
        FakeSteps files;
        files.counts = {{1, 3}, {2, 5}};
        UserLog log;
        // A finished step is marked with -1 at index step - 1.
        for (int32_t d : c.done)
            log.Set(ulStepDone, d - 1, -1);
        UserRecord user;
        user.step = c.step;
        // The 77 shows whether the offset was recounted: it must survive when no range matches and
        // be replaced when one does, even by an empty range.
        user.stepOffset = 77;
        // Starts as true so that the rows expecting false prove that the call writes it, also when
        // no range matches.
        bool choice = true;
        EXPECT_EQ(ApplyRandomRanges(c.ranges, user, log, choice, files.Access()), c.matched);
        EXPECT_EQ(user.step, c.newStep);
        EXPECT_EQ(choice, c.choice);
        EXPECT_EQ(user.stepOffset, c.offset);
    }
}

TEST(NextPosition, QuestionsStepsAndTheEnd) {
    struct Case {
        const char* name;
        int32_t question, countdown;
        uint16_t kind;
        bool stepOneOpens, loaded;
        NextPosition position;
        int32_t step, newQuestion;
        uint8_t notCounted;
    } cases[] = {
        {"next question", 1, -1, qkMultipleChoice, true, true, npShow, 1, 2, 0},
        {"after an unanswered interactive", 1, -1, qkInteractive, true, true, npShow, 1, 2, 1},
        {"first question of a set-up step", 0, -1, qkMultipleChoice, true, true, npShow, 1, 1, 0},
        {"the step begins", 0, -1, qkMultipleChoice, true, false, npShow, 1, 1, 0},
        {"last question: next step ends", 3, -1, qkMultipleChoice, true, true, npCourseEnd, 2, 3, 0},
        {"count-down reached", 1, 0, qkMultipleChoice, true, true, npCourseEnd, 2, 1, 0},
        // A step file that cannot be read, of the step she stands in, ends nothing.
        {"step file missing", 0, -1, qkMultipleChoice, false, false, npStepUnreadable, 1, 0, 0},
        {"step file gone in the middle", 1, -1, qkMultipleChoice, false, true, npStepUnreadable, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSteps files;
        if (c.stepOneOpens)
            files.counts = {{1, 3}};
        UserLog log;
        log.Set(ulStepCounts, 0, c.loaded ? 3 : 0);
        UserRecord user;
        user.question = c.question;
        user.evalCountdown = c.countdown;
        user.questionKind = c.kind;
        user.totalQuestions = c.question ? 3 : 0;
        QuestionRecord q;
        EXPECT_EQ(AdvancePosition(user, log, q, ParseStartSetting("1"), "2", "", true, files.Access()), c.position);
        EXPECT_EQ(user.step, c.step);
        EXPECT_EQ(user.question, c.newQuestion);
        EXPECT_EQ(q.notCounted, c.notCounted);
        if (std::string(c.name) == "the step begins") {
            EXPECT_EQ(user.totalQuestions, 3);
            EXPECT_EQ(user.evalCountdown, 2);  // from Evaluate=
            EXPECT_EQ(q.questionCount, 3);
        }
        if (c.position == npCourseEnd && c.step == 2) {
            EXPECT_EQ(log.Get(ulStepDone, 0), -1);
        }
        if (!c.stepOneOpens && !c.loaded) {
            ASSERT_EQ(files.reported.size(), 1u);  // diagnostic mode
            EXPECT_EQ(files.reported[0], std::make_pair(1, -1));
        }
    }
}

TEST(NextPosition, TheEndTestsThreeConditions) {
    // The rows work in pairs that differ in one value. Going from step 1 to 2 ends the course; at
    // step 1 with a stored start step of 0, only the X makes it end; with the X, a stored start
    // step of 1 keeps it going; and a step that did not open ends it by itself.
    struct Case {
        int32_t step, startStep;
        const char* start;
        bool opened, ends;
    } cases[] = {
        {1, 1, "1", true, false}, {2, 1, "1", true, true},     {1, 0, "1##X", true, true},
        {1, 0, "1", true, false}, {1, 1, "1##X", true, false}, {1, 1, "1", false, true},
    };
    for (const Case& c : cases) {
        UserRecord user;
        user.step = c.step;
        user.startStep = c.startStep;
        EXPECT_EQ(CourseEnds(user, ParseStartSetting(c.start), c.opened), c.ends)
            << c.step << " " << c.startStep << " " << c.start << " " << c.opened;
    }

    UserLog log;
    log.Set(ulStepCounts, 0, 3);
    UserRecord user;
    user.step = 2;
    user.question = 3;
    FinishCourse(user, log);
    // The step that was reached becomes the stored start step and the position goes back to the
    // last step. A later SetUpSteps with start setting 1 then sees a difference and restarts the
    // course.
    EXPECT_EQ(user.startStep, 2);
    EXPECT_EQ(user.step, 1);
    EXPECT_EQ(user.question, 3);
    EXPECT_EQ(user.state, usFinished);
    EXPECT_EQ(log.Get(ulStepDone, 0), -1);
}

TEST(MoveBack, PrevStopAndAcrossSteps) {
    // Moving back subtracts n, then goes on back until the question it stands on has points. With
    // n = 1 from question 5 and points only at index 0, it passes 4, 3 and 2 and stops at 1. As
    // the next advance adds one, n = 2 from question 5 gives 3 and so leads to question 4. From
    // question 1 of step 2, n = 2 gives -1, which is question 4 - 1 = 3 of step 1.
    struct Case {
        const char* name;
        int32_t step, startStep, question, n;
        std::vector<int32_t> answered;  // indexes with points
        int32_t newStep, newQuestion, stepOffset;
    } cases[] = {
        {"Prev on a fully answered step", 1, 1, 5, 2, {0, 1, 2, 3, 4}, 1, 3, 0},
        {"Prev at question 2", 1, 1, 2, 2, {0, 1}, 1, 0, 0},
        {"Stop at an unanswered question", 1, 1, 4, 1, {0, 1, 2}, 1, 3, 0},
        {"back over unanswered questions", 1, 1, 5, 1, {0}, 1, 1, 0},
        {"back over all of them", 1, 1, 5, 1, {}, 1, 0, 0},
        {"never before the start", 1, 1, 1, 2, {}, 1, 0, 0},
        {"into the previous step", 2, 1, 1, 2, {0, 1, 2, 3}, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserLog log;
        log.Set(ulStepCounts, 0, 4);
        log.Set(ulStepCounts, 1, 3);
        for (int32_t i : c.answered)
            log.Set(ulPoints, i, 0);
        UserRecord user;
        user.step = c.step;
        user.startStep = c.startStep;
        user.question = c.question;
        // Step 2 starts after the 4 questions logged for step 1; moving back into step 1 takes
        // them off again.
        user.stepOffset = c.step == 2 ? 4 : 0;
        MoveBack(user, log, c.n);
        EXPECT_EQ(user.step, c.newStep);
        EXPECT_EQ(user.question, c.newQuestion);
        EXPECT_EQ(user.stepOffset, c.stepOffset);
    }
}

TEST(Scoring, MultipleChoice) {
    // Both runs must add to the maximum score, log the time and use up one count-down, because
    // opening the evaluation does this before right or wrong matters.
    for (bool right : {false, true}) {
        UserLog log;
        UserRecord user;
        user.evalCountdown = 3;
        user.questionStart = 100;
        user.question = 2;
        QuestionRecord q;
        q.br = 2;
        q.points = q.maxPoints = 10;
        q.chosen = right ? 2 : 4;
        EXPECT_EQ(OpenEvaluation(user, log, q, 130), q.chosen);
        if (IsRightAnswer(q))
            EXPECT_EQ(ScoreRightAnswer(user, log, q, 0), 10);
        else
            ScoreWrongAnswer(user, q);
        EXPECT_EQ(user.maxScore, 10);
        EXPECT_EQ(user.score, right ? 10 : 0);
        EXPECT_EQ(log.Get(ulMaxPoints, 1), 10);
        // Question 2 is logged at index 1. A wrong answer logs 0 points there, which marks it as
        // answered.
        EXPECT_EQ(log.Get(ulPoints, 1), right ? 10 : 0);
        // The time is the moment of the answer less the start of the question, 130 - 100.
        EXPECT_EQ(log.Get(ulSeconds, 1), 30);
        EXPECT_EQ(user.evalCountdown, 2);
        EXPECT_EQ(user.questionKind, qkMultipleChoice);
    }
}

TEST(Scoring, InteractiveHalvesPointsAndCountsOnlyTheFirstTry) {
    UserLog log;
    UserRecord user;
    user.question = 1;
    user.questionKind = qkInteractive;
    user.evalCountdown = 3;
    QuestionRecord q;
    q.br = 3;
    q.points = q.maxPoints = 8;
    // The points go from 8 to 4 to 2 over the two wrong tries, and the right third try earns the 2
    // that are left without halving them.
    const int32_t tries[] = {1, 2, 3};  // wrong, wrong, right
    const int32_t pointsAfter[] = {4, 2, 2};
    for (int k = 0; k < 3; ++k) {
        q.chosen = tries[k];
        // For an interactive question the result is 1 for a wrong and 2 for a right try, not the
        // chosen number as with multiple choice.
        EXPECT_EQ(OpenEvaluation(user, log, q, 0), k < 2 ? 1 : 2);
        if (IsRightAnswer(q))
            EXPECT_EQ(ScoreRightAnswer(user, log, q, 5), 2);
        else
            ScoreWrongAnswer(user, q);
        EXPECT_EQ(q.points, pointsAfter[k]);
    }
    // Three tries add the maximum of 8 and use the count-down only once; the right answer also
    // sets the wrong tries back to 0.
    EXPECT_EQ(user.maxScore, 8);
    EXPECT_EQ(log.Get(ulMaxPoints, 0), 8);
    EXPECT_EQ(user.score, 2);
    EXPECT_EQ(log.Get(ulPoints, 0), 2);
    EXPECT_EQ(user.evalCountdown, 2);
    EXPECT_EQ(user.wrongTries, 0);
    EXPECT_EQ(user.questionKind, qkAnsweredRight);

    // The kind carries to the next interactive question: right gives the points offered, wrong
    // nothing, and neither halves anything.
    user.question = 2;
    QuestionRecord next;
    next.br = 1;
    next.points = next.maxPoints = 6;
    next.chosen = 2;
    EXPECT_EQ(OpenEvaluation(user, log, next, 0), 1);
    ScoreWrongAnswer(user, next);
    EXPECT_EQ(next.points, 6);
    EXPECT_EQ(user.wrongTries, 0);
    next.chosen = 1;
    // This second evaluation of the same question adds its maximum of 6 once more, which gives the
    // last 6 in the sum below.
    OpenEvaluation(user, log, next, 0);
    EXPECT_EQ(ScoreRightAnswer(user, log, next, 0), 6);
    EXPECT_EQ(user.questionKind, qkAnsweredRight);
    EXPECT_EQ(user.maxScore, 8 + 6 + 6);  // each answer at kind 2 and above is a first try
}

}  // namespace

namespace {

// Score arrays read back at a session start against the user record they must agree with: the
// record is saved before them after each answer, so a save stopped between the two leaves them
// one answer behind, or, at the first answer of a course started anew, the finished course's.
TEST(MendScores, TheArraysAgreeWithTheRecordAfterAnyStoppedSave) {
    struct Entry {
        int32_t points, offered, shown, state;
    };
    const Entry none = {-1, 0, 0, 0};
    struct Case {
        const char* name;
        int32_t question, score, maxScore;
        std::vector<Entry> read, mended;
    } cases[] = {
        {"in step", 2, 16, 16, {{10, 10, 1, 3}, {6, 6, 1, 3}, none}, {{10, 10, 1, 3}, {6, 6, 1, 3}, none}},
        {"answered past the record's question before a Prev", 1, 16, 16, {{10, 10, 1, 3}, {6, 6, 1, 3}, none},
         {{10, 10, 1, 3}, {6, 6, 1, 3}, none}},
        {"the record's answer missing", 2, 16, 16, {{10, 10, 1, 3}, none, none},
         {{10, 10, 1, 3}, {6, 6, 1, 3}, none}},
        {"a wrong try missing", 3, 10, 24, {{10, 10, 1, 3}, {0, 6, 1, 3}, none},
         {{10, 10, 1, 3}, {0, 6, 1, 3}, {0, 8, 1, 3}}},
        {"answered again, missing", 1, 30, 30, {{10, 10, 1, 3}, {10, 10, 1, 3}, none},
         {{20, 20, 2, 3}, {10, 10, 1, 3}, none}},
        {"the finished course's arrays", 1, 0, 10, {{10, 10, 1, 3}, {6, 6, 2, 3}, {8, 8, 1, 3}},
         {{0, 10, 1, 3}, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserLog log;
        UserRecord user;
        user.state = usInProgress;
        user.totalQuestions = 3;
        user.question = c.question;
        user.score = c.score;
        user.maxScore = c.maxScore;
        for (int32_t k = 0; k < 3; ++k) {
            log.Set(ulPoints, k, c.read[size_t(k)].points);
            log.Set(ulMaxPoints, k, c.read[size_t(k)].offered);
            log.Set(ulTimesShown, k, c.read[size_t(k)].shown);
            log.Set(ulState, k, c.read[size_t(k)].state);
            log.Set(ulSeconds, k, 7);
        }
        MendScores(user, log);
        for (int32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE("question " + std::to_string(k + 1));
            const Entry& e = c.mended[size_t(k)];
            EXPECT_EQ(log.Get(ulPoints, k), e.points);
            EXPECT_EQ(log.Get(ulMaxPoints, k), e.offered);
            EXPECT_EQ(log.Get(ulTimesShown, k), e.shown);
            EXPECT_EQ(log.Get(ulState, k), e.state);
        }
    }
}

}  // namespace
