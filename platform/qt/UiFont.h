#pragma once
// The font of every window of the program.
//
// The forms keep their designed geometry: fixed label, button and box sizes made for an 8-point
// Windows sans (MS Sans Serif, Tahoma and Arial share its widths closely) at 96 dpi. A Linux
// desktop's default sans (DejaVu Sans at 9 points) draws the same texts a fifth wider and cuts
// them. So the UI font is chosen by measurement: among the sans families installed, the one
// whose advance widths at 8 points come closest to the design's, and whose line is no taller than
// the design's 13 pixels. The design's widths are Arial's (its metrics are public and the same
// as Helvetica's). On Debian the choice is Liberation Sans (fonts-liberation2), which was drawn
// metric-compatible with Arial, so a text takes the room it took on Windows; DejaVu Sans
// (fonts-dejavu-core) stays as the fallback when nothing closer is installed.
//
//   platform::UseUiFont();   // once, after the QApplication exists

#include <QFont>
#include <QString>

namespace platform {

// The design's point size.
constexpr int kUiPointSize = 8;

// How far a font's metrics lie from the design's: the mean relative difference of its advance
// widths over ordinary text, plus the share by which its line is taller than the design's.
// 0 is a perfect match.
double DesignMetricDistance(const QFont& font);

// The installed family closest to the design, at the design's point size.
QFont ChooseUiFont();

// Makes the chosen font the application's, and the stand-in for the design's faces that the
// system does not have.
void UseUiFont();

}  // namespace platform
