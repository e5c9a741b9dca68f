/*
 * Turns the numeric codes of compiled scripts into words and operand signatures. The tables are
 * indexed directly, commands by opcode and control words by code minus kControlBase, so an entry's
 * place is its identity and has to agree with the enums of the header. ScriptWord and
 * ScriptSignature pick the table by the range of the code, and OperandCount and OperandLetter take
 * the signature apart for the decoder. The tables are constant, so the lookups can be called in
 * any order.
 */
#include "engine/ScriptTables.h"

#include <cstring>

// Opcode 5 is the sixth entry, "MoveX". An entry inserted in the middle would shift the later
// opcodes and change the meaning of compiled scripts. A word can occur twice with different
// operands, as "Load" at 42 and 43, so the word alone does not identify a command. The flag tells
// Decode whether an object id and class follow; a wrong one puts the reader out of step.
const CommandInfo ScriptCommands[kCommandCount] = {
    {"Bmp", "S,N,N", true},          {"Ident", "S", true},           {"Clear", "", true},
    {"MoveTo", "N,N,N", true},       {"MoveY", "N,N", true},         {"MoveX", "N,N", true},
    {"Fix", "", true},               {"Step", "N", true},            {"Show", "", true},
    {"Hide", "", true},              {"Height", "N,N", true},        {"Width", "N,N", true},
    {"Flat", "N,N", true},           {"Narrow", "N,N", true},        {"SetHeight", "N", true},
    {"SetWidth", "N", true},         {"SetFlat", "N", true},         {"SetNarrow", "N", true},
    {"Size", "N,N", true},           {"Trunc", "N,N", true},         {"Restore", "", true},
    {"Sleep", "", true},             {"Awake", "", true},            {"Random", "", true},
    {"Random", "N", true},           {"SetCursor", "S", true},       {"ShowHint", "", true},
    {"HideHint", "", true},          {"Hint", "S", true},            {"BringFront", "", true},
    {"SendBack", "", true},          {"Insert", "N", true},          {"SetPos", "N,N", true},
    {"SetPosX", "N", true},          {"SetPosY", "N", true},         {"MetrixLin", "R,R,N,N,N", true},
    {"MetrixExp", "R,R,N,N,N", true}, {"Tag", "S", true},            {"Alea", "R,R,N,N", true},
    {"AleaTerminate", "", true},     {"Zoom", "R", true},            {"ZoomBmp", "S,R", true},
    {"Load", "S", true},             {"Load", "S,N,N", true},        {"Color", "M", true},
    {"Update", "", true},            {"SaveToFile", "S", true},      {"SetOpaque", "", true},
    {"SetTransparent", "", true},    {"FadeTo", "", true},           {"FadeBack", "", true},
    {"Mask", "N", true},             {"Mask", "S,N", true},          {"GaugeCreateH", "N,N,N,M", true},
    {"GaugeCreateV", "N,N,N,M", true}, {"GaugeDelete", "", true},    {"GaugeTrackBar", "N,N,N", true},
    {"Display", "S", false},         {"DisplayStretch", "S,N,N", false}, {"DisplayZoom", "S,R", false},
    {"ShowMask", "", false},         {"HideMask", "", false},        {"ClearAllAvi", "", false},
    {"ClearAllBmp", "", false},      {"ClearAllMask", "", false},    {"Suspend", "N", false},
    {"Cursor", "S", false},          {"HideCursor", "", false},      {"ShowCursor", "", false},
    {"ClipCursor", "N,N,N,N", false}, {"ClipCursor", "N", false},    {"CursorPos", "N,N", false},
    {"Play", "S,M", false},          {"Sync", "", false},            {"Exit", "", false},
    {"DialogBox", "S,M", false},     {"DialogBox", "S,M,N,N", false}, {"ReadMessage", "N", false},
    {"ReadMessage", "N,S", false},   {"Call", "S", false},           {"CallBack", "S", false},
    {"Avi", "S,N,N", true},          {"Avi", "S,N,N,M", true},       {"Timer", "N", false},
    {"Refresh", "", false},          {"Swap", "O,O", false},         {"ReadMetrixValue", "O,O", true},
    {"BmpExist", "O", false},
};

// Runs parallel to ControlSignatures: code 1012 is index 12 in both, "GoTo" with one number.
const char* const ControlWords[kControlCount] = {
    "If",     "EndIf",      "Then",       "Else",   "Switch", "EndSwitch", "Case",
    "EndCase", "Loop",      "EndLoop",    "SyncLoop", "EndSyncLoop", "GoTo", "NOP",
    "TagEntete", "TagEpitete", "Symbol", "Info",   "Numline",
};

// Control operands carry no tags, so these letters alone fix how many bytes Decode takes. Even
// "Info", which has no effect when run, needs its four numbers listed so that they are passed
// over.
const char* const ControlSignatures[kControlCount] = {
    "N,S,N", "", "", "", "", "", "N,S,N", "N", "N,N", "N", "N,N", "N", "N", "", "", "", "", "N,N,N,N", "N",
};

const char* const ClassNames[6] = {"Background", "Panel", "Bmp", "Avi", "Var", "Include"};

const ScriptConstantEntry ButtonConstants[kButtonConstants] = {{"OK", 3}, {"YESNO", 8}, {"YESNOCANCEL", 16}};
const ScriptConstantEntry PlayConstants[kPlayConstants] = {{"SYNC", 0}, {"ASYNC", 1}, {"LOOP", 8}, {"STOP", 16}};
// Red is in the lowest byte and blue in the third, so YELLOW, red plus green, is 0x00FFFF. GRAY
// has its top bit set and is therefore negative as an int32_t.
const ScriptConstantEntry ColourConstants[kColourConstants] = {
    {"WHITE", 0xFFFFFF},  {"BLACK", 0x000000},  {"GRAY", int32_t(0x8000000Fu)}, {"RED", 0x0000FF},
    {"BLUE", 0xFF0000},   {"YELLOW", 0x00FFFF}, {"GREEN", 0x00FF00},
};
// The negative values are those that CursorOf tests for; 0 falls through to its plain arrow.
const ScriptConstantEntry CursorWords[kCursorWords] = {
    {"DEFAULT", 0}, {"ARROW", -2}, {"HOURGLASS", -11}, {"CROSS", -3}, {"NODROP", -13},
};

const char* const ScriptOptionWords[16] = {
    "LANG", "GAZ", "UNIT", "ID", "EVAL", "START", "LEVEL", "IP",
    "IPPORT", "ROOTDIR", "DIR", "EDIT", "FLAG", "SYMBOL", "RESOLUTION", "RAND",
};

bool IsControlCode(int code) { return code >= kControlBase && code < kControlBase + kControlCount; }

// Has to agree with the entries whose object flag is false: 57 to 80 are 24 opcodes and the four
// single ones make 28. Opcodes 81, 82 and 86 are left out because they carry an object.
bool IsGlobalCommand(int opcode) {
    return (opcode >= scDisplay && opcode <= scCallBack) || opcode == scTimer || opcode == scRefresh ||
           opcode == scSwap || opcode == scBmpExist;
}

const char* ScriptWord(int code) {
    if (code >= 0 && code < kCommandCount)
        return ScriptCommands[code].word;
    if (IsControlCode(code))
        return ControlWords[code - kControlBase];
    return "";
}

// Null means an unknown code, while empty text means a known one without operands. OperandCount
// gives 0 for both.
const char* ScriptSignature(int code) {
    if (code >= 0 && code < kCommandCount)
        return ScriptCommands[code].signature;
    if (IsControlCode(code))
        return ControlSignatures[code - kControlBase];
    return nullptr;
}

int OperandCount(const char* signature) {
    if (!signature || !*signature)
        return 0;
    int n = 1;
    for (const char* p = signature; *p; ++p)
        n += *p == ',';
    return n;
}

// Relies on one-letter operands parted by single commas, so operand k stands at 2 * k. In "S,N,N",
// k = 1 reads index 2, and k = 3 would need index 6 of 5 characters and gives 0.
char OperandLetter(const char* signature, int k) {
    if (!signature || k < 0 || size_t(2 * k) >= std::strlen(signature))
        return 0;
    return signature[2 * k];
}
