#pragma once
// What the start-up and the closing of the main window call in parts of the program that later
// work builds: the script engine object, the table objects of the GROUP and USERS tables and
// the storage server's client. The tables and the client are the tables room's own; the engine
// object has the name and the operations that its own room will give it, so that the start-up
// calls them in their final order now; until that room lands, it does nothing.

#include <cstdint>
#include <string>

#include "tables/ioIsam.h"
#include "tables/rmIsam.h"

class QFrame;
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

    QWidget* owner = nullptr;
    QFrame* stagePanel = nullptr;
    TImage* stageImage = nullptr;
    TMediaPlayer* mediaPlayer = nullptr;
    TLogerr* trace = nullptr;  // the main window's log, with the log option only; not owned
};

