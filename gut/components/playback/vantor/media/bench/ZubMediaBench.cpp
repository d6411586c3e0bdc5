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

// One second of the clip at 25 frames a second. The loops stop at this count and the item rates
// are worked out from it, so it has to match the rate and duration given to ffmpeg below.
constexpr int ReadFrames = 25;

// A second of FFmpeg's test pattern at 1080p and 25 frames a second, every
// picture a key frame, made once by FFmpeg's own tool.
QByteArray const& HdClip()
{
    // Made at the first call and kept for the whole run, so the readers can hold pointers to it.
    // The file is read into memory before the temporary directory goes away with the lambda.
    // Without ffmpeg there is no file to open, the array stays empty, and the benchmarks skip
    // themselves.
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

// Times the whole job: each iteration opens a new reader on the clip and reads its pictures. The
// clip is fetched before the loop, so making it is not timed.
void ReadHdGut(benchmark::State& state)
{
    QByteArray const& clip = HdClip();
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg made no clip");
        return;
    }
    for (auto _ : state) {
        QBuffer device;
        // The data goes in before open, because QBuffer does not accept new data while it is open.
        // The bytes are shared with the clip, not copied.
        device.setData(clip);
        device.open(QIODevice::ReadOnly);
        pb::ZubMediaReader reader(device, "hd.mp4");
        if (!reader.OpenIt()) {
            // After SkipWithError the timing loop has to be left at once, hence the return.
            state.SkipWithError("the clip does not open");
            return;
        }
        // The count is tested first, so no read beyond the last picture is timed.
        for (int i = 0; i < ReadFrames && reader.ReadFrame(); ++i)
            benchmark::DoNotOptimize(reader.m_image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * ReadFrames);
}

// The clip and the read position behind FFmpeg's two callbacks. It does not own the bytes, which
// must outlive it.
struct MemoryInput {
    QByteArray const* bytes;
    std::int64_t position = 0;
};

int ReadMemory(void* opaque, std::uint8_t* buffer, int size)
{
    auto* in = static_cast<MemoryInput*>(opaque);
    std::int64_t const left = in->bytes->size() - in->position;
    // FFmpeg wants the end told by AVERROR_EOF, not by a count of 0. A clip of 40000 bytes read
    // through the 32768 byte buffer gives 32768, then 7232, then this.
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
    // AVSEEK_SIZE is a question, not a move: it is answered with the length and the position
    // stays. AVSEEK_FORCE may be set on top of any mode and is masked off before comparing.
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
        // The offset is added to the length: with 5000 bytes and an offset of -100 the position is
        // 4900. A position beyond the end is accepted here, and the next ReadMemory reports the
        // end of the file.
        in->position = in->bytes->size() + offset;
        break;
    default:
        return -1;
    }
    return in->position;
}

// The same job by hand: a clip demuxed from memory, its pictures decoded by
// send and receive and converted to BGRA.
class PlainDecoder {
public:
    // Runs from the memory callbacks through the demuxer and decoder to the scaler. FFmpeg keeps
    // the address of m_in, which is why the class cannot be copied.
    explicit PlainDecoder(QByteArray const& clip) : m_in{&clip}
    {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(32768));
        m_io = avio_alloc_context(buffer, 32768, 0, &m_in, ReadMemory, nullptr, SeekMemory);
        m_format = avformat_alloc_context();
        m_format->pb = m_io;
        // Without a readable clip the constructor returns here with m_codec still null, which is
        // what IsOpen goes by. avformat_open_input frees the context and nulls the pointer when it
        // fails, so the destructor can still run.
        if (avformat_open_input(&m_format, "hd.mp4", nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_format, nullptr) < 0)
            return;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVCodecParameters const* parameters = m_format->streams[m_stream]->codecpar;
        AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
        m_codec = avcodec_alloc_context3(decoder);
        // The size and pixel format reach the codec context from the stream's parameters here, so
        // the scaler and the picture buffer can be set up before a frame is decoded.
        avcodec_parameters_to_context(m_codec, parameters);
        avcodec_open2(m_codec, decoder, nullptr);
        m_scaler = sws_getContext(m_codec->width, m_codec->height, m_codec->pix_fmt, m_codec->width, m_codec->height,
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        // Four bytes for each BGRA pixel: 1920 x 1080 x 4 is 8294400 bytes. Every call of Next
        // writes into this one buffer.
        m_picture.resize(std::size_t(m_codec->width) * std::size_t(m_codec->height) * 4);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~PlainDecoder()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        sws_freeContext(m_scaler);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
        // The format context goes first because it reads through m_io; closing it leaves an I/O
        // context supplied by the caller alone. The buffer is freed through m_io since FFmpeg may
        // have put another in place of the one allocated above.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    PlainDecoder(PlainDecoder const&) = delete;
    PlainDecoder& operator=(PlainDecoder const&) = delete;

    bool IsOpen() const { return m_codec != nullptr; }

    // The next picture; from the start again after the last when `wrap`,
    // else false at the end.
    bool Next(bool wrap)
    {
        std::uint8_t* planes[4] = {m_picture.data(), nullptr, nullptr, nullptr};
        int strides[4] = {m_codec->width * 4, 0, 0, 0};
        for (;;) {
            // The decoder is asked for a picture before it is fed. Since it has just run dry when
            // a packet is sent, it has room for that packet.
            if (avcodec_receive_frame(m_codec, m_frame) >= 0) {
                sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_codec->height, planes, strides);
                benchmark::DoNotOptimize(m_picture.data());
                return true;
            }
            if (av_read_frame(m_format, m_packet) < 0) {
                if (!wrap)
                    return false;
                av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD);
                // After the jump back the decoder must forget what it holds from the end of the
                // clip. The loop then starts over, finds no picture ready and reads the first
                // packet.
                avcodec_flush_buffers(m_codec);
                continue;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            // The packet is reused, so its data is released on each round, also for packets of
            // other streams that were not sent.
            av_packet_unref(m_packet);
        }
    }

private:
    MemoryInput m_in;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwsContext* m_scaler = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    std::vector<std::uint8_t> m_picture;
};

void ReadHdReference(benchmark::State& state)
{
    QByteArray const& clip = HdClip();
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg made no clip");
        return;
    }
    for (auto _ : state) {
        PlainDecoder decoder(clip);
        if (!decoder.IsOpen()) {
            state.SkipWithError("the clip does not open");
            return;
        }
        // The work is in the condition; `Next(false)` stops at the end of the clip instead of
        // starting over.
        for (int i = 0; i < ReadFrames && decoder.Next(false); ++i) {
        }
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
    // Opening stands before the loop, so only the frames are timed here, unlike in ReadHdGut.
    if (clip.isEmpty() || !reader.OpenIt()) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        // A failed read means that the clip is through. That iteration pays for the failed read,
        // the seek and the first picture, as Next(true) does in the reference.
        if (!reader.ReadFrame()) {
            reader.SeekToFrameIndex(0);
            reader.ReadFrame();
        }
        benchmark::DoNotOptimize(reader.m_image.constBits());
    }
}

void FrameHdReference(benchmark::State& state)
{
    PlainDecoder decoder(HdClip());
    if (!decoder.IsOpen()) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state)
        decoder.Next(true);
}

constexpr int WriteWidth = 320;
constexpr int WriteHeight = 240;
constexpr int WriteFrames = 25;

std::vector<QImage> const& Pictures()
{
    // The pictures are made once and shared by both writers, so both encode the same content.
    static std::vector<QImage> const pictures = [] {
        std::vector<QImage> made;
        for (int i = 0; i < WriteFrames; ++i) {
            QImage image(WriteWidth, WriteHeight, QImage::Format_RGB32);
            // Red moves on by 4 with each picture, so no two neighbours are equal. The masks wrap
            // values into a byte: x 10, y 130 in picture 2 gives red 18, green 260 & 255 = 4 and
            // blue 10 ^ 130 = 136.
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
        // Closing is inside the timed loop, as the trailer is in WriteReference, and comes before
        // the size of the result is read.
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
        // The muxer writes into a buffer that grows in memory, which avio_close_dyn_buf hands over
        // at the end.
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
        // MP4 keeps the codec's parameter sets in its header and not in the packets. The flag has
        // to be set before the encoder is opened, and the parameters are copied to the stream
        // after that.
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        stream->time_base = codec->time_base;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "x265-params", "keyint=1:crf=34", 0);
        av_dict_set(&options, "preset", "slow", 0);
        av_dict_set(&options, "crf", "34", 0);
        avcodec_open2(codec, encoder, &options);
        // avcodec_open2 takes out the options it used and leaves the others in the dictionary,
        // which still has to be freed.
        av_dict_free(&options);
        avcodec_parameters_from_context(stream->codecpar, codec);
        if (avformat_write_header(format, nullptr) < 0) {
            state.SkipWithError("no header");
            return;
        }
        // RGB32 keeps a pixel as one 32 bit value, which lies in memory as B, G, R and a filler
        // byte on a little-endian machine, so the scaler reads it as BGRA.
        SwsContext* scaler = sws_getContext(WriteWidth, WriteHeight, AV_PIX_FMT_BGRA, WriteWidth, WriteHeight,
                                            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->width = WriteWidth;
        frame->height = WriteHeight;
        frame->format = AV_PIX_FMT_YUV420P;
        // The size and format must be set before this call, which works out the planes from them.
        av_frame_get_buffer(frame, 32);
        AVPacket* packet = av_packet_alloc();
        auto drain = [&] {
            // Stops when the encoder wants more input and also when it has given its last packet,
            // so the same lambda serves during the run and at its end.
            while (avcodec_receive_packet(codec, packet) >= 0) {
                packet->stream_index = 0;
                packet->duration = 1;
                // Writing the header may change the stream's time base. If the muxer settles on
                // 1/12800, time stamp 1 in units of 1/25 becomes 512. The duration is converted
                // too and so has to be set before.
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                av_interleaved_write_frame(format, packet);
            }
        };
        int pts = 0;
        for (QImage const& picture : Pictures()) {
            std::uint8_t const* planes[4] = {picture.constBits(), nullptr, nullptr, nullptr};
            int const strides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
            // The encoder may still refer to the buffer of the picture sent before; this gives the
            // frame a buffer of its own in that case, so that picture is not overwritten.
            av_frame_make_writable(frame);
            sws_scale(scaler, planes, strides, 0, WriteHeight, frame->data, frame->linesize);
            frame->pts = pts++;
            avcodec_send_frame(codec, frame);
            drain();
        }
        // A null frame tells the encoder that no more pictures come. It then gives out those it
        // still holds back, and they must be written before the trailer.
        avcodec_send_frame(codec, nullptr);
        drain();
        av_write_trailer(format);
        std::uint8_t* bytes = nullptr;
        benchmark::DoNotOptimize(avio_close_dyn_buf(format->pb, &bytes));
        // The closed buffer belongs to the caller, so it is freed here in each iteration.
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

// The names pair each job with its reference. Wall time is used because codec libraries may work
// on threads of their own, as x265 does, which the CPU time of the calling thread would miss.
BENCHMARK(ReadHdGut)->Name("Read1080p/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadHdReference)->Name("Read1080p/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameHdGut)->Name("Frame1080p/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameHdReference)->Name("Frame1080p/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteGut)->Name("Write320x240/gut")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteReference)->Name("Write320x240/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
