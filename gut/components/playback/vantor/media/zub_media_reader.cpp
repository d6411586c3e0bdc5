/*
 * Decodes a clip through FFmpeg, one picture at a time, into a single BGRA buffer that m_image
 * views. OpenIt builds the chain of demuxer, decoder and scaler on which the other calls rely. A
 * read runs through Decode, which feeds the decoder packets until a picture comes out, and
 * ConstructImage converts that picture. Seeking moves the demuxer and flushes the decoder.
 * m_draining links the two: reading sets it at the end of the clip, and only a seek clears it.
 */
#include "playback/vantor/media/zub_media_reader.h"

#include "playback/vantor/media/zub_media_lib.h"

#include <QIODevice>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace pb {

namespace {

// Larger pictures than any pixel source plays are refused before a buffer is
// sized from a clip's own header.
constexpr int MaxPictureSide = 8192;

// Clips are MP4 files of HEVC key frames; nothing else reaches a demuxer or
// decoder, so a clip from a show file cannot drive the rest of FFmpeg.
constexpr char const* ClipFormats = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr char const* ClipCodecs = "hevc";

#define READER_LOG(severity, message) OS_LOG(ZubMedia::ReaderLogContext(), severity, message)

// A name with a scheme ("http:", "concat:") would reach one of FFmpeg's
// protocols rather than a local file.
bool NamesAProtocol(std::string const& name)
{
    // Without a slash, find gives npos, the largest value, so "concat:a.mp4" counts as a protocol.
    // In "/shows/a:b.mp4" the slash at 0 comes before the colon at 8, and the name stays a local
    // path.
    std::size_t const colon = name.find(':');
    return colon != std::string::npos && colon < name.find('/');
}

} // namespace

ZubMediaReader::ZubMediaReader(QIODevice& device, std::string const& name)
    : m_size(device.size()), m_name(name), m_fromDevice(true)
{
    ZubMediaLib::Initialize();
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(ZubMediaLib::IoBufferSize));
    m_format = avformat_alloc_context();
    if (buffer)
        m_io = avio_alloc_context(buffer, ZubMediaLib::IoBufferSize, 0, &device, &ZubMediaLib::readAvio,
                                  &ZubMediaLib::writeAvio, &ZubMediaLib::seekAvio);
    if (!m_io) {
        av_free(buffer);
        return;
    }
    m_io->max_packet_size = ZubMediaLib::IoBufferSize;
    if (m_format) {
        // The flag tells FFmpeg that the I/O context belongs to the caller, so closing the input
        // leaves m_io to the destructor.
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_format->pb = m_io;
    }
}

ZubMediaReader::ZubMediaReader(char const* path) : m_name(path ? path : "")
{
    ZubMediaLib::Initialize();
}

ZubMediaReader::~ZubMediaReader()
{
    av_frame_free(&m_rgbFrame);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    if (m_io) {
        // The buffer is taken from the context because FFmpeg may have replaced the one the
        // constructor allocated. The demuxer is closed first, since it reads through m_io.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

bool ZubMediaReader::OpenIt()
{
    if (m_fromDevice && m_size == 0) {
        READER_LOG(Os::Log::Error, "zero bytes(no content) for " << m_name.c_str());
        return false;
    }
    if (m_fromDevice && (!m_io || !m_format)) {
        READER_LOG(Os::Log::Error, "no memory to open " << m_name.c_str());
        return false;
    }
    if (!m_fromDevice && NamesAProtocol(m_name)) {
        READER_LOG(Os::Log::Error, "not a local clip: " << m_name.c_str());
        return false;
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", ClipFormats, 0);
    av_dict_set(&options, "codec_whitelist", ClipCodecs, 0);
    // A clip in a device opens nothing by name; a clip by path only its file.
    av_dict_set(&options, "protocol_whitelist", m_fromDevice ? "" : "file", 0);
    // On failure this call frees the context and nulls m_format, so a device reader cannot be
    // opened a second time; a path reader gets a new context here, as its m_format starts out
    // null.
    int const opened = avformat_open_input(&m_format, m_name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        char description[AV_ERROR_MAX_STRING_SIZE] = {};
        if (av_strerror(opened, description, sizeof description) == 0)
            READER_LOG(Os::Log::Error, "Error code: " << opened << " : " << description);
        READER_LOG(Os::Log::Error, "avformat_open_input failed");
        return false;
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        READER_LOG(Os::Log::Error, "av_find_stream_info failed on " << m_name.c_str());
        return false;
    }
    for (unsigned int i = 0; i < m_format->nb_streams; ++i)
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            m_videoStream = static_cast<int>(i);
            break;
        }
    if (m_videoStream < 0) {
        READER_LOG(Os::Log::Error, "no video stream found in " << m_name.c_str());
        return false;
    }
    AVStream const* stream = m_format->streams[m_videoStream];
    AVCodecParameters const* parameters = stream->codecpar;
    AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) {
        READER_LOG(Os::Log::Error, "avcodec_find_decoder failed for codec " << static_cast<int>(parameters->codec_id));
        return false;
    }
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > MaxPictureSide ||
        parameters->height > MaxPictureSide) {
        READER_LOG(Os::Log::Error, "unsupported picture size for " << m_name.c_str());
        return false;
    }
    m_codec = avcodec_alloc_context3(decoder);
    AVDictionary* codecOptions = nullptr;
    av_dict_set(&codecOptions, "codec_whitelist", ClipCodecs, 0);
    bool const decoderOpen = m_codec && avcodec_parameters_to_context(m_codec, parameters) >= 0 &&
                             avcodec_open2(m_codec, decoder, &codecOptions) >= 0;
    av_dict_free(&codecOptions);
    if (!decoderOpen) {
        READER_LOG(Os::Log::Error, "avcodec_open failed for " << m_name.c_str());
        return false;
    }

    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame)
        return false;
    // A stream that names no pixel format the scaler takes would stop the
    // process on the scaler's own assertion.
    if (!sws_isSupportedInput(m_codec->pix_fmt)) {
        READER_LOG(Os::Log::Error, "unsupported pixel format for " << m_name.c_str());
        return false;
    }
    m_sourceFormat = m_codec->pix_fmt;
    m_scaler = sws_getContext(m_codec->width, m_codec->height, m_codec->pix_fmt, m_codec->width, m_codec->height,
                              AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        READER_LOG(Os::Log::Error, "sws_getContext failed for " << m_name.c_str());
        return false;
    }
    // The converted picture is described over the packed buffer itself, so
    // each picture is converted into it once and copied nowhere.
    m_rgbBuffer.reset(new unsigned char[std::size_t(m_codec->width) * std::size_t(m_codec->height) * 4]);
    m_rgbFrame = av_frame_alloc();
    if (!m_rgbFrame)
        return false;
    m_rgbFrame->width = m_codec->width;
    m_rgbFrame->height = m_codec->height;
    m_rgbFrame->format = AV_PIX_FMT_BGRA;
    m_rgbFrame->data[0] = m_rgbBuffer.get();
    // Rows lie without padding: a 1920-pixel row takes 7680 bytes, the stride ConstructImage also
    // gives the QImage.
    m_rgbFrame->linesize[0] = m_codec->width * 4;

    if (m_format->duration != AV_NOPTS_VALUE) {
        // The added 5000 microseconds keep a duration just short of whole from losing a frame in
        // the cast below: 9.99999 s at 25 frames a second would give 249, whereas 10.00499 s gives
        // 250.12 and so 250.
        std::int64_t const rounded = m_format->duration + 5000;
        m_duration = static_cast<float>(rounded / AV_TIME_BASE) +
                     static_cast<float>(rounded % AV_TIME_BASE) / static_cast<float>(AV_TIME_BASE);
    }
    if (stream->avg_frame_rate.num != 0 && stream->avg_frame_rate.den != 0)
        m_frameRate = static_cast<float>(stream->avg_frame_rate.num) / static_cast<float>(stream->avg_frame_rate.den);
    // With no duration or rate the clip still opens and reads in order; just the seeks refuse,
    // since they test m_valid.
    if (m_duration != 0 && m_frameRate != 0) {
        m_valid = true;
        m_frameCount = static_cast<int>(m_duration * m_frameRate);
    }
    return true;
}

bool ZubMediaReader::ReadVideoPacket()
{
    // On true the packet holds a reference that the caller must release; Decode does so after
    // sending it. A read error ends the loop like the end of the clip.
    while (av_read_frame(m_format, m_packet) >= 0) {
        if (m_packet->stream_index == m_videoStream)
            return true;
        av_packet_unref(m_packet);
    }
    return false;
}

int ZubMediaReader::ReceivePicture()
{
    int const received = avcodec_receive_frame(m_codec, m_frame);
    if (received == AVERROR(EAGAIN))
        return 0;
    if (received < 0)
        return received;
    // A picture of another size or form than the decoder opened with would
    // overrun the scaler made for that one.
    bool const same =
        m_frame->width == m_codec->width && m_frame->height == m_codec->height && m_frame->format == m_sourceFormat;
    return same ? 1 : AVERROR_INVALIDDATA;
}

// The decoder is asked before it is fed, since an earlier packet may have left a picture in it.
// That order also means that a packet is sent just when the decoder has reported that it needs
// one, so it has room to take it.
bool ZubMediaReader::Decode(bool endIsError)
{
    if (!m_codec || !m_packet)
        return false;
    for (;;) {
        int const received = ReceivePicture();
        if (received > 0) {
            ConstructImage();
            return true;
        }
        // After draining, the decoder repeats this answer, so further reads return false quietly
        // until a seek.
        if (received == AVERROR_EOF)
            return false;
        if (received < 0) {
            if (m_draining && endIsError)
                READER_LOG(Os::Log::Error, "Frame decode failed");
            else
                READER_LOG(Os::Log::Debug, (endIsError ? "read frame error" : "avcodec_decode_video2 failed"));
            return false;
        }
        if (m_draining)
            return false;
        if (!ReadVideoPacket()) {
            // The end of the clip: the decoder gives up the pictures it holds back.
            m_draining = true;
            if (avcodec_send_packet(m_codec, nullptr) < 0)
                return false;
            continue;
        }
        int const sent = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (sent < 0) {
            READER_LOG(Os::Log::Debug, (endIsError ? "read frame error" : "avcodec_decode_video2 failed"));
            return false;
        }
    }
}

bool ZubMediaReader::ReadFrame()
{
    return Decode(false);
}

bool ZubMediaReader::GetNextFrame()
{
    return Decode(true);
}

void ZubMediaReader::ConstructImage()
{
    int const width = m_codec->width;
    int const height = m_codec->height;
    sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, height, m_rgbFrame->data, m_rgbFrame->linesize);
    // BGRA bytes form a 0xffRRGGBB pixel on a little-endian machine, which is what Format_RGB32
    // expects. A caller that keeps a picture beyond the next read or the reader's life needs a
    // deep copy by QImage::copy.
    m_image = QImage(m_rgbBuffer.get(), width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
}

bool ZubMediaReader::SeekToFrameIndex(int index)
{
    if (!m_valid || index < 0 || index >= m_frameCount)
        return false;
    AVStream* stream = m_format->streams[m_videoStream];
    // A demuxer that indexes as it reads learns the entry by reading on.
    while (avformat_index_get_entries_count(stream) <= index) {
        // The read that fails may still have added entries, so the count is tested again. If the
        // clip is shorter than estimated, m_frameCount drops to the entries found: 250 with 248
        // entries becomes 248, and index 248 is then refused at the top.
        if (av_read_frame(m_format, m_packet) < 0) {
            if (avformat_index_get_entries_count(stream) > index)
                break;
            int const entries = avformat_index_get_entries_count(stream);
            READER_LOG(Os::Log::Error, "recalc frame count was " << m_frameCount << " now " << entries);
            m_frameCount = entries;
            return false;
        }
        av_packet_unref(m_packet);
    }
    READER_LOG(Os::Log::Debug, "seek to frame index " << index);
    // Pictures from the old position must go, or the next read could return one of them. The flush
    // also lets a drained decoder take packets again, so m_draining is cleared with it.
    avcodec_flush_buffers(m_codec);
    m_draining = false;
    AVIndexEntry const* entry = avformat_index_get_entry(stream, index);
    // The entry's timestamp is in the stream's own time base, the unit av_seek_frame takes when
    // given a stream index. Without flags it lands on the key frame at or before that time.
    return entry && av_seek_frame(m_format, m_videoStream, entry->timestamp, 0) >= 0;
}

bool ZubMediaReader::SeekToSecond(float seconds)
{
    if (!m_valid)
        return false;
    // At 25 frames a second, 2.5 s gives 62.5 and so frame 62. In a clip of 250 frames, 10 s gives
    // 250, one past the last, and is refused.
    float const index = seconds * m_frameRate;
    // Checked before the cast: a time past the clip or not a number names no frame.
    if (!(index >= 0) || index >= static_cast<float>(m_frameCount))
        return false;
    return SeekToFrameIndex(static_cast<int>(index));
}

} // namespace pb
