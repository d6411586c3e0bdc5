#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

class QIODevice;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwsContext;

namespace pb {

// Decodes a media clip frame by frame into an RGB32 picture and seeks by
// frame index or time. The clip comes from a Qt device (a clip in a show) or
// a local file named by its path; only MP4-family containers with an HEVC
// stream are opened, and no name reaches a network protocol.
class ZubMediaReader {
public:
    // The device stays open and alive as long as the reader; the name is for
    // the log lines and the demuxer.
    ZubMediaReader(QIODevice& device, std::string const& name);
    // Opens the local file at that path itself.
    explicit ZubMediaReader(char const* path);
    virtual ~ZubMediaReader();
    ZubMediaReader(ZubMediaReader const&) = delete;
    ZubMediaReader& operator=(ZubMediaReader const&) = delete;

    // Opens the clip and its decoder; must succeed before any other call.
    bool OpenIt();
    // Decodes the next picture into m_image; false at the end of the clip.
    bool ReadFrame();
    // The same, with the end of the clip taken as an error.
    bool GetNextFrame();
    // Positions before the picture of that index, so that the next ReadFrame gives it.
    bool SeekToFrameIndex(int index);
    bool SeekToSecond(float seconds);

    std::int64_t m_size = 0;
    AVIOContext* m_io = nullptr;
    int m_videoStream = -1;
    std::string m_name;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_rgbFrame = nullptr;
    SwsContext* m_scaler = nullptr;
    std::unique_ptr<unsigned char[]> m_rgbBuffer;
    float m_duration = 0;
    float m_frameRate = 0;
    bool m_valid = false;
    // A view of m_rgbBuffer: the next picture overwrites it.
    QImage m_image;
    int m_frameCount = 0;

private:
    // Decodes on to the next picture; the texts of a failure tell the two callers apart.
    bool Decode(bool endIsError);
    void ConstructImage();
    // The next packet of the video stream, or false at the end of the clip.
    bool ReadVideoPacket();
    // One decoded picture out of the decoder: 1, none yet: 0, an error: below 0.
    int ReceivePicture();

    bool m_fromDevice = false;
    AVPacket* m_packet = nullptr;
    // The decoder was given the end of the clip and must be flushed before it
    // takes packets again.
    bool m_draining = false;
    // The decoded pictures' form the scaler was made for.
    int m_sourceFormat = -1;
};

} // namespace pb
