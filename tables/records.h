#pragma once
// The records that carry a trainee through a course: the GROUP and USERS table records, the
// question on screen, the per-session score arrays with their score file, and the history line.
//
// Table records are stored little-endian and are encoded and decoded field by field at their
// fixed offsets; nothing here copies a struct onto bytes. Texts are 8-bit bytes of the code
// page, NUL-terminated inside their fields.

#include <cstddef>
#include <cstdint>
#include <string>

class TBFile;

// ---- GROUP table record (96 bytes) ----

struct GroupRecord {
    static constexpr size_t kSize = 96;

    GroupRecord() { SetDefault(); }
    // size 96, groupNo 1, every other byte 0: the image used before every read.
    void SetDefault();

    // Exactly kSize bytes.
    void Encode(uint8_t* out) const;
    // False (record unchanged) when fewer than kSize bytes are given. The name is always
    // NUL-terminated afterwards.
    bool Decode(const uint8_t* in, size_t length);

    uint32_t size;
    int32_t groupNo;
    char name[21];
    uint8_t reserved[67];  // not interpreted; kept as read
};

// ---- USERS table record (148 bytes) ----

// UserRecord::state.
enum UserState : int32_t {
    usFinished = -1,   // finished or never started: the next session starts anew
    usNew = 0,         // started anew, welcome not yet shown
    usInProgress = 1,  // the next session restores the scores
};

// UserRecord::questionKind. 2 and above: the interactive question was answered right (each
// right interactive answer adds one).
enum QuestionKind : uint16_t {
    qkMultipleChoice = 0,
    qkInteractive = 1,
    qkAnsweredRight = 2,
};

struct UserRecord {
    static constexpr size_t kSize = 148;

    UserRecord() { SetDefault(); }
    // size 148, userNo 1, groupNo 1, step 1, startStep 1, level 1, evalCountdown -1,
    // highestStep 1, everything else 0.
    void SetDefault();
    // The default image with this record's userNo, groupNo and name kept (the Reset command).
    void ResetKeepingIdentity();

    // Exactly kSize bytes. The session link is a run-time value that lives outside the record;
    // its four bytes are always written as 0. Reserved bytes are written as 0.
    void Encode(uint8_t* out) const;
    // False (record unchanged) when fewer than kSize bytes are given. name and password are
    // always NUL-terminated afterwards.
    bool Decode(const uint8_t* in, size_t length);

    uint32_t size;
    int32_t userNo;
    int32_t groupNo;
    char name[21];          // at most 20 characters
    int32_t step;           // from 1
    int32_t startStep;      // the step at which the course was (re)started
    int32_t level;          // written into history lines
    int32_t question;       // from 1; 0 before the first question of the step
    int32_t wrongTries;     // at the current interactive question
    int32_t totalQuestions; // entries in use in the score arrays
    int32_t stepOffset;     // score-array index of the current step's first question
    int32_t evalCountdown;  // questions left before the step ends; -1 = no count-down
    int32_t state;          // UserState
    int32_t score;          // points won
    int32_t maxScore;       // points offered
    int32_t questionStart;  // calendar seconds when the current question was shown
    uint16_t optionsAllowed;
    char password[22];      // scrambled; empty = none
    uint16_t questionKind;  // QuestionKind
    int32_t highestStep;
};

// Byte offsets of the stored fields, for tests and readers of raw images.
namespace userrecord {
inline constexpr size_t kSessionLogOffset = 80;
}

// ---- The question on screen (not stored) ----

struct QuestionRecord {
    QuestionRecord() { Reset(); }
    // The template: recordTag 1, everything else 0 (texts empty).
    void Reset();
    // What the header scan starts from: scriptName, mtx and document "-", numbers 0.
    void ClearHeader();

    uint32_t recordTag;
    int32_t questionCount;  // questions of the step whose file was opened last
    int32_t br;             // number of the right answer
    int32_t chosen;         // answer given (button 1..6, or a final interactive choice)
    int32_t refNumber;      // header P
    char document[24];      // header [...]; "-" = none
    int32_t fNumber;        // header F; first number of the history line
    int32_t points;         // header PT; halved after each wrong interactive try
    int32_t penalty;        // always 0 here
    int32_t threshold;      // always 0 here
    int32_t tpsTotal;       // sum of the interactive choices' TPS values
    int32_t maxPoints;      // points as read from the header
    char scriptName[21];    // header WZK; "-" = none; '#' begins a final choice code
    char mtx[23];           // MTX of the last interactive choice
    uint32_t kHigh;
    uint32_t kLow;
    uint8_t notCounted;     // 1: this question writes no history line
};

// Reads a question header "K[%lX:%lX] BR%d PT%d WZK%s F%d P%d:[%[^]]" into the record (cleared
// first with ClearHeader). Returns the number of fields read, 0..8; the header is valid only
// with 8. The script name keeps at most 20 characters, the document at most 23; the K numbers
// are 32-bit.
int32_t ScanQuestionHeader(const char* header, QuestionRecord& record);

// ---- Score arrays of the running user ----

// Slots of UserLog, in their order in the score file.
enum UserLogArray : int32_t {
    ulStepCounts = 0,  // questions of steps 1 and 2
    ulStepDone = 1,    // -1 = step finished
    ulPoints = 2,      // points won per question; -1 = not yet answered
    ulMaxPoints = 3,   // points offered per question
    ulReserved = 4,    // stored, not otherwise used
    ulSeconds = 5,     // seconds spent per question
    ulTimesShown = 6,  // how often each question was shown
    ulState = 7,       // 3 = answered
};
inline constexpr int32_t kUserLogArrays = 8;
inline constexpr int32_t kStepEntries = 2;
inline constexpr int32_t kQuestionEntries = 1024;
inline constexpr int32_t kAnswered = 3;

// Every index is checked: a read outside an array gives 0 and a write outside is dropped, since
// step numbers and question indexes come from records and the command line.
class UserLog {
public:
    // Step arrays 0, Points -1, the other per-question arrays 0.
    UserLog();
    ~UserLog();
    UserLog(const UserLog&) = delete;
    UserLog& operator=(const UserLog&) = delete;

    static int32_t Length(UserLogArray array);
    int32_t Get(UserLogArray array, int32_t index) const;
    void Set(UserLogArray array, int32_t index, int32_t value);
    void Add(UserLogArray array, int32_t index, int32_t delta);
    // value into index first .. first + n - 1, the part inside the array only.
    void Fill(UserLogArray array, int32_t first, int32_t n, int32_t value);

    // The score-file image for n questions: 16 + 24n bytes; empty when n is outside 1..1023.
    std::string EncodeScore(int32_t n) const;
    // Takes a score-file image of n questions. False, arrays unchanged, when n is outside
    // 1..1023 or the image is not exactly 16 + 24n bytes.
    bool DecodeScore(const std::string& bytes, int32_t n);

    // The user's score file object (its own handle); closed until a save or restore.
    TBFile* scoreFile;

private:
    int32_t* Slot(UserLogArray array);
    const int32_t* Slot(UserLogArray array) const;

    int32_t steps_[2][kStepEntries];
    int32_t questions_[6][kQuestionEntries];
};

inline constexpr int32_t kMaxScoreQuestions = 1023;
// Size of a score file of n questions.
constexpr int64_t ScoreFileSize(int32_t n) { return 16 + 24 * int64_t(n); }

// "%s\SCO%03d.%03d" and "%s\HST%03d.%03d" with a folder, userNo and groupNo.
std::string ScoreFilePath(const char* folder, int32_t userNo, int32_t groupNo);
std::string HistoryFilePath(const char* folder, int32_t userNo, int32_t groupNo);

// Writes the score file of n questions at path (Windows form): into a new file beside it that
// then replaces it, so that a failed write never leaves a half file. The file object is closed
// afterwards. False when n is out of range or the file could not be written; the old file then
// stays as it was.
bool WriteScoreFile(UserLog& log, const char* path, int32_t n);
// Reads the score file of n questions at path into the arrays. False, arrays unchanged, when n
// is out of range, the file cannot be opened or its size is not 16 + 24n.
bool ReadScoreFile(UserLog& log, const char* path, int32_t n);

// ---- History line ----

// True when an answer writes a history line: not automatic, session not given on the command
// line, the question counted, br and chosen not 0.
bool HistoryLineWanted(uint32_t optionFlags, const QuestionRecord& question);
// Appends "#F%d E%d Q%d %d:%d N%d %s\n" (fNumber, step, question, br, chosen, level, directory)
// to the open history file and writes it out at once. False when the file is not open or the
// write failed.
bool WriteHistoryLine(TBFile& file, const QuestionRecord& question, const UserRecord& user,
                      const char* directory);
