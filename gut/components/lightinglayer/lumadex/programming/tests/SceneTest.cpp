/*
 * Checks scenes first on their own, then inside a running show. The early tests need no server:
 * they look at a new scene's defaults, send a scene through an archive in binary and text form,
 * and derive total times from element timings. The fixture behind the later tests opens a show
 * with the scene, body and directory schemas, so that they can see what a start creates, what it
 * leaves alone and when it fails. The last test loads bodies of older archives; loading only notes
 * a scene's kind, and postInit applies it afterwards to the scenes the show then holds.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "system/qorlib/exception.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;

// The items' zone sets name sceneZones, which the store maps.
constexpr unsigned int sceneZones = 10;

TEST(SceneTest, ANewScene)
{
    Scene const scene;
    EXPECT_TRUE(scene.zoneset.test(7));
    EXPECT_EQ(scene.GetDefaultZoneId(), 7u);
    EXPECT_EQ(scene.kind.data, 0u);
    EXPECT_EQ(scene.trigger, Trigger());
    EXPECT_EQ(scene.GetTotalInTime().data, 0u);
    EXPECT_EQ(scene.GetTotalOutTime().data, 0u);
    EXPECT_TRUE(scene.timing.fadeTimes.empty() && scene.timing.delayTimes.empty() && scene.timing.paths.empty());
    EXPECT_TRUE(scene.options == SceneOptions());
    EXPECT_TRUE(scene.triggerMacros.empty());
    EXPECT_EQ(scene.GetArrayId(), 5u);
    // The id names array 1, object 7: the same object that a new show must receive as its
    // SceneDirectory.
    EXPECT_EQ(scene.GetDirectoryId().GetArrayId(), 1u);
    EXPECT_EQ(scene.GetDirectoryId().GetObjectId(), 7u);
    EXPECT_EQ(SceneBody().GetDefaultZoneId(), 7u);
}

TEST(SceneTest, AStoredSceneReadsBackWithItsMacros)
{
    testsupport::TempDir dir;
    Scene scene;
    scene.SetName(L"Sunset");
    scene.kind = Kind(Kind::Intensity | Kind::Colour);
    scene.trigger.type = TriggerType_Wait;
    scene.timing.totalTimeIn = Time(5000);
    // The macros come from new and are handed to the list; the test never deletes them. Two
    // different types are used so that a changed order shows after reading back.
    auto* macro = new TriggerMacro(TriggerMacroType_GoCuelist);
    macro->time = 300;
    scene.triggerMacros.push_back(macro);
    scene.triggerMacros.push_back(new TriggerMacro(TriggerMacroType_HaltMacro));
    Scene const copy(scene);
    ASSERT_EQ(copy.triggerMacros.size(), 2u);
    // A copied scene needs macros of its own. Equal addresses would mean that both lists point at
    // one macro.
    EXPECT_NE(&copy.triggerMacros.front(), &scene.triggerMacros.front());
    for (bool text : {false, true}) {
        std::unique_ptr<Scene> const back = testsupport::ArchiveRoundTrip(dir, scene, text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->name, L"Sunset");
        EXPECT_EQ(back->kind.data, scene.kind.data);
        EXPECT_EQ(back->trigger.type, TriggerType_Wait);
        EXPECT_EQ(back->GetTotalInTime().data, 5000u);
        ASSERT_EQ(back->triggerMacros.size(), 2u);
        EXPECT_EQ(back->triggerMacros.front().type, TriggerMacroType_GoCuelist);
        EXPECT_EQ(back->triggerMacros.back().type, TriggerMacroType_HaltMacro);
    }
    // Looked up by number, so that a type registered under another code is noticed here.
    EXPECT_STREQ(xtti::TypeReg(481).name, "Scene");
    EXPECT_STREQ(xtti::TypeReg(482).name, "SceneDirectory");
}

// The playback takes a scene's fade lengths from the totals of its body's
// timing: each the longest fade plus delay of any element.
TEST(SceneTest, TheTotalsComeFromTheLongestElementTiming)
{
    // In: 3000 + 2000 = 5000 for the first element and 4000 + 0 = 4000 for the second, so the
    // total is 5000 although the second has the longer fade. Out: 1000 + 0 against 0 + 0 gives
    // 1000.
    Look const look = testsupport::LookOf(
        {testsupport::TimedElement(testsupport::ValueElement(5, 1, 0, 1), Timing({3000, 2000, 1}, {1000, 0, 1})),
         testsupport::TimedElement(testsupport::ValueElement(6, 1, 0, 1), Timing({4000, 0, 1}, {0, 0, 1}))});
    Scene scene;
    look.GetCachedTiming(scene.timing);
    EXPECT_EQ(scene.GetTotalInTime().data, 5000u);
    EXPECT_EQ(scene.GetTotalOutTime().data, 1000u);
    ASSERT_EQ(scene.timing.fadeTimes.size(), 2u);
    // Each entry pairs an element's fade in with its fade out; the delays are not in it.
    EXPECT_TRUE(scene.timing.fadeTimes[0] == SplitTime(3000, 1000));
    EXPECT_TRUE(scene.timing.fadeTimes[1] == SplitTime(4000, 0));
}

// A show whose array 5 holds scenes, 25 their bodies and 1 the directories. Open() also has the
// schemas create their built-in objects, unless the test calls SetInitializeSchema(false) before
// it.
class SceneSchemaTest : public ::testing::Test {
protected:
    Comm::Object const* At(unsigned int array, unsigned int id) const { return m_show.At(array, id); }
    template <class T>
    T const* As(unsigned int array, unsigned int id) const
    {
        return m_show.As<T>(array, id);
    }
    // Addresses of the objects in arrays 5 and 25, by array and id. Comparing two results
    // therefore tells whether the objects are the same ones, not whether their contents are equal.
    // The pointers own nothing and hold only while the show keeps the objects.
    std::map<std::pair<unsigned int, unsigned int>, Comm::Object const*> Everything() const
    {
        std::map<std::pair<unsigned int, unsigned int>, Comm::Object const*> all;
        for (unsigned int array : {5u, 25u}) {
            Comm::ObjectMap objects;
            m_show.Array(array)->GetCache(objects);
            for (auto const& [id, ref] : objects)
                all[{array, id}] = ref.GetObject();
        }
        return all;
    }

    // Declared before the show, so it is recording when the server is built and is destroyed after
    // it.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show{{Scene::GetSchema(), SceneBody::GetSchema(), Lumadex::Directory::GetSchema(),
                                    Lumadex::MakeShowSchema(sceneZones), Lumadex::MakeShowSchema(31)}};
};

TEST_F(SceneSchemaTest, ANewShowReceivesTheBuiltInScenesTheIndexAndTheDirectory)
{
    ASSERT_TRUE(m_show.Open());
    auto const* first = As<Scene>(5, 0);
    auto const* second = As<Scene>(5, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->number.whole, 0xFFFFu);
    EXPECT_EQ(second->number.whole, 0xFFFFu);
    EXPECT_TRUE(first->zoneset.test(0));
    EXPECT_EQ(first->zoneset.count(), 1u);
    EXPECT_TRUE(second->zoneset.none());
    // Of the two built-in scenes only scene 1 has a body.
    EXPECT_FALSE(At(25, 0));
    // The index lives among the scenes and takes id 2 there, which is why the next scene added
    // gets 3.
    auto const* index = As<ScenePlotRefIndex>(5, 2);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->plotRefs.empty() && index->sceneRefs.empty());
    auto const* body = As<SceneBody>(25, 1);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->zoneset.test(7));
    auto const* directory = As<SceneDirectory>(1, 7);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->directory.GetContentArray(), 5u);

    // Starting again adds nothing; the next scene takes id 3.
    auto const before = Everything();
    ASSERT_TRUE(Scene::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(Everything(), before);
    Comm::object_reference at;
    ASSERT_TRUE(m_show.Array(5)->AddObject(at, Ref(new Scene), throw_off));
    EXPECT_EQ(at.id, 3u);
    EXPECT_TRUE(testsupport::ErrorTexts(*m_log).empty());
}

TEST_F(SceneSchemaTest, AFirstSceneWithoutItsBodyIsNotGivenOne)
{
    // Without the built-in objects id 1 is still free, and the test can put in a scene that has no
    // body.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Add(5, 1, new Scene));
    ASSERT_TRUE(Scene::GetSchema()->Initialize(m_show.Server()));
    EXPECT_TRUE(As<Scene>(5, 0));
    // The body is made together with scene 1. As that scene was there already, only the missing
    // scene 0 is added.
    EXPECT_FALSE(At(25, 1));
}

TEST_F(SceneSchemaTest, AStrangerInPlaceOfTheDirectoryFailsTheStart)
{
    // Keeps the start from filling id 7 of array 1 before the other item is stored there.
    m_show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(m_show.Open());
    // A directory item is no directory.
    ASSERT_TRUE(m_show.Add(1, 7, new testsupport::TestItem(5, DirectoryId(1, 7), decimal(1, 0))));
    EXPECT_FALSE(Scene::GetSchema()->Initialize(m_show.Server()));
    EXPECT_FALSE(testsupport::ErrorTexts(*m_log).empty());
}

// A body of an archive of that version, read for the show as the body of
// that scene: one without members, as an old show may hold, whose look is
// empty (looks with elements are written from version 14 on only).
void ReadBodyFor(Comm::Server& server, unsigned int scene, int version)
{
    testsupport::TempDir dir;
    // Nothing is written after the header, which carries the asked version; the body's bytes are
    // appended to it below.
    std::string const header = xtti_test::WriteArchive(
        dir, "header", [](xtti::xtti_file_ostream&) {}, false, version);
    std::string const path = dir.WriteFile("body", header + xtti_test::Bytes{0xD7, 0x33}.str());
    xtti::xtti_file_istream in;
    in.open(xtti_test::Wide(path).c_str());
    auto const* database = static_cast<Comm::Database const*>(&server);
    in.SetContext(0, database);
    // The second context tells the load which scene the body belongs to, as an archive id carried
    // in the pointer's own value. It is never an address to follow.
    in.SetContext(1,
                  reinterpret_cast<void*>(static_cast<std::uintptr_t>(_ToArchiveId(database, Scene::ArrayId, scene))));
    in.ReadHeader();
    xtti::type_reg const& reg = xtti::TypeReg(SceneBody::TypeCode);
    SceneBody back;
    // The body read is thrown away; what counts is what the load notes for the server, which
    // postInit uses later.
    reg.load(in, &back, reg);
    EXPECT_TRUE(in.igood());
}

TEST_F(SceneSchemaTest, BodiesOfOldArchivesGiveTheirScenesTheirKind)
{
    ASSERT_TRUE(m_show.Open());
    // Ids 0 to 2 are taken by the built-in objects.
    for (unsigned int id : {3u, 4u}) {
        auto* scene = new Scene;
        scene->kind = Kind(Kind::Beam);
        scene->timing.totalTimeIn = Time(700);
        ASSERT_TRUE(m_show.Add(5, id, scene));
    }
    ReadBodyFor(m_show.Server(), 3, 6);
    ReadBodyFor(m_show.Server(), 4, 7);
    // An orphan among them is passed over.
    ReadBodyFor(m_show.Server(), 9, 6);
    ASSERT_TRUE(SceneBody::GetSchema()->postInit(m_show.Server()));

    auto const* three = As<Scene>(5, 3);
    ASSERT_TRUE(three);
    // The version 6 body replaces the kind, here with 0, while the time of 700 stays. The version
    // 7 body leaves scene 4 its Beam.
    EXPECT_EQ(three->kind.data, 0u);
    EXPECT_EQ(three->GetTotalInTime().data, 700u);
    EXPECT_EQ(As<Scene>(5, 4)->kind.data, unsigned(Kind::Beam));
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "The body of scene 9 has no scene: its kind is not set"), 1u);
    // What was noted is applied once.
    ASSERT_TRUE(SceneBody::GetSchema()->postInit(m_show.Server()));
    // Still one warning: had the note for scene 9 been kept, this second run would have warned
    // again.
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "The body of scene 9 has no scene: its kind is not set"), 1u);
}

} // namespace
