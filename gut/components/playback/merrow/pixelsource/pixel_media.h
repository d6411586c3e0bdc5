#pragma once

#include "playback/merrow/pixelsource/pixel_clip.h"
#include "system/qorlib/thread_safety.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

namespace pb::PixelSource {

// The media an engine shows: a still picture, or a clip with its first frame
// decoded. The buffer reads the bytes; the clip reads the buffer.
struct Media {
    QByteArray bytes;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<Clip> clip;
    QImage picture;
};

// A show's media larger than this is refused before anything is copied.
inline constexpr std::size_t MaxMediaBytes = std::size_t(256) << 20;

// Finds the file named by the folder and file values (whole parts and
// fractions as the parameters give them) in the media tree of the engine's
// fixture and copies its content. False, with the error logged where the
// lookup found an entry, when there is none.
bool FindMedia(std::uint32_t engineId, std::int32_t folder, std::int32_t file, QString& name, QByteArray& bytes);

// The bytes as the name's kind says: a still picture for the picture
// endings, else a clip. What cannot be decoded gives a null picture and no
// clip, logged.
Media DecodeMedia(std::uint32_t engineId, std::int32_t folder, std::int32_t file, QString const& name,
                  QByteArray bytes);

// One change of media, made off the output thread; the engine takes the
// result at a frame boundary once `done` is set.
struct MediaLoad {
    std::uint32_t engineId = 0;
    std::int32_t folder = 0;
    std::int32_t file = 0;
    // The engine no longer wants it: skipped if not started.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // Written by the loader before `done`, read by the engine after.
    Media media;
};

// The thread that looks media up and decodes it, one load at a time in the
// order asked.
class MediaLoader {
public:
    static MediaLoader& Get();
    ~MediaLoader();

    std::shared_ptr<MediaLoad> Request(std::uint32_t engineId, std::int32_t folder, std::int32_t file);

private:
    MediaLoader() = default;
    void Run();

    qor::checked_mutex m_lock; // a leaf
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<MediaLoad>> m_queue GUT_GUARDED_BY(m_lock);
    bool m_stop GUT_GUARDED_BY(m_lock) = false;
    std::thread m_thread GUT_GUARDED_BY(m_lock);
};

} // namespace pb::PixelSource
