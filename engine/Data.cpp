/*
 * Converts a Data struct to and from its fixed 788-byte record. Both directions run through Walk,
 * which names each field with its byte offset, while Layout moves a single value and takes the
 * direction from the write flag. Integers are assembled byte by byte, so the file does not depend
 * on the machine's byte order or on struct padding. Changing an offset or the order of the pointer
 * arrays makes existing files unreadable as intended.
 */
#include "engine/Data.h"

#include <cstring>

namespace {

// One table of field offsets serves both directions, so that a field is never placed twice.
struct Layout {
    uint8_t* b;

    // The lowest byte comes first: 0x12345678 is stored as 78 56 34 12. Shifting is done unsigned,
    // so negative values keep their bit pattern.
    void i32(uint32_t at, int32_t& v, bool write) {
        if (write) {
            uint32_t u = uint32_t(v);
            for (int k = 0; k < 4; ++k)
                b[at + k] = uint8_t(u >> (8 * k));
        } else {
            uint32_t u = 0;
            for (int k = 0; k < 4; ++k)
                u |= uint32_t(b[at + k]) << (8 * k);
            v = int32_t(u);
        }
    }
    void u32(uint32_t at, uint32_t& v, bool write) {
        int32_t s = int32_t(v);
        i32(at, s, write);
        v = uint32_t(s);
    }
    // The float travels as its bit pattern, not as a converted number, so 1.0f is stored as 00 00
    // 80 3F.
    void f32(uint32_t at, float& v, bool write) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(at, u, write);
        std::memcpy(&v, &u, 4);
    }
    void u16(uint32_t at, uint16_t& v, bool write) {
        if (write) {
            b[at] = uint8_t(v);
            b[at + 1] = uint8_t(v >> 8);
        } else {
            v = uint16_t(b[at] | (b[at + 1] << 8));
        }
    }
    void u8(uint32_t at, uint8_t& v, bool write) {
        if (write)
            b[at] = v;
        else
            v = b[at];
    }
    template <size_t N>
    void text(uint32_t at, char (&v)[N], bool write) {
        if (write) {
            // At most N - 1 characters are kept and the rest is zeroed, so a 21-byte field holding
            // "abc" gets 18 zero bytes.
            size_t n = strnlen(v, N - 1);
            std::memcpy(&b[at], v, n);
            std::memset(&b[at + n], 0, N - n);
        } else {
            std::memcpy(v, &b[at], N);
            v[N - 1] = '\0';
        }
    }
};

void Walk(Layout l, Data& d, bool write) {
    l.i32(0, d.id, write);
    l.i32(4, d.kind, write);
    l.text(8, d.ident, write);
    l.text(29, d.tag, write);
    l.text(50, d.scriptName, write);
    l.text(71, d.mediaPath, write);
    l.text(331, d.zoomPath, write);
    l.i32(592, d.mode, write);
    for (int k = 0; k < 7; ++k)
        l.u16(596 + 2 * k, d.params[k], write);
    for (int k = 0; k < 7; ++k)
        l.u16(610 + 2 * k, d.counters[k], write);
    // The position in this array fixes the offset: entry k lies at 624 + 4 * k, and the 23 entries
    // end just before asleep at 716.
    int32_t* ints[] = {&d.frame,          &d.targetX,       &d.targetY,      &d.x,           &d.y,
                       &d.previousX,      &d.previousY,     &d.drawnX,       &d.drawnY,      &d.stepX,
                       &d.stepY,          &d.targetHeight,  &d.targetWidth,  &d.height,      &d.width,
                       &d.previousHeight, &d.previousWidth, &d.drawnHeight,  &d.drawnWidth,  &d.stepHeight,
                       &d.stepWidth,      &d.zoomHeight,    &d.zoomWidth};
    for (uint32_t k = 0; k < sizeof ints / sizeof *ints; ++k)
        l.i32(624 + 4 * k, *ints[k], write);
    l.u8(716, d.asleep, write);
    l.u8(717, d.visible, write);
    l.u8(718, d.transparent, write);
    l.i32(720, d.cursor, write);
    l.u8(724, d.showHint, write);
    l.text(725, d.hint, write);
    float* floats[] = {&d.value, &d.target, &d.minimum, &d.maximum, &d.timeConstant, &d.increment};
    for (uint32_t k = 0; k < 6; ++k)
        l.f32(748 + 4 * k, *floats[k], write);
    l.i32(772, d.digits, write);
    l.i32(776, d.decimals, write);
    l.u8(780, d.done, write);
    l.u8(781, d.daemon, write);
    l.u8(782, d.spare, write);
    l.u32(784, d.colour, write);
}

}  // namespace

void EncodeData(const Data& data, uint8_t out[kDataSize]) {
    // Walk leaves gaps, such as bytes 591 and 719, so the clearing is what makes them 0.
    std::memset(out, 0, kDataSize);
    Data copy = data;
    Walk(Layout{out}, copy, true);
}

void DecodeData(const uint8_t in[kDataSize], Data& data) {
    // Reading never writes through the pointer.
    Walk(Layout{const_cast<uint8_t*>(in)}, data, false);
}
