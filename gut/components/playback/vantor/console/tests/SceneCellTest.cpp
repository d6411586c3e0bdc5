// A scene's playback-bar cell drawn from a real scene playback on a show of
// the test's own, its engine feedback scripted: the current and next texts
// and times at rest, running, releasing and in a manual fade, and the cell
// read back by another process through the C library alone.

#include "playback/vantor/console/pb_pbs_hack.h"

#include "playback/vantor/playbacks/pb_scene_playback.h"

#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/SharedMemoryTag.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned int SceneArray = Lumadex::Scene::ArrayId;

// A scene playback whose engine feedback the test scripts.
class DrawnScene : public pb::CScenePlayback {
public:
    // A playback is made in one of three ways: from an owner and group, from a create struct,
    // which is the form the playbackNew hook in SetUp uses, or as a copy. A copy starts with an
    // empty script of its own, since the script members are not passed on.
    DrawnScene(cloud::Cloud* owner, unsigned int group) : pb::CScenePlayback(owner, group) {}
    explicit DrawnScene(pb::PlaybackCreateStruct const& create) : pb::CScenePlayback(create) {}
    DrawnScene(DrawnScene const& other) : pb::CScenePlayback(other) {}

    // The function-local static makes one factory for the whole process on the first call. SetUp
    // registers its address, so it has to outlive the single test.
    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<DrawnScene> factory;
        return factory;
    }

    bool NeedsFeedback() const override { return false; }
    // The script is copied out under its lock, and the inner scope frees that lock before the base
    // class runs, so base code is not entered with it held. The mask goes through to the base
    // class as it came.
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        {
            qor::checked_lock hold(m_scriptLock);
            element.data.flags = m_flags;
            element.fades = m_fades;
            element.updated = m_updated;
        }
        // A scene's feedback names its one look as cue 0.
        element.data.cue = 0;
        pb::CScenePlayback::FixupFeedback(element, mask);
    }
    // Replaces flags and fades together, so a feedback pass cannot pair the flags of one row with
    // the fades of another. RefreshFeedback comes after the locked scope because FixupFeedback
    // takes the same lock.
    void Script(std::uint32_t flags, std::vector<pb::fb::ActiveFadeData> const& fades)
    {
        {
            qor::checked_lock hold(m_scriptLock);
            m_flags = flags;
            m_fades.assign(fades.begin(), fades.end());
            // The collector stamps each change of the fades.
            m_updated = Os::TimeMs(static_cast<std::uint32_t>(m_updated) + 1);
        }
        RefreshFeedback();
    }

private:
    // Mutable because FixupFeedback is const and still has to lock it.
    mutable qor::checked_mutex m_scriptLock;
    std::uint32_t m_flags GUT_GUARDED_BY(m_scriptLock) = 0;
    pb::fb::ActiveFades m_fades GUT_GUARDED_BY(m_scriptLock);
    Os::TimeMs m_updated GUT_GUARDED_BY(m_scriptLock) = 0;
};

class SceneCellTest : public ::testing::Test {
protected:
    // The scenes are stored before the show opens, and the bar manager is created last, once the
    // host, the hook and the scene array are in place. A host that reports an error skips the test
    // before anything is registered.
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        // The static's initialiser registers the factory once per process, however many tests use
        // this fixture.
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &DrawnScene::Factory());
            return true;
        }();
        ASSERT_TRUE(m_host.Start());
        // Playback() wraps what it finds or creates as a DrawnScene, so scene playbacks have to be
        // made as that class here. Other playback types get null.
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return create.descriptor.type == Lumadex::PlayBackType_Scene ? new DrawnScene(create) : nullptr;
        };
        m_show.emplace(std::initializer_list<unsigned int>{0, SceneArray});
        // Times are in milliseconds: 2000 in and 3000 out are what the rows below expect as
        // "2/3s". Scene 8 has equal times to cover the short form "2s".
        StoreScene(7, L"Wash", 2000, 3000);
        StoreScene(8, L"Even", 2000, 2000);
        m_show->Open();
        Lumadex::Scene::parray = m_show->Array(SceneArray);
        PlayBackBarMan::Create(true);
        // The application's sandbox names its own segments.
        m_keyFile = "/tmp/gutshm_" + std::to_string(getuid()) + "_" + Os::SharedMemory::GetNamePrefix().c_str() +
                    "PlaybackBarMan";
    }
    // GoogleTest also runs this after a skipped SetUp, when the show was not yet made; resetting
    // an empty optional does nothing. The static scene array is cleared before the show goes, so
    // that it does not refer to an array of a closed show.
    void TearDown() override
    {
        _playbackBarMan.reset();
        Lumadex::Scene::parray = {};
        m_show.reset();
    }

    // The id serves both as the object's place in the array and as the scene's number, which is 16
    // bits wide, so ids have to stay below 65536.
    void StoreScene(unsigned int id, wchar_t const* name, unsigned int in, unsigned int out)
    {
        auto* const scene = new Lumadex::Scene();
        scene->number = decimal(static_cast<std::uint16_t>(id), 0);
        scene->SetName(name);
        // The rows check this value as the cell's priority.
        scene->options.priority = 3;
        scene->timing.totalTimeIn = Lumadex::Time(in);
        scene->timing.totalTimeOut = Lumadex::Time(out);
        m_show->Store(SceneArray, id, scene);
    }
    cloud::HObject<DrawnScene> Playback(unsigned int scene)
    {
        return cloud::HObject<DrawnScene>(pb::Playback::FindOrCreate(SceneArray, scene, false));
    }
    // Draws the playback into the bar's cell for this index and returns that cell itself, not a
    // copy: the next Draw with the same index changes what the reference shows.
    pbs_cell& Draw(cloud::HObject<DrawnScene> const& playback, unsigned int index)
    {
        pb::PageEntry entry;
        entry.playback = pb::HPlayback(playback);
        entry.surfaceIndex = 1;
        entry.masterIndex = index;
        // Index 2 gives 0x1004 and index 3 gives 0x1005, so the two scenes have different masters.
        entry.masterId = 0x1000 | (index + 2);
        // As a named object the bracket lasts to the end of the function and so covers both
        // finding the cell and redrawing it.
        pb::PBSWriteBracket const bracket;
        pbs_cell* const cell = pb::PBSHack::CellForEntry(entry);
        EXPECT_NE(cell, nullptr);
        pb::PBSHack::RedrawPBCell(&entry, 0, *cell, 7);
        return *cell;
    }

    // Declared first, the prefix is in force before the host is built and is destroyed after it.
    testsupport::ScopedSharedMemoryPrefix m_prefix;
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    std::string m_keyFile;
};

TEST_F(SceneCellTest, TheSceneTextsFollowItsFades)
{
    cloud::HObject<DrawnScene> const wash = Playback(7);
    cloud::HObject<DrawnScene> const even = Playback(8);
    ASSERT_TRUE(wash.IsValid());
    ASSERT_TRUE(even.IsValid());
    struct Row {
        std::uint32_t flags;
        std::vector<pb::fb::ActiveFadeData> fades;
        wchar_t const* current;
        wchar_t const* currentTime;
        wchar_t const* next;
        wchar_t const* nextTime;
        std::int32_t fadeKind;
    };
    // A fade is its id, kind, elapsed and total. {7, 0, 1000, 4000} has 3000 ms left and shows
    // "3s"; {7, 9, 40, 100} shows its progress, "40%"; a total of 0 shows no time. The rows share
    // one cell, so their order counts: the first expects the fade kind of a cell not drawn before.
    Row const rows[] = {
        // At rest: dots, and the scene next with its in and out times; the
        // fade kind stays as the empty cell had it.
        {0, {}, L"....", L"", L"Wash", L"2/3s", 0},
        // Running with no fade of its own yet: its times now.
        {pb::PBSHack::ActiveFlag, {}, L"Wash", L"2/3s", L"", L"", -1},
        {pb::PBSHack::ActiveFlag, {{7, 0, 1000, 4000}}, L"Wash", L"3s", L"", L"", 0},
        {pb::PBSHack::ActiveFlag, {{7, 9, 40, 100}}, L"Release..", L"", L"Wash", L"40%", 9},
        {pb::PBSHack::ActiveFlag, {{7, 8, 40, 100}}, L"Wash", L"40%", L"", L"", 8},
        {pb::PBSHack::ActiveFlag, {{7, 8, 40, 0}}, L"Wash", L"", L"", L"", 8},
        {0, {{7, 3, 500, 2500}}, L"Release..", L"2s", L"Wash", L"", 3},
        // Another scene's fade is not this one's.
        {pb::PBSHack::ActiveFlag, {{8, 9, 40, 100}}, L"Wash", L"2/3s", L"", L"", -1},
    };
    for (Row const& row : rows) {
        wash->Script(row.flags, row.fades);
        pbs_cell const& cell = Draw(wash, 2);
        pbs_scene_body const& body = cell.body.scene;
        // Names the row in a failure message by its current text and fade kind, since the loop
        // gives no other hint. Copying wide characters one by one into a narrow string works
        // because these texts are ASCII.
        std::string const at =
            std::string(row.current, row.current + std::wcslen(row.current)) + " " + std::to_string(row.fadeKind);
        EXPECT_EQ(cell.kind, PbsScene) << at;
        EXPECT_EQ(std::wstring(body.current.text), row.current) << at;
        EXPECT_EQ(std::wstring(body.currentTime.text), row.currentTime) << at;
        EXPECT_EQ(std::wstring(body.next.text), row.next) << at;
        EXPECT_EQ(std::wstring(body.nextTime.text), row.nextTime) << at;
        EXPECT_EQ(body.fadeKind.value, row.fadeKind) << at;
        EXPECT_EQ(body.priority.value, 3u) << at;
    }
    // Equal in and out times show once.
    even->Script(0, {});
    EXPECT_EQ(std::wstring(Draw(even, 3).body.scene.nextTime.text), L"2s");

    // The checks within this process have run by now; without Python just the read-back by a
    // second process is left out.
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    // The last row left the scene running, so it is put back to rest before the reader looks at
    // its cell.
    wash->Script(0, {});
    Draw(wash, 2);
    testsupport::ChildProgram::Options options;
    // The reader gets the key file and the tag to find the segment, then the cells to print. The
    // numbers 2 and 3 are the indexes given to Draw.
    options.arguments = {GUT_PLAYBACKBAR_READER, m_keyFile,
                         std::to_string(testsupport::SharedMemoryTag(*_playbackBarMan)), "scene:2", "scene:3"};
    testsupport::ChildProgram reader("/usr/bin/python3", options);
    ASSERT_TRUE(reader.StartError().empty()) << reader.StartError();
    int const exit = reader.AwaitExit(std::chrono::seconds(20));
    // The output is gathered before the exit code is checked, so that a failing reader's own words
    // appear in the message.
    std::vector<std::string> said;
    for (testsupport::ChildProgram::Line const& line : reader.Lines())
        said.push_back(line.text);
    ASSERT_EQ(exit, 0) << testing::PrintToString(said);
    // The texts match the resting row above: dots as current, then the scene's name and times as
    // next.
    EXPECT_EQ(said, (std::vector<std::string>{"count 110", "reserved 000000000000000000000000",
                                              "scene 2 kind 3 name Wash: .... | Wash 2/3s",
                                              "scene 3 kind 3 name Even: .... | Even 2s"}));
}

} // namespace
