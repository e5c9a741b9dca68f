// Animations of the stage pictures: one step per tick of moves, size changes, meters, random
// meters, blinks and frame animations.

#include "engine/QPX.h"
#include "engine/Sprite.h"
#include "platform/Random.h"

#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A next value passes its target when it overshoots it in the direction of the step.
bool Passes(int next, int target, int step) { return (step > 0 && next > target) || (step < 0 && next < target); }

// Goes one step and stops on the target: 10 with step 4 and target 12 would reach 14 and gives 12.
// A step of 0 stays put, and a step pointing away from the target lands on it at once, so the
// caller must give the right sign.
int Toward(int current, int step, int target) {
    int next = current + step;
    return Passes(next, target, step) ? target : next;
}

}  // namespace

// Loads a set of pictures whose paths differ only in a suffix. With characters given, picture i
// takes the i-th character, and one more picture after the list takes the plain path; with null or
// an empty text the suffixes are #00, #01 and so on. The first picture that cannot be loaded ends
// the loop, and the result counts those before it.
int Sprite::LoadDigits(const char* path, const char* characters) {
    // The suffix goes before the extension of the file name (not before a dot of a folder).
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    const char* dot = std::strchr(base, '.');
    size_t head = dot ? size_t(dot - path) : std::strlen(path);
    size_t listed = characters ? std::strlen(characters) : 0;
    int loaded = 0;
    for (int i = 0; i < kDigitBitmaps; ++i) {
        char suffix[8] = {};
        if (listed) {
            if (size_t(i) > listed)
                break;
            if (size_t(i) < listed)
                suffix[0] = characters[i];
        } else {
            std::snprintf(suffix, sizeof suffix, "#%02d", i);
        }
        std::string name(path, head);
        name += suffix;
        name += path + head;
        QImage picture;
        if (!LoadPicture(picture, name.c_str()))
            break;
        if (!digitBitmaps[i])
            digitBitmaps[i] = new QImage;
        *digitBitmaps[i] = picture;
        ++loaded;
    }
    return loaded;
}

void Sprite::ShowValue() {
    if (increment == 0) {
        value = target;
    } else if (mode == scMetrixExp) {
        // The meter command resets frame to 0, so its first call has k 0, adds nothing and shows
        // the start value.
        int k = frame++;
        value = value + increment * float(1.0 - std::exp(-double(k) / double(timeConstant)));
    } else {
        value = value + increment;
    }
    // The value must land exactly on the target, because Advance compares the two with == to see
    // whether the meter has finished.
    if ((increment > 0 && value >= target) || (increment < 0 && value <= target))
        value = target;

    // Widths and decimals come from scripts: kept to what a conversion can take.
    int fieldWidth = digits < 0 ? 0 : digits > 64 ? 64 : digits;
    int places = decimals < 0 ? 0 : decimals > 18 ? 18 : decimals;
    char format[32], text[8];
    // Digits 6 and decimals 2 build the format "%6.2f", which turns 3.5 into two spaces and 3.50.
    std::snprintf(format, sizeof format, "%%%d.%df", fieldWidth, places);
    std::snprintf(text, sizeof text, format, double(value));
    if (!imageBitmap)
        imageBitmap = new QImage;
    // targetX serves here as the write position and ends at the width of the digits drawn, so a
    // meter loses its former move target.
    targetX = 0;
    for (int k = 0; k < digits && text[k]; ++k) {
        char c = text[k];
        // The indexes follow the list "0123456789#-" given to LoadDigits: the # picture is the
        // decimal point, and the plain picture after the list, number 12, is the space.
        int picture = c == ' ' ? 12 : c == '-' ? 11 : c == '.' ? 10 : (c >= '0' && c <= '9') ? c - '0' : -1;
        if (picture < 0 || !digitBitmaps[picture])
            continue;
        const QImage& digit = *digitBitmaps[picture];
        int rows = imageBitmap->isNull() ? digit.height() : imageBitmap->height();
        QImage wider(targetX + digit.width(), rows, QImage::Format_RGB32);
        wider.fill(Qt::white);
        QPainter painter(&wider);
        if (!imageBitmap->isNull())
            painter.drawImage(0, 0, *imageBitmap, 0, 0, targetX, rows);
        painter.drawImage(targetX, 0, digit);
        painter.end();
        *imageBitmap = wider;
        targetX += digit.width();
    }
    width = drawnWidth = imageBitmap->width();
}

bool Sprite::Blink() {
    int period = blinkPeriod();
    if (period == 0) {
        Hide();
        done = 1;
    } else if (period < 0) {
        Show();
        done = 1;
    } else if (blinkCounter() != uint16_t(period)) {
        // With a period of 2 the counter rises to 1 and 2 on two ticks; the third tick resets it
        // and changes the picture.
        ++blinkCounter();
    } else {
        blinkCounter() = 0;
        if (!digitBitmaps[0]) {
            visible = !visible;
        } else {
            if (frame >= kDigitBitmaps || frame < 0 || !digitBitmaps[frame])
                frame = 0;
            if (!imageBitmap)
                imageBitmap = new QImage(*digitBitmaps[frame]);
            QPainter painter(imageBitmap);
            painter.drawImage(0, 0, *digitBitmaps[frame]);
            painter.end();
            ++frame;
        }
    }
    return done;
}

void Sprite::StartBlink(int blinkMode, int period) {
    mode = blinkMode;
    setBlinkPeriod(period);
    blinkCounter() = 0;
    done = period <= 0;
    daemon = period > 0;
    drawnX = x;
    drawnY = y;
}

// Looks for the frames beside the object's own picture: media path BMP\A.BMP and frame name B give
// BMP\B.BMP, loaded as B#00.BMP, B#01.BMP and so on. zoomPath keeps the path as it was before
// ExpandOptions.
void Sprite::LoadFrames(const std::string& frameName) {
    std::string media = mediaPath;
    size_t slash = media.find_last_of("\\/:");
    std::string dir = slash == std::string::npos ? "" : media.substr(0, slash + 1);
    size_t dot = media.rfind('.');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : media.substr(dot);
    CopyField(zoomPath, (dir + frameName + ext).c_str());
    char expanded[260];
    CopyField(expanded, zoomPath);
    ::ExpandOptions(expanded, sizeof expanded);
    LoadDigits(expanded, "");
}

void Sprite::CountToDisplay() {
    if (updateCounter() != updatePeriod()) {
        ++updateCounter();
    } else {
        updateCounter() = 0;
        ShowValue();
    }
}

bool Sprite::Advance() {
    switch (mode) {
    case scMoveTo:
    case scMoveX:
    case scMoveY:
        if (mode != scMoveY) {
            x = Toward(x, stepX, targetX);
            drawnX = x;
        }
        if (mode != scMoveX) {
            y = Toward(y, stepY, targetY);
            drawnY = y;
        }
        if (imageControl)
            imageControl->move(x, y);
        // A one-axis move is judged by its own axis only, since the other target may hold an old
        // value.
        done = (mode == scMoveX || y == targetY) && (mode == scMoveY || x == targetX);
        return done;
    case scHeight:
        done = SetHeight(Toward(height, stepHeight, targetHeight));
        return done;
    case scWidth:
        done = SetWidth(Toward(width, stepWidth, targetWidth));
        return done;
    case scFlat:
        done = SetFlat(Toward(height, stepHeight, targetHeight));
        return done;
    case scNarrow:
        done = SetNarrow(Toward(width, stepWidth, targetWidth));
        return done;
    case scMetrixLin:
    case scMetrixExp:
        CountToDisplay();
        done = value == target;
        return done;
    case scAlea: {
        double e = std::pow(10.0, decimals < 0 ? 0 : decimals > 9 ? 9 : decimals);
        double span = double(maximum) * e - double(minimum) * e;
        // The range is counted in units of the last decimal: 0 to 5 with one decimal gives e 10,
        // span 50 and n 51. The limits keep n positive and within an int for the remainder.
        int n = span >= 1e9 ? 1000000000 : span < 0 ? 1 : int(span) + 1;
        increment = float(double(platform::Rand() % n + 1) / e);
        // ShowValue works on value and target, so both are lent to the random display and then put
        // back. As done stays 0, this goes on until the slot leaves the list.
        float savedValue = value, savedTarget = target;
        value = minimum;
        target = maximum;
        CountToDisplay();
        value = savedValue;
        target = savedTarget;
        done = 0;
        return false;
    }
    case scMask:
    case scMaskFrames:
        done = Blink();
        return done;
    default:
        return false;
    }
}
