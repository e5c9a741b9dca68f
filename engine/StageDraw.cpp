/*
 * Combines clipped rectangles of 32-bit pictures by a bitwise operation, and finds the area in
 * which two pictures differ. BlitLines clips once and then picks the Lines instantiation for the
 * chosen Rop, which hands Line one row at a time, so neither the clipping nor the choice is
 * repeated for a pixel. The operations are templates, so one definition serves both a vector of
 * four pixels and a single one. DifferingArea stands apart from that path and only reads its
 * pictures.
 */
#include "engine/StageDraw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Four pixels at a time, in the vector registers the target has (SSE2, NEON), with a plain loop
// for the rest of the line: the build's -O2 does not vectorise loops of unknown length.
using Quad = uint32_t __attribute__((vector_size(16)));

// The top byte of a pixel, ORed into each result so that it ends as 0xFF whatever the two inputs
// held there.
constexpr uint32_t kOpaque = 0xFF000000u;

struct CopyOp {
    template <class T>
    static T Apply(T, T over, T opaque) { return over | opaque; }
};
struct AndOp {
    template <class T>
    static T Apply(T under, T over, T opaque) { return (under & over) | opaque; }
};
struct PaintOp {
    template <class T>
    static T Apply(T under, T over, T opaque) { return under | over | opaque; }
};

// With n = 10 the vector loop makes two rounds for pixels 0 to 7, and the plain loop finishes 8
// and 9.
template <class Op>
void Line(uint32_t* out, const uint32_t* in, int n) {
    const Quad opaque = {kOpaque, kOpaque, kOpaque, kOpaque};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Quad under, over;
        // Rows start at any pixel, so the address may be aligned to 4 bytes only; memcpy loads 16
        // bytes without asking for more.
        std::memcpy(&under, out + i, sizeof under);
        std::memcpy(&over, in + i, sizeof over);
        const Quad result = Op::Apply(under, over, opaque);
        std::memcpy(out + i, &result, sizeof result);
    }
    for (; i < n; ++i)
        out[i] = Op::Apply(out[i], in[i], kOpaque);
}

template <class Op>
void Lines(uchar* out, qsizetype outStride, const uchar* in, qsizetype inStride, int n, int rows) {
    for (int row = 0; row < rows; ++row, out += outStride, in += inStride)
        Line<Op>(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(in), n);
}

}  // namespace

QRect BlitLines(QImage& dst, int dx, int dy, int w, int h, const QImage& src, int sx, int sy, Rop rop) {
    if (dst.isNull() || src.isNull() || dst.depth() != 32 || src.depth() != 32)
        return {};
    // The offsets (col, row) inside the rectangle that land on both pictures; in 64 bits, as
    // positions come from scripts.
    const int64_t c0 = std::max({int64_t(0), -int64_t(dx), -int64_t(sx)});
    // For dx = -3, w = 10, sx = 0, a dst 5 wide and a src 20 wide, c0 is 3 and c1 is min(10, 8,
    // 20) = 8: five pixels, from column 3 of src to column 0 of dst.
    const int64_t c1 = std::min({int64_t(w), int64_t(dst.width()) - dx, int64_t(src.width()) - sx});
    const int64_t r0 = std::max({int64_t(0), -int64_t(dy), -int64_t(sy)});
    const int64_t r1 = std::min({int64_t(h), int64_t(dst.height()) - dy, int64_t(src.height()) - sy});
    if (c0 >= c1 || r0 >= r1)
        return {};
    const int n = int(c1 - c0), rows = int(r1 - r0);
    const int tx = int(dx + c0), ty = int(dy + r0), fx = int(sx + c0), fy = int(sy + r0);
    // bits() first: it detaches dst from a picture it may share with src.
    uchar* out = dst.bits() + ty * dst.bytesPerLine() + tx * 4;
    const uchar* in = src.constBits() + fy * src.bytesPerLine() + fx * 4;
    switch (rop) {
    case Rop::Copy:
        Lines<CopyOp>(out, dst.bytesPerLine(), in, src.bytesPerLine(), n, rows);
        break;
    case Rop::And:
        Lines<AndOp>(out, dst.bytesPerLine(), in, src.bytesPerLine(), n, rows);
        break;
    case Rop::Paint:
        Lines<PaintOp>(out, dst.bytesPerLine(), in, src.bytesPerLine(), n, rows);
        break;
    }
    return QRect(tx, ty, n, rows);
}

QRect DifferingArea(const QImage& a, const QImage& b, const QRect& area) {
    if (a.depth() != 32 || b.depth() != 32)
        return {};
    const QRect r = area & a.rect() & b.rect();
    if (r.isEmpty())
        return {};
    const int n = r.width();
    // left and right start just outside r on the opposite sides, so the first differing row
    // replaces both.
    int top = -1, bottom = -1, left = r.right() + 1, right = r.left() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uint32_t* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y)) + r.left();
        const uint32_t* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y)) + r.left();
        if (std::memcmp(pa, pb, size_t(n) * 4) == 0)
            continue;
        int first = 0, last = n - 1;
        // Neither scan needs a bound: memcmp has shown that the row holds at least one differing
        // pixel.
        while (pa[first] == pb[first])
            ++first;
        while (pa[last] == pb[last])
            --last;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, r.left() + first);
        right = std::max(right, r.left() + last);
    }
    // QRect takes both corners as inclusive, so a single differing pixel gives a 1 x 1 rectangle.
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
