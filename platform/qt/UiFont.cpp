#include "platform/qt/UiFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

// 8 points at 96 dpi: Windows rounds the em to whole pixels.
constexpr double kDesignEm = 11.0;
// The design's line: 13 pixels.
constexpr double kDesignLine = 13.0;

// Arial's advance widths, in thousandths of the em, for the characters of ordinary text.
struct Advance {
    char c;
    int width;
};
constexpr Advance kDesignAdvances[] = {
    {' ', 278}, {'.', 278}, {',', 278}, {':', 278}, {'?', 556}, {'!', 278}, {'-', 333}, {'(', 333},
    {')', 333}, {'0', 556}, {'1', 556}, {'5', 556}, {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556},
    {'e', 556}, {'f', 278}, {'g', 556}, {'h', 556}, {'i', 222}, {'j', 222}, {'k', 500}, {'l', 222},
    {'m', 833}, {'n', 556}, {'o', 556}, {'p', 556}, {'q', 556}, {'r', 333}, {'s', 500}, {'t', 278},
    {'u', 556}, {'v', 500}, {'w', 722}, {'x', 500}, {'y', 500}, {'z', 500}, {'A', 667}, {'B', 667},
    {'C', 722}, {'D', 722}, {'E', 667}, {'F', 611}, {'G', 778}, {'H', 722}, {'I', 278}, {'J', 500},
    {'K', 667}, {'L', 556}, {'M', 833}, {'N', 722}, {'O', 778}, {'P', 667}, {'Q', 778}, {'R', 722},
    {'S', 667}, {'T', 611}, {'U', 722}, {'V', 667}, {'W', 944}, {'X', 667}, {'Y', 667}, {'Z', 611},
};

int DesignAdvance(QChar c) {
    for (const Advance& a : kDesignAdvances)
        if (QChar(a.c) == c) return a.width;
    return 0;
}

// Ordinary text as the forms hold it, in the two languages of the demo: the letters weigh as
// often as they occur.
const char* const kSample =
    "The first question shows how the player works. Quitter le cours maintenant ? Vos reponses "
    "sont enregistrees. OK Cancel Yes No Retry Ignore Abort 15 Points: Options (Language)";

// Families that cannot stand for a plain sans: fixed pitch, serif, symbol and mathematics faces.
bool CouldBeUiSans(const QString& family) {
    if (QFontDatabase::isFixedPitch(family)) return false;
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Latin)) return false;
    for (const char* word : {"Mono", "Math", "Symbol", "Emoji", "Dingbat"})
        if (family.contains(QLatin1String(word), Qt::CaseInsensitive)) return false;
    const bool serif = family.contains(QLatin1String("Serif"), Qt::CaseInsensitive);
    return !serif || family.contains(QLatin1String("Sans"), Qt::CaseInsensitive);
}

}  // namespace

double DesignMetricDistance(const QFont& font) {
    QFont measured = font;
    measured.setPointSize(kUiPointSize);
    const QFontMetricsF metrics(measured);
    double difference = 0, total = 0;
    for (const char* p = kSample; *p; ++p) {
        const QChar c(*p);
        const double design = DesignAdvance(c) * kDesignEm / 1000.0;
        if (design <= 0) continue;
        difference += std::abs(metrics.horizontalAdvance(c) - design);
        total += design;
    }
    const double taller = std::max(0.0, metrics.height() - kDesignLine) / kDesignLine;
    return difference / total + taller;
}

QFont ChooseUiFont() {
    QString best;
    double bestDistance = 0;
    for (const QString& family : QFontDatabase::families()) {
        if (!CouldBeUiSans(family)) continue;
        QFont font(family, kUiPointSize);
        // Aliases ("Sans Serif") stand for another family, which is measured under its own name.
        if (QFontInfo(font).family() != family) continue;
        const double distance = DesignMetricDistance(font);
        if (best.isEmpty() || distance < bestDistance) {
            best = family;
            bestDistance = distance;
        }
    }
    return QFont(best.isEmpty() ? QStringLiteral("DejaVu Sans") : best, kUiPointSize);
}

void UseUiFont() {
    const QFont font = ChooseUiFont();
    QApplication::setFont(font);
    // Texts formatted in the design's own faces (the message files' default format names MS Sans
    // Serif) are drawn in the chosen font too, where the system lacks those faces.
    for (const char* design : {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma"})
        if (!QFontDatabase::hasFamily(QLatin1String(design))) QFont::insertSubstitution(QLatin1String(design), font.family());
}

}  // namespace platform
