/*
 * Checks the way from a folder and file number to a picture: FindMedia() walks the media tree of a
 * fixture's type, DecodeMedia() turns the bytes into a picture, and an Engine loads in the
 * background and takes the result in a later Refresh(). The test class builds one small show that
 * the tests share in shape, with pictures told apart by width and colour. A request is made by
 * Refresh() with functions 299 and 300, and further Refresh() calls are needed before the new
 * media shows.
 */
#include "playback/merrow/pixelsource/pixel_media.h"

#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"
#include "playback/merrow/pixelsource/tests/PixelSources.h"

#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "playback/playback/pb_pse_state.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using pb::PixelSource::Engine;

namespace {

constexpr unsigned int MediaFixture = 40, MediaRoot = 100;

// Encodes a plain picture in memory. PNG is lossless, so the tests can compare the decoded colour
// and width exactly with what was passed in.
QByteArray MediaPng(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A fixture whose type's preview package names a media tree: folders 1, 1
// and 2 (entries 101 to 103); the first folder 1 holds only file 9, the
// second file 2 "Logo.PNG" (3 x 2 red), file 3 "clip.mp4" and file 4, whose
// content is missing; folder 2 holds file 2, a blue picture.
class PixelMediaTest : public ::testing::Test {
protected:
    PixelMediaTest()
    {
        pb::PixelSource::Manager::Get().Clean();
        Lumadex::TypeBody& body = m_show.AddType(1, {});
        body.m_previewPackageId = 1;
        m_show.AddFixture(MediaFixture, 1);

        auto* package = new Lumadex::PreviewPackage;
        Lumadex::PackageFuncPreview preview;
        // The key's two functions are the folder and the file, in that order; they are the numbers
        // that Load() sends as parameters. The package is reached from the fixture through its
        // type's m_previewPackageId, 1, the id it is stored under.
        preview.key.resize(2);
        preview.key[0].m_funcId = 299;
        preview.key[0].m_featureId.id = 0;
        preview.key[1].m_funcId = 300;
        preview.key[1].m_featureId.id = 0;
        preview.rootId = MediaRoot;
        package->m_functions.push_back(preview);
        m_show.Show().Store(Lumadex::PreviewPackage::ArrayId, 1, package);

        Entry(MediaRoot, L"root", 0, {101, 102, 103});
        Entry(101, L"one", 1, {110});
        Entry(102, L"one again", 1, {111, 112, 113});
        Entry(103, L"two", 2, {114});
        Entry(110, L"nine.png", 9, {}, 200);
        Entry(111, L"Logo.PNG", 2, {}, 201);
        Entry(112, L"clip.mp4", 3, {}, 202);
        Entry(113, L"lost.png", 4, {}, 299);
        Entry(114, L"blue.png", 2, {}, 203);
        Content(200, MediaPng(1, 1, qRgb(0, 255, 0)));
        Content(201, MediaPng(3, 2, qRgb(255, 0, 0)));
        // The clip's content is really PNG bytes, the same as the logo's. When file 3 gives no
        // picture, it is therefore the name's ending that decided, not the data.
        Content(202, MediaPng(3, 2, qRgb(255, 0, 0)));
        Content(203, MediaPng(5, 5, qRgb(0, 0, 255)));
        m_show.Open();
    }
    ~PixelMediaTest() override { pb::PixelSource::Manager::Get().Clean(); }

    void Entry(unsigned int id, wchar_t const* name, std::int32_t address, std::set<unsigned int> children,
               unsigned int content = Comm::invalid_object_id)
    {
        auto* entry = new Lumadex::FileEntry;
        entry->m_name = name;
        // Addresses are fixed point with 14 fraction bits: address 2 is stored as 32768.
        // FindMedia() is asked with numbers shifted the same way, so an unshifted address here
        // would not match.
        entry->m_addressStart = address << 14;
        entry->m_contentId = content;
        for (unsigned int child : children)
            entry->m_childIds.insert(child);
        m_show.Show().Store(Lumadex::FileEntry::ArrayId, id, entry);
    }
    void Content(unsigned int id, QByteArray const& bytes)
    {
        auto* content = new Lumadex::FileContent;
        content->m_data.assign(bytes.begin(), bytes.end());
        m_show.Show().Store(Lumadex::FileContent::ArrayId, id, content);
    }
    // Asks for folder and file and runs frames until the load is taken.
    void Load(Engine& engine, std::int32_t folder, std::int32_t file)
    {
        std::vector<PlayParam> params{pstest::Param(1, pstest::PercentTotal(100)),
                                      pstest::Param(299, static_cast<std::uint32_t>(folder)),
                                      pstest::Param(300, static_cast<std::uint32_t>(file))};
        engine.Refresh(params);
        // At most 1000 waits of 5 ms, about 5 s. The Refresh() without parameters is what takes a
        // finished load, so sleeping alone would not end the loop. The assertion after it leaves
        // only this helper on failure; the calling test goes on.
        for (int i = 0; i < 1000 && engine.MediaLoading(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            engine.Refresh();
        }
        ASSERT_FALSE(engine.MediaLoading()) << "the load took over 5 s";
    }

    pstest::Units m_units;
    merrowtest::ScopedBoss m_boss;
    merrowtest::EngineShow m_show{
        {Lumadex::FileContent::ArrayId, Lumadex::FileEntry::ArrayId, Lumadex::PreviewPackage::ArrayId}};
};

TEST_F(PixelMediaTest, TheFirstFolderHoldingTheFileWins)
{
    struct Case {
        std::int32_t folder, file;
        bool found;
        char const* name;
        int width;
    };
    // Folder 1 file 2 is not in entry 101, the first folder 1, so the search goes on to entry 102
    // and finds the logo, 3 wide. File 9 is in entry 101 itself. The last three fail for different
    // reasons: no file 5 in either folder 1, no folder 3, and an entry for file 4 whose content
    // 299 is not stored. The name must stay empty even in that last case, where an entry with a
    // name exists.
    for (Case const& c :
         {Case{1, 2, true, "Logo.PNG", 3}, Case{2, 2, true, "blue.png", 5}, Case{1, 9, true, "nine.png", 1},
          Case{1, 5, false, "", 0}, Case{3, 2, false, "", 0}, Case{1, 4, false, "", 0}}) {
        QString name;
        QByteArray bytes;
        EXPECT_EQ(c.found, pb::PixelSource::FindMedia(MediaFixture, c.folder << 14, c.file << 14, name, bytes))
            << c.folder << "/" << c.file;
        EXPECT_EQ(QString::fromLatin1(c.name), name) << c.folder << "/" << c.file;
        if (c.found) {
            EXPECT_EQ(c.width, QImage::fromData(bytes).width()) << c.folder << "/" << c.file;
        }
    }
    QString name;
    QByteArray bytes;
    EXPECT_FALSE(pb::PixelSource::FindMedia(MediaFixture + 1, 1 << 14, 2 << 14, name, bytes)) << "no such fixture";
}

TEST_F(PixelMediaTest, MediaLoadOffTheFrameAndShowAtAFrameBoundary)
{
    testsupport::ScopedLogRecorder log;
    Engine engine(MediaFixture);
    QImage grey(2, 2, QImage::Format_ARGB32);
    grey.fill(qRgb(9, 9, 9));
    engine.ShowMedia(pstest::PictureMedia(grey));
    std::vector<PlayParam> params{pstest::Param(1, pstest::PercentTotal(100)), pstest::Param(299, 1),
                                  pstest::Param(300, 2)};
    engine.Refresh(params);
    EXPECT_TRUE(engine.MediaLoading());
    // Gives the background load time to finish without running a frame. Even a finished load must
    // not show until the next Refresh(), so the grey picture is still expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0xFF090909u, engine.GetValue(50, 50)) << "the old media until the frame boundary";
    for (int i = 0; i < 1000 && engine.MediaLoading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.Refresh();
    }
    ASSERT_FALSE(engine.MediaLoading());
    EXPECT_EQ(0xFFFF0000u, engine.GetValue(50, 50)) << "the upper-case .PNG is a picture";
    EXPECT_EQ(3, engine.m_media.picture.width());
    // The logged size is that of the encoded bytes, not of the pixels, so the same picture is
    // encoded again to get the number.
    EXPECT_EQ(1u, log->Count(Os::Log::Information, "[40] Media folder 1 file 2 name Logo.PNG size " +
                                                       std::to_string(MediaPng(3, 2, qRgb(255, 0, 0)).size()) +
                                                       " is image 3x2"));

    // Any other ending is a clip, which no reader here opens.
    Load(engine, 1, 3);
    EXPECT_TRUE(engine.m_media.picture.isNull());
    EXPECT_EQ(0u, engine.GetValue(50, 50));
    EXPECT_EQ(1u, log->Count(Os::Log::Information, "[40] Media folder 1 file 3 not recognized by FFMPEG"));

    Load(engine, 1, 4);
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "[40] Media folder 1 file 4 has no file content"));
    Load(engine, 1, 5);
    EXPECT_TRUE(engine.m_media.picture.isNull()) << "nothing found: no media";

    // A change asked for while another loads: the later one shows.
    std::vector<PlayParam> first{pstest::Param(299, 2), pstest::Param(300, 2)};
    // Folder 2 file 2 is asked for and, with no wait between, folder 1 file 9. The pictures are 5
    // and 1 wide, so the width tells which request won. Intensity is not sent here and stays at
    // the 100 % set before.
    engine.Refresh(first);
    Load(engine, 1, 9);
    EXPECT_EQ(1, engine.m_media.picture.width());
    EXPECT_EQ(0xFF00FF00u, engine.GetValue(50, 50));
}

TEST_F(PixelMediaTest, FramesRunWhileStateEventsAndMediaLoadsArrive)
{
    pb::PixelSource::Manager& manager = pb::PixelSource::Manager::Get();
    auto owned = std::make_unique<Engine>(MediaFixture);
    Engine& engine = *owned;
    manager.AddSource(MediaFixture, std::move(owned));
    std::atomic<bool> stop{false};
    // The store's thread: states of other nodes come, change and go.
    std::thread events([&] {
        for (int i = 0; i < 4000 && !stop.load(); ++i) {
            auto state = std::make_shared<pb::PSE_State>(MediaFixture);
            Gut::DeviceId node;
            // Seven node bytes and five serials give 35 different guids, since 7 and 5 share no
            // factor. The event kind repeats every 3 steps, so a guid meets both changes and
            // deletions: node 2 serial 2 is deleted at step 2 and changed at step 37.
            node[5] = static_cast<std::uint8_t>(i % 7);
            state->guid = cloud::Guid(node, static_cast<std::uint32_t>(i % 5));
            state->Update(static_cast<std::uint32_t>(i), 0, i % 3, i, 0, 0, 0, 0);
            cloud::HObject<pb::PSE_State> const handle{std::shared_ptr<cloud::Object>(state)};
            int const code = i % 3 == 2 ? cloud::Event::ObjectDeleted : cloud::Event::ObjectChanged;
            manager.HandleEvent(cloud::Event{code | cloud::Event::ByGroup, {}, handle, {}});
        }
    });
    for (int frame = 0; frame < 300; ++frame) {
        // New media is asked for every tenth frame, in turn from folder 2 (frames 0, 20, 40) and
        // folder 1 (frames 10, 30, 50), whether or not the previous load is done. The last request
        // is at frame 290, which is folder 1, hence the width of 3 expected at the end.
        if (frame % 10 == 0) {
            std::vector<PlayParam> params{pstest::Param(1, pstest::PercentTotal(100)),
                                          pstest::Param(299, frame % 20 ? 1 : 2), pstest::Param(300, 2)};
            engine.Refresh(params);
        }
        m_boss.boss.m_now = 1000 + 40 * static_cast<std::uint32_t>(frame);
        manager.Refresh();
        engine.GetValue(50, 50);
    }
    // The thread must be joined before the first ASSERT below: an early return would destroy a
    // joinable std::thread, which ends the program. It also uses stop and manager by reference.
    stop = true;
    events.join();
    for (int i = 0; i < 1000 && engine.MediaLoading(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        manager.Refresh();
    }
    ASSERT_FALSE(engine.MediaLoading());
    EXPECT_EQ(3, engine.m_media.picture.width()) << "the last asked: folder 1";
}

TEST_F(PixelMediaTest, UndecodablePictureBytesGiveNoPicture)
{
    testsupport::ScopedLogRecorder log;
    // No bytes, bytes of no picture format, and a PNG cut after 20 bytes, which ends inside its
    // header chunk. Each must log one error, giving the count of 3, and because the name ends in
    // .png none may be tried as a clip.
    for (QByteArray const& bytes : {QByteArray(), QByteArray("not a picture"), MediaPng(4, 4, 0xFF000000).left(20)}) {
        pb::PixelSource::Media const media = pb::PixelSource::DecodeMedia(7, 1 << 14, 2 << 14, "a.png", bytes);
        EXPECT_TRUE(media.picture.isNull()) << bytes.size();
        EXPECT_FALSE(media.clip);
    }
    EXPECT_EQ(3u, log->Count(Os::Log::Error, "[7] Media folder 1 file 2 name a.png not recognized by Qt"));
}

} // namespace
