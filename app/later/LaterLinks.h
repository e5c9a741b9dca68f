#pragma once
// What the start-up and the closing of the main window call in parts of the program that later
// work builds: the script engine object, the table objects of the GROUP and USERS tables and
// the storage server's client. The tables and the client are the tables room's own; the engine
// object has the name and the operations that its own room will give it, so that the start-up
// calls them in their final order now; until that room lands, it does nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "tables/ioIsam.h"
#include "tables/rmIsam.h"

class QFrame;
class QMenu;
class QWidget;
class TImage;
class TLogerr;
class TMediaPlayer;

// The script engine: the main window creates it, hands it the stage and its trace log, and
// deletes it last.
class TQPX {
public:
    TQPX() = default;
    ~TQPX() = default;
    TQPX(const TQPX&) = delete;
    TQPX& operator=(const TQPX&) = delete;

    void SetContext(QWidget* owner, QFrame* panel, TImage* image, TMediaPlayer* player);

    // Starts a compiled script from offset (-1: its beginning). A question without script ("-"
    // or empty) is reported ready to the owner at once; so is every script while there is no
    // engine to run it, unless holdScripts keeps it running until EndScript.
    void Run(const char* name, int32_t offset);
    // The script has ended and nothing is busy.
    bool IsFinished() const { return !running; }
    // Stops the engine and returns the stage to its base objects.
    void Reset();
    void SetStageSize(int32_t width, int32_t height, uint32_t colour);
    void RestoreBackground();
    // Stage context files; true when written or loaded.
    bool SaveContext(const char* path);
    bool LoadContext(const char* path);

    // Stage objects in the engine's order, as far as the main window reads them.
    class Sprite {
    public:
        int32_t Tag = 0;           // the picture's Tag: the chosen pop-up item, or -1
        QMenu* PopupMenu = nullptr;
    };
    std::vector<Sprite*> objects;

    int32_t meterReads = 0;  // meter reads since the last Reset

    // What a test sees of the stand-in and how it holds a script.
    bool holdScripts = false;
    bool running = false;
    std::vector<std::string> runs;  // script names in the order run
    int32_t resets = 0;
    // Ends a held script and reports the question ready.
    void EndScript();

    QWidget* owner = nullptr;
    QFrame* stagePanel = nullptr;
    TImage* stageImage = nullptr;
    TMediaPlayer* mediaPlayer = nullptr;
    TLogerr* trace = nullptr;  // the main window's log, with the log option only; not owned
};

