#pragma once
// The stage's raster operations on 32-bit pictures (the stage, the working bitmap, pictures and
// masks are all of Format_RGB32), done a scan line at a time.

#include <QImage>
#include <QRect>

// Copy puts the source pixel; And keeps the destination bits the source has (a mask: black lets
// the picture through, white keeps the stage); Paint adds the source's bits (the picture, black
// where the stage shall show).
enum class Rop { Copy, And, Paint };

// Combines the w x h rectangle of src at (sx, sy) into dst at (dx, dy) by the operation, clipped
// once to both pictures; pixels that fall outside either are left as they are. The result is
// always opaque. Returns the rectangle of dst that was written (empty when none).
QRect BlitLines(QImage& dst, int dx, int dy, int w, int h, const QImage& src, int sx, int sy, Rop rop);

// The smallest rectangle inside area (clipped to both pictures) that holds every pixel where a
// and b differ; empty when they agree there.
QRect DifferingArea(const QImage& a, const QImage& b, const QRect& area);
