// The commands that carry no object: picture and question boxes, sounds, the mouse cursor,
// pacing, messages, groups of objects, queries and calls.

#include "engine/QPX.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "dialogs/MsgBox.h"
#include "platform/Clock.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "texts/TMessages.h"
#include "texts/qt/Sounds.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

void TQPX::GlobalCommand(ScriptInstruction& in) {
    const int16_t* n = in.ints;
    const float* f = in.floats;
    switch (in.opcode) {
    case scDisplay:
        ShowPictureScaled(MessageBox(), in.text, 1.0f);
        break;
    case scDisplayZoom:
        ShowPictureScaled(MessageBox(), in.text, f[0]);
        break;
    case scDisplayStretch:
        ShowPictureBox(MessageBox(), in.text, n[0], n[1]);
        break;

    case scDialogBox:
    case scDialogBoxAt: {
        if (n[0] < 0 || n[0] >= kButtonConstants)
            break;
        if (in.opcode == scDialogBoxAt && owner)
            MoveMsgBox(MessageBox(), n[1], n[2], owner->y(), owner->x());
        std::string answer = "OK";
        if (!(OptionFlags & ofAutomatic)) {
            waiting = true;
            ShowCursorCount(true);
            char text[600];
            std::snprintf(text, sizeof text, "%s", in.text);
            ExpandOptions(text, sizeof text);
            std::string title = platform::FromQString(platform::ApplicationTitle());
            int result = ShowMsgBox(MessageBox(), text, title.c_str(), nullptr, 0, iconWarning,
                                    uint16_t(ButtonConstants[n[0]].value));
            answer = result == 1 ? "OK" : result == 6 ? "YES" : result == 7 ? "NO" : "CANCEL";
            ShowCursorCount(false);
            waiting = false;
        }
        StoreResult(in.resultVariable, answer.c_str());
        break;
    }

    case scReadMessage:
    case scReadMessageOf: {
        if (!reader->IsOpen())
            break;
        std::string name = in.opcode == scReadMessage ? reader->name : in.text;
        char path[600];
        std::snprintf(path, sizeof path, "MSG\\%s\\%s%s.MSG", Settings.Get(ckLanguage), Settings.Get(ckDirectory),
                      name.c_str());
        if (!IsPlainSetting(ckLanguage) || !IsPlainSetting(ckDirectory) || !StaysInside(name.c_str()))
            break;  // a course's message files lie in its message folder
        TMessages file;  // made quiet first, so that only this file reports its failures
        file.verbose = (OptionFlags & ofDiagnostic) ? 1 : 0;
        file.Open(path, 0);
        if (file.status == msOpen && in.resultVariable != -1) {
            std::string text = file.Get(uint32_t(n[0]));
            StoreResult(in.resultVariable, text.c_str());
        }
        break;
    }

    case scPlay: {
        if (n[0] < 0 || n[0] >= kPlayConstants)
            break;
        unsigned flags = unsigned(PlayConstants[n[0]].value);
        TWinBox* box = MessageBox();
        if (flags == 8) {
            flags = 9;
            box->silent = 1;
        } else {
            box->silent = 0;
        }
        PlayWave(flags == 16 ? nullptr : in.text, flags);
        break;
    }

    case scCursor: {
        char text[524];
        std::snprintf(text, sizeof text, "%s", in.text);
        RemoveChar(text, ' ');
        for (const ScriptConstantEntry& word : CursorWords) {
            if (strcasecmp(word.word, text) == 0) {
                SetScreenCursor(word.value);
                break;
            }
        }
        break;
    }
    case scHideCursor:
        ShowCursorCount(false);
        break;
    case scShowCursor:
        ShowCursorCount(true);
        break;
    case scClipCursor: {
        int left = owner ? owner->x() : 0, top = owner ? owner->y() : 0;
        clipRect[0] = left + n[0];
        clipRect[1] = top + n[1];
        clipRect[2] = left + n[0] + n[2];
        clipRect[3] = top + n[1] + n[3];
        clipped = true;
        break;
    }
    case scUnclipCursor:
        clipped = false;
        break;
    case scCursorPos:
        QCursor::setPos(n[0], n[1]);
        break;

    case scSuspend:
        // A count of 0 or less holds nothing (computed in unsigned ticks it would hold for weeks).
        if (n[0] > 0)
            suspendedUntil = platform::TickCount() + uint32_t(timer->interval()) * uint32_t(n[0]);
        break;
    case scSync:
        idle = false;
        break;
    case scTimer: {
        // An interval below 1 ms would tick without pause.
        int interval = n[0];
        if (interval < 1) {
            Trace("WZK# **error** Timer %d taken as 1 @ %d", interval, line);
            interval = 1;
        }
        timer->setInterval(interval);
        break;
    }
    case scExit:
        reader->Seek(0, 2);
        break;
    case scRefresh:
        Refresh();
        break;

    case scClearAllBmp:
    case scClearAllAvi:
        ClearClass(in.opcode == scClearAllBmp ? ocBmp : ocAvi);
        break;
    case scClearAllMask:
        for (uint32_t p = 0; p < ids[ocBmp].count && p < uint32_t(kClassSlots); ++p) {
            int id = ids[ocBmp].Get(int32_t(p));
            Sprite* s = objects[ocBmp][p];
            if (id == -1 || !s || s->mode != scMask)
                continue;
            int slot = int(p), none = -1;
            Unanimate(ocBmp, slot);
            Erase(s);
            delete s;
            objects[ocBmp][p] = nullptr;
            ids[ocBmp].SetAt(slot, &none);
            drawing[ocBmp].Remove(&slot);
        }
        break;
    case scShowMask:
    case scHideMask:
        for (uint32_t p = 0; p < ids[ocBmp].count && p < uint32_t(kClassSlots); ++p) {
            Sprite* s = objects[ocBmp][p];
            if (ids[ocBmp].Get(int32_t(p)) == -1 || !s || s->mode != scMask)
                continue;
            s->setBlinkPeriod(in.opcode == scShowMask ? -1 : 0);
            s->blinkCounter() = 0;
            s->done = 1;
            s->daemon = 0;
            s->drawnX = s->x;
            s->drawnY = s->y;
        }
        break;

    case scSwap: {
        int a = SlotOf(ocBmp, n[0]);
        if (a < 0) {
            CommandError(15, in.opcode, "", n[0]);
            break;
        }
        int b = SlotOf(ocBmp, n[1]);
        if (b < 0) {
            CommandError(15, in.opcode, "", n[1]);
            break;
        }
        drawing[ocBmp].Swap(drawing[ocBmp].Find(&a), drawing[ocBmp].Find(&b));
        break;
    }
    case scBmpExist:
        StoreResult(in.resultVariable, SlotOf(ocBmp, n[0]) >= 0 ? "TRUE" : "FALSE");
        break;

    case scCall:
    case scCallBack:
        CallScript(in);
        break;
    default:
        break;
    }
}

// Empties a whole class, so the id list can be cut to zero, where ClearAllMask has to leave -1 in
// single places. Each picture is erased before its deletion because Erase reads where it was last
// drawn.
void TQPX::ClearClass(int cls) {
    animated[cls].count = 0;
    for (uint32_t p = 0; p < ids[cls].count && p < uint32_t(kClassSlots); ++p) {
        Sprite* s = objects[cls][p];
        if (ids[cls].Get(int32_t(p)) == -1 || !s)
            continue;
        Erase(s);
        delete s;
        objects[cls][p] = nullptr;
        int slot = int(p);
        drawing[cls].Remove(&slot);
    }
    ids[cls].count = 0;
}

void TQPX::CallScript(ScriptInstruction& in) {
    if (callStack.count + 1 >= uint32_t(kMaxLevels)) {
        // Five levels have variable lists; a deeper call is refused.
        Trace("WZK# **error** call level above %d @ %d (%s)", kMaxLevels - 1, line, in.text);
        return;
    }
    CallRecord* record = new CallRecord{};
    std::snprintf(record->path, sizeof record->path, "%s", reader->path);
    record->offset = reader->Position();
    callStack.Append(record);
    char name[524];
    std::snprintf(name, sizeof name, "%s", in.text);
    if (!Start(name, -1, false)) {
        // Nothing was opened: the caller goes on at its own level after the Call.
        callStack.RemoveAt(int32_t(callStack.count - 1));
        delete record;
    }
}

// The override cursor changes only when the count crosses zero: going 0, -1, -2 sets one blank
// cursor, and coming back restores at 0, not at -1. Two hides thus need two shows.
void TQPX::ShowCursorCount(bool show) {
    // The display count of the pointer: it shows while the count is not negative.
    int before = cursorCount;
    cursorCount += show ? 1 : -1;
    if (before >= 0 && cursorCount < 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else if (before < 0 && cursorCount >= 0)
        QGuiApplication::restoreOverrideCursor();
}

// The former cursor is popped before the new one is pushed, since Qt stacks override cursors; 0
// leaves none pushed.
void TQPX::SetScreenCursor(int value) {
    if (screenCursor != 0)
        QGuiApplication::restoreOverrideCursor();
    screenCursor = value;
    if (value != 0)
        QGuiApplication::setOverrideCursor(CursorOf(value));
}
