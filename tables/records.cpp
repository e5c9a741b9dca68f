/*
 * Turns the course's group and user records into little-endian images and back, reads question
 * headers, and keeps one session's score arrays and their file. Encode and Decode of a record must
 * agree offset by offset, as must EncodeScore and DecodeScore. A save runs from the UserLog arrays
 * through EncodeScore into a fresh file that is renamed over the old one; a restore reads the
 * whole file and hands it to DecodeScore. Both go through the log's one scoreFile object, so each
 * closes it before opening.
 */
#include "tables/records.h"

#include "core/BFile.h"
#include "core/Globals.h"
#include "platform/Format.h"
#include "platform/Path.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Shifts give the same bytes on a host of either byte order: 148 is stored as 94 00 00 00 (hex).
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
// The cast keeps the bit pattern, so -1 is stored as four FF bytes and GetI32 gives -1 again.
void PutI32(uint8_t* p, int32_t v) { PutU32(p, uint32_t(v)); }
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A text field of width bytes, always terminated in memory.
template <size_t N>
void GetText(char (&field)[N], const uint8_t* p) {
    std::memcpy(field, p, N);
    // A stored text that fills the whole field loses its last byte here, so string functions
    // cannot run on into the next member.
    field[N - 1] = 0;
}
template <size_t N>
void PutText(uint8_t* p, const char (&field)[N]) {
    std::memcpy(p, field, N);
}

// Copies at most N - 1 characters of text into a field, NUL-padded.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    // strncpy adds no terminator when the text is too long; the zeroed last byte, which it never
    // reaches, supplies it.
    std::strncpy(field, text, N - 1);
}

}  // namespace

// ---- GroupRecord ----

void GroupRecord::SetDefault() {
    size = kSize;
    groupNo = 1;
    std::memset(name, 0, sizeof name);
    std::memset(reserved, 0, sizeof reserved);
}

void GroupRecord::Encode(uint8_t* out) const {
    PutU32(out + 0, size);
    PutI32(out + 4, groupNo);
    PutText(out + 8, name);
    // 29 is 8 + 21, right behind the name, and 29 + 67 = 96, so the fields cover the image without
    // a gap and no clearing is needed first.
    std::memcpy(out + 29, reserved, sizeof reserved);
}

bool GroupRecord::Decode(const uint8_t* in, size_t length) {
    if (length < kSize)
        return false;
    size = GetU32(in + 0);
    groupNo = GetI32(in + 4);
    GetText(name, in + 8);
    std::memcpy(reserved, in + 29, sizeof reserved);
    return true;
}

// ---- UserRecord ----

void UserRecord::SetDefault() {
    size = kSize;
    userNo = 1;
    groupNo = 1;
    std::memset(name, 0, sizeof name);
    step = 1;
    startStep = 1;
    level = 1;
    question = 0;
    wrongTries = 0;
    totalQuestions = 0;
    stepOffset = 0;
    evalCountdown = -1;
    state = usNew;
    score = 0;
    maxScore = 0;
    questionStart = 0;
    optionsAllowed = 0;
    std::memset(password, 0, sizeof password);
    questionKind = qkMultipleChoice;
    highestStep = 1;
}

void UserRecord::ResetKeepingIdentity() {
    int32_t u = userNo, g = groupNo;
    // SetDefault clears the name in place, so it has to be saved first. The password is not saved
    // and ends up empty.
    char n[sizeof name];
    std::memcpy(n, name, sizeof n);
    SetDefault();
    userNo = u;
    groupNo = g;
    std::memcpy(name, n, sizeof n);
}

void UserRecord::Encode(uint8_t* out) const {
    // Some bytes belong to no field: 33 to 35 after the name, 114 and 115 after questionKind, and
    // 120 to 147 at the end. Without this they would carry whatever the caller's buffer held.
    std::memset(out, 0, kSize);
    PutU32(out + 0, size);
    PutI32(out + 4, userNo);
    PutI32(out + 8, groupNo);
    PutText(out + 12, name);
    PutI32(out + 36, step);
    PutI32(out + 40, startStep);
    PutI32(out + 44, level);
    PutI32(out + 48, question);
    PutI32(out + 52, wrongTries);
    PutI32(out + 56, totalQuestions);
    PutI32(out + 60, stepOffset);
    PutI32(out + 64, evalCountdown);
    PutI32(out + 68, state);
    PutI32(out + 72, score);
    PutI32(out + 76, maxScore);
    PutU32(out + userrecord::kSessionLogOffset, 0);
    PutI32(out + 84, questionStart);
    PutU16(out + 88, optionsAllowed);
    PutText(out + 90, password);
    PutU16(out + 112, questionKind);
    PutI32(out + 116, highestStep);
}

bool UserRecord::Decode(const uint8_t* in, size_t length) {
    // Checked before the first assignment, so a short image leaves the record whole. Bytes beyond
    // kSize are ignored.
    if (length < kSize)
        return false;
    size = GetU32(in + 0);
    userNo = GetI32(in + 4);
    groupNo = GetI32(in + 8);
    GetText(name, in + 12);
    step = GetI32(in + 36);
    startStep = GetI32(in + 40);
    level = GetI32(in + 44);
    question = GetI32(in + 48);
    wrongTries = GetI32(in + 52);
    totalQuestions = GetI32(in + 56);
    stepOffset = GetI32(in + 60);
    evalCountdown = GetI32(in + 64);
    state = GetI32(in + 68);
    score = GetI32(in + 72);
    maxScore = GetI32(in + 76);
    // Jumps from offset 76 to 84: the four bytes at kSessionLogOffset are not read back.
    questionStart = GetI32(in + 84);
    optionsAllowed = GetU16(in + 88);
    GetText(password, in + 90);
    questionKind = GetU16(in + 112);
    highestStep = GetI32(in + 116);
    return true;
}

// ---- QuestionRecord ----

void QuestionRecord::Reset() {
    recordTag = 1;
    questionCount = br = chosen = refNumber = 0;
    std::memset(document, 0, sizeof document);
    fNumber = points = penalty = threshold = tpsTotal = maxPoints = 0;
    std::memset(scriptName, 0, sizeof scriptName);
    std::memset(mtx, 0, sizeof mtx);
    kHigh = kLow = 0;
    notCounted = 0;
}

// Touches only what a header supplies, plus mtx. The chosen answer, questionCount, tpsTotal and
// notCounted keep their values, so a caller that needs them cleared must use Reset.
void QuestionRecord::ClearHeader() {
    SetText(scriptName, "-");
    SetText(mtx, "-");
    SetText(document, "-");
    br = points = maxPoints = fNumber = refNumber = 0;
    kHigh = kLow = 0;
}

int32_t ScanQuestionHeader(const char* header, QuestionRecord& record) {
    // Comes before the null test so that a missing or unreadable header cannot leave the previous
    // question's values behind.
    record.ClearHeader();
    if (!header)
        return 0;
    // The words are read whole into buffers as long as the header, so that no word can overrun
    // anything, and only then cut to their fields.
    size_t length = std::strlen(header) + 1;
    std::vector<char> script(length, 0), document(length, 0);
    unsigned int kHigh = 0, kLow = 0;
    int br = 0, points = 0, f = 0, p = 0;
    // "K[1A:2B] BR3 PT10 WZKabc F5 P7:[doc]" gives kHigh 26, kLow 43, br 3, points 10, script
    // "abc", f 5, p 7, document "doc" and n 8. %s stops at white space, so a script name holds no
    // blanks. Empty brackets give only 7, because %[ needs at least one character.
    int n = std::sscanf(header, "K[%X:%X] BR%d PT%d WZK%s F%d P%d:[%[^]]", &kHigh, &kLow, &br, &points,
                        script.data(), &f, &p, document.data());
    // sscanf returns a negative EOF for an empty header; callers get 0 for that as well.
    if (n <= 0)
        return 0;
    // Fields are stored in scan order up to the first that failed.
    if (n >= 1)
        record.kHigh = kHigh;
    if (n >= 2)
        record.kLow = kLow;
    if (n >= 3)
        record.br = br;
    // Both start equal; points may shrink later while maxPoints keeps the header's value.
    if (n >= 4)
        record.points = record.maxPoints = points;
    if (n >= 5)
        SetText(record.scriptName, script.data());
    if (n >= 6)
        record.fNumber = f;
    if (n >= 7)
        record.refNumber = p;
    if (n >= 8)
        SetText(record.document, document.data());
    return n;
}

// ---- UserLog ----

UserLog::UserLog() : scoreFile(new TBFile(new ioBFile)) {
    std::memset(steps_, 0, sizeof steps_);
    std::memset(questions_, 0, sizeof questions_);
    Fill(ulPoints, 0, kQuestionEntries, -1);
}

// The log owns scoreFile, which is why the class forbids copying: two copies would delete the same
// object.
UserLog::~UserLog() { delete scoreFile; }

int32_t UserLog::Length(UserLogArray array) {
    if (array == ulStepCounts || array == ulStepDone)
        return kStepEntries;
    if (array >= ulPoints && array <= ulState)
        return kQuestionEntries;
    return 0;
}

int32_t* UserLog::Slot(UserLogArray array) {
    if (array == ulStepCounts || array == ulStepDone)
        return steps_[array];
    // The per-question arrays start at row 0 of questions_, so ulPoints (2) is row 0 and ulState
    // (7) is row 5.
    if (array >= ulPoints && array <= ulState)
        return questions_[array - ulPoints];
    return nullptr;
}

// Casting const away is harmless because the lookup changes nothing and the result is const again.
const int32_t* UserLog::Slot(UserLogArray array) const { return const_cast<UserLog*>(this)->Slot(array); }

int32_t UserLog::Get(UserLogArray array, int32_t index) const {
    const int32_t* slot = Slot(array);
    if (!slot || index < 0 || index >= Length(array))
        return 0;
    return slot[index];
}

void UserLog::Set(UserLogArray array, int32_t index, int32_t value) {
    int32_t* slot = Slot(array);
    if (slot && index >= 0 && index < Length(array))
        slot[index] = value;
}

void UserLog::Add(UserLogArray array, int32_t index, int32_t delta) {
    int32_t* slot = Slot(array);
    // Added as unsigned, so an overflow wraps around instead of being undefined behaviour for
    // signed numbers.
    if (slot && index >= 0 && index < Length(array))
        slot[index] = int32_t(uint32_t(slot[index]) + uint32_t(delta));
}

void UserLog::Fill(UserLogArray array, int32_t first, int32_t n, int32_t value) {
    // The 64-bit counter keeps first + n from overflowing. First 1020 with n 10 sets entries 1020
    // to 1023 and passes over the other six.
    for (int64_t i = first; i < int64_t(first) + n; ++i)
        if (i >= 0 && i < Length(array))
            Set(array, int32_t(i), value);
}

std::string UserLog::EncodeScore(int32_t n) const {
    if (n < 1 || n > kMaxScoreQuestions)
        return {};
    // Two step arrays of two entries take 16 bytes and six arrays take 24 bytes per question, so n
    // = 10 gives 256.
    std::string bytes(size_t(ScoreFileSize(n)), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
    for (int32_t a = ulStepCounts; a <= ulStepDone; ++a)
        for (int32_t i = 0; i < kStepEntries; ++i, p += 4)
            PutI32(p, steps_[a][i]);
    // Only the first n entries of each array are written, one array straight after the other.
    // Offsets therefore depend on n: with n = 10 the points start at byte 16 and the maximum
    // points at 56.
    for (int32_t a = 0; a < 6; ++a)
        for (int32_t i = 0; i < n; ++i, p += 4)
            PutI32(p, questions_[a][i]);
    return bytes;
}

bool UserLog::DecodeScore(const std::string& bytes, int32_t n) {
    // The image does not hold n itself; the size test is what catches an image made for a
    // different number of questions.
    if (n < 1 || n > kMaxScoreQuestions || int64_t(bytes.size()) != ScoreFileSize(n))
        return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int32_t a = ulStepCounts; a <= ulStepDone; ++a)
        for (int32_t i = 0; i < kStepEntries; ++i, p += 4)
            steps_[a][i] = GetI32(p);
    // Entries from n upward keep the values they had before the call.
    for (int32_t a = 0; a < 6; ++a)
        for (int32_t i = 0; i < n; ++i, p += 4)
            questions_[a][i] = GetI32(p);
    return true;
}

// ---- Files ----

namespace {
std::string NumberedPath(const char* format, const char* folder, int32_t userNo, int32_t groupNo) {
    char path[300];
    // User 7 of group 2 in C:\PROG gives C:\PROG\SCO007.002 for the score file. Three digits are a
    // minimum; larger numbers print in full.
    platform::FormatC(path, sizeof path, format, folder ? folder : "", userNo, groupNo);
    return path;
}
}  // namespace

std::string ScoreFilePath(const char* folder, int32_t userNo, int32_t groupNo) {
    return NumberedPath("%s\\SCO%03d.%03d", folder, userNo, groupNo);
}

std::string HistoryFilePath(const char* folder, int32_t userNo, int32_t groupNo) {
    return NumberedPath("%s\\HST%03d.%03d", folder, userNo, groupNo);
}

bool WriteScoreFile(UserLog& log, const char* path, int32_t n) {
    // Encoded before any file is touched; an empty result means that n is out of range.
    std::string bytes = log.EncodeScore(n);
    if (bytes.empty() || !path)
        return false;
    // The new file lies in the same folder as the old one, so the rename stays within one
    // directory.
    std::string fresh = std::string(path) + ".NEW";
    TBFile& file = *log.scoreFile;
    file.Close();
    if (!file.Open(fresh.c_str(), bfCreate | bfBinary, 64))
        return false;
    bool written = file.Write(bytes.data(), uint32_t(bytes.size()), 1);
    // Close stands on the left of && so that it runs even after a failed write, and a failure in
    // Close itself also counts.
    written = file.Close() && written;
    std::string freshNative = platform::NativePath(fresh);
    // The old score file is intact until this rename. The C library needs native paths, whereas
    // TBFile is given the Windows form.
    if (!written || std::rename(freshNative.c_str(), platform::NativePath(path).c_str()) != 0) {
        std::remove(freshNative.c_str());
        return false;
    }
    return true;
}

bool ReadScoreFile(UserLog& log, const char* path, int32_t n) {
    if (n < 1 || n > kMaxScoreQuestions || !path)
        return false;
    TBFile& file = *log.scoreFile;
    file.Close();
    if (!file.Open(path, bfMustExist | bfBinary, 64))
        return false;
    bool ok = false;
    if (file.Size() == ScoreFileSize(n)) {
        std::string bytes(size_t(ScoreFileSize(n)), '\0');
        // Reads into a separate buffer first, so a short read leaves the arrays as they were.
        ok = file.ReadAt(bytes.data(), uint32_t(bytes.size()), 1, 0, SEEK_SET) == bytes.size() &&
             log.DecodeScore(bytes, n);
    }
    file.Close();
    return ok;
}

// Either option flag alone is enough to suppress the line. ClearHeader leaves br at 0, so a
// question whose header broke off before BR writes none.
bool HistoryLineWanted(uint32_t optionFlags, const QuestionRecord& question) {
    return !(optionFlags & (ofAutomatic | ofSessionGiven)) && question.notCounted == 0 && question.br != 0 &&
           question.chosen != 0;
}

bool WriteHistoryLine(TBFile& file, const QuestionRecord& question, const UserRecord& user,
                      const char* directory) {
    if (!file.IsOpen())
        return false;
    // With fNumber 12, step 2, question 5, br 3, chosen 1 and level 1 the line starts "#F12 E2 Q5
    // 3:1 N1".
    bool ok = file.Printf("#F%d E%d Q%d %d:%d N%d %s\n", question.fNumber, user.step, user.question, question.br,
                          question.chosen, user.level, directory ? directory : "");
    // Flush comes first in the expression so that it runs even when Printf failed.
    return file.Flush() && ok;
}
