/*
 * Decodes the best audio stream of a file into one block of interleaved samples in memory, in a
 * format Qt can play. The file is opened and its decoder set up first, which fixes the channel
 * count and sample format; packets then go to the decoder one by one, and appendFrame adds each
 * matching frame to the block. After the last packet the decoder is flushed. The caller's sound is
 * filled in only at the end, so a failure leaves it as it was.
 */
#include "platform/qt/AudioDecode.h"

#include "platform/qt/FfmpegHandles.h"

#include <cstring>

namespace platform {

int64_t PcmSound::durationUs() const {
    int bytesPerFrame = format.bytesPerFrame();
    if (bytesPerFrame <= 0 || format.sampleRate() <= 0) return 0;
    // Counts whole frames: 176400 bytes of 16-bit stereo are 44100 frames of 4 bytes, which at
    // 44100 Hz last 1000000 µs. The 64-bit product keeps long sounds from overflowing.
    return int64_t(samples.size() / bytesPerFrame) * 1000000 / format.sampleRate();
}

namespace {

// Qt's output takes unsigned 8-bit, 16- and 32-bit signed and float samples. Every decoder
// format maps onto one of these; doubles and 64-bit integers are narrowed to float.
QAudioFormat::SampleFormat qtFormatOf(AVSampleFormat f) {
    // Planar formats are first turned into their packed twins, so each sample type needs one case;
    // appendFrame does the interleaving.
    switch (av_get_packed_sample_fmt(f)) {
    case AV_SAMPLE_FMT_U8: return QAudioFormat::UInt8;
    case AV_SAMPLE_FMT_S16: return QAudioFormat::Int16;
    case AV_SAMPLE_FMT_S32: return QAudioFormat::Int32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_S64: return QAudioFormat::Float;
    default: return QAudioFormat::Unknown;
    }
}

float narrowed(AVSampleFormat packed, const uint8_t* sample) {
    if (packed == AV_SAMPLE_FMT_DBL) {
        double d;
        std::memcpy(&d, sample, sizeof d);
        return float(d);
    }
    // Only doubles and 64-bit integers are sent here, so this must be an integer. memcpy reads it
    // whatever its alignment.
    int64_t v;
    std::memcpy(&v, sample, sizeof v);
    // Dividing by 2 to the 63rd brings the full range to -1..1; the lowest integer gives exactly
    // -1.
    return float(double(v) / 9223372036854775808.0);
}

// Appends one decoded frame to the interleaved samples.
void appendFrame(const AVFrame* frame, int channels, QByteArray& out) {
    auto format = AVSampleFormat(frame->format);
    AVSampleFormat packed = av_get_packed_sample_fmt(format);
    bool planar = av_sample_fmt_is_planar(format);
    int inSize = av_get_bytes_per_sample(format);
    bool narrow = packed == AV_SAMPLE_FMT_DBL || packed == AV_SAMPLE_FMT_S64;
    int outSize = narrow ? int(sizeof(float)) : inSize;
    qsizetype start = out.size();
    out.resize(start + qsizetype(frame->nb_samples) * channels * outSize);
    // Taken after the resize, which may move the data.
    char* dst = out.data() + start;
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar sound has one plane for each channel; packed sound has all channels in plane
            // 0. In 16-bit stereo, sample 3 of channel 1 lies at byte (3 * 2 + 1) * 2 = 14.
            // extended_data also reaches the planes beyond those that fit in the frame's fixed
            // data array.
            const uint8_t* src = planar ? frame->extended_data[c] + size_t(i) * inSize
                                        : frame->extended_data[0] + (size_t(i) * channels + c) * inSize;
            if (narrow) {
                float f = narrowed(packed, src);
                std::memcpy(dst, &f, sizeof f);
            } else {
                std::memcpy(dst, src, inSize);
            }
            dst += outSize;
        }
    }
}

}  // namespace

bool decodeAudioFile(const std::string& path, PcmSound& sound, std::string* error) {
    std::string reason;
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    ff::Format input = ff::openInput(path, &reason);
    if (!input) return fail(reason);
    int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return fail("no sound in the file");
    const AVStream* stream = input->streams[index];
    ff::Codec decoder = ff::openDecoder(stream, &reason);
    if (!decoder) return fail(reason);
    int channels = decoder->ch_layout.nb_channels;
    QAudioFormat::SampleFormat sampleFormat = qtFormatOf(decoder->sample_fmt);
    if (channels <= 0 || decoder->sample_rate <= 0 || sampleFormat == QAudioFormat::Unknown)
        return fail("unsupported sound format");

    ff::Packet packet(av_packet_alloc());
    ff::Frame frame(av_frame_alloc());
    if (!packet || !frame) return fail(ff::errorText(AVERROR(ENOMEM)));
    QByteArray samples;
    auto drain = [&]() {
        // Any negative result ends the loop, whether the decoder wants more input, has reached its
        // end or has failed.
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            // A decoder may change its output format mid-stream only in theory; a frame that
            // does not match what the output was set up for is dropped rather than garbled.
            if (frame->ch_layout.nb_channels == channels && qtFormatOf(AVSampleFormat(frame->format)) == sampleFormat)
                appendFrame(frame.get(), channels, samples);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Packets of other streams are skipped, and so is one the decoder refuses; decoding goes
        // on with the next. Draining after each packet makes room for more input.
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input has ended, so that it gives out the frames it
    // still holds; without it the end of the sound could be lost.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (samples.isEmpty()) return fail("the sound holds no samples");

    sound.format = QAudioFormat();
    sound.format.setSampleRate(decoder->sample_rate);
    sound.format.setChannelCount(channels);
    sound.format.setSampleFormat(sampleFormat);
    sound.samples = std::move(samples);
    return true;
}

}  // namespace platform
