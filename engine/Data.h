#pragma once
// Data: the persistent part of a stage object, and the record of the stage context file. In
// memory it is a plain struct; on disk it is 788 bytes laid out field by field (little-endian,
// texts NUL-padded), written and read only through EncodeData and DecodeData.

#include <cstdint>

inline constexpr uint32_t kDataSize = 788;

struct Data {
    int32_t id = 0;
    int32_t kind = 0;         // 0 background, 1 panel, 2 picture, 3 video
    char ident[21] = {};      // text of the Ident command
    char tag[21] = {};        // name of the choice menu's message file
    char scriptName[21] = {}; // script that created the object
    char mediaPath[260] = {}; // picture or video path as the script gave it
    char zoomPath[260] = {};  // zoom picture; for a frame animation the frame base name
    int32_t mode = -1;        // opcode of the command that drives the current animation
    uint16_t params[7] = {};  // [1] blinkPeriod, [4] updatePeriod
    uint16_t counters[7] = {};// [1] blinkCounter, [4] updateCounter
    int32_t frame = 0;
    int32_t targetX = 0, targetY = 0;
    int32_t x = 0, y = 0;
    int32_t previousX = 0, previousY = 0;
    int32_t drawnX = 0, drawnY = 0;
    int32_t stepX = 5, stepY = 5;
    int32_t targetHeight = 0, targetWidth = 0;
    int32_t height = 0, width = 0;
    int32_t previousHeight = 0, previousWidth = 0;
    int32_t drawnHeight = 0, drawnWidth = 0;
    int32_t stepHeight = 5, stepWidth = 5;
    int32_t zoomHeight = 0, zoomWidth = 0;
    uint8_t asleep = 0;
    uint8_t visible = 1;
    uint8_t transparent = 1;
    int32_t cursor = 0;
    uint8_t showHint = 0;
    char hint[21] = {};
    float value = 0, target = 0, minimum = 0, maximum = 0, timeConstant = 0, increment = 0;
    int32_t digits = 0;
    int32_t decimals = 0;
    uint8_t done = 1;
    uint8_t daemon = 0;
    uint8_t spare = 0;
    uint32_t colour = 0;  // background only: fill colour 0x00BBGGRR

    // The periods and counters are stored as unsigned words; the blink's period is read back
    // signed (a negative period shows the object for good).
    int16_t blinkPeriod() const { return int16_t(params[1]); }
    void setBlinkPeriod(int v) { params[1] = uint16_t(v); }
    uint16_t& blinkCounter() { return counters[1]; }
    uint16_t& updatePeriod() { return params[4]; }
    uint16_t& updateCounter() { return counters[4]; }
};

// The record's bytes at their offsets (every pad byte 0).
void EncodeData(const Data& data, uint8_t out[kDataSize]);
// The fields read back from a record; text fields end at their last byte at the latest.
void DecodeData(const uint8_t in[kDataSize], Data& data);
