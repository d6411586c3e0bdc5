// Reading and writing media clips beside the same jobs written straight on
// FFmpeg's libraries: a decode loop of 1080p key frames into BGRA pictures,
// from the open on and frame by frame, and an encode of RGB32 pictures into
// HEVC key frames in MP4.

#include "playback/vantor/media/zub_media_reader.h"
#include "playback/vantor/media/zub_media_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int ReadFrames = 25;

// A second of FFmpeg's test pattern at 1080p and 25 frames a second, every
// picture a key frame, made once by FFmpeg's own tool.
QByteArray const& HdClip()
{
    static QByteArray const clip = [] {
        QTemporaryDir dir;
        QString const path = dir.filePath("hd.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=1",
                                "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "keyint=1:log-level=error",
                                "-pix_fmt", "yuv420p", path});
        ffmpeg.waitForFinished(120000);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return clip;
}

void ReadHdGut(benchmark::State& state)
{
    QByteArray const& clip = HdClip();
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg made no clip");
        return;
    }
    for (auto _ : state) {
        QBuffer device;
        device.setData(clip);
        device.open(QIODevice::ReadOnly);
        pb::ZubMediaReader reader(device, "hd.mp4");
        if (!reader.OpenIt()) {
            state.SkipWithError("the clip does not open");
            return;
        }
        for (int i = 0; i < ReadFrames && reader.ReadFrame(); ++i)
            benchmark::DoNotOptimize(reader.m_image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * ReadFrames);
}

struct MemoryInput {
    QByteArray const* bytes;
    std::int64_t position = 0;
};

int ReadMemory(void* opaque, std::uint8_t* buffer, int size)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    std::int64_t const left = in->bytes->size() - in->position;
    if (left <= 0)
        return AVERROR_EOF;
    int const n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, in->bytes->constData() + in->position, std::size_t(n));
    in->position += n;
    return n;
}

std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE)
        return in->bytes->size();
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        in->position = offset;
        break;
    case SEEK_CUR:
        in->position += offset;
        break;
    case SEEK_END:
        in->position = in->bytes->size() + offset;
        break;
    default:
        return -1;
    }
    return in->position;
}

// The same job by hand: demux from memory, send and receive, convert to BGRA.
void ReadHdReference(benchmark::State& state)
{
    QByteArray const& clip = HdClip();
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg made no clip");
        return;
    }
    std::vector<std::uint8_t> picture;
    for (auto _ : state) {
        MemoryInput in{&clip};
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(32768));
        AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &in, ReadMemory, nullptr, SeekMemory);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        avformat_open_input(&format, "hd.mp4", nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        int const stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVCodecParameters const* parameters = format->streams[stream]->codecpar;
        AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, parameters);
        avcodec_open2(codec, decoder, nullptr);
        SwsContext* scaler =
            sws_getContext(codec->width, codec->height, codec->pix_fmt, codec->width, codec->height, AV_PIX_FMT_BGRA,
                           SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        picture.resize(std::size_t(codec->width) * std::size_t(codec->height) * 4);
        std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        int strides[4] = {codec->width * 4, 0, 0, 0};
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int pictures = 0;
        while (pictures < ReadFrames && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                while (pictures < ReadFrames && avcodec_receive_frame(codec, frame) >= 0) {
                    sws_scale(scaler, frame->data, frame->linesize, 0, codec->height, planes, strides);
                    benchmark::DoNotOptimize(picture.data());
                    ++pictures;
                }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    state.SetItemsProcessed(state.iterations() * ReadFrames);
}

// One frame at a time from a clip opened once, as a pixel source paces it:
// the clip's pictures in order, from the start again after the last.
void FrameHdGut(benchmark::State& state)
{
    QByteArray const& clip = HdClip();
    QBuffer device;
    device.setData(clip);
    device.open(QIODevice::ReadOnly);
    pb::ZubMediaReader reader(device, "hd.mp4");
    if (clip.isEmpty() || !reader.OpenIt()) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        if (!reader.ReadFrame()) {
            reader.SeekToFrameIndex(0);
            reader.ReadFrame();
        }
        benchmark::DoNotOptimize(reader.m_image.constBits());
    }
}

void FrameHdReference(benchmark::State& state)
{
    QByteArray const& clip = HdClip();
    MemoryInput in{&clip};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(32768));
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &in, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (clip.isEmpty() || avformat_open_input(&format, "hd.mp4", nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("no clip");
        return;
    }
    int const stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecParameters const* parameters = format->streams[stream]->codecpar;
    AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, parameters);
    avcodec_open2(codec, decoder, nullptr);
    SwsContext* scaler = sws_getContext(codec->width, codec->height, codec->pix_fmt, codec->width, codec->height,
                                        AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> picture(std::size_t(codec->width) * std::size_t(codec->height) * 4);
    std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
    int strides[4] = {codec->width * 4, 0, 0, 0};
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        bool got = false;
        while (!got) {
            if (avcodec_receive_frame(codec, frame) >= 0) {
                sws_scale(scaler, frame->data, frame->linesize, 0, codec->height, planes, strides);
                got = true;
                continue;
            }
            if (av_read_frame(format, packet) < 0) {
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(picture.data());
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

constexpr int WriteWidth = 320;
constexpr int WriteHeight = 240;
constexpr int WriteFrames = 25;

std::vector<QImage> const& Pictures()
{
    static std::vector<QImage> const pictures = [] {
        std::vector<QImage> made;
        for (int i = 0; i < WriteFrames; ++i) {
            QImage image(WriteWidth, WriteHeight, QImage::Format_RGB32);
            for (int y = 0; y < WriteHeight; ++y)
                for (int x = 0; x < WriteWidth; ++x)
                    image.setPixel(x, y, qRgb((x + 4 * i) & 0xFF, (y * 2) & 0xFF, (x ^ y) & 0xFF));
            made.push_back(image);
        }
        return made;
    }();
    return pictures;
}

void WriteGut(benchmark::State& state)
{
    for (auto _ : state) {
        QBuffer device;
        device.open(QIODevice::ReadWrite);
        pb::ZubMediaWriter writer(device, "bench", WriteWidth, WriteHeight, 25.0f);
        if (!writer.OpenIt()) {
            state.SkipWithError("the writer does not open");
            return;
        }
        for (QImage const& picture : Pictures())
            writer.WriteImage(picture);
        writer.CloseIt();
        benchmark::DoNotOptimize(device.data().size());
    }
    state.SetItemsProcessed(state.iterations() * WriteFrames);
}

// The same job by hand: convert, encode with the same settings and mux into memory.
void WriteReference(benchmark::State& state)
{
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
        avio_open_dyn_buf(&format->pb);
        AVStream* stream = avformat_new_stream(format, nullptr);
        AVCodec const* encoder = avcodec_find_encoder_by_name("libx265");
        AVCodecContext* codec = avcodec_alloc_context3(encoder);
        codec->width = WriteWidth;
        codec->height = WriteHeight;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, 25};
        codec->gop_size = 1;
        codec->max_b_frames = 0;
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        stream->time_base = codec->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "x265-params", "keyint=1:crf=34", 0);
        av_dict_set(&options, "preset", "slow", 0);
        av_dict_set(&options, "crf", "34", 0);
        avcodec_open2(codec, encoder, &options);
        av_dict_free(&options);
        avcodec_parameters_from_context(stream->codecpar, codec);
        if (avformat_write_header(format, nullptr) < 0) {
            state.SkipWithError("no header");
            return;
        }
        SwsContext* scaler = sws_getContext(WriteWidth, WriteHeight, AV_PIX_FMT_BGRA, WriteWidth, WriteHeight,
                                            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->width = WriteWidth;
        frame->height = WriteHeight;
        frame->format = AV_PIX_FMT_YUV420P;
        av_frame_get_buffer(frame, 32);
        AVPacket* packet = av_packet_alloc();
        auto drain = [&] {
            while (avcodec_receive_packet(codec, packet) >= 0) {
                packet->stream_index = 0;
                packet->duration = 1;
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                av_interleaved_write_frame(format, packet);
            }
        };
        int pts = 0;
        for (QImage const& picture : Pictures()) {
            std::uint8_t const* planes[4] = {picture.constBits(), nullptr, nullptr, nullptr};
            int const strides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
            av_frame_make_writable(frame);
            sws_scale(scaler, planes, strides, 0, WriteHeight, frame->data, frame->linesize);
            frame->pts = pts++;
            avcodec_send_frame(codec, frame);
            drain();
        }
        avcodec_send_frame(codec, nullptr);
        drain();
        av_write_trailer(format);
        std::uint8_t* bytes = nullptr;
        benchmark::DoNotOptimize(avio_close_dyn_buf(format->pb, &bytes));
        av_free(bytes);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&codec);
        avformat_free_context(format);
    }
    state.SetItemsProcessed(state.iterations() * WriteFrames);
}

} // namespace

BENCHMARK(ReadHdGut)->Name("Read1080p/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadHdReference)->Name("Read1080p/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameHdGut)->Name("Frame1080p/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameHdReference)->Name("Frame1080p/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteGut)->Name("Write320x240/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteReference)->Name("Write320x240/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
