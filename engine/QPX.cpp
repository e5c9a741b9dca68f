// The engine object: construction, reset, the tick, error reports, settings and option words,
// and the operations on the whole stage.

#include "engine/QPX.h"

#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/PathNames.h"
#include "core/StringHelpers.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"
#include "dialogs/MsgBox.h"
#include "platform/Clock.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <QMessageBox>
#include <QPainter>
#include <QSlider>
#include <QTimer>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Argument formats of the QPX.MSG texts, by text number.
const char* const kQpxFormats[13] = {
    "", "", "", "", "%s %d %s %d", "%s %d %s %s %d", "%d %s %s %d", "%d %s %s %d", "", "", "", "", nullptr,
};

// The message box the engine shows its errors in: the program's shared one, made when the
// program has not made it yet.
TWinBox* Box() {
    if (!WinBox)
        WinBox = new TWinBox;
    return WinBox;
}

}  // namespace

TQPX::TQPX() {
    char path[300];
    std::snprintf(path, sizeof path, "MSG\\%s\\%s.MSG", Settings.Get(ckLanguage), "QPX");
    // A language that is not a plain code names no file.
    messages = IsPlainSetting(ckLanguage) ? new TMessages(path, 0) : new TMessages();
    messages->verbose = (OptionFlags & ofDiagnostic) ? 1 : 0;
    if (LangMessages)
        messages->CheckVersion(LangMessages->MajorVersion(), LangMessages->MinorVersion());
    messages->checksumModulus = ProgramTextKey;
    messages->SetFormats(kQpxFormats);
    reader = new TMFile(new ioBFile);
    for (int op = 0; op < kCommandCount; ++op) {
        char* signature = const_cast<char*>(ScriptCommands[op].signature);
        signatures.Append(signature);
        if (IsGlobalCommand(op))
            globalCommands.Append(op);
    }
    for (int k = 0; k < kControlCount; ++k) {
        char* signature = const_cast<char*>(ControlSignatures[k]);
        signatures.Append(signature);
        controlCodes.Append(kControlBase + k);
    }
    timer = new QTimer;
}

// The timer goes first so that no tick can reach an object being deleted. A gauge that its parent
// window has already destroyed reads as null through its QPointer, and its delete does nothing.
TQPX::~TQPX() {
    if (timer)
        timer->stop();
    delete timer;
    for (int g = 0; g < kMaxGauges; ++g)
        delete gauges[g];
    for (int c = 0; c < kClassCount; ++c)
        for (int p = 0; p < kClassSlots; ++p)
            delete objects[c][p];
    for (auto& level : variables)
        FreeTexts(level);
    for (uint32_t k = 0; k < callStack.count; ++k)
        delete callStack.Get(int32_t(k));
    delete reader;
    delete messages;
}

// Only keeps the pointers; the engine does not delete them. It must come before the first Reset,
// which makes the background and panel objects only when the stage image and panel are set.
void TQPX::SetContext(QWidget* owner_, QWidget* panel, TImage* image, TMediaPlayer* player) {
    owner = owner_;
    stagePanel = panel;
    stageImage = image;
    mediaPlayer = player;
}

void TQPX::AdoptStagePicture() {
    // The stage image's picture as designed; a stage without one is a white surface of its size.
    designed = stageImage->Picture().toImage().convertToFormat(QImage::Format_RGB32);
    if (designed.isNull()) {
        designed = QImage(std::max(1, stageImage->width()), std::max(1, stageImage->height()), QImage::Format_RGB32);
        designed.fill(Qt::white);
    }
    canvas = designed;
    changedAll = true;
}

void TQPX::Reset() {
    timer->setInterval(50);
    timer->stop();
    // Reset can run more than once, and a second connection would make each timeout call OnTick
    // twice.
    if (!timerHandler) {
        QObject::connect(timer, &QTimer::timeout, timer, [this] { OnTick(timer); });
        timerHandler = true;
    }
    idle = true;
    waiting = false;
    suspendedUntil = 0;
    for (auto& list : animated)
        list.count = 0;
    while (gaugeSlots.count)
        DeleteGauge(0);
    // This keeps the background and panel objects but drops their ids, which the loop below
    // appends again at position 0.
    ClearAllObjects();
    for (uint32_t k = 0; k < callStack.count; ++k)
        delete callStack.Get(int32_t(k));
    callStack.count = 0;
    NewQuestion();
    reader->Close();
    for (int c = 0; c < kClassCount; ++c) {
        int id = int(TextChecksum(ClassNames[c], 4001));
        int position = ids[c].Append(id);
        drawing[c].Append(position);
        if (c == ocBackground) {
            // A later Reset finds the object and keeps it, so the designed picture is not taken
            // again from a stage that scripts have drawn on.
            if (stageImage && !objects[0][0]) {
                AdoptStagePicture();
                Sprite* background = new Sprite(id);
                background->engine = this;
                background->kind = 0;
                // Two images with two uses: imageBitmap is the surface copied back where pictures
                // are erased, sourceBitmap is the designed picture that RestoreBackground paints.
                background->imageBitmap = new QImage(canvas.width(), canvas.height(), QImage::Format_RGB32);
                background->imageBitmap->fill(Qt::white);
                background->colour = 0xFFFFFF;
                background->sourceBitmap = new QImage(designed);
                objects[0][0] = background;
            }
        } else if (c == ocPanel) {
            if (stagePanel && !objects[1][0]) {
                Sprite* panel = new Sprite(id);
                panel->engine = this;
                panel->kind = 1;
                panel->wrappedPanel = stagePanel;
                panel->x = panel->targetX = stagePanel->x();
                panel->y = panel->targetY = stagePanel->y();
                panel->height = panel->targetHeight = stagePanel->height();
                panel->width = panel->targetWidth = stagePanel->width();
                objects[1][0] = panel;
            }
        } else {
            ids[c].count = 0;
            drawing[c].count = 0;
        }
    }
}

void TQPX::NewQuestion() {
    // A loop that a jump left open and the meter reads belong to the question that is gone.
    loopStack.count = 0;
    for (int& counter : loopCounters)
        counter = 0;
    meterReads = 0;
}

// The stage without its pictures, which erasing copies from. Null until Reset has made the
// background object, so callers test it.
QImage* TQPX::WorkingBitmap() { return objects[0][0] ? objects[0][0]->imageBitmap : nullptr; }

void TQPX::Publish() {
    if (stageImage) {
        const QPixmap& picture = stageImage->Picture();
        // Another cache key means that a different picture was put in the stage image since the
        // last Publish. The noted rectangles then say nothing about what is on show, and the whole
        // canvas goes out.
        if (changedAll || picture.cacheKey() != shownKey || picture.size() != canvas.size() ||
            shown.size() != canvas.size()) {
            shown = canvas;
            stageImage->SetPicture(QPixmap::fromImage(canvas));
        } else if (!changed.empty()) {
            // A picture that stands still is erased and drawn again at every tick: only the
            // pixels that came out different are worth a repaint.
            std::vector<QRect> differing;
            for (const QRect& area : changed) {
                QRect d = DifferingArea(canvas, shown, area);
                if (d.isEmpty())
                    continue;
                BlitLines(shown, d.x(), d.y(), d.width(), d.height(), canvas, d.x(), d.y(), Rop::Copy);
                differing.push_back(d);
            }
            if (!differing.empty())
                stageImage->RepaintPicture(canvas, differing);
        }
        // Read after the picture was set or repainted, since either can change the key; a stale
        // key would force a full update at the next Publish.
        shownKey = stageImage->Picture().cacheKey();
    }
    changed.clear();
    changedAll = false;
}

void TQPX::Changed(const QRect& area) {
    // Beyond some hundred rectangles (the erase and draw of every picture of a full class) the
    // whole canvas is as cheap to show.
    constexpr size_t kMostChanged = 256;
    if (changedAll || area.isEmpty())
        return;
    // An area inside a known one adds nothing: 0,0,100,100 covers 10,10,20,20. Areas that only
    // overlap are both kept.
    for (const QRect& known : changed)
        if (known.contains(area))
            return;
    if (changed.size() >= kMostChanged)
        changedAll = true;
    else
        changed.push_back(area);
}

// Copies a rectangle of src (at sx, sy) onto dst at (dx, dy) with a raster operation, clipped to
// both bitmaps. Pixels outside the source leave the destination as it is.
void TQPX::Blit(QImage& dst, int dx, int dy, int w, int h, const QImage& src, int sx, int sy, Rop rop) {
    QRect drawn = BlitLines(dst, dx, dy, w, h, src, sx, sy, rop);
    if (&dst == &canvas)
        Changed(drawn);
}

void TQPX::OnTick(void*) {
    Trace("start %u", platform::TickCount());
    Step();
    Trace("bkg (%u) %u", drawing[ocBmp].count, platform::TickCount());
    QImage* work = WorkingBitmap();
    for (uint32_t k = 0; k < drawing[ocBmp].count; ++k) {
        Sprite* s = objects[ocBmp][drawing[ocBmp].Get(int32_t(k))];
        if (s && !s->asleep && work)
            EraseDrawn(*s, *work);
    }
    Trace("sprite start (%u) %u", animated[ocBmp].count, platform::TickCount());
    for (int32_t k = int32_t(animated[ocBmp].count); k >= 1; --k) {
        int slot = animated[ocBmp].Get(k - 1);
        Sprite* s = slot >= 0 && slot < kClassSlots ? objects[ocBmp][slot] : nullptr;
        if (s && s->mode < 53 && s->Advance())
            animated[ocBmp].RemoveAt(k - 1);
    }
    Trace("sprite end (%u) %u", drawing[ocBmp].count, platform::TickCount());
    for (uint32_t k = 0; k < drawing[ocBmp].count; ++k)
        DrawObject(drawing[ocBmp].Get(int32_t(k)));
    Trace("end %u", platform::TickCount());
    Publish();
    // A still stage after the script's end needs no more ticks; Run and a restored context with
    // animations start the timer again.
    if (endNotified && !Animating())
        timer->stop();
}

void TQPX::DrawObject(int slot) {
    if (slot < 0 || slot >= kClassSlots)
        return;
    Sprite* s = objects[ocBmp][slot];
    if (!s || !s->visible || s->asleep || !s->imageBitmap)
        return;
    // Kept for the next erase, which must clear this place even when x and y have changed by then.
    s->lastDrawn = QRect(s->x, s->y, s->width, s->height);
    if (!DrawPicture(canvas, *s) && (OptionFlags & ofDiagnostic)) {
        std::string text = messages->Get(qtNoMask, reader->path, s->fileName);
        ShowDiagnostic(text.c_str());
    }
}

bool TQPX::DrawPicture(QImage& dst, const Sprite& s) {
    if (!s.transparent) {
        Blit(dst, s.x, s.y, s.width, s.height, *s.imageBitmap, 0, 0, Rop::Copy);
        return true;
    }
    if (!s.maskBitmap)
        return false;
    // The mask clears the picture's shape, then the picture is laid in: where the mask is 0, a
    // stage byte 5A becomes 0 and takes the picture's 37; where it is FF, 5A stays, provided the
    // picture is 0 there.
    Blit(dst, s.x, s.y, s.width, s.height, *s.maskBitmap, 0, 0, Rop::And);
    Blit(dst, s.x, s.y, s.width, s.height, *s.imageBitmap, 0, 0, Rop::Paint);
    return true;
}

void TQPX::ShowDiagnostic(const char* text) {
    bool running = timer->isActive();
    timer->stop();
    QMessageBox box(QMessageBox::Information, QString(), platform::ToQString(text), QMessageBox::Ok, owner);
    platform::StandAboveOpener(&box);
    box.exec();
    if (running)
        timer->start();
}

void TQPX::FillStage(uint32_t colour) {
    QImage* work = WorkingBitmap();
    if (work) {
        objects[0][0]->colour = colour;
        work->fill(ColourOf(colour));
        Blit(canvas, 0, 0, work->width(), work->height(), *work, 0, 0, Rop::Copy);
    }
    Publish();
}

void TQPX::SetStageSize(int width, int height, uint32_t colour) {
    QImage* work = WorkingBitmap();
    // A new QImage has undefined pixels; FillStage at the end gives them the colour.
    if (work && width > 0 && height > 0)
        *work = QImage(width, height, QImage::Format_RGB32);
    // The canvas grows but does not shrink here: 800x600 asked for 1024x500 becomes 1024x600, with
    // the old picture at its top left and white beyond.
    if (width > canvas.width() || height > canvas.height()) {
        // The stage image has grown with the window: the canvas follows it.
        QImage larger(std::max(width, canvas.width()), std::max(height, canvas.height()), QImage::Format_RGB32);
        larger.fill(Qt::white);
        Blit(larger, 0, 0, canvas.width(), canvas.height(), canvas, 0, 0, Rop::Copy);
        canvas = larger;
        changedAll = true;
    }
    FillStage(colour);
}

void TQPX::RestoreBackground() {
    Sprite* background = objects[0][0];
    if (background && background->sourceBitmap && !background->sourceBitmap->isNull()) {
        // QPainter draws without going through Blit, so the area is not noted and changedAll has
        // to be set by hand.
        QPainter painter(&canvas);
        painter.drawImage(QRect(0, 0, designed.width(), designed.height()), *background->sourceBitmap);
        changedAll = true;
    }
    Publish();
}

bool TQPX::Refresh() {
    if (!idle)
        return false;
    Sprite* background = objects[0][0];
    if (background) {
        if (background->IsBlank()) {
            if (background->imageBitmap)
                background->imageBitmap->fill(ColourOf(background->colour));
        } else {
            background->LoadBitmap(background->mediaPath, background->x, background->y);
        }
    }
    for (uint32_t k = 0; k < drawing[ocBmp].count; ++k)
        if (Sprite* s = objects[ocBmp][drawing[ocBmp].Get(int32_t(k))])
            s->Reload();
    return true;
}

// Draws into the working bitmap, so the picture becomes part of the background: later erasing
// brings it back, and it outlives the object.
void TQPX::StampObject(Sprite* object) {
    QImage* work = WorkingBitmap();
    if (!object || !object->imageBitmap || !work)
        return;
    // The stamp is the picture as the stage shows it: nothing when it has no mask to be drawn
    // through.
    DrawPicture(*work, *object);
}

void TQPX::ClearAllObjects() {
    for (int c = 0; c < kClassCount; ++c) {
        // Place 0 of the background and panel classes is skipped, so those two objects live on.
        // Their lists are emptied all the same, and they have no id until Reset appends it.
        for (uint32_t p = (c <= ocPanel ? 1 : 0); p < ids[c].count && p < uint32_t(kClassSlots); ++p) {
            if (ids[c].Get(int32_t(p)) == -1)
                continue;
            delete objects[c][p];
            objects[c][p] = nullptr;
        }
        ids[c].count = 0;
        drawing[c].count = 0;
    }
}

void TQPX::Erase(Sprite* object) {
    object->drawnX = object->x;
    object->drawnY = object->y;
    if (QImage* work = WorkingBitmap())
        EraseDrawn(*object, *work);
}

void TQPX::EraseDrawn(const Sprite& object, const QImage& work) {
    const QRect& r = object.lastDrawn;
    Blit(canvas, r.x(), r.y(), r.width(), r.height(), work, r.x(), r.y(), Rop::Copy);
}

int TQPX::SlotOf(int cls, int id) {
    if (cls < 0 || cls >= kClassCount)
        return -1;
    int position = ids[cls].Find(&id);
    // Positions beyond the object table count as not found, so a result of 0 or more can index
    // objects directly.
    return position >= kClassSlots ? -1 : position;
}

std::vector<TSpriteImage*> TQPX::PictureControls() {
    std::vector<TSpriteImage*> controls;
    for (uint32_t p = 0; p < ids[ocBmp].count && p < uint32_t(kClassSlots); ++p)
        if (Sprite* s = objects[ocBmp][p]; s && ids[ocBmp].Get(int32_t(p)) != -1 && s->imageControl)
            controls.push_back(s->imageControl);
    return controls;
}

Sprite* TQPX::ObjectOf(int cls, int id) {
    int slot = SlotOf(cls, id);
    return slot < 0 ? nullptr : objects[cls][slot];
}

void TQPX::Trace(const char* format, ...) {
    if (!(OptionFlags & ofLog) || !trace)
        return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trace->AppendLine(text);
}

void TQPX::NotifyQuestionReady() {
    if (host)
        host->QuestionReady();
}

void TQPX::NotifyListSelect() {
    if (host)
        host->ListSelect();
}

// Codes 2 and 3 have a text; another code shows an empty message, and only the trace tells its
// number.
void TQPX::ScriptError(int code, const char* path) {
    std::string message = code == 2 ? messages->Get(qtMediaMissing, path)
                          : code == 3 ? messages->Get(qtScriptMissing, path)
                                      : "";
    Trace("WZK# **error** %s (errno %d)", message.c_str(), code);
    ShowError(message.c_str());
}

void TQPX::CommandError(int code, int opcode, const char* text, int id) {
    const char* word = ScriptWord(opcode);
    const char* script = reader->name;
    std::string message;
    // The arguments must follow kQpxFormats for the same text number: qtUnknownWord is 4, whose
    // format takes word, opcode, script and line in that order. Changing one side alone would make
    // the formatting read wrong types.
    switch (code) {
    case 1:
        message = messages->Get(qtUnknownWord, word, opcode, script, line);
        break;
    case 8:
        message = messages->Get(qtClassFull, id, word, script, line);
        break;
    case 13:
        message = messages->Get(qtIdExists, text, id, word, script, line);
        break;
    case 15:
        message = messages->Get(qtNotFound, id, word, script, line);
        break;
    default:
        break;
    }
    Trace("WZK# **error** %s (errno %d, function %d) @ %d (id %d/%s)", message.c_str(), code, opcode, line, id,
          text ? text : "");
    ShowError(message.c_str());
}

void TQPX::ShowError(const char* text) {
    std::string body = text ? text : "";
    std::string caption = messages->Get(qtCaption);
    // The script must not run on behind the box, so the timer stands still while it is open.
    bool running = timer->isActive();
    timer->stop();
    ShowMsgBox(Box(), body.c_str(), caption.c_str(), nullptr, 0, iconStop, btnOk);
    if (running)
        timer->start();
}

const char* TQPX::GetSetting(int index) {
    if (index < 0 || !Settings.values || uint32_t(index) >= Settings.values->count)
        return "";
    return Settings.Get(index);
}

// The leading :: picks the free function; without it the method would call itself.
char* TQPX::ExpandOptions(char* text, size_t size) { return ::ExpandOptions(text, size); }

// Each of the 16 words is looked for once, so its first occurrence is replaced, and a value that
// holds a later word is expanded in turn. With a word NAME set to ANN, "Hi %NAME%!" becomes "Hi
// ANN!".
char* ExpandOptions(char* text, size_t size) {
    if (!text || size == 0)
        return text;
    for (int k = 0; k < 16; ++k) {
        char pattern[32];
        std::snprintf(pattern, sizeof pattern, "%%%s%%", ScriptOptionWords[k]);
        char* found = std::strstr(text, pattern);
        if (!found)
            continue;
        const char* value = (Settings.values && uint32_t(k) < Settings.values->count) ? Settings.Get(k) : "";
        std::string result(text, size_t(found - text));
        result += value;
        result += found + std::strlen(pattern);
        // A result too long for the buffer is cut: with size 8, ten characters become seven and
        // the closing zero.
        size_t n = std::min(result.size(), size - 1);
        std::memcpy(text, result.data(), n);
        text[n] = 0;
    }
    return text;
}

// out does not run ahead of p, so the text can be written over itself; "Size All" without its
// space ends as "SizeAll".
char* RemoveChar(char* text, char c) {
    if (!text)
        return text;
    char* out = text;
    for (char* p = text; *p; ++p)
        if (*p != c)
            *out++ = *p;
    *out = 0;
    return text;
}

// gauges and gaugeSlots run in parallel, so both close the gap: deleting position 1 of five moves
// 2, 3 and 4 down. The last pointer is then nulled, as it would otherwise stand twice.
void TQPX::DeleteGauge(int position) {
    if (position < 0 || uint32_t(position) >= gaugeSlots.count)
        return;
    delete gauges[position];
    for (int g = position; g + 1 < kMaxGauges; ++g)
        gauges[g] = gauges[g + 1];
    gauges[kMaxGauges - 1] = nullptr;
    gaugeSlots.RemoveAt(position);
}

// Takes the caller's caption and, unlike ShowError, does not stop the timer.
void TQPX::ShowMsgBoxFor(const char* text, const char* caption) {
    ShowMsgBox(Box(), text, caption, nullptr, 0, iconStop, btnOk);
}

TWinBox* TQPX::MessageBox() { return Box(); }
