#pragma once
// Sprite: one object of the stage (the background, the question panel, a picture, a video or a
// plain variable object). Its Data part is what a stage context keeps; the rest are the
// bitmaps and controls rebuilt from it. Pictures are drawn by the engine onto the stage image;
// a picture's control lies over it only for the mouse (menu, hint, cursor, zoom) and paints
// nothing.

#include "engine/Data.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QMenu;
class TAVIview;
class TQPX;

// The control over a picture.
class TSpriteImage : public QWidget {
    Q_OBJECT

public:
    explicit TSpriteImage(QWidget* owner);

    int Tag = -1;  // the chosen menu item; -1 none
    QMenu* PopupMenu = nullptr;
    std::function<void(Qt::MouseButton, QPoint)> OnMouseDown, OnMouseUp;
    QString HintText;
    bool ShowHint = false;

    void ApplyHint();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override {}
};

inline constexpr int kDigitBitmaps = 15;

class Sprite : public Data {
public:
    explicit Sprite(int32_t id);
    ~Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // Loads the picture path (option words expanded) placed at (|x|, |y|), hidden when a
    // coordinate is negative. False when the file does not exist.
    bool LoadBitmap(const char* path, int x, int y);
    bool Reload();
    bool IsBlank() const;

    bool SetPos(int x, int y);
    // Each returns whether the size now equals its target.
    bool SetHeight(int h);
    bool SetWidth(int w);
    bool SetFlat(int h);    // the bottom edge stays
    bool SetNarrow(int w);  // the right edge stays
    void Show();
    void Hide();

    bool SetMask(bool load);
    bool SetCursor(int n);
    bool SetCursorName(const char* name);
    void SetHint(const char* text);
    void ShowHint(bool flag);

    // Meters and frame animations.
    int LoadDigits(const char* path, const char* characters);
    void ShowValue();
    bool Blink();
    // One tick of the animation of the current mode; true when it is done.
    bool Advance();

    bool SaveBitmap(const char* path);

    void OnMenuClick(QAction* item);
    void OnZoomDown(Qt::MouseButton button, QPoint at);
    void OnZoomUp(Qt::MouseButton button, QPoint at);

    // Makes the picture control (once the picture is loaded) inside the engine's owner form.
    void MakeControl();
    // A blink (scMask) or frame animation (scMaskFrames) with its period: hidden for 0, shown for
    // a negative period, running without end for a positive one.
    void StartBlink(int blinkMode, int period);
    // The frames named frameName beside the picture, with its folder and extension.
    void LoadFrames(const std::string& frameName);
    // Counts the update period down; the meter shows its next value when it has run out.
    void CountToDisplay();

    TQPX* engine = nullptr;  // the engine whose stage holds the object
    // Controls belong to the owner form too: a pointer forgets a control that went with it.
    QPointer<QWidget> wrappedPanel;
    QPointer<QWidget> zoomPanel;
    char fileName[256] = {};
    char fileDir[256] = {};
    char resolvedPath[260] = {};
    QPointer<QWidget> videoPanel;
    QPointer<TAVIview> videoWindow;
    QPointer<TSpriteImage> imageControl;
    QImage* imageBitmap = nullptr;
    QImage* sourceBitmap = nullptr;
    QImage* maskBitmap = nullptr;
    QImage* digitBitmaps[kDigitBitmaps] = {};
    // Where the picture was last drawn on the stage: what erasing it wipes, whatever moved or
    // resized it since. Empty while it has not been drawn on this stage.
    QRect lastDrawn;
    // The last LoadBitmap found and read its picture; one that did not is kept out of contexts.
    bool pictureLoaded = false;

private:
    // The size of the panel or the picture (stretched from its source) and its control.
    void ApplyHeight(int h);
    void ApplyWidth(int w);
};

// Copies text into a fixed field, cut to fit.
template <size_t N>
inline void CopyField(char (&field)[N], const char* text) {
    size_t n = 0;
    if (text)
        while (n + 1 < N && text[n])
            ++n;
    for (size_t k = 0; k < n; ++k)
        field[k] = text[k];
    for (size_t k = n; k < N; ++k)
        field[k] = 0;
}

// The fixed-notation text of v with d decimals and 7 significant digits, as meters measure
// their width.
int FixedWidth(float v, int decimals);

// The picture file of a relative Windows-form path exists (and stays inside its folder).
bool PictureExists(const char* path);
// Loads a picture of a Windows-form path; false when it cannot be read.
bool LoadPicture(QImage& image, const char* path);
// The Qt cursor of a screen cursor number (custom cursors 30..79 included).
QCursor CursorOf(int n);
// The colour of a 0x00BBGGRR value, or of the system's colour that a value with the top bit names.
QColor ColourOf(uint32_t bgr);
