#include "engine/Sprite.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"
#include "engine/QPX.h"
#include "engine/StageDraw.h"
#include "platform/Path.h"
#include "platform/qt/CodePageText.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <filesystem>

// The error_code overload makes a failed lookup return false instead of throwing.
bool PictureExists(const char* path) {
    std::error_code error;
    return path && *path && StaysInside(path) && std::filesystem::is_regular_file(platform::NativePath(path), error);
}

bool LoadPicture(QImage& image, const char* path) {
    if (!PictureExists(path))
        return false;
    QImage loaded(QString::fromStdString(platform::NativePath(path)));
    if (loaded.isNull())
        return false;
    // One pixel format for all pictures. The caller's image is written only on success, so a
    // failed load leaves it alone.
    image = loaded.convertToFormat(QImage::Format_RGB32);
    return true;
}

QCursor CursorOf(int n) {
    switch (n) {
    case -2:
        return QCursor(Qt::ArrowCursor);
    case -3:
        return QCursor(Qt::CrossCursor);
    case -11:
        return QCursor(Qt::WaitCursor);
    case -13:
        return QCursor(Qt::ForbiddenCursor);
    default:
        break;
    }
    if (n >= 30 && n <= 79) {
        // The course's own cursors have no pictures of their own here: each is a cross-hair
        // marked with its number, so that they can be told apart.
        QPixmap picture(32, 32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        painter.drawLine(16, 0, 16, 31);
        painter.drawLine(0, 16, 31, 16);
        // Undoes the shift made in SetCursorName: "curs07" is cursor 36 and shows 7.
        painter.drawText(QRect(18, 0, 14, 14), Qt::AlignLeft, QString::number(n - 29));
        painter.end();
        return QCursor(picture, 16, 16);
    }
    return QCursor(Qt::ArrowCursor);
}

QColor ColourOf(uint32_t bgr) {
    if (bgr & 0x80000000u)
        return QColor(Qt::lightGray);  // a colour of the system's (the button face)
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Counts the characters of the printed number, sign and point included: 12.5 with 2 decimals is
// "12.50", so 5; 1e7 is "1.000000E+07", so 12. Clamping the decimals to 0..18 keeps the text well
// within the buffer.
int FixedWidth(float v, int decimals) {
    char text[64];
    double d = v;
    if (decimals < 0)
        decimals = 0;
    if (decimals > 18)
        decimals = 18;
    // Beyond 7 digits before the point the fixed form gives way to the exponent form.
    if (d >= 1e7 || d <= -1e7)
        std::snprintf(text, sizeof text, "%.6E", d);
    else
        std::snprintf(text, sizeof text, "%.*f", decimals, d);
    return int(std::strlen(text));
}

namespace {

// Splits a Windows-form path into its folder and its file name without extension.
void SplitNames(const char* path, char (&dir)[256], char (&name)[256]) {
    const char* slash = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            slash = p;
    // The folder is stored without its separator, and the extension is sought only after it:
    // "BMP\car.bmp" gives "BMP" and "car". Longer parts are cut to 255 characters.
    const char* base = slash ? slash + 1 : path;
    size_t dirLength = slash ? size_t(slash - path) : 0;
    if (dirLength > 255)
        dirLength = 255;
    std::memcpy(dir, path, dirLength);
    dir[dirLength] = 0;
    const char* dot = std::strrchr(base, '.');
    size_t nameLength = dot ? size_t(dot - base) : std::strlen(base);
    if (nameLength > 255)
        nameLength = 255;
    std::memcpy(name, base, nameLength);
    name[nameLength] = 0;
}

}  // namespace

TSpriteImage::TSpriteImage(QWidget* owner) : QWidget(owner) {}

// An empty tool tip shows nothing, so the text can stay in HintText until hints are switched on
// again.
void TSpriteImage::ApplyHint() { setToolTip(ShowHint ? HintText : QString()); }

void TSpriteImage::contextMenuEvent(QContextMenuEvent* event) {
    if (PopupMenu && !PopupMenu->isEmpty())
        PopupMenu->popup(event->globalPos());
}

void TSpriteImage::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint());
}

void TSpriteImage::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event->button(), event->position().toPoint());
}

Sprite::Sprite(int32_t id_) { id = id_; }

// wrappedPanel is not deleted: a sprite moves, sizes and hides it but does not own it.
Sprite::~Sprite() {
    delete zoomPanel;
    delete videoWindow;
    delete imageControl;
    delete imageBitmap;
    delete sourceBitmap;
    delete maskBitmap;
    for (QImage*& digit : digitBitmaps)
        delete digit;
}

bool Sprite::LoadBitmap(const char* path, int px, int py) {
    CopyField(mediaPath, path);
    CopyField(resolvedPath, mediaPath);
    ::ExpandOptions(resolvedPath, sizeof resolvedPath);
    SplitNames(resolvedPath, fileDir, fileName);
    pictureLoaded = false;
    if (!PictureExists(resolvedPath))
        return false;
    targetX = x = previousX = drawnX = px < 0 ? -px : px;
    targetY = y = previousY = drawnY = py < 0 ? -py : py;
    visible = px >= 0 && py >= 0;
    if (kind != 0 && kind != 2)
        return true;
    QImage picture;
    if (!LoadPicture(picture, resolvedPath))
        return false;
    pictureLoaded = true;
    if (!imageBitmap)
        imageBitmap = new QImage;
    if (kind == 0 && !imageBitmap->isNull()) {
        // The working bitmap keeps the stage's size, so that erasing wipes every place a picture
        // can stand: the stage's colour where the background picture does not reach.
        imageBitmap->fill(ColourOf(colour));
        BlitLines(*imageBitmap, 0, 0, picture.width(), picture.height(), picture, 0, 0, Rop::Copy);
    } else {
        *imageBitmap = picture;
    }
    if (kind == 2) {
        targetHeight = height = drawnHeight = picture.height();
        targetWidth = width = drawnWidth = picture.width();
        if (!sourceBitmap)
            sourceBitmap = new QImage;
        *sourceBitmap = picture;
        transparent = SetMask(true);
    } else if (engine) {
        QPainter painter(&engine->Canvas());
        painter.drawImage(0, 0, picture);
    }
    return true;
}

bool Sprite::Reload() {
    if (kind != 0 && kind != 2)
        return false;
    return LoadBitmap(mediaPath, x, y);
}

bool Sprite::IsBlank() const { return (kind == 0 || kind == 2) && mediaPath[0] == 0; }

bool Sprite::SetPos(int nx, int ny) {
    // TQPX::Step holds a script back only for pictures that are not done, so placing one directly
    // releases it.
    done = 1;
    drawnX = previousX = x;
    drawnY = previousY = y;
    if (kind == 1) {
        x = nx;
        y = ny;
        if (wrappedPanel)
            wrappedPanel->move(x, y);
    } else if (kind == 2) {
        x = nx;
        y = ny;
        if (imageControl)
            imageControl->move(x, y);
    }
    return true;
}

namespace {

// The picture at a new size: the source stretched over it when there is one.
void Resize(Sprite& s, int w, int h) {
    if (!s.imageBitmap)
        return;
    // An empty size yields a null image, and the source is kept so that the sprite can grow again.
    if (w <= 0 || h <= 0) {
        *s.imageBitmap = QImage();
        return;
    }
    // Scaling starts from the source each time, so shrinking to 10 and growing to 200 loses no
    // detail. Without a source the picture is cropped or padded instead of stretched.
    if (s.sourceBitmap && !s.sourceBitmap->isNull())
        *s.imageBitmap = s.sourceBitmap->scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    else
        *s.imageBitmap = s.imageBitmap->copy(0, 0, w, h);
}

}  // namespace

void Sprite::ApplyHeight(int h) {
    if (kind == 1) {
        height = h;
        if (wrappedPanel)
            wrappedPanel->resize(wrappedPanel->width(), h);
    } else if (kind == 2) {
        // Without a picture the height stays as it was, and the control is given that old height.
        if (imageBitmap) {
            height = h;
            Resize(*this, width, h);
        }
        if (imageControl)
            imageControl->resize(imageControl->width(), height);
    }
}

void Sprite::ApplyWidth(int w) {
    if (kind == 1) {
        width = w;
        if (wrappedPanel)
            wrappedPanel->resize(w, wrappedPanel->height());
    } else if (kind == 2) {
        if (imageBitmap) {
            width = w;
            Resize(*this, w, height);
        }
        if (imageControl)
            imageControl->resize(width, imageControl->height());
    }
}

// Tells the caller whether the target is reached: with targetHeight 120, a step to 100 gives false
// and one to 120 gives true. The old height is recorded before it changes.
bool Sprite::SetHeight(int h) {
    previousHeight = drawnHeight = height;
    ApplyHeight(h);
    return height == targetHeight;
}

bool Sprite::SetWidth(int w) {
    previousWidth = drawnWidth = width;
    ApplyWidth(w);
    return width == targetWidth;
}

bool Sprite::SetFlat(int h) {
    // Keeps the bottom edge in place: y 50 and height 100 with h = 40 give y 110, and the bottom
    // stays at 150. It must be worked out before ApplyHeight overwrites height.
    int newY = y + height - h;
    ApplyHeight(h);
    SetPos(x, newY);
    return height == targetHeight;
}

bool Sprite::SetNarrow(int w) {
    // The same for the right edge: x 20 and width 80 with w = 50 give x 50, and the edge stays at
    // 100.
    int newX = x + width - w;
    ApplyWidth(w);
    SetPos(newX, y);
    return width == targetWidth;
}

void Sprite::Show() {
    if (kind == 1) {
        if (wrappedPanel)
            wrappedPanel->setVisible(true);
    } else if (kind == 2) {
        // Only the flag changes for this kind; the control's own visibility is left alone.
        visible = 1;
    } else if (videoWindow) {
        videoWindow->setVisible(true);
    }
}

void Sprite::Hide() {
    if (kind == 1) {
        if (wrappedPanel)
            wrappedPanel->setVisible(false);
    } else if (kind == 2) {
        visible = 0;
    } else if (videoWindow) {
        videoWindow->setVisible(false);
    }
}

// Looks for the mask by the picture's bare name: "car" needs BMP\MASK\car.BMP. If it cannot be
// loaded, the earlier mask bitmap stays in place.
bool Sprite::SetMask(bool load) {
    if (load) {
        char path[300];
        std::snprintf(path, sizeof path, "BMP\\MASK\\%s.BMP", fileName);
        QImage mask;
        if (!LoadPicture(mask, path))
            return false;
        delete maskBitmap;
        maskBitmap = new QImage(mask);
    }
    return load;
}

bool Sprite::SetCursor(int n) {
    // 79 is the last number CursorOf has a picture for. Negative numbers pass, being the system
    // cursors.
    if (n > 79)
        return false;
    cursor = n;
    if (kind == 1 && wrappedPanel)
        wrappedPanel->setCursor(CursorOf(n));
    else if (kind == 2 && imageControl)
        imageControl->setCursor(CursorOf(n));
    return true;
}

bool Sprite::SetCursorName(const char* name) {
    for (const ScriptConstantEntry& word : CursorWords)
        if (std::strcmp(word.word, name) == 0)
            return SetCursor(word.value);
    int n = 0;
    // "curs01" to "curs50" become 30 to 79; "curs51" becomes 80, which SetCursor refuses.
    if (std::sscanf(name, "curs%02d", &n) == 1)
        return SetCursor(n + 29);
    return false;
}

void Sprite::SetHint(const char* text) {
    CopyField(hint, text);
    // Must come before the text is applied, because ApplyHint sets an empty tip while the
    // control's flag is off.
    ShowHint(true);
    QString whole = platform::ToQString(text);
    if (kind == 1 && wrappedPanel)
        wrappedPanel->setToolTip(whole);
    else if (kind == 2 && imageControl) {
        imageControl->HintText = whole;
        imageControl->ApplyHint();
    }
}

void Sprite::ShowHint(bool flag) {
    showHint = flag;
    if (kind == 2 && imageControl) {
        imageControl->ShowHint = flag;
        imageControl->ApplyHint();
    }
}

bool Sprite::SaveBitmap(const char* path) {
    if ((kind != 0 && kind != 2) || !imageBitmap)
        return false;
    // Without a path the picture goes back to the file it was loaded from. The format is BMP
    // whatever the extension says.
    const char* target = path && *path ? path : resolvedPath;
    if (!StaysInside(target))
        return false;
    std::string native = platform::NativePath(target);
    std::error_code error;
    std::filesystem::path parent = std::filesystem::path(native).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    imageBitmap->save(QString::fromStdString(native), "BMP");
    return true;
}

void Sprite::MakeControl() {
    if (!engine || !engine->owner)
        return;
    // Deleting the old control also deletes its menu, which is its child. Position and size are
    // taken as they are now, so the picture should be loaded first.
    delete imageControl;
    imageControl = new TSpriteImage(engine->owner);
    imageControl->PopupMenu = new QMenu(imageControl);
    imageControl->Tag = -1;
    imageControl->setGeometry(x, y, width, height);
    imageControl->setVisible(true);
}

void Sprite::OnMenuClick(QAction* item) {
    if (!imageControl || !imageControl->PopupMenu || !item)
        return;
    int separators = 0, index = 0;
    for (QAction* action : imageControl->PopupMenu->actions()) {
        if (action == item) {
            // Set before the notification, so that a handler can read the choice from Tag.
            imageControl->Tag = index - separators - 1;
            if (engine)
                engine->NotifyListSelect();
            return;
        }
        // Separators take a place in the action list but must not count as choices.
        if (action->isSeparator())  // an item captioned "-"
            ++separators;
        ++index;
    }
}

void Sprite::OnZoomDown(Qt::MouseButton button, QPoint at) {
    if (button != Qt::LeftButton || !engine || !engine->owner)
        return;
    delete zoomPanel;
    QFrame* panel = new QFrame(engine->owner);
    zoomPanel = panel;
    panel->setGeometry(at.x(), at.y(), zoomWidth, zoomHeight);
    char path[260];
    // Expanded in a local copy, so zoomPath keeps its option words for the next press.
    CopyField(path, zoomPath);
    ::ExpandOptions(path, sizeof path);
    QImage picture;
    if (LoadPicture(picture, path)) {
        // Layout and image belong to the panel, so the single delete in OnZoomUp removes them all.
        // If the picture fails to load, an empty panel is shown.
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* image = new TImage(panel);
        image->Stretch = true;
        image->SetPicture(QPixmap::fromImage(picture));
        layout->addWidget(image);
    }
    panel->setEnabled(true);
    panel->setVisible(true);
    panel->raise();
}

void Sprite::OnZoomUp(Qt::MouseButton button, QPoint) {
    if (button != Qt::LeftButton || !zoomPanel)
        return;
    delete zoomPanel;
    // Cleared because the destructor and the next OnZoomDown delete whatever the pointer holds.
    zoomPanel = nullptr;
}
