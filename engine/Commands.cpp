// The commands that address one stage object.

#include "engine/QPX.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "core/StringHelpers.h"
#include "dialogs/AVI.h"
#include "dialogs/Form.h"
#include "platform/Random.h"
#include "platform/qt/CodePageText.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"

#include <QAction>
#include <QMenu>
#include <QSlider>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string Format(const char* format, const char* text) {
    char path[600];
    std::snprintf(path, sizeof path, format, text);
    return path;
}

int Abs(int v) { return v < 0 ? -v : v; }

// path := "AVI\<name>.AVI" with the name's option words expanded. True when the clip stays in
// the video folder and its path fits the object's field whole (cut, it would lose ".AVI").
bool ClipPath(std::string& path, const char* name) {
    char expanded[2 * sizeof(Data::mediaPath)];
    const size_t length = std::strlen(name ? name : "");
    std::snprintf(expanded, sizeof expanded, "%s", name ? name : "");
    ::ExpandOptions(expanded, sizeof expanded);
    return PathInFolder(path, "AVI", expanded, ".AVI", sizeof(Data::mediaPath) - 1) && length < sizeof expanded;
}

// The step's sign follows the direction from the previous target to the new one.
int SignedStep(int step, int previousTarget, int target) {
    // Previous target 100, new target 40 and step 5 give -5; with equal targets the step keeps its
    // sign.
    if ((previousTarget > target && step > 0) || (previousTarget < target && step < 0))
        return -step;
    return step;
}

}  // namespace

void TQPX::Animate(int cls, int slot) {
    // A slot listed twice would advance twice a tick.
    if (animated[cls].Find(&slot) < 0)
        animated[cls].Append(slot);
}

void TQPX::Unanimate(int cls, int slot) {
    int32_t k;
    while ((k = animated[cls].Find(&slot)) >= 0)
        animated[cls].RemoveAt(k);
}

void TQPX::EndBlink(int cls, int slot) {
    Sprite* s = objects[cls][slot];
    const bool blinking = cls == ocBmp && (s->mode == scMask || s->mode == scMaskFrames) && !s->done &&
                          animated[cls].Find(&slot) >= 0;
    if (!blinking)
        return;
    // Whatever half the blink stood in, the picture stays in sight; the command that ended the
    // blink lists the object again when it animates it.
    Unanimate(cls, slot);
    s->Show();
}

// Gives a new object a slot in its class and returns it, or -1 after reporting a doubled id or a
// full class. ids holds one id per slot, with -1 in freed ones, which are filled first: with ids
// 5, -1, 7 the new object gets slot 1. ids and objects share the slot number; drawing lists the
// slots in drawing order, and the new one goes to its end, the front.
int TQPX::Register(ScriptInstruction& in, const char* text) {
    int c = in.objectClass;
    int id = in.objectId;
    if (ids[c].Find(&id) >= 0) {
        CommandError(13, in.opcode, text, id);
        return -1;
    }
    int none = -1;
    int slot = ids[c].Find(&none);
    if (slot < 0)
        slot = int(ids[c].count);
    if (slot >= kClassSlots) {
        CommandError(8, in.opcode, "", slot);
        return -1;
    }
    if (uint32_t(slot) < ids[c].count)
        ids[c].SetAt(slot, &id);
    else
        ids[c].Append(id);
    drawing[c].Append(slot);
    Sprite* object = new Sprite(id);
    object->engine = this;
    objects[c][slot] = object;
    return slot;
}

void TQPX::ObjectCommand(ScriptInstruction& in) {
    const int c = in.objectClass;
    if (c < 0 || c >= kClassCount)
        return;  // malformed: not executed
    const int op = in.opcode;
    const int16_t* n = in.ints;
    const float* f = in.floats;

    // Commands that create an object or look none up.
    if (op == scBmp) {
        int slot = Register(in, in.text);
        if (slot < 0)
            return;
        Sprite* s = objects[c][slot];
        CopyField(s->scriptName, reader->name);
        s->mode = 0;
        s->kind = 2;
        std::string path = Format("BMP\\%s.BMP", in.text);
        if (s->LoadBitmap(path.c_str(), n[0], n[1]))
            s->MakeControl();
        else
            ScriptError(2, s->resolvedPath);
        return;
    }
    if (op == scAvi) {
        int id = in.objectId;
        if (ids[c].Find(&id) >= 0) {
            CommandError(13, op, in.text, id);
            return;
        }
        if (n[2] < 0 || n[2] >= kPlayConstants)
            return;
        std::string path;
        if (!ClipPath(path, in.text) || !PictureExists(path.c_str())) {
            ScriptError(2, path.c_str());
            return;
        }
        int slot = Register(in, in.text);
        if (slot < 0)
            return;
        Sprite* s = objects[c][slot];
        s->mode = scAvi;
        s->kind = 3;
        s->targetX = s->x = s->previousX = Abs(n[0]);
        s->targetY = s->y = s->previousY = Abs(n[1]);
        CopyField(s->mediaPath, path.c_str());
        CopyField(s->resolvedPath, path.c_str());
        s->videoWindow = new TAVIview(owner);
        s->videoWindow->setProperty("Tag", -1);
        s->videoWindow->move(s->x, s->y);
        PlayAvi(s->videoWindow, s->x, s->y, n[2], s->resolvedPath);
        return;
    }
    if (op == scAviPlayer) {
        if (!mediaPlayer)
            return;
        // A clip that would leave the video folder is refused as a missing one.
        std::string path;
        if (!ClipPath(path, in.text)) {
            ScriptError(2, path.c_str());
            return;
        }
        mediaPlayer->FileName = path;
        mediaPlayer->AutoOpen = true;
        mediaPlayer->Notify = false;
        if (!mediaPlayer->Open())
            return;
        QRect clip = mediaPlayer->DisplayRect();
        mediaPlayer->setGeometry(n[0], n[1], clip.width(), clip.height());
        mediaPlayer->setVisible(true);
        mediaPlayer->Play();
        return;
    }
    if (op == scReadMetrixValue) {
        ++meterReads;
        Sprite* a = ObjectOf(c, n[0]);
        if (!a) {
            CommandError(15, op, "", n[0]);
            return;
        }
        Sprite* b = ObjectOf(c, n[1]);
        if (!b) {
            CommandError(15, op, "", n[1]);
            return;
        }
        std::string result = "0";
        if (std::strcmp(a->ident, "-") != 0 && std::strcmp(b->ident, "-") != 0)
            result = std::to_string(std::abs(std::atoi(a->ident) - std::atoi(b->ident)));
        StoreResult(in.resultVariable, result.c_str());
        return;
    }

    int slot = SlotOf(c, in.objectId);
    Sprite* s = slot >= 0 ? objects[c][slot] : nullptr;
    if (op == scClear) {
        if (!s)
            return;
        Unanimate(c, slot);
        Erase(s);
        delete s;
        objects[c][slot] = nullptr;
        int id = in.objectId, none = -1;
        ids[c].Replace(&id, &none);
        drawing[c].Remove(&slot);
        return;
    }
    if (!s) {
        CommandError(15, op, "", in.objectId);
        return;
    }

    switch (op) {
    case scSetPos:
    case scSetPosX:
    case scSetPosY:
    case scMoveTo:
    case scMoveX:
    case scMoveY:
    case scHeight:
    case scWidth:
    case scFlat:
    case scNarrow:
    case scSetFlat:
    case scSetNarrow:
    case scMetrixLin:
    case scMetrixExp:
    case scAlea:
    case scAleaTerminate:
        EndBlink(c, slot);
        break;
    case scSize:
    case scTrunc:
    case scRestore:
        // No tick advances these modes: the animation they replace ends here.
        EndBlink(c, slot);
        Unanimate(c, slot);
        break;
    default:
        break;
    }

    switch (op) {
    case scIdent:
        CopyField(s->ident, in.text);
        break;
    case scHint:
        s->SetHint(in.text);
        break;
    case scShowHint:
    case scHideHint:
        s->ShowHint(op == scShowHint);
        break;
    case scSetCursor:
        if (!s->SetCursorName(in.text))
            CommandError(8, op, "", 50);
        break;
    case scTag:
        CopyField(s->tag, in.text);
        BuildMenu(s, in.text, true, &in);
        break;

    case scMoveTo:
    case scMoveY:
    case scMoveX: {
        int tx = op == scMoveY ? s->x : n[0];
        int ty = op == scMoveTo ? n[1] : op == scMoveY ? n[0] : s->y;
        int step = op == scMoveTo ? n[2] : n[1];
        s->mode = scMoveTo;
        s->done = step == 0;
        s->stepX = s->stepY = step;
        if (s->done) {
            s->SetPos(tx, ty);
        } else {
            s->previousX = s->drawnX = s->x;
            s->previousY = s->drawnY = s->y;
            s->stepY = SignedStep(s->stepY, s->targetY, ty);
            s->stepX = SignedStep(s->stepX, s->targetX, tx);
            s->targetX = tx;
            s->targetY = ty;
            s->daemon = 0;  // a move that replaces a blink or a random meter holds the script
        }
        s->mode = op;
        if (!s->done)
            Animate(c, slot);
        break;
    }
    case scSetPos:
    case scSetPosX:
    case scSetPosY:
        if (op == scSetPos)
            s->SetPos(n[0], n[1]);
        else if (op == scSetPosX)
            s->SetPos(n[0], s->y);
        else
            s->SetPos(s->x, n[0]);
        if (!s->done)
            Animate(c, slot);
        break;
    case scStep:
        s->stepX = s->stepY = s->stepHeight = s->stepWidth = n[0];
        break;

    case scHeight:
    case scFlat:
    case scWidth:
    case scNarrow: {
        bool vertical = op == scHeight || op == scFlat;
        int size = n[0], step = n[1];
        s->mode = op;
        s->done = step == 0;
        int& stepField = vertical ? s->stepHeight : s->stepWidth;
        int& targetField = vertical ? s->targetHeight : s->targetWidth;
        stepField = step;
        if (s->done) {
            targetField = size;
            if (op == scHeight)
                s->SetHeight(size);
            else if (op == scWidth)
                s->SetWidth(size);
            else if (op == scFlat)
                s->SetFlat(size);
            else
                s->SetNarrow(size);
        } else {
            if (op == scHeight || op == scWidth) {
                s->drawnHeight = s->height;
                s->drawnWidth = s->width;
                s->drawnX = s->x;
                s->drawnY = s->y;
            }
            stepField = SignedStep(stepField, targetField, size);
            if (op == scFlat)
                s->targetY += s->targetHeight - size;
            else if (op == scNarrow)
                s->targetX += s->targetWidth - size;
            targetField = size;
            s->daemon = 0;
            Animate(c, slot);
        }
        break;
    }
    case scSetHeight:
    case scSetWidth:
    case scSetFlat:
    case scSetNarrow:
        if (op == scSetHeight)
            s->SetHeight(n[0]);
        else if (op == scSetWidth)
            s->SetWidth(n[0]);
        else if (op == scSetFlat)
            s->SetFlat(n[0]);
        else
            s->SetNarrow(n[0]);
        if (!s->done)
            Animate(c, slot);
        break;
    case scSize:
        s->mode = scSize;
        s->SetHeight(n[0]);
        s->SetWidth(n[1]);
        break;
    case scTrunc:
        s->mode = scTrunc;
        s->SetFlat(n[0]);
        s->SetNarrow(n[1]);
        break;
    case scRestore: {
        int h = s->previousHeight, w = s->previousWidth;
        s->mode = scSize;
        s->SetHeight(h);
        s->SetWidth(w);
        break;
    }

    case scShow:
        s->Show();
        break;
    case scHide:
        s->Hide();
        break;
    case scSleep:
        s->asleep = 1;
        break;
    case scAwake:
        s->asleep = 0;
        break;
    case scFix:
        StampObject(s);
        break;
    case scSetOpaque:
    case scSetTransparent: {
        bool load = op == scSetTransparent;
        uint8_t wanted = s->SetMask(load);
        s->Reload();
        // Reloading looks for the mask again; the choice the script made stands.
        s->transparent = wanted;
        break;
    }
    case scColor: {
        if (n[0] < 0 || n[0] >= kColourConstants)
            break;
        uint32_t colour = uint32_t(ColourConstants[n[0]].value);
        if (s->imageBitmap) {
            s->colour = colour;
            s->imageBitmap->fill(ColourOf(colour));
        }
        break;
    }
    case scUpdate:
        s->Reload();
        break;
    case scLoad:
    case scLoadAt: {
        std::string path = Format("BMP\\%s.BMP", in.text);
        if (op == scLoadAt)
            Erase(s);
        bool loaded = op == scLoad ? s->LoadBitmap(path.c_str(), s->x, s->y) : s->LoadBitmap(path.c_str(), n[0], n[1]);
        if (!loaded)
            ScriptError(2, path.c_str());
        break;
    }
    case scSaveToFile:
        s->SaveBitmap(Format("BMP\\%s.BMP", in.text).c_str());
        break;

    case scBringFront:
    case scSendBack:
    case scInsert: {
        int position = drawing[c].Find(&slot);
        if (position < 0)
            break;
        int to = op == scBringFront ? int(drawing[c].count) - 1 : op == scSendBack ? 0 : n[0];
        drawing[c].Move(position, to);
        break;
    }

    case scMask:
    case scMaskFrames:
        if (op == scMaskFrames)
            s->LoadFrames(in.text);
        s->StartBlink(op, n[0]);
        Animate(c, slot);
        break;

    case scZoom:
    case scZoomBmp: {
        if (s->imageControl) {
            s->imageControl->OnMouseDown = [s](Qt::MouseButton b, QPoint at) { s->OnZoomDown(b, at); };
            s->imageControl->OnMouseUp = [s](Qt::MouseButton b, QPoint at) { s->OnZoomUp(b, at); };
        }
        float factor = f[0];  // a text takes no numeric position
        if (op == scZoomBmp) {
            std::string path = Format("BMP\\%s.BMP", in.text);
            CopyField(s->zoomPath, path.c_str());
            QImage picture;
            if (!LoadPicture(picture, path.c_str()))
                break;
            s->zoomHeight = int(float(picture.height()) * factor);
            s->zoomWidth = int(float(picture.width()) * factor);
        } else {
            CopyField(s->zoomPath, s->mediaPath);
            s->zoomHeight = int(float(s->height) * factor);
            s->zoomWidth = int(float(s->width) * factor);
        }
        break;
    }

    case scMetrixLin:
    case scMetrixExp: {
        float start = f[0], goal = f[1];
        int decimals = n[2], duration = n[3], period = n[4];
        s->updatePeriod() = uint16_t(period);
        s->updateCounter() = 0;
        s->done = 0;
        s->daemon = 0;
        if (op == scMetrixExp)
            s->frame = 0;
        s->value = start;
        s->target = goal;
        s->decimals = decimals;
        s->digits = std::max(FixedWidth(start, decimals), FixedWidth(goal, decimals));
        if (duration != 0) {
            if (op == scMetrixLin) {
                s->increment = float(period) * (goal - start) / float(3 * duration);
                if (s->increment == 0.0f)
                    s->increment = start > goal ? -1.0f : 1.0f;
            } else {
                s->increment = goal - start > 0 ? (goal - start) + 1 : (goal - start) - 1;
                s->timeConstant = float(duration);
            }
        } else {
            s->increment = 0;
        }
        if (!s->digitBitmaps[0])
            s->LoadDigits(s->resolvedPath, "0123456789#-");
        s->mode = op;
        s->ShowValue();
        Animate(c, slot);
        break;
    }
    case scAlea: {
        s->updatePeriod() = uint16_t(n[3]);
        s->updateCounter() = 0;
        s->done = 0;
        s->daemon = 1;
        s->minimum = std::min(f[0], f[1]);
        s->maximum = std::max(f[0], f[1]);
        s->decimals = n[2];
        if (s->digits == 0)
            s->digits = std::max(FixedWidth(s->minimum, s->decimals), FixedWidth(s->maximum, s->decimals));
        platform::SeedRandomWithTime();
        if (!s->digitBitmaps[0])
            s->LoadDigits(s->resolvedPath, "0123456789#-");
        s->mode = scAlea;
        Animate(c, slot);
        break;
    }
    case scAleaTerminate:
        Unanimate(c, slot);
        break;

    case scGaugeCreateH:
    case scGaugeCreateV: {
        if (gaugeSlots.Find(&slot) >= 0 || gaugeSlots.count >= uint32_t(kMaxGauges))
            break;
        int position = gaugeSlots.Append(slot);
        QSlider* gauge = new QSlider(op == scGaugeCreateH ? Qt::Horizontal : Qt::Vertical, owner);
        gauge->setGeometry(n[0], n[1], n[2], 30);
        gauge->setVisible(false);
        gauges[position] = gauge;
        break;
    }
    case scGaugeDelete:
        DeleteGauge(gaugeSlots.Find(&slot));
        break;
    case scGaugeTrackBar: {
        int position = gaugeSlots.Find(&slot);
        if (position < 0 || !gauges[position])
            break;
        gauges[position]->setRange(n[0], n[1]);
        gauges[position]->setValue(n[2]);
        gauges[position]->setVisible(true);
        break;
    }
    default:
        break;  // Random, FadeTo, FadeBack
    }
}

void TQPX::BuildMenu(Sprite* s, const char* tag, bool fromCommand, ScriptInstruction* in) {
    char path[300];
    std::snprintf(path, sizeof path, "MSG\\%s\\%s%s.MSG", Settings.Get(ckLanguage), Settings.Get(ckDirectory), tag);
    std::unique_ptr<TMessages> opened;
    if (IsPlainSetting(ckLanguage) && IsPlainSetting(ckDirectory) && StaysInside(tag))
        opened = std::make_unique<TMessages>(path, 0);
    if (!opened || opened->status != msOpen) {
        std::string message = messages->Get(qtFileMissing, path);
        if (fromCommand) {
            ShowSystemError(message.c_str(), -1);
            Trace("WZK# **error** %s not found @ %d (idx %d, Tag %s, id %d, type %d)", path, line, in ? in->opcode : 0,
                  tag, in ? in->objectId : 0, in ? in->objectClass : 0);
        } else {
            std::string caption = messages->Get(qtCaption);
            ShowMsgBoxFor(message.c_str(), caption.c_str());
        }
        return;
    }
    TMessages& file = *opened;
    std::string t0 = file.Get(0);
    std::string t1 = file.Get(1);
    size_t colon = t0.find(':');
    if (fromCommand && !t0.empty())
        s->SetHint(t0.substr(0, colon).c_str());
    if (!s->imageControl)
        return;
    QMenu* menu = s->imageControl->PopupMenu;
    menu->clear();
    auto add = [&](const std::string& caption) {
        QAction* action = menu->addAction(QString());
        SetMenuCaption(action, platform::ToQString(caption));
        QObject::connect(action, &QAction::triggered, menu, [s, action] { s->OnMenuClick(action); });
        return action;
    };
    std::string first = fromCommand ? std::string(tag) + (colon == std::string::npos ? "" : t0.substr(colon)) : tag;
    add(first)->setVisible((OptionFlags & ofDiagnostic) != 0);
    QAction* main = add(fromCommand ? std::string(s->hint) : t0);
    QFont bold = main->font();
    bold.setBold(true);
    main->setFont(bold);
    menu->setDefaultAction(main);
    add("-");
    TArray<char*> lines;
    Split(lines, t1.c_str(), '\n');
    for (uint32_t k = 1; k < lines.count; ++k) {
        std::string entry = TextAt(lines, int32_t(k));
        if (!fromCommand) {
            add(entry);
            continue;
        }
        size_t at = entry.find(':');
        QAction* item = add(entry.substr(0, at));
        if (at != std::string::npos && at + 1 < entry.size()) {
            std::string picture = Format("BMP\\%s.BMP", entry.substr(at + 1).c_str());
            QImage image;
            if (LoadPicture(image, picture.c_str()))
                item->setIcon(QIcon(QPixmap::fromImage(image)));
        }
    }
    FreeTexts(lines);
}
