#pragma once
// The fixed tables of the compiled stage scripts: the command words with their operand
// signatures, the control words, the constant groups addressed by "M" operands and the option
// words that scripts may place in paths and texts. The engine decodes with them and the course
// kit's assembler encodes with them.

#include <cstdint>

// Opcodes 0..87 of the commands (index in the command table).
inline constexpr int kCommandCount = 88;
// Control words: codes 1000..1018.
inline constexpr int kControlBase = 1000;
inline constexpr int kControlCount = 19;
// Entries of the engine's signature list: commands, then control words at code - 912.
inline constexpr int kSignatureCount = kCommandCount + kControlCount;
inline constexpr int kSignatureOffset = 912;
inline constexpr int kGlobalCommandCount = 28;

// Opcodes that the engine's code names.
enum ScriptCommand : int16_t {
    scBmp = 0, scIdent = 1, scClear = 2, scMoveTo = 3, scMoveY = 4, scMoveX = 5, scFix = 6, scStep = 7,
    scShow = 8, scHide = 9, scHeight = 10, scWidth = 11, scFlat = 12, scNarrow = 13, scSetHeight = 14,
    scSetWidth = 15, scSetFlat = 16, scSetNarrow = 17, scSize = 18, scTrunc = 19, scRestore = 20,
    scSleep = 21, scAwake = 22, scRandom = 23, scRandomN = 24, scSetCursor = 25, scShowHint = 26,
    scHideHint = 27, scHint = 28, scBringFront = 29, scSendBack = 30, scInsert = 31, scSetPos = 32,
    scSetPosX = 33, scSetPosY = 34, scMetrixLin = 35, scMetrixExp = 36, scTag = 37, scAlea = 38,
    scAleaTerminate = 39, scZoom = 40, scZoomBmp = 41, scLoad = 42, scLoadAt = 43, scColor = 44,
    scUpdate = 45, scSaveToFile = 46, scSetOpaque = 47, scSetTransparent = 48, scFadeTo = 49,
    scFadeBack = 50, scMask = 51, scMaskFrames = 52, scGaugeCreateH = 53, scGaugeCreateV = 54,
    scGaugeDelete = 55, scGaugeTrackBar = 56, scDisplay = 57, scDisplayStretch = 58, scDisplayZoom = 59,
    scShowMask = 60, scHideMask = 61, scClearAllAvi = 62, scClearAllBmp = 63, scClearAllMask = 64,
    scSuspend = 65, scCursor = 66, scHideCursor = 67, scShowCursor = 68, scClipCursor = 69,
    scUnclipCursor = 70, scCursorPos = 71, scPlay = 72, scSync = 73, scExit = 74, scDialogBox = 75,
    scDialogBoxAt = 76, scReadMessage = 77, scReadMessageOf = 78, scCall = 79, scCallBack = 80,
    scAviPlayer = 81, scAvi = 82, scTimer = 83, scRefresh = 84, scSwap = 85, scReadMetrixValue = 86,
    scBmpExist = 87,
};

enum ScriptControlWord : int16_t {
    cwIf = 1000, cwEndIf, cwThen, cwElse, cwSwitch, cwEndSwitch, cwCase, cwEndCase, cwLoop, cwEndLoop,
    cwSyncLoop, cwEndSyncLoop, cwGoTo, cwNOP, cwTagEntete, cwTagEpitete, cwSymbol, cwInfo, cwNumline,
};

// Operand tags of command operands.
enum OperandTag : int16_t { tagVariable = 4, tagInteger = 5, tagFloat = 6, tagText = 7 };

// Object classes: rows of the engine's object table.
enum ScriptObjectClass : int { ocBackground = 0, ocPanel = 1, ocBmp = 2, ocAvi = 3, ocVar = 4 };
inline constexpr int kClassCount = 5;
inline constexpr int kClassSlots = 100;

struct CommandInfo {
    const char* word;
    const char* signature;
    bool object;  // carries an object id and class after its operands
};

// The command table by opcode (0..87).
extern const CommandInfo ScriptCommands[kCommandCount];
// The control words by index (code - 1000) and their signatures.
extern const char* const ControlWords[kControlCount];
extern const char* const ControlSignatures[kControlCount];
// The six keywords of the object classes ("Include" is listed but names no class).
extern const char* const ClassNames[6];

// Word of an opcode or control code ("" for neither).
const char* ScriptWord(int code);
// Signature of an opcode or control code (null for neither).
const char* ScriptSignature(int code);
// Operands of a signature: 0 when empty, else one more than its commas.
int OperandCount(const char* signature);
// The letter of operand k.
char OperandLetter(const char* signature, int k);
bool IsGlobalCommand(int opcode);
bool IsControlCode(int code);

// Constant groups of "M" operands.
struct ScriptConstantEntry {
    const char* word;
    int32_t value;
};
inline constexpr int kButtonConstants = 3, kPlayConstants = 4, kColourConstants = 7;
extern const ScriptConstantEntry ButtonConstants[kButtonConstants];  // OK YESNO YESNOCANCEL
extern const ScriptConstantEntry PlayConstants[kPlayConstants];      // SYNC ASYNC LOOP STOP
extern const ScriptConstantEntry ColourConstants[kColourConstants];  // WHITE BLACK GRAY RED BLUE YELLOW GREEN
// Cursor words matched by name.
inline constexpr int kCursorWords = 5;
extern const ScriptConstantEntry CursorWords[kCursorWords];

// The 16 option words in ConfigKey order ("LANG" ... "RAND").
extern const char* const ScriptOptionWords[16];
