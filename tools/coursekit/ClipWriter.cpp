/*
 * Encodes one picture, turned a little further in each frame, and a synthesised tone into an AVI
 * file. WriteClip checks the picture's size and runs an Encoder, which opens both tracks, writes
 * the header, sends each frame followed by its slice of sound, then drains the encoders and writes
 * the trailer. The streams have to exist before the header is written, and the trailer comes after
 * the last packet. The first failure ends the run with a message.
 */
#include "tools/coursekit/ClipWriter.h"

#include "platform/qt/FfmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace coursekit {
namespace {

using platform::ff::Codec;
using platform::ff::errorText;
using platform::ff::Frame;
using platform::ff::Packet;
using platform::ff::Scaler;

// An output file's context; the file is closed with it.
struct OutputCloser {
    // avformat_free_context does not close the file, so that comes first. After a successful
    // Write, pb is already null, because avio_closep clears it.
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

// One encoder and the stream it writes.
struct Track {
    Codec codec;
    // Owned by the output context and freed with it; only the codec belongs to the track.
    AVStream* stream = nullptr;
};

class Encoder {
public:
    bool Write(const std::string& path, const ClipDesign& clip, std::string& error) {
        const int width = clip.picture.width(), height = clip.picture.height();
        AVFormatContext* raw = nullptr;
        int rc = avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str());
        if (rc < 0 || !raw) return Fail(error, "no AVI writer", rc);
        output_.reset(raw);
        output_->flags |= AVFMT_FLAG_BITEXACT;  // the same sources make the same bytes

        // MPEG-4 Visual: Debian's FFmpeg has its own encoder for it, and the player decodes it.
        if (!Open(video_, AV_CODEC_ID_MPEG4, [&](AVCodecContext* c) {
                c->width = width;
                c->height = height;
                c->pix_fmt = AV_PIX_FMT_YUV420P;
                c->time_base = {1, kClipFramesPerSecond};
                c->framerate = {kClipFramesPerSecond, 1};
                c->gop_size = kClipFramesPerSecond / 2;  // a key frame twice a second
                c->max_b_frames = 0;
                // With this flag the encoder keeps a fixed quantiser, here 3, instead of aiming at
                // a bit rate.
                c->flags |= AV_CODEC_FLAG_QSCALE;
                c->global_quality = FF_QP2LAMBDA * 3;
            }, error))
            return false;
        if (!Open(audio_, AV_CODEC_ID_PCM_S16LE, [&](AVCodecContext* c) {
                c->sample_fmt = AV_SAMPLE_FMT_S16;
                c->sample_rate = kToneSampleRate;
                av_channel_layout_default(&c->ch_layout, 1);
                c->time_base = {1, kToneSampleRate};
            }, error))
            return false;

        rc = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return Fail(error, path + ": cannot be written", rc);
        rc = avformat_write_header(output_.get(), nullptr);
        if (rc < 0) return Fail(error, "the clip's header", rc);

        Frame picture(av_frame_alloc()), sound(av_frame_alloc());
        Scaler scaler(sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!picture || !sound || !scaler || !packet_) return Fail(error, "out of memory", AVERROR(ENOMEM));
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = height;
        if ((rc = av_frame_get_buffer(picture.get(), 0)) < 0) return Fail(error, "a frame", rc);

        const std::vector<int16_t> samples = ToneSamples(clip.hertz, clip.milliseconds);
        // Whole frames only, and at least one: 1030 ms gives 25.75, so 25; 30 ms gives 0 and is
        // raised to 1.
        const int frames = std::max(1, clip.milliseconds * kClipFramesPerSecond / 1000);
        // 22050 / 25 = 882 samples, with no remainder, so sound and picture do not drift apart.
        const int perFrame = kToneSampleRate / kClipFramesPerSecond;
        QImage shown(width, height, QImage::Format_RGB32);
        for (int n = 0; n < frames; ++n) {
            Paint(shown, clip, n);
            // The encoder may still refer to the previous frame's buffer; in that case the frame
            // gets a new one before the scaler overwrites it.
            if ((rc = av_frame_make_writable(picture.get())) < 0) return Fail(error, "a frame", rc);
            const uint8_t* source[1] = {shown.constBits()};
            const int stride[1] = {static_cast<int>(shown.bytesPerLine())};
            sws_scale(scaler.get(), source, stride, 0, height, picture->data, picture->linesize);
            picture->pts = n;
            if (!Send(video_, picture.get(), error)) return false;

            // The sound that goes with this frame.
            const int first = n * perFrame;
            // Less than a full slice occurs only in a clip shorter than one frame: 30 ms has 661
            // samples, so count is 661. At 0 ms it is 0 and no sound is sent.
            const int count = std::min<int>(perFrame, static_cast<int>(samples.size()) - first);
            if (count <= 0) continue;
            av_frame_unref(sound.get());
            sound->format = AV_SAMPLE_FMT_S16;
            sound->sample_rate = kToneSampleRate;
            av_channel_layout_default(&sound->ch_layout, 1);
            sound->nb_samples = count;
            if ((rc = av_frame_get_buffer(sound.get(), 0)) < 0) return Fail(error, "a sound frame", rc);
            std::memcpy(sound->data[0], samples.data() + first, size_t(count) * sizeof(int16_t));
            sound->pts = first;
            if (!Send(audio_, sound.get(), error)) return false;
        }
        // A null frame announces the end of the input, and Send then writes the packets the
        // encoder still holds.
        if (!Send(video_, nullptr, error) || !Send(audio_, nullptr, error)) return false;
        rc = av_write_trailer(output_.get());
        if (rc < 0) return Fail(error, "the clip's index", rc);
        // Closed here and not left to OutputCloser, because writing the last buffered bytes can
        // fail and the closer drops that result.
        rc = avio_closep(&output_->pb);
        if (rc < 0) return Fail(error, path + ": cannot be written", rc);
        return true;
    }

private:
    // Needs output_ to exist. The setup callback fills in the codec's own settings before
    // avcodec_open2 uses them; the parameters are copied to the stream after opening, since the
    // encoder may complete them there.
    template <class Setup>
    bool Open(Track& track, AVCodecID id, Setup setup, std::string& error) {
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec) return Fail(error, std::string("no encoder for ") + avcodec_get_name(id), AVERROR_ENCODER_NOT_FOUND);
        track.codec.reset(avcodec_alloc_context3(codec));
        track.stream = avformat_new_stream(output_.get(), nullptr);
        if (!track.codec || !track.stream) return Fail(error, "out of memory", AVERROR(ENOMEM));
        setup(track.codec.get());
        track.codec->flags |= AV_CODEC_FLAG_BITEXACT;
        track.codec->thread_count = 1;
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) track.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(track.codec.get(), codec, nullptr);
        if (rc < 0) return Fail(error, std::string("the ") + codec->name + " encoder", rc);
        rc = avcodec_parameters_from_context(track.stream->codecpar, track.codec.get());
        if (rc < 0) return Fail(error, "the stream's parameters", rc);
        // Only a proposal: avformat_write_header may choose another time base, which is why Send
        // rescales each packet's timestamps.
        track.stream->time_base = track.codec->time_base;
        return true;
    }

    // Encodes a frame (null: the end) and writes what the encoder gives back.
    bool Send(Track& track, const AVFrame* frame, std::string& error) {
        int rc = avcodec_send_frame(track.codec.get(), frame);
        if (rc < 0) return Fail(error, "encoding", rc);
        for (;;) {
            rc = avcodec_receive_packet(track.codec.get(), packet_.get());
            // EAGAIN means that the encoder wants more input, EOF that it is drained; both end the
            // call normally.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return Fail(error, "encoding", rc);
            av_packet_rescale_ts(packet_.get(), track.codec->time_base, track.stream->time_base);
            packet_->stream_index = track.stream->index;
            rc = av_interleaved_write_frame(output_.get(), packet_.get());
            if (rc < 0) return Fail(error, "writing the clip", rc);
        }
    }

    // Frame n is turned by n times turnDegrees, so frame 0 is the plain picture. The fill comes
    // first, or uncovered corners would keep the previous frame's pixels. The transformations act
    // on a point in reverse order of the calls: centre to the origin, rotate, back again.
    static void Paint(QImage& shown, const ClipDesign& clip, int n) {
        shown.fill(clip.background);
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre(shown.width() / 2.0, shown.height() / 2.0);
        painter.translate(centre);
        painter.rotate(double(clip.turnDegrees) * n);
        painter.translate(-centre);
        painter.drawImage(0, 0, clip.picture);
    }

    static bool Fail(std::string& error, const std::string& what, int code) {
        error = what + ": " + errorText(code);
        return false;
    }

    Output output_;
    Track video_, audio_;
    // Shared by both tracks: av_interleaved_write_frame takes over the contents and leaves the
    // packet blank for the next one.
    Packet packet_{av_packet_alloc()};
};

}  // namespace

bool WriteClip(const std::string& path, const ClipDesign& clip, std::string& error) {
    if (clip.picture.isNull() || clip.picture.width() % 2 || clip.picture.height() % 2) {
        error = "a clip needs an even width and height";
        return false;
    }
    // This level holds for the whole process, not just for this clip.
    av_log_set_level(AV_LOG_ERROR);
    Encoder encoder;
    return encoder.Write(path, clip, error);
}

std::vector<int16_t> ToneSamples(const std::vector<int>& hertz, int milliseconds) {
    const uint32_t rate = kToneSampleRate;
    // The product is taken in 32 bits, so the length has to stay below about 194 seconds.
    const uint32_t samples = rate * static_cast<uint32_t>(std::max(0, milliseconds)) / 1000;
    // A hundredth of a second, or a quarter of a very short tone: 1000 ms gives min(5512, 220) =
    // 220 samples, 20 ms gives min(110, 220) = 110.
    const uint32_t fade = std::min<uint32_t>(samples / 4, rate / 100);
    std::vector<int16_t> out;
    out.reserve(samples);
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < samples; ++i) {
        double v = 0;
        for (int h : hertz) v += std::sin(2 * pi * h * i / rate);
        // The mean of the sines stays within -1..1 for any number of frequencies, so a sample
        // stays within 12000 either way. Without frequencies the tone is silence.
        if (!hertz.empty()) v /= static_cast<double>(hertz.size());
        double gain = 1.0;
        if (fade && i < fade) gain = double(i) / fade;
        if (fade && samples - 1 - i < fade) gain = std::min(gain, double(samples - 1 - i) / fade);
        out.push_back(static_cast<int16_t>(std::lround(v * gain * 12000)));
    }
    return out;
}

}  // namespace coursekit
