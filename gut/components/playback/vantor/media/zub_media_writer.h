#pragma once

#include <string>

class QIODevice;
class QImage;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwsContext;

namespace pb {

// Writes RGB32 pictures as a media clip: an MP4 container, chosen by the
// name, holding one HEVC stream of key frames, written only to the device.
class ZubMediaWriter {
public:
    ZubMediaWriter(QIODevice& device, std::string const& name, int width, int height, float frameRate);
    virtual ~ZubMediaWriter();
    ZubMediaWriter(ZubMediaWriter const&) = delete;
    ZubMediaWriter& operator=(ZubMediaWriter const&) = delete;

    // Sets up the muxer, the encoder and the scaler and writes the header.
    bool OpenIt();
    // Encodes one picture of the writer's size; the packets follow as the encoder gives them.
    bool WriteImage(QImage const& image);
    // Drains the encoder, writes the trailer (after a header only) and
    // releases everything; true when every byte reached the device. Once
    // closed, it does nothing and answers true.
    bool CloseIt();

    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    SwsContext* m_scaler = nullptr;
    std::string m_name;
    int m_stream = -1;
    int m_width = 0;
    int m_height = 0;
    AVFrame* m_yuvFrame = nullptr;
    AVFrame* m_bgraFrame = nullptr;
    AVCodecContext* m_codec = nullptr;
    float m_frameRate = 0;
    // Pictures taken so far; the next picture's timestamp.
    int m_count = 0;

private:
    // Writes the packets the encoder has ready, at most `bound`; false when
    // one could not be encoded or written.
    bool WritePackets(int bound);

    QIODevice* m_device;
    AVPacket* m_packet = nullptr;
    bool m_headerWritten = false;
    // What the close answered, for a second call.
    bool m_closed = false;
};

} // namespace pb
