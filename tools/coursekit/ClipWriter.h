#pragma once
// The course kit's video clips: a short AVI file, MPEG-4 video at 25 frames a second with a
// 16-bit mono PCM sound track at 22050 Hz, encoded through the FFmpeg libraries, as the
// player's video window decodes it.

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

namespace coursekit {

struct ClipDesign {
    QImage picture;            // the first frame; its size is the clip's (even width and height)
    QColor background;         // what a turned picture leaves uncovered
    int milliseconds = 0;      // length; one frame per 40 ms
    int turnDegrees = 0;       // each frame shows the picture turned this much more about its centre
    std::vector<int> hertz;    // the sound track's tone (summed frequencies, as a wave)
};

constexpr int kClipFramesPerSecond = 25;

// Writes the clip to path (its folders must exist). False with a message on failure.
bool WriteClip(const std::string& path, const ClipDesign& clip, std::string& error);

// The 16-bit samples at 22050 Hz of a tone of the given frequencies (summed) with short fades,
// so that it starts and ends without a click.
std::vector<int16_t> ToneSamples(const std::vector<int>& hertz, int milliseconds);

constexpr int kToneSampleRate = 22050;

}  // namespace coursekit
