/*
 * Turns a folder and file number into a picture or clip ready to show, away from the frame.
 * FindMedia walks the show's data from the fixture to the stored bytes, and DecodeMedia makes a
 * picture or an opened clip of them. MediaLoader runs both on one worker thread: Request queues a
 * load and hands it back at once, and Run fills it and then sets its done flag. The queue, the
 * stop flag and the thread handle are used under m_lock; a load's media belongs to the worker
 * until done is set.
 */
#include "playback/merrow/pixelsource/pixel_media.h"

#include "playback/merrow/pixelsource/pixel_source_log.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "system/comm/object/comm_object_ref.h"

#include <array>

namespace pb::PixelSource {

namespace {

constexpr unsigned int MediaFolderFunc = 299, MediaFileFunc = 300;

template <class T>
Comm::ConstObjectRef<T> Fetch(Comm::Array* array, unsigned int id)
{
    // An invalid id or a missing array gives an empty reference, so callers test only the result.
    if (!array || id == Comm::invalid_object_id)
        return Comm::ConstObjectRef<T>();
    return Comm::ConstObjectRef<T>(array->GetObject(id, throw_off));
}

QString NameOf(qor::gstring const& name)
{
    return QString::fromWCharArray(name.c_str(), static_cast<qsizetype>(name.length()));
}

// Decides the path DecodeMedia takes by the ending alone; a name ending in .gif or .tif is tried
// as a clip.
bool IsPictureName(QString const& name)
{
    static std::array<char const*, 6> const endings{".jpg", ".jpeg", ".png", ".bmp", ".tiff", ".tga"};
    for (char const* ending : endings)
        if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    return false;
}

void ValidateImage(std::uint32_t engineId, QImage const& image)
{
    // Only logs; the image is kept as it is, and a null one passes without a message.
    if (!image.isNull() && (image.width() <= 0 || image.height() <= 0))
        OS_LOG(EngineLogContext(), Os::Log::Error, "[" << engineId << "] invalid height or width for image");
}

} // namespace

bool FindMedia(std::uint32_t engineId, std::int32_t folder, std::int32_t file, QString& name, QByteArray& bytes)
{
    if (!Lumadex::Database::IsSet())
        return false;
    Comm::ArrayRef const packages = Lumadex::PreviewPackageArray::Get();
    if (!Lumadex::Fixture::parray || !Lumadex::TypeBody::parray || !packages)
        return false;
    // The engine's id is also the id of its fixture.
    auto const fixture = Fetch<Lumadex::Fixture>(Lumadex::Fixture::parray.get(), engineId);
    if (!fixture)
        return false;
    unsigned int packageId = fixture->m_previewPackageId;
    // A package set on the fixture itself wins over its type's. If neither has one, the id stays
    // invalid and the Fetch below comes back empty.
    if (packageId == Comm::invalid_object_id) {
        auto const body = Fetch<Lumadex::TypeBody>(Lumadex::TypeBody::parray.get(), fixture->typeId);
        if (body)
            packageId = body->m_previewPackageId;
    }
    auto const package = Fetch<Lumadex::PreviewPackage>(packages.get(), packageId);
    if (!package)
        return false;
    Lumadex::FuncPreviewKey key(2);
    key[0].m_funcId = MediaFolderFunc;
    key[0].m_featureId.id = 0;
    key[1].m_funcId = MediaFileFunc;
    key[1].m_featureId.id = 0;
    Lumadex::PackageFuncPreview const* const preview = package->GetFuncPreview(key);
    Comm::ArrayRef const entries = Lumadex::FileEntryArray::Get();
    if (!preview || !entries)
        return false;
    auto const root = Fetch<Lumadex::FileEntry>(entries.get(), preview->rootId);
    if (!root)
        return false;
    Comm::ConstObjectRef<Lumadex::FileEntry> found;
    // A folder that matches but lacks the file does not end the search: a later one with the same
    // address is tried too, and the first file found wins.
    for (unsigned int const folderId : root->m_childIds) {
        auto const candidate = Fetch<Lumadex::FileEntry>(entries.get(), folderId);
        if (!candidate || candidate->m_addressStart != folder)
            continue;
        for (unsigned int const fileId : candidate->m_childIds) {
            auto const entry = Fetch<Lumadex::FileEntry>(entries.get(), fileId);
            if (entry && entry->m_addressStart == file) {
                found = entry;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return false;
    OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << engineId << "] before load FileContent");
    Comm::ArrayRef const contents = Lumadex::FileContentArray::Get();
    auto const content = contents ? Fetch<Lumadex::FileContent>(contents.get(), found->m_contentId)
                                  : Comm::ConstObjectRef<Lumadex::FileContent>();
    OS_LOG(EngineLogContext(), Os::Log::Debug, "[" << engineId << "] after load FileContent");
    if (!content) {
        // The numbers carry 14 fractional bits, so 1 << 14 is logged as 1. The search above
        // compares them whole, without the shift.
        OS_LOG(EngineLogContext(), Os::Log::Error,
               "[" << engineId << "] Media folder " << (folder >> 14) << " file " << (file >> 14)
                   << " has no file content");
        return false;
    }
    // Set before the size check, so a caller may find a name even when the result is false; bytes
    // is filled only on success.
    name = NameOf(found->m_name);
    // Checked before the copy: a content the size of the show's store would
    // be held twice.
    if (content->m_data.size() > MaxMediaBytes) {
        OS_LOG(EngineLogContext(), Os::Log::Error,
               "[" << engineId << "] Media folder " << (folder >> 14) << " file " << (file >> 14) << " size "
                   << static_cast<std::uint64_t>(content->m_data.size()) << " is larger than "
                   << static_cast<std::uint64_t>(MaxMediaBytes));
        return false;
    }
    content->m_data.copyTo(bytes);
    return true;
}

// Reports failure through the result: a picture that cannot be read leaves the picture null, and a
// clip that cannot be opened leaves both picture and clip null. The bytes stay in the media either
// way.
Media DecodeMedia(std::uint32_t engineId, std::int32_t folder, std::int32_t file, QString const& name, QByteArray bytes)
{
    Media media;
    media.bytes = std::move(bytes);
    QByteArray const shownName = name.toLatin1();
    auto const f = folder >> 14, n = file >> 14;
    // Read from the media, since the parameter has been moved from.
    auto const size = static_cast<std::int64_t>(media.bytes.size());
    if (IsPictureName(name)) {
        // No format is passed, so Qt goes by the content: JPEG data under a .png name still loads.
        media.picture = QImage::fromData(media.bytes);
        if (media.picture.isNull()) {
            OS_LOG(EngineLogContext(), Os::Log::Error,
                   "[" << engineId << "] Media folder " << f << " file " << n << " name " << shownName.constData()
                       << " not recognized by Qt");
            return media;
        }
        // One form for every pixel fetch.
        if (media.picture.format() != QImage::Format_ARGB32)
            media.picture = media.picture.convertToFormat(QImage::Format_ARGB32);
        OS_LOG(EngineLogContext(), Os::Log::Information,
               "[" << engineId << "] Media folder " << f << " file " << n << " name " << shownName.constData()
                   << " size " << size << " is image " << media.picture.width() << "x" << media.picture.height());
        ValidateImage(engineId, media.picture);
        return media;
    }
    // The buffer shares the bytes, so that the media moves as one.
    media.buffer = std::make_unique<QBuffer>();
    // Has to come before open, as QBuffer does not take new data while it is open. The buffer
    // lives on the heap, so its address, which the clip reads through, survives a move of the
    // media.
    media.buffer->setData(media.bytes);
    media.buffer->open(QIODevice::ReadOnly);
    // The entry's name is the show's text: it names the clip in log lines
    // only, never to the demuxer, which is given a label of its own.
    QByteArray const label = QByteArray("pixel source ") + QByteArray::number(engineId);
    media.clip = Clip::Make(*media.buffer, label.constData());
    // No maker and a container that does not open end the same way, without a clip.
    if (!media.clip || !media.clip->OpenIt()) {
        OS_LOG(EngineLogContext(), Os::Log::Information,
               "[" << engineId << "] Media folder " << f << " file " << n << " not recognized by FFMPEG");
        media.clip.reset();
        return media;
    }
    // The first frame becomes the picture at once. If the seek fails, the clip is kept with a null
    // picture, logged as 0x0.
    if (media.clip->SeekToFrameIndex(0)) {
        media.clip->ReadFrame();
        media.picture = media.clip->Image().copy();
    }
    OS_LOG(EngineLogContext(), Os::Log::Information,
           "[" << engineId << "] Media folder " << f << " file " << n << " name " << shownName.constData() << " size "
               << size << " is video " << media.picture.width() << "x" << media.picture.height() << " duration "
               << media.clip->DurationSeconds() << " fps " << media.clip->FramesPerSecond());
    ValidateImage(engineId, media.picture);
    return media;
}

MediaLoader& MediaLoader::Get()
{
    static MediaLoader loader;
    return loader;
}

// Takes the thread out under the lock but joins after releasing it: Run needs the lock to see
// m_stop, so joining while holding it would deadlock. A load in progress is finished first; those
// still queued are dropped and their done flag stays false.
MediaLoader::~MediaLoader()
{
    std::thread thread;
    {
        qor::checked_lock const hold(m_lock);
        m_stop = true;
        thread.swap(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

std::shared_ptr<MediaLoad> MediaLoader::Request(std::uint32_t engineId, std::int32_t folder, std::int32_t file)
{
    auto load = std::make_shared<MediaLoad>();
    load->engineId = engineId;
    load->folder = folder;
    load->file = file;
    {
        qor::checked_lock const hold(m_lock);
        m_queue.push_back(load);
        // The worker starts with the first request. Testing under the lock keeps two callers from
        // starting two threads, and the new thread waits in Run until the lock is free.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_one();
    return load;
}

void MediaLoader::Run()
{
    for (;;) {
        std::shared_ptr<MediaLoad> load;
        {
            qor::checked_lock hold(m_lock);
            // The condition is tested again after each wake, so a spurious wake or a notice sent
            // before the wait does no harm.
            while (!m_stop && m_queue.empty())
                m_wake.wait(hold.native());
            if (m_stop)
                return;
            // Taken out under the lock, then worked on without it, so Request never waits for a
            // decode. One worker keeps the loads in the order requested.
            load = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Looked at once, before the work; a load cancelled later is still decoded to the end.
        if (!load->cancelled.load(std::memory_order_acquire)) {
            QString name;
            QByteArray bytes;
            if (FindMedia(load->engineId, load->folder, load->file, name, bytes))
                load->media = DecodeMedia(load->engineId, load->folder, load->file, name, std::move(bytes));
        }
        // Set for cancelled and failed loads as well, whose media stays as constructed or without
        // a picture. The release makes the media visible to a thread that reads done with acquire,
        // so nothing may be written to the load after it.
        load->done.store(true, std::memory_order_release);
    }
}

} // namespace pb::PixelSource
