// The program's own bitmaps: the flags of the language menu and the pictures of the menu items,
// drawn here so that the program needs no picture files of its own. The language file names the
// menu pictures; a name the program has no picture for gives a null pixmap (an item without one).

#include "app/keshview/KeshWin.h"
#include "platform/CodePage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

#include <cstring>
#include <functional>

namespace {

// The fixed coordinates below count on this size: the discs, 14 wide from x = 3, are centred on
// 10, half the width.
constexpr int kWidth = 20, kHeight = 14;

using Draw = std::function<void(QPainter&)>;

// The first number of a band is a weight, not pixels. Edges come from the running sum, so rounding
// leaves no gap and the last band ends on the border: weights 1, 1, 1 over 14 pixels give edges 4,
// 9 and 14. The weights must not sum to 0, as the sum is the divisor.
void Stripes(QPainter& p, bool vertical, std::initializer_list<std::pair<int, QColor>> bands) {
    int total = 0;
    for (const auto& band : bands)
        total += band.first;
    const int length = vertical ? kWidth : kHeight;
    int at = 0, done = 0;
    for (const auto& band : bands) {
        done += band.first;
        const int next = length * done / total;
        if (vertical)
            p.fillRect(at, 0, next - at, kHeight, band.second);
        else
            p.fillRect(0, at, kWidth, next - at, band.second);
        at = next;
    }
}

// Painted back to front: white diagonals, thinner red ones on them, then the upright cross, which
// must cover both.
void UnionFlag(QPainter& p) {
    p.fillRect(0, 0, kWidth, kHeight, QColor(0x01, 0x21, 0x69));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(0, 0, kWidth, kHeight);
    p.drawLine(0, kHeight, kWidth, 0);
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 1));
    p.drawLine(0, 0, kWidth, kHeight);
    p.drawLine(0, kHeight, kWidth, 0);
    // Smoothing serves only the slanted lines; the cross is filled in whole pixels, white on x 8
    // to 11 and red on 9 to 10.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(kWidth / 2 - 2, 0, 4, kHeight, Qt::white);
    p.fillRect(0, kHeight / 2 - 2, kWidth, 4, Qt::white);
    p.fillRect(kWidth / 2 - 1, 0, 2, kHeight, QColor(0xC8, 0x10, 0x2E));
    p.fillRect(0, kHeight / 2 - 1, kWidth, 2, QColor(0xC8, 0x10, 0x2E));
}

// A question mark in a blue disc: the help topics.
void HelpPicture(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1E, 0x5A, 0xC8));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(3, 0, 14, 14));
    // Text is drawn with the pen, which was off for the disc.
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(3, 0, 14, 14), Qt::AlignCenter, "?");
}

// An "i" in a green disc: about the program.
void AboutPicture(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x8B, 0x3C));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(3, 0, 14, 14));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(9, 2.5, 2, 2));
    p.drawRect(QRectF(9, 6, 2, 6));
}

// A circular arrow: start the course anew.
void ResetPicture(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB0, 0x30, 0x20), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: this
    // arc runs from the top over the left and the bottom to the right side, leaving the upper
    // right quarter open for the arrowhead.
    p.drawArc(QRectF(4, 1, 12, 12), 90 * 16, 270 * 16);
    p.setBrush(QColor(0xB0, 0x30, 0x20));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(10, -1), QPointF(14, 1), QPointF(10, 4)}));
}

struct Resource {
    const char* name;
    Draw draw;
};

// The table is built on the first call and lives until the program ends, so the returned pointer
// stays valid. The name must not be null; ResourceBitmap checks that first.
const Resource* Find(const char* name) {
    static const Resource resources[] = {
        {"DE", [](QPainter& p) { Stripes(p, false, {{1, Qt::black}, {1, QColor(0xDD, 0, 0)}, {1, QColor(0xFF, 0xCE, 0)}}); }},
        {"ES", [](QPainter& p) { Stripes(p, false, {{1, QColor(0xAA, 0x15, 0x1B)}, {2, QColor(0xF1, 0xBF, 0)}, {1, QColor(0xAA, 0x15, 0x1B)}}); }},
        {"FR", [](QPainter& p) { Stripes(p, true, {{1, QColor(0, 0x23, 0x95)}, {1, Qt::white}, {1, QColor(0xED, 0x29, 0x39)}}); }},
        {"GB", UnionFlag},
        {"IT", [](QPainter& p) { Stripes(p, true, {{1, QColor(0, 0x92, 0x46)}, {1, Qt::white}, {1, QColor(0xCE, 0x2B, 0x37)}}); }},
        {"NL", [](QPainter& p) { Stripes(p, false, {{1, QColor(0xAE, 0x1C, 0x28)}, {1, Qt::white}, {1, QColor(0x21, 0x46, 0x8B)}}); }},
        {"PL", [](QPainter& p) { Stripes(p, false, {{1, Qt::white}, {1, QColor(0xDC, 0x14, 0x3C)}}); }},
        {"PT", [](QPainter& p) {
             // Weights 2 and 3 put the colour boundary at 20 * 2 / 5 = 8, the x on which the disc
             // is centred.
             Stripes(p, true, {{2, QColor(0, 0x66, 0)}, {3, QColor(0xFF, 0, 0)}});
             p.setRenderHint(QPainter::Antialiasing);
             p.setBrush(QColor(0xFF, 0xCC, 0));
             p.setPen(Qt::NoPen);
             p.drawEllipse(QPointF(kWidth * 2.0 / 5, kHeight / 2.0), 3.5, 3.5);
         }},
        {"HELP", HelpPicture},
        {"ABOUT", AboutPicture},
        {"RESET", ResetPicture},
    };
    for (const Resource& r : resources) {
        if (platform::CompareNoCase(r.name, name) == 0)
            return &r;
    }
    return nullptr;
}

}  // namespace

QPixmap TKeshWin::ResourceBitmap(const char* name) {
    const Resource* resource = name ? Find(name) : nullptr;
    if (!resource)
        return QPixmap();
    QPixmap picture(kWidth, kHeight);
    // A new pixmap starts with undefined pixels; a transparent ground also lets the menu show
    // around the discs and the arrow.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    resource->draw(painter);
    // Ended before the return, so that no painter is still active on the pixmap when it is handed
    // over.
    painter.end();
    return picture;
}
