/*
 * Fills key descriptions and converts them to and from their 72-byte wire form. SetKey clears the
 * description and appends parts through AddPart, which keeps nparts in step with the filled slots.
 * Encode and Decode must agree on each offset.
 */
#include "tables/KeyDesc.h"

#include <cstring>

#include "tables/Codec.h"

void KeyDesc::Clear(uint16_t newFlags) {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    flags = newFlags;
    nparts = 0;
}

int KeyDesc::AddPart(int start, int length, int type) {
    // Decode takes nparts from the wire unchecked, so both ends of the range are tested before it
    // indexes parts.
    if (nparts < 0 || nparts >= kMaxParts) return -1;
    Part& part = parts[nparts++];
    part.start = static_cast<int16_t>(start);
    part.length = static_cast<int16_t>(length);
    part.type = static_cast<int16_t>(type);
    return 0;
}

int KeyDesc::PartLength(int length) {
    // Integer division rounds up: 21 gives 24 / 4 * 4 = 24, while 24 stays 24.
    int rounded = (length + 3) / 4 * 4;
    return rounded > 128 ? 128 : rounded;
}

int KeyDesc::SetKey(int n) {
    switch (n) {
    case 0:
        Clear(0);
        AddPart(4, 4, kpInteger4);
        break;
    case 1:
        Clear(0);
        AddPart(8, 4, kpInteger4);
        AddPart(4, 4, kpInteger4);
        break;
    case 2:
        Clear(0);
        AddPart(8, PartLength(21), kpString);
        AddPart(4, 4, kpInteger4);
        break;
    case 3:
        Clear(0);
        AddPart(8, 4, kpInteger4);
        AddPart(12, PartLength(21), kpString);
        break;
    case 10:
        Clear(kfDupCompression | kfLeadingCompression | kfTrailingCompression);
        // 256 is already a multiple of 4 and is cut to 128, so the key covers only record bytes 4
        // to 131.
        AddPart(4, PartLength(256), kpString);
        break;
    default:
        // An unknown n returns before any Clear, leaving the description as it was.
        return -1;
    }
    return nparts;
}

void KeyDesc::Encode(uint8_t* out) const {
    codec::PutU16(out + 0, flags);
    codec::PutU16(out + 2, static_cast<uint16_t>(nparts));
    // All ten slots go out whatever nparts says: the root number that the engine stores at bytes
    // 56-59 lies in the type of slot 8 and the start of slot 9. Slot 9 begins at 4 + 6 * 9 = 58
    // and ends just before keyLength at 64.
    for (int i = 0; i < kMaxParts; ++i) {
        uint8_t* p = out + 4 + 6 * i;
        codec::PutU16(p + 0, static_cast<uint16_t>(parts[i].start));
        codec::PutU16(p + 2, static_cast<uint16_t>(parts[i].length));
        codec::PutU16(p + 4, static_cast<uint16_t>(parts[i].type));
    }
    codec::PutU16(out + 64, static_cast<uint16_t>(keyLength));
    codec::PutU16(out + 66, static_cast<uint16_t>(unused));
    codec::PutI32(out + 68, root);
}

void KeyDesc::Decode(const uint8_t* in) {
    flags = codec::GetU16(in + 0);
    nparts = static_cast<int16_t>(codec::GetU16(in + 2));
    for (int i = 0; i < kMaxParts; ++i) {
        const uint8_t* p = in + 4 + 6 * i;
        parts[i].start = static_cast<int16_t>(codec::GetU16(p + 0));
        parts[i].length = static_cast<int16_t>(codec::GetU16(p + 2));
        parts[i].type = static_cast<int16_t>(codec::GetU16(p + 4));
    }
    keyLength = static_cast<int16_t>(codec::GetU16(in + 64));
    unused = static_cast<int16_t>(codec::GetU16(in + 66));
    root = codec::GetI32(in + 68);
}
