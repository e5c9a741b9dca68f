// Running compiled scripts: opening a script, decoding one instruction per tick with its gates,
// the control words, variables and call levels.

#include "engine/QPX.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "core/Product.h"
#include "core/StringHelpers.h"
#include "platform/Clock.h"
#include "texts/TextTrace.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Splits a Windows-form name at its last separator; the extension is the part of the file name
// from its last '.'.
struct NameParts {
    std::string dir;   // drive and folder, with the trailing separator
    std::string file;  // without extension
    std::string ext;
};

// The extension is sought only in the file part, so a dot in a folder name does no harm:
// "a.b\intro" gives dir "a.b\", file "intro" and an empty ext, while "D:\x\q1.old" gives "D:\x\",
// "q1" and ".old".
NameParts SplitName(const char* name) {
    NameParts parts;
    std::string text = name;
    size_t slash = text.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
    parts.dir = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    size_t dot = base.rfind('.');
    parts.file = dot == std::string::npos ? base : base.substr(0, dot);
    parts.ext = dot == std::string::npos ? "" : base.substr(dot);
    return parts;
}

bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// True only when the whole value arrived. Decode turns a false into its "cut short" path, so a
// value read in part is not acted on.
template <typename T>
bool ReadValue(TMFile& reader, T& value) {
    return reader.Read(&value, sizeof value) == sizeof value;
}

// The pictures of a damaged script are missing from the stage; diagnostic mode says why.
void TraceDamagedScript(const TMFile& reader, const char* damage, uint32_t offset) {
    char line[600];
    std::snprintf(line, sizeof line, "WZK# **error** script %s %s @ %u", reader.path, damage, offset);
    TraceDiagnostic(line);
}

}  // namespace

void TQPX::Run(const char* name, int32_t offset) {
    const char* given = name ? name : "";
    size_t length = std::strlen(given);
    if (length == 0 || given[length - 1] == '-') {
        // The question has no script.
        endNotified = false;
        NotifyQuestionReady();
        return;
    }
    if (!Start(given, offset, false)) {
        // A question whose script is missing can still be answered: its run ends here, and the
        // script of the last question with it.
        reader->Seek(0, 2);
        endNotified = true;
        NotifyQuestionReady();
    }
}

bool TQPX::Start(const char* name, int32_t offset, bool byPath) {
    std::string path;
    if (byPath) {
        path = name;
    } else {
        NameParts parts = SplitName(name);
        if (!parts.dir.empty()) {
            // A script name from a course stays where the course put it.
            if (!StaysInside(name)) {
                ScriptError(3, name);
                return false;
            }
            path = parts.dir + parts.file;
        } else {
            const char* course = CurrentProduct ? FirstText(CurrentProduct->CourseDir) : "";
            path = std::string(course) + "\\WZK\\" + GetSetting(ckDirectory) + name;
            if (!IsPlainSetting(ckDirectory)) {
                ScriptError(3, path.c_str());  // a course prefix that would leave WZK
                return false;
            }
        }
    }
    // A name without a file name (an empty one in a Call) names no script.
    const bool named = !path.empty() && path.back() != '\\' && path.back() != '/';
    if (!named || !reader->Load(path.c_str())) {
        ScriptError(3, path.c_str());
        return false;
    }
    Trace("WZK# open %s @ %d", name, offset);
    if (reader->size == 0)
        TraceDamagedScript(*reader, "empty", 0);
    if (offset != -1)
        reader->Seek(offset, 0);
    idle = true;
    waiting = false;
    suspendedUntil = 0;
    endNotified = false;
    caseMatched = false;
    FreeTexts(Level());
    timer->start();
    return true;
}

// An engine that has never loaded a script has nothing running either: the trainee's keys work at
// a first question that has no script.
bool TQPX::IsFinished() const { return idle && (!reader->cursor || reader->Position() == reader->size); }

// The list belongs to the current call depth: depth 0 uses list 0. Depths from kMaxLevels on share
// the last list, which keeps the index inside the array.
TArray<char*>& TQPX::Level() {
    uint32_t level = callStack.count < uint32_t(kMaxLevels) ? callStack.count : uint32_t(kMaxLevels - 1);
    return variables[level];
}

// Script variables count from 1, so n = 1 is list entry 0. Zero, negative numbers and numbers past
// the end read as empty text.
const char* TQPX::VariableValue(int n) {
    TArray<char*>& list = Level();
    if (n < 1 || uint32_t(n) > list.count)
        return "";
    return TextAt(list, n - 1);
}

// Here r is the list index itself: a result stored with r = 0 is read back as variable 1. A
// negative r discards the result. An r past the end appends, so with two entries r = 7 fills index
// 2.
void TQPX::StoreResult(int r, const char* value) {
    if (r < 0)
        return;
    TArray<char*>& list = Level();
    // Copied before the old text is freed, because value may point at the very text being
    // replaced.
    char* copy = CopyText(value);
    if (uint32_t(r) < list.count) {
        std::free(list.Get(r));
        list.SetAt(r, &copy);
    } else {
        list.Append(copy);
    }
}

// Selectors 200 to 215 are the 16 settings and those from 400 on are variables of the current
// level: 203 reads setting 3, 401 reads variable 1. Selector 400 gives variable 0, hence empty
// text.
const char* TQPX::SelectorValue(int s) {
    if (s >= 200 && s < 216)
        return GetSetting(s - 200);
    if (s >= 400)
        return VariableValue(s - 400);
    return "";
}

bool TQPX::Jump(int target) { return reader->Seek(target, 0); }

// One tick of the engine. The gates come in order: suspension, running animations, then waiting or
// ended. Only when all are open is one instruction read, decoded and executed.
void TQPX::Step() {
    if (suspendedUntil != 0) {
        if (platform::TickCount() > suspendedUntil)
            suspendedUntil = 0;
        else
            return;
    }
    // Assumes idle again, then lets any picture that is still moving revoke it. Daemon pictures
    // move in the background and do not hold the script.
    if (!idle) {
        idle = true;
        for (uint32_t k = 0; k < animated[ocBmp].count; ++k) {
            int slot = animated[ocBmp].Get(int32_t(k));
            Sprite* s = slot >= 0 && slot < kClassSlots ? objects[ocBmp][slot] : nullptr;
            if (s && !s->done && !s->daemon)
                idle = false;
        }
    }
    if (!idle || waiting || endNotified)
        return;
    ScriptInstruction in;
    in.startOffset = reader->Position();
    Trace("WZK# read %s @ %u", reader->name, in.startOffset);
    uint32_t got = reader->Read(&in.opcode, 2);
    if (got < 2) {
        // A single byte left is a script cut short: it ends there.
        if (got == 1)
            TraceDamagedScript(*reader, "cut short", in.startOffset);
        // IsFinished compares the position with the size, so a stray last byte must be passed over
        // too.
        reader->Seek(0, 2);
        EndOfScript();
        return;
    }
    if (!Decode(in))
        return;
    // Control codes lie far beyond the command table, so the range is tested before the table is
    // indexed.
    if (in.opcode < kCommandCount && ScriptCommands[in.opcode].object) {
        int slot = SlotOf(in.objectClass, in.objectId);
        if (slot >= 0) {
            Sprite* s = objects[in.objectClass][slot];
            // Only pictures are animated; an object waits while its own animation runs.
            if (s && in.objectClass == ocBmp && animated[ocBmp].Find(&slot) >= 0 && !s->done && !s->daemon) {
                idle = false;
                // Goes back to the opcode, so that a later tick decodes the whole instruction
                // again. Operands taken from variables then get the values of that moment.
                reader->Seek(int32_t(in.startOffset), 0);
                return;
            }
        }
    }
    const char* word = ScriptWord(in.opcode);
    if (IsControlCode(in.opcode)) {
        Trace("WZK# ##%s (%s), param %d", word, in.traceText, in.operandCount);
    } else if (!ScriptCommands[in.opcode].object) {
        Trace("WZK# %s (%s), param %d", word, in.traceText, in.operandCount);
    } else if (Sprite* s = ObjectOf(in.objectClass, in.objectId)) {
        Trace("WZK# %d.%s (%s), param %d (sync %d, daemon %d)", in.objectId, word, in.traceText, in.operandCount,
              s->done, s->daemon);
    } else {
        Trace("WZK# %d.%s (%s), param %d (new object)", in.objectId, word, in.traceText, in.operandCount);
    }
    Execute(in);
}

// Fills the instruction from the reader. A command is a result variable, tagged operands and, for
// object commands, an object id and class. A control word has neither result nor tags. False means
// that Step must not execute it.
bool TQPX::Decode(ScriptInstruction& in) {
    bool control = IsControlCode(in.opcode);
    if (!control && (in.opcode < 0 || in.opcode >= kCommandCount)) {
        CommandError(1, in.opcode, "", -1);
        return false;
    }
    bool complete = true;
    if (!control)
        complete = ReadValue(*reader, in.resultVariable);
    const char* signature = ScriptSignature(in.opcode);
    in.operandCount = OperandCount(signature);
    std::string traceText;
    auto literal = [&](const std::string& piece) { traceText += piece + " "; };
    // Reads up to the closing zero. Characters beyond the buffer are dropped but still consumed,
    // or the next operand would start inside the text. No signature has more than one S, so one
    // buffer is enough.
    auto readText = [&] {
        size_t n = 0;
        char c = 0;
        bool ended = false;
        while (reader->Read(&c, 1) == 1) {
            if (c == 0) {
                ended = true;
                break;
            }
            if (n < sizeof in.text - 1)
                in.text[n++] = c;
        }
        in.text[n] = 0;
        return ended;
    };
    // Counts numeric operands only, with ints and floats sharing the index. "N,S,N" fills ints[0]
    // and ints[1]; "R,R,N,N,N" fills floats[0], floats[1] and ints[2] to ints[4].
    int p = 0;
    for (int k = 0; k < in.operandCount && complete; ++k) {
        char letter = OperandLetter(signature, k);
        char number[64];
        if (control) {
            if (letter == 'M' || letter == 'N') {
                complete = ReadValue(*reader, in.ints[p]);
                std::snprintf(number, sizeof number, "%d", in.ints[p]);
                literal(number);
                ++p;
            } else if (letter == 'R') {
                complete = ReadValue(*reader, in.floats[p]);
                std::snprintf(number, sizeof number, "%.15g", double(in.floats[p]));
                literal(number);
                ++p;
            } else if (letter == 'S') {
                complete = readText();
                literal(in.text);
            }
            continue;
        }
        // The tag in the script, not the signature, decides how many bytes follow. That is how a
        // variable can stand where a literal could.
        int16_t tag = 0;
        if (!ReadValue(*reader, tag)) {
            complete = false;
            break;
        }
        if (p >= 5 && tag != tagText && tag != tagVariable)
            break;  // beyond what any signature holds: malformed
        switch (tag) {
        case tagInteger:
            complete = ReadValue(*reader, in.ints[p]);
            std::snprintf(number, sizeof number, "%d", in.ints[p]);
            literal(number);
            ++p;
            break;
        case tagFloat:
            complete = ReadValue(*reader, in.floats[p]);
            std::snprintf(number, sizeof number, "%.15g", double(in.floats[p]));
            literal(number);
            ++p;
            break;
        case tagText:
            complete = readText();
            literal(in.text);
            break;
        case tagVariable: {
            int16_t n = 0;
            complete = ReadValue(*reader, n);
            const char* value = VariableValue(n);
            // The variable's text is converted to what the signature asks for. Text without a
            // leading number gives 0, and integers keep 16 bits: "70000" becomes 4464.
            if (letter == 'M' || letter == 'N' || letter == 'O') {
                if (p < 7)
                    in.ints[p++] = int16_t(std::atoi(value));
            } else if (letter == 'R') {
                if (p < 5)
                    in.floats[p++] = float(std::atof(value));
            } else if (letter == 'S') {
                std::snprintf(in.text, sizeof in.text, "%s", value);
            }
            break;
        }
        default:
            break;
        }
    }
    if (complete && !control && ScriptCommands[in.opcode].object)
        complete = ReadValue(*reader, in.objectId) && ReadValue(*reader, in.objectClass);
    std::snprintf(in.traceText, sizeof in.traceText, "%s", traceText.c_str());
    if (!complete) {
        // An instruction that the end of the file cuts short ends the script.
        TraceDamagedScript(*reader, "cut short", in.startOffset);
        // From the end, the next Step reads no bytes and so takes the ordinary way through
        // EndOfScript.
        reader->Seek(0, 2);
        return false;
    }
    return true;
}

void TQPX::EndOfScript() {
    if (callStack.count > 0) {
        CallRecord* record = callStack.Get(int32_t(callStack.count - 1));
        callStack.RemoveAt(int32_t(callStack.count - 1));
        std::string path = record->path;
        uint32_t offset = record->offset;
        delete record;
        Start(path.c_str(), int32_t(offset), true);
        return;
    }
    if (!Animating())
        timer->stop();
    if (!endNotified) {
        endNotified = true;
        NotifyQuestionReady();
    }
}

void TQPX::Execute(ScriptInstruction& in) {
    if (IsControlCode(in.opcode))
        Control(in);
    else if (ScriptCommands[in.opcode].object)
        ObjectCommand(in);
    else
        GlobalCommand(in);
}

void TQPX::Control(ScriptInstruction& in) {
    switch (in.opcode) {
    case cwIf: {
        const char* value = SelectorValue(in.ints[0]);
        Trace("WZK# sval:%s data:%s", in.text, value);
        // Equal texts, whatever their case, go on into the body; others jump to ints[1]. With
        // operands 203, "7", 120, any value of setting 3 other than "7" continues at byte 120.
        if (!SameText(value, in.text))
            Jump(in.ints[1]);
        break;
    }
    case cwCase:
        if (caseMatched)
            break;
        if (!SameText(SelectorValue(in.ints[0]), in.text))
            Jump(in.ints[1]);
        else
            caseMatched = true;
        break;
    case cwEndCase:
        Jump(in.ints[0]);
        caseMatched = true;
        break;
    case cwGoTo:
    case cwEndLoop:
    case cwEndSyncLoop:
        Jump(in.ints[0]);
        caseMatched = false;
        break;
    case cwLoop:
    case cwSyncLoop: {
        int exitTarget = in.ints[1];
        // A loop is recognised by its exit target. Not on the stack means first entry; otherwise
        // the script has come round again. With count 3 the entry stores 3 and the next arrivals
        // make it 2, 1 and 0, so the body runs three times. A count of 0 repeats without end.
        if (loopStack.Find(&exitTarget) >= 0) {
            int nesting = int(loopStack.count);
            int c = loopCounters[nesting];
            if (c == 0)
                break;
            // Unsigned arithmetic, because subtracting 1 from the smallest int would be undefined.
            c = int(uint32_t(c) - 1u);  // a negative count runs through the whole range
            loopCounters[nesting] = c;
            if (c == 0) {
                // Taken off the stack before leaving, so that reaching the same loop later counts
                // as a new entry.
                loopStack.RemoveAt(int32_t(loopStack.count - 1));
                Jump(exitTarget);
            }
        } else if (loopStack.count >= 5) {
            // A sixth open loop has no counter: it is skipped.
            Trace("WZK# **error** loop nesting above 5 @ %d", line);
            Jump(exitTarget);
        } else {
            loopStack.Append(exitTarget);
            // Append has already raised the count, so the counters in use are 1 to 5, matching the
            // index used on later passes.
            loopCounters[loopStack.count] = in.ints[0];
        }
        break;
    }
    case cwTagEntete:
    case cwTagEpitete:
        Trace("WZK# ##%s", ScriptWord(in.opcode));
        break;
    case cwSymbol:
        // Ends the script: the next Step finds nothing left to read.
        reader->Seek(0, 2);
        break;
    case cwNumline:
        line = in.ints[0];
        break;
    default:
        break;  // EndIf, Then, Else, Switch, EndSwitch, NOP, Info
    }
}
