#include "platform/qt/FfmpegHandles.h"

#include <mutex>

namespace platform::ff {

namespace {
void quietenLibraries() {
    // Damaged media files are reported to our callers by result; the libraries' own chatter
    // on stderr would only repeat it.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}
}  // namespace

Format openInput(const std::string& path, std::string* error) {
    quietenLibraries();
    AVFormatContext* raw = nullptr;
    // Media come from files only: a name the libraries would take for an address ("http:",
    // "concat:", "pipe:") fails here instead of reaching the network, a pipe or other files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        if (error) *error = errorText(rc);
        return nullptr;
    }
    Format format(raw);
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0) {
        if (error) *error = errorText(rc);
        return nullptr;
    }
    return format;
}

Codec openDecoder(const AVStream* stream, std::string* error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        if (error) *error = "no decoder for the stream's codec";
        return nullptr;
    }
    Codec context(avcodec_alloc_context3(codec));
    if (!context) {
        if (error) *error = errorText(AVERROR(ENOMEM));
        return nullptr;
    }
    int rc = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (rc >= 0) {
        context->pkt_timebase = stream->time_base;
        context->thread_count = 1;  // frames are decoded on the UI thread, one at a time
        rc = avcodec_open2(context.get(), codec, nullptr);
    }
    if (rc < 0) {
        if (error) *error = errorText(rc);
        return nullptr;
    }
    return context;
}

}  // namespace platform::ff
