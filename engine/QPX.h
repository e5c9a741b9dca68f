#pragma once
// TQPX: the script engine. It runs compiled stage scripts (WZK byte code) one instruction per
// tick of its own timer, draws and animates the stage objects on the main window's stage image,
// reports script errors in the message box, and saves and restores stage contexts.
//
// The main window creates it, hands it its stage once (SetContext) and drives it:
//   engine.Reset(); engine.RestoreBackground();           before the sign-in list
//   engine.SetStageSize(w, h, 0xFFFFFF); engine.LoadContext(path);   after a sign-in
//   engine.Run(scriptName, -1);                           for each question
//   if (engine.IsFinished()) ...                          before keys and list choices
//   engine.SaveContext(path);                             after an evaluated answer
// The engine tells the window through IEngineHost when a script has ended and when a pop-up
// item was picked.

#include "core/TArray.h"
#include "engine/EngineHost.h"
#include "engine/ScriptTables.h"
#include "engine/Sprite.h"
#include "engine/StageDraw.h"
#include "engine/TMFile.h"

#include <QImage>
#include <QPointer>
#include <QSlider>

#include <cstdint>
#include <vector>

class QTimer;
class QWidget;
class TImage;
class TLogerr;
class TMediaPlayer;
class TMessages;
class TWinBox;

// One entry of the call stack: where the calling script goes on.
struct CallRecord {
    char path[260];
    uint32_t offset;
};
// Call records are compared by identity.
inline int32_t TArrayCompare(const CallRecord* a, const CallRecord* b) { return a == b ? 0 : (a < b ? -1 : 1); }

// The instruction being decoded.
struct ScriptInstruction {
    uint32_t startOffset = 0;
    int16_t opcode = -1;
    int16_t resultVariable = -1;
    int operandCount = 0;
    int16_t ints[7] = {};
    float floats[5] = {};
    char text[524] = {};
    int16_t objectId = 0;
    int16_t objectClass = 0;
    char traceText[1200] = {};
};

// Texts of QPX.MSG.
enum QpxText : uint32_t {
    qtScriptMissing = 1, qtMediaMissing = 2, qtFileMissing = 3, qtUnknownWord = 4, qtIdExists = 5,
    qtNotFound = 6, qtClassFull = 7, qtCaption = 8, qtNoMask = 9, qtContextWrite = 10, qtContextRead = 11,
};

inline constexpr int kMaxLevels = 5;
inline constexpr int kMaxGauges = 5;

class TQPX {
public:
    TQPX();
    ~TQPX();
    TQPX(const TQPX&) = delete;
    TQPX& operator=(const TQPX&) = delete;

    // The main window's stage: itself (parent of every control the engine makes), its question
    // panel, its stage image and its media player; and who hears the engine's news.
    void SetContext(QWidget* owner, QWidget* panel, TImage* image, TMediaPlayer* player);
    void SetHost(IEngineHost* host) { this->host = host; }

    void Reset();
    // The main window shows a new question: the loops and meter reads of the last one are gone.
    void NewQuestion();
    void Run(const char* name, int32_t offset);
    bool IsFinished() const;
    bool SaveContext(const char* path);
    // False when the file cannot be read; a record whose picture is gone is left out.
    bool LoadContext(const char* path);
    void ReplayFor(Data& record);
    void SetStageSize(int width, int height, uint32_t colour);
    void RestoreBackground();

    void OnTick(void* sender = nullptr);
    void Step();

    void ScriptError(int code, const char* path);
    void CommandError(int code, int opcode, const char* text, int id);
    void ShowError(const char* text);

    const char* GetSetting(int index);
    char* ExpandOptions(char* text, size_t size);

    // Stage.
    void FillStage(uint32_t colour);
    bool Refresh();
    void StampObject(Sprite* object);
    void DrawObject(int slot);
    void ClearAllObjects();

    // The picture controls of the class-2 objects in the order of their id list, for the window's
    // handling of a list choice: each holds the chosen item in Tag and its menu in PopupMenu.
    std::vector<TSpriteImage*> PictureControls();

    // The position of an id in a class's id list, or -1.
    int SlotOf(int cls, int id);
    Sprite* ObjectOf(int cls, int id);
    // The canvas that every picture is drawn on; Publish shows it in the stage image. Whoever
    // takes the canvas to draw on it has it shown whole at the next Publish.
    QImage& Canvas() {
        changedAll = true;
        return canvas;
    }
    const QImage& Canvas() const { return canvas; }
    // Shows what changed on the canvas since the last Publish in the stage image.
    void Publish();
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void NotifyQuestionReady();
    void NotifyListSelect();
    QImage* WorkingBitmap();
    // The box that the engine's errors and the script's boxes are shown in.
    static TWinBox* MessageBox();

    QWidget* owner = nullptr;
    QWidget* stagePanel = nullptr;
    TImage* stageImage = nullptr;
    TMediaPlayer* mediaPlayer = nullptr;
    IEngineHost* host = nullptr;
    TMessages* messages = nullptr;
    TMFile* reader = nullptr;
    TLogerr* trace = nullptr;
    TArray<char*> signatures{10};
    TArray<int> globalCommands{10};
    TArray<int> controlCodes{10};
    QTimer* timer = nullptr;
    uint32_t suspendedUntil = 0;
    bool idle = true;
    bool waiting = false;
    bool endNotified = false;
    bool caseMatched = false;
    TArray<int> loopStack{10};
    int loopCounters[6] = {};  // by nesting 1..5
    TArray<char*> variables[kMaxLevels];
    TArray<CallRecord*> callStack{10};
    TArray<int> animated[kClassCount];
    QPointer<QSlider> gauges[kMaxGauges];
    TArray<int> gaugeSlots{10};
    int line = 0;
    TArray<int> drawing[kClassCount];
    TArray<int> ids[kClassCount];
    Sprite* objects[kClassCount][kClassSlots] = {};
    int meterReads = 0;

    // Screen cursor set by the Cursor command (0: the default) and the cursor display count.
    int screenCursor = 0;
    int cursorCount = 0;
    // The rectangle the cursor is confined to by ClipCursor (empty: free); Linux window systems
    // let no program confine the pointer, so it is only kept.
    int clipRect[4] = {};
    bool clipped = false;

private:
    friend class Sprite;
    bool timerHandler = false;
    QImage canvas;
    QImage designed;  // the stage picture as designed, before the engine drew on it
    // What Publish has to look at: the rectangles drawn on the canvas since the last one, or the
    // whole canvas. What it showed: a copy of the canvas as shown, and the stage image's picture
    // as Publish left it, to tell when another picture has been put there since.
    std::vector<QRect> changed;
    bool changedAll = true;
    QImage shown;
    qint64 shownKey = 0;
    void Blit(QImage& dst, int dx, int dy, int w, int h, const QImage& src, int sx, int sy, Rop rop);
    void Changed(const QRect& area);

    // Opens a script named as a question or a Call names it, or (byPath) a caller by the path it
    // was read from, and starts the timer; false, reported, when it cannot be opened.
    bool Start(const char* name, int32_t offset, bool byPath);
    // The tick has a picture to advance.
    bool Animating() const { return animated[ocBmp].count > 0; }

    // Script running (decoding and executing one instruction).
    bool Decode(ScriptInstruction& in);
    void Execute(ScriptInstruction& in);
    void EndOfScript();
    void Control(ScriptInstruction& in);
    void CallScript(ScriptInstruction& in);
    void ShowCursorCount(bool show);
    void SetScreenCursor(int value);
    void ObjectCommand(ScriptInstruction& in);
    void GlobalCommand(ScriptInstruction& in);
    bool Jump(int target);
    TArray<char*>& Level();
    void StoreResult(int r, const char* value);
    const char* SelectorValue(int s);
    const char* VariableValue(int n);

    // Object helpers.
    int Register(ScriptInstruction& in, const char* text);
    void Erase(Sprite* object);
    // Draws a picture at its place on dst: opaque, or through its mask when it is transparent.
    // False, with nothing drawn, for a transparent picture without a mask.
    bool DrawPicture(QImage& dst, const Sprite& s);
    // Copies the working bitmap over the place where the picture was last drawn.
    void EraseDrawn(const Sprite& object, const QImage& work);
    void Animate(int cls, int slot);
    void Unanimate(int cls, int slot);
    // A command that takes the object over ends its blink: the picture is shown and leaves the
    // animated list.
    void EndBlink(int cls, int slot);
    void DeleteGauge(int position);
    void BuildMenu(Sprite* object, const char* tag, bool fromCommand, ScriptInstruction* in);
    void ClearClass(int cls);
    void AdoptStagePicture();
    void ShowDiagnostic(const char* text);
    void ShowMsgBoxFor(const char* text, const char* caption);
};

// Option words replaced in place in a text of the given buffer size, from the settings list.
char* ExpandOptions(char* text, size_t size);
// Removes every occurrence of c from text in place.
char* RemoveChar(char* text, char c);
