/*
 * Encodes RGB32 pictures to HEVC and muxes them as MP4 into the caller's device. The constructor
 * ties FFmpeg's I/O to the device, and OpenIt must succeed before pictures are taken. WriteImage
 * converts a picture to YUV, stamps it with m_count and passes it to the encoder; WritePackets
 * then moves what the encoder has ready to the muxer. CloseIt drains the encoder, finishes the
 * container and releases the FFmpeg objects; m_headerWritten decides whether there is a container
 * to finish.
 */
#include "playback/vantor/media/zub_media_writer.h"

#include "playback/vantor/media/zub_media_lib.h"

#include <QFileDevice>
#include <QIODevice>
#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace pb {

namespace {

// An encoder holds back at most its look-ahead; one that gives more packets
// than that beyond its pictures is broken, and the writer stops there.
constexpr int DrainSlack = 256;

#define WRITER_LOG(severity, message) OS_LOG(ZubMedia::WriterLogContext(), severity, message)

} // namespace

ZubMediaWriter::ZubMediaWriter(QIODevice& device, std::string const& name, int width, int height, float frameRate)
    : m_name(name + ".mp4"), m_width(width), m_height(height), m_frameRate(frameRate), m_device(&device)
{
    ZubMediaLib::Initialize();
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(ZubMediaLib::IoBufferSize));
    if (buffer)
        m_io = avio_alloc_context(buffer, ZubMediaLib::IoBufferSize, 1, &device, &ZubMediaLib::readAvio,
                                  &ZubMediaLib::writeAvio, &ZubMediaLib::seekAvio);
    if (!m_io) {
        av_free(buffer);
        return;
    }
    m_io->max_packet_size = ZubMediaLib::IoBufferSize;
    m_format = avformat_alloc_context();
    if (m_format) {
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_format->pb = m_io;
    }
}

// The device must still be alive here, as closing writes to it. The destructor drops the answer,
// so a caller who needs to know whether the clip is complete calls CloseIt first.
ZubMediaWriter::~ZubMediaWriter()
{
    CloseIt();
}

bool ZubMediaWriter::OpenIt()
{
    if (!m_format || m_headerWritten)
        return false;
    AVOutputFormat const* container = av_guess_format(nullptr, m_name.c_str(), nullptr);
    if (!container) {
        WRITER_LOG(Os::Log::Error, "av_guess_format failed for " << m_name.c_str());
        return false;
    }
    m_format->oformat = container;
    m_format->url = av_strdup(m_name.c_str());

    AVStream* stream = avformat_new_stream(m_format, nullptr);
    AVCodec const* encoder = avcodec_find_encoder_by_name("libx265");
    // The time base is the rate to the nearest whole number, halves up.
    double const rate = std::floor(static_cast<double>(m_frameRate) + 0.5);
    // A rate of 29.97 gives 30 and a time base of 1/30; 0.4 gives 0 and is refused. The negated
    // test also refuses a rate that is not a number.
    if (!stream || !encoder || !(rate >= 1 && rate <= 1000)) {
        WRITER_LOG(Os::Log::Error, "avcodec_open failed for " << m_name.c_str());
        return false;
    }
    m_stream = static_cast<int>(m_format->nb_streams) - 1;
    m_codec = avcodec_alloc_context3(encoder);
    if (!m_codec) {
        WRITER_LOG(Os::Log::Error, "avcodec_open failed for " << m_name.c_str());
        return false;
    }
    AVRational const timeBase{1, static_cast<int>(rate)};
    m_codec->codec_type = AVMEDIA_TYPE_VIDEO;
    m_codec->width = m_width;
    m_codec->height = m_height;
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codec->time_base = timeBase;
    m_codec->framerate = AVRational{timeBase.den, 1};
    // Each picture is a key frame and none is reordered, so the packets come out in the order of
    // the pictures.
    m_codec->gop_size = 1;
    m_codec->max_b_frames = 0;
    stream->time_base = timeBase;
    // MP4 keeps the codec's parameter sets in its header, so the encoder must be told before it
    // opens to hand them over apart from the packets.
    if (container->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_codec->flags &= ~AV_CODEC_FLAG_QSCALE;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "x265-params", "keyint=1:crf=34", AV_DICT_MATCH_CASE);
    av_dict_set(&options, "preset", "slow", AV_DICT_MATCH_CASE);
    av_dict_set(&options, "crf", "34", AV_DICT_MATCH_CASE);
    int const opened = avcodec_open2(m_codec, encoder, &options);
    av_dict_free(&options);
    // The stream's parameters are copied after the open, which fills in the extradata that the
    // header needs.
    if (opened < 0 || avcodec_parameters_from_context(stream->codecpar, m_codec) < 0) {
        WRITER_LOG(Os::Log::Error, "avcodec_open failed for " << m_name.c_str());
        return false;
    }
    if (avformat_write_header(m_format, nullptr) < 0) {
        WRITER_LOG(Os::Log::Error, "avformat_write_header failed for " << m_name.c_str());
        return false;
    }
    // Set before the allocations that may still fail, so that CloseIt ends a started container
    // with its trailer even then.
    m_headerWritten = true;

    m_packet = av_packet_alloc();
    m_yuvFrame = av_frame_alloc();
    if (!m_packet || !m_yuvFrame)
        return false;
    m_yuvFrame->width = m_width;
    m_yuvFrame->height = m_height;
    m_yuvFrame->format = m_codec->pix_fmt;
    if (av_frame_get_buffer(m_yuvFrame, 32) < 0) {
        av_frame_free(&m_yuvFrame);
        return false;
    }
    m_scaler = sws_getContext(m_width, m_height, AV_PIX_FMT_BGRA, m_width, m_height, m_codec->pix_fmt, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (!m_scaler) {
        WRITER_LOG(Os::Log::Error, "sws_getContext failed");
        return false;
    }
    // The caller's pixels are described, never copied.
    m_bgraFrame = av_frame_alloc();
    if (!m_bgraFrame)
        return false;
    m_bgraFrame->width = m_width;
    m_bgraFrame->height = m_height;
    m_bgraFrame->format = AV_PIX_FMT_BGRA;
    return true;
}

bool ZubMediaWriter::WritePackets(int bound)
{
    AVStream const* stream = m_format->streams[m_stream];
    for (int packets = 0; packets < bound; ++packets) {
        int const received = avcodec_receive_packet(m_codec, m_packet);
        // Needing another picture and being fully drained both count as success, and so does
        // reaching the bound.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            WRITER_LOG(Os::Log::Error, "avcodec_encode_video2 failed");
            return false;
        }
        m_packet->stream_index = m_stream;
        // Each picture lasts one frame; the muxer may have chosen a finer time base.
        m_packet->duration = 1;
        // With an encoder time base of 1/25 and a stream time base of 1/12800, timestamp 50
        // becomes 25600 and the duration of 1 becomes 512.
        av_packet_rescale_ts(m_packet, m_codec->time_base, stream->time_base);
        if (av_interleaved_write_frame(m_format, m_packet) != 0) {
            av_packet_unref(m_packet);
            WRITER_LOG(Os::Log::Error, "av_interleaved_write_frame failed");
            return false;
        }
    }
    return true;
}

bool ZubMediaWriter::WriteImage(QImage const& image)
{
    if (image.format() != QImage::Format_RGB32) {
        WRITER_LOG(Os::Log::Error, "QImage must be  QImage::Format_RGB32");
        return false;
    }
    if (image.width() != m_width || image.height() != m_height) {
        WRITER_LOG(Os::Log::Error, "QImage size must match the writer");
        return false;
    }
    if (!m_format || !m_headerWritten || !m_scaler || !m_bgraFrame)
        return false;
    // The shallow copy keeps the pixels alive and unchanged while they are read.
    QImage const pixels = image;
    m_bgraFrame->data[0] = const_cast<std::uint8_t*>(pixels.constBits());
    m_bgraFrame->linesize[0] = static_cast<int>(pixels.bytesPerLine());
    // The encoder may still hold the previous picture's planes.
    if (av_frame_make_writable(m_yuvFrame) < 0) {
        WRITER_LOG(Os::Log::Error, "avcodec_encode_video2 failed");
        return false;
    }
    sws_scale(m_scaler, m_bgraFrame->data, m_bgraFrame->linesize, 0, m_height, m_yuvFrame->data, m_yuvFrame->linesize);
    m_bgraFrame->data[0] = nullptr;
    // Timestamps count frames in the time base set by OpenIt: at 25 a second, picture 50 stands at
    // 2 s. The count rises only once the encoder has taken the picture, so a refused one leaves no
    // gap.
    m_yuvFrame->pts = m_count;
    if (avcodec_send_frame(m_codec, m_yuvFrame) < 0) {
        WRITER_LOG(Os::Log::Error, "avcodec_encode_video2 failed");
        return false;
    }
    ++m_count;
    return WritePackets(DrainSlack);
}

bool ZubMediaWriter::CloseIt()
{
    // A second call repeats the first answer. A writer whose constructor got no format context
    // answers false.
    if (!m_format)
        return m_closed;
    bool written = m_headerWritten;
    if (m_headerWritten) {
        // One drain for the whole clip, bounded by what the encoder can hold back.
        if (m_codec && m_packet && (avcodec_send_frame(m_codec, nullptr) < 0 || !WritePackets(m_count + DrainSlack)))
            written = false;
        // The trailer is written even after a failed drain: an MP4 file's index of samples goes
        // out here, and without it the packets already written could not be played.
        if (av_write_trailer(m_format) < 0) {
            WRITER_LOG(Os::Log::Error, "av_write_trailer failed for " << m_name.c_str());
            written = false;
        }
        // The last bytes pass through two buffers, FFmpeg's and then the file's own, and each must
        // be emptied before its errors can show. A device that is no file skips the second step.
        avio_flush(m_io);
        if (m_io->error < 0) {
            WRITER_LOG(Os::Log::Error, "writing failed for " << m_name.c_str());
            written = false;
        }
        if (QFileDevice* file = qobject_cast<QFileDevice*>(m_device); file && !file->flush()) {
            WRITER_LOG(Os::Log::Error, "writing failed for " << m_name.c_str());
            written = false;
        }
    }
    av_frame_free(&m_bgraFrame);
    av_frame_free(&m_yuvFrame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    // The format context does not own m_io, so the I/O context and its current buffer are freed
    // separately below.
    avformat_free_context(m_format);
    m_format = nullptr;
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_closed = written;
    return written;
}

} // namespace pb
