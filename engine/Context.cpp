// Stage context files: the Data records of every object, class by class in drawing order, and
// the rebuilding of the stage from them.

#include "engine/QPX.h"

#include "core/BFile.h"
#include "core/Globals.h"
#include "core/PathNames.h"
#include "core/Product.h"
#include "platform/Path.h"
#include "platform/Random.h"
#include "platform/qt/CodePageText.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"

#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Instructions a replay reads at most, so that a script that jumps back for ever cannot hang the
// restore.
constexpr int kReplayLimit = 100000;

}  // namespace

bool TQPX::SaveContext(const char* path) {
    // The context is written whole into a new copy beside the file, which then takes its place:
    // a write stopped in the middle (a full disk, the program killed) leaves the previous one.
    const std::string fresh = std::string(path) + ".NEW";
    TBFile file(new ioBFile, fresh.c_str(), bfWrite | bfBinary | bfCreate, 0x40);
    if (!file.IsOpen()) {
        std::string error = file.handle->ErrorText("");
        Trace("%s", messages->Get(qtContextWrite, path, error.c_str()));
        return false;
    }
    bool written = true;
    for (int c = 0; c < kClassCount; ++c) {
        for (uint32_t k = 0; k < drawing[c].count; ++k) {
            int slot = drawing[c].Get(int32_t(k));
            Sprite* s = slot >= 0 && slot < kClassSlots ? objects[c][slot] : nullptr;
            if (!s)
                continue;
            // A picture that could not be loaded is no picture of the stage: a restore could not
            // load it either. The background keeps its record, without that picture.
            const bool missing = !s->pictureLoaded && s->mediaPath[0] && (s->kind == 0 || s->kind == 2);
            if (missing && s->kind == 2)
                continue;
            Data data = *s;
            if (missing)
                CopyField(data.mediaPath, "");
            uint8_t record[kDataSize];
            EncodeData(data, record);
            written = file.Write(record, 1, kDataSize) && written;
        }
    }
    // A file that could not be written whole is no context.
    written = file.Close() && written;
    const std::string freshNative = platform::NativePath(fresh);
    if (!written || std::rename(freshNative.c_str(), platform::NativePath(path).c_str()) != 0) {
        const std::string error = std::strerror(errno);
        std::remove(freshNative.c_str());
        Trace("%s", messages->Get(qtContextWrite, path, error.c_str()));
        return false;
    }
    return true;
}

bool TQPX::LoadContext(const char* path) {
    TBFile file(new ioBFile, path, bfRead | bfBinary | bfMustExist, 0x40);
    if (!file.IsOpen()) {
        std::string error = file.handle->ErrorText("");
        Trace("%s", messages->Get(qtContextRead, path, error.c_str()));
        return false;
    }
    ClearAllObjects();
    // A record whose picture is gone is skipped, so that it costs no more than itself.
    auto missed = [&](Sprite* s) {
        if (OptionFlags & ofDiagnostic) {
            std::string text = messages->Get(qtContextRead, s->resolvedPath, std::strerror(errno));
            ShowDiagnostic(text.c_str());
        }
    };
    uint8_t bytes[kDataSize];
    while (file.Read(bytes, 1, kDataSize) == kDataSize) {
        Data record;
        DecodeData(bytes, record);
        int c = record.kind;
        if (c < 0 || c >= kClassCount || ids[c].count >= uint32_t(kClassSlots))
            continue;
        int id = int(int16_t(record.id & 0xFFFF));
        Sprite* fresh = nullptr;
        if (c != ocBackground && c != ocPanel) {
            fresh = new Sprite(id);
            fresh->engine = this;
            fresh->mode = 0;
            // A video is not a picture: its record keeps its place, without a picture to draw.
            fresh->kind = c == ocAvi ? 3 : 2;
            if (!fresh->LoadBitmap(record.mediaPath, record.x, record.y)) {
                missed(fresh);
                delete fresh;
                continue;
            }
        }
        int position = ids[c].Append(id);
        drawing[c].Append(position);
        int slot = ids[c].Find(&id);
        Sprite* s = objects[c][slot];
        if (c == ocBackground) {
            if (!s)
                continue;
            if (record.mediaPath[0]) {
                // The base object stays as it was when the record's picture is gone.
                std::string media = s->mediaPath;
                bool loaded = s->pictureLoaded;
                if (!s->LoadBitmap(record.mediaPath, s->x, s->y)) {
                    missed(s);
                    CopyField(s->mediaPath, media.c_str());
                    s->pictureLoaded = loaded;
                    continue;
                }
            }
        } else if (c == ocPanel) {
            if (!s)
                continue;
            if (s->wrappedPanel) {
                s->SetPos(record.x, record.y);
                s->mode = scSize;
                s->SetHeight(record.height);
                s->SetWidth(record.width);
                s->wrappedPanel->setVisible(record.visible != 0);
            }
        } else {
            delete s;  // an id twice in one file: the later record wins
            s = fresh;
            objects[c][slot] = s;
            if (s->kind == 2) {
                s->MakeControl();
                s->mode = scSize;
                s->SetHeight(record.height);
                s->SetWidth(record.width);
            }
            s->visible = record.visible;
            if (record.mode == scMetrixLin || record.mode == scMetrixExp || record.mode == scAlea)
                ReplayFor(record);
        }
        static_cast<Data&>(*s) = record;
        s->id = int32_t(record.id);

        switch (record.mode) {
        case scMetrixLin:
        case scMetrixExp:
            s->updatePeriod() = 0;
            s->updateCounter() = 0;
            s->done = 0;
            s->value = s->target;
            s->digits = FixedWidth(s->target, s->decimals);
            s->increment = 0;
            if (!s->digitBitmaps[0])
                s->LoadDigits(s->resolvedPath, "0123456789#-");
            if (record.mode == scMetrixExp)
                s->frame = 0;
            s->mode = record.mode;
            s->ShowValue();
            Animate(c, slot);
            break;
        case scAlea: {
            s->updateCounter() = 0;
            s->done = 0;
            s->daemon = 1;
            float low = std::min(record.minimum, record.maximum), high = std::max(record.minimum, record.maximum);
            s->minimum = low;
            s->maximum = high;
            if (s->digits == 0)
                s->digits = std::max(FixedWidth(low, s->decimals), FixedWidth(high, s->decimals));
            platform::SeedRandomWithTime();
            if (!s->digitBitmaps[0])
                s->LoadDigits(s->resolvedPath, "0123456789#-");
            s->mode = scAlea;
            Animate(c, slot);
            break;
        }
        case scMaskFrames:
        case scMask: {
            if (record.mode == scMaskFrames) {
                // The record keeps the frames' path; they are named by its file name.
                std::string frames = s->zoomPath;
                size_t slash = frames.find_last_of("\\/:");
                std::string name = slash == std::string::npos ? frames : frames.substr(slash + 1);
                s->LoadFrames(name.substr(0, name.rfind('.')));
            }
            s->StartBlink(record.mode, s->blinkPeriod());
            Animate(c, slot);
            break;
        }
        default:
            break;
        }

        if (record.cursor != 0)
            s->SetCursor(record.cursor);
        if (record.hint[0]) {
            s->SetHint(record.hint);
            s->ShowHint(record.showHint != 0);
        }
        if (record.zoomHeight != 0) {
            if (s->imageControl) {
                s->imageControl->OnMouseDown = [s](Qt::MouseButton b, QPoint at) { s->OnZoomDown(b, at); };
                s->imageControl->OnMouseUp = [s](Qt::MouseButton b, QPoint at) { s->OnZoomUp(b, at); };
            }
            if (!record.zoomPath[0] && s->height != 0) {
                CopyField(s->zoomPath, s->mediaPath);
                double factor = double(s->zoomHeight) / double(s->height);
                s->zoomHeight = int(s->height * factor);
                s->zoomWidth = int(s->width * factor);
            }
        }
        if (record.tag[0])
            BuildMenu(s, record.tag, false, nullptr);
    }
    for (uint32_t k = 0; k < drawing[ocBmp].count; ++k)
        DrawObject(drawing[ocBmp].Get(int32_t(k)));
    Publish();
    if (Animating())
        timer->start();
    if (!timer->isActive())
        NotifyQuestionReady();
    file.Close();
    return true;
}

void TQPX::ReplayFor(Data& record) {
    char path[600];
    const char* course = CurrentProduct ? FirstText(CurrentProduct->CourseDir) : "";
    std::snprintf(path, sizeof path, "%s\\WZK\\%s%s", course, Settings.Get(ckDirectory), record.scriptName);
    if (!IsPlainSetting(ckDirectory) || !StaysInside(record.scriptName) || !reader->Load(path)) {
        std::string message = messages->Get(qtFileMissing, path);
        ShowSystemError(message.c_str(), -1);
        Trace("WZK# **error** %s not found @ %d", path, line);
        return;
    }
    caseMatched = false;
    for (int count = 0; count < kReplayLimit; ++count) {
        ScriptInstruction in;
        in.startOffset = reader->Position();
        if (reader->Read(&in.opcode, 2) < 2)
            break;
        if (!IsControlCode(in.opcode) && (in.opcode < 0 || in.opcode >= kCommandCount))
            continue;  // no operands
        if (!Decode(in))
            break;
        const int16_t* n = in.ints;
        const float* f = in.floats;
        bool mine = !IsControlCode(in.opcode) && ScriptCommands[in.opcode].object && in.objectId == int16_t(record.id);
        switch (in.opcode) {
        case scBmp:
            if (mine) {
                record.targetX = record.x = record.previousX = record.drawnX = n[0];
                record.targetY = record.y = record.previousY = record.drawnY = n[1];
            }
            break;
        case scMetrixLin:
        case scMetrixExp:
            if (mine) {
                record.target = f[1];
                record.decimals = n[2];
                record.digits = FixedWidth(record.target, record.decimals);
            }
            break;
        case scAlea:
            if (mine) {
                record.minimum = f[0];
                record.maximum = f[1];
                record.decimals = n[2];
                record.updatePeriod() = uint16_t(n[3]);
                record.digits = FixedWidth(record.target, record.decimals);
            }
            break;
        case cwIf: {
            int s = n[0];
            const char* value = s < 400 ? GetSetting(s - 200) : VariableValue(s - 400);
            Trace("WZK# sval:%s data:%s", in.text, value);
            bool jump;
            if (std::strcmp(in.text, "true") == 0)
                jump = std::atof(value) == 0;
            else if (std::strcmp(in.text, "false") == 0)
                jump = std::atof(value) != 0;
            else
                jump = std::strcmp(in.text, value) != 0;
            if (jump)
                Jump(n[1]);
            break;
        }
        case cwCase:
            if (!caseMatched) {
                if (std::strcmp(GetSetting(n[0] - 200), in.text) != 0)
                    Jump(n[1]);
                else
                    caseMatched = true;
            }
            break;
        case cwEndCase:
            Jump(n[0]);
            caseMatched = true;
            break;
        case cwLoop:
        case cwSyncLoop:
            Jump(n[1]);
            break;
        case cwEndLoop:
        case cwEndSyncLoop:
        case cwGoTo:
            Jump(n[0]);
            caseMatched = false;
            break;
        case cwSymbol:
            reader->Seek(0, 2);
            break;
        default:
            break;
        }
    }
    reader->Seek(0, 2);
}
