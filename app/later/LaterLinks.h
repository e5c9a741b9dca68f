#pragma once
// What the start-up and the closing of the main window call in parts of the program that later
// work builds: the script engine object, the table objects of the GROUP and USERS tables and
// the storage server's client. Each class has the name and the operations that its own room
// will give it, so that the start-up calls them in their final order now; until that room
// lands, these stand-ins do nothing, except that a server connection fails (there is no client
// yet), which the start-up reports as an unreachable server.

#include <cstdint>
#include <string>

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

// A table of the program's indexed files, closed until the sign-in list opens it.
class ioIsam {
public:
    ioIsam() = default;
    ~ioIsam();
    ioIsam(const ioIsam&) = delete;
    ioIsam& operator=(const ioIsam&) = delete;

    // Closes the table when it is open; true when it was.
    bool Close();
    bool IsOpen() const { return handle >= 0; }

    int32_t handle = -1;
};

// The storage server's client.
class rmIsam {
public:
    rmIsam(const char* address, int32_t port, int32_t timeoutMs);
    ~rmIsam() = default;
    rmIsam(const rmIsam&) = delete;
    rmIsam& operator=(const rmIsam&) = delete;

    // True when connected; the stand-in has no protocol and never connects.
    bool Connect();

    std::string address;
    int32_t port = 0;
    int32_t timeoutMs = 0;
};

// The GROUP and USERS tables, created closed at program start.
extern ioIsam* GroupTable;
extern ioIsam* UserTable;
