// The engine's devices made from the show: one for every fixture, scheduled
// by where it is patched (pixel maps first), kept current with the show's
// fixtures, parameters and type bodies, and a look on the show's dimmers
// reaching the DMX universe they are patched to.

#include "playback/merrow/boss.h"

#include "playback/merrow/device.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"
#include "playback/merrow/transponder.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/net/socket.h"
#include "system/xtti/archive.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using merrowtest::PercentUnit;
using merrowtest::WholeFeature;
using pb::Dmx::Buffer;

// Every record made by Dmx() names this node, so a fixture is patched here exactly when its
// universe is 1; universe 7 has no engine on this node.
constexpr std::uint32_t ThisNode = 4;
constexpr std::uint16_t OurUniverse = 1;
constexpr std::uint16_t ElsewhereUniverse = 7;
constexpr unsigned DimmerFunc = 1;
// One dimmer parameter (3000); two, a dimmer and a second channel (3100, 3101).
constexpr unsigned Dimmer = 30, Twin = 31;
// The id is the type number times 100 plus the parameter's position: type 30 has 3000, type 31 has
// 3100 and 3101.
constexpr unsigned DimmerParam = 3000;
constexpr std::uint32_t Now = 50000;

// Out value 0 on the patch's channel 0, out value 1 on channel 1; driver 0
// writes out value 0 over 0 to 255, driver 1 the same inverted, driver 2
// out value 1.
Lumadex::DmxDriver Driver(unsigned outVal, bool inverted)
{
    // One generator covers the whole range 0 to 255. Inverted, a parameter at full (0xFFFF) comes
    // out as 0 instead of 255.
    Lumadex::DmxGenerator generator;
    generator.dmxBase = 0;
    generator.dmxRange = 255;
    generator.isInverted = inverted;
    Lumadex::DmxDriver driver;
    driver.dmxDriverType = pb::Dmx::Protocol::SingleDriver;
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{outVal});
    driver.dmxGenerators.push_back(generator);
    return driver;
}

void FillDrivers(Lumadex::DmxDrivers& drivers)
{
    // The position in dmxOutRecs is the out value's number, so channel 0 has to be pushed before
    // channel 1.
    for (unsigned channel : {0u, 1u}) {
        Lumadex::DmxOutRec rec;
        rec.dmxChannelOffsets.push_back(channel);
        drivers.dmxOutRecs.push_back(rec);
    }
    // The push order is the contract here: a parameter's driverId is an index into this list.
    // Tests switch a dimmer to inverted by changing its id from 0 to 1, and the twin's second
    // parameter is set up with driver 2 to reach the second channel.
    drivers.dmxDriverVec.push_back(Driver(0, false));
    drivers.dmxDriverVec.push_back(Driver(0, true));
    drivers.dmxDriverVec.push_back(Driver(1, false));
}

// The pixel layer's stand-in: a protocol for pixel-source records that
// counts what it is asked, or, when told, a maker that throws.
class PixelProtocol : public Protocol {
public:
    bool MatchesPatchRecType(Lumadex::PatchRecord const& record) const override
    {
        return dynamic_cast<Lumadex::PixelSourceRecord const*>(&record) != nullptr;
    }
    void Refresh(std::vector<PlayParam>&) override { ++s_refreshes; }
    void Patch(Lumadex::PatchRecord const&, std::uint32_t) override {}
    void Unpatch(Lumadex::PatchRecord const&, std::uint32_t) override {}

    // Installed as the factory's maker, so it is called while a device is being initialised.
    // s_made is counted only while s_throws is set, because of the short-circuit: the first
    // failing call throws std::logic_error, each later one qor::invalid. With s_throws off it
    // makes a protocol and leaves the count alone.
    static Protocol* Make(Lumadex::PatchRecord const&, Lumadex::Drivers const&)
    {
        // A standard exception first, then one of the library's own.
        if (s_throws && s_made++ == 0)
            throw std::logic_error("pixel layer out of order");
        if (s_throws)
            throw qor::invalid(L"pixel layer refused");
        return new PixelProtocol;
    }
    // Static because the maker is a plain function with no object to keep state in. The values
    // outlive a test, so the fixture's constructor resets them.
    static inline int s_refreshes = 0;
    static inline bool s_throws = false;
    static inline int s_made = 0;
};

// Counts the times it is told the fixtures changed.
class FixtureWatchingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    // Replaces the base's handling without calling it, so a test sees only how often the boss
    // passed the news on.
    void CheckFixtureUpdate() override { ++fixtureUpdates; }
    int fixtureUpdates = 0;
};

// The order of use matters: fixtures and stored objects go into the show first, then Open, then
// BuildSchedule. After that a test changes the show with Edit or Remove and tells the boss with
// Event.
class ShowDevicesTest : public ::testing::Test {
protected:
    // The real maker is read in the initialiser list, before the body replaces it, so that the
    // destructor can put it back for tests elsewhere in the program.
    ShowDevicesTest() : m_pixelMaker(pb::ProtocolFactory::GetMaker(pb::ProtocolFactory::PixelSourceKind))
    {
        pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::PixelSourceKind, &PixelProtocol::Make);
        PixelProtocol::s_refreshes = 0;
        PixelProtocol::s_throws = false;
        PixelProtocol::s_made = 0;
        // AddType gives access to the stored type, whose drivers are filled in place. The last
        // number in each parameter's braces is its driver: 0 for both dimmers, 2 for the twin's
        // second channel.
        FillDrivers(show.AddType(Dimmer, {{DimmerFunc, {WholeFeature(PercentUnit)}, {}, true, 0}}).drivers.dmxDrivers);
        FillDrivers(show.AddType(Twin, {{DimmerFunc, {WholeFeature(PercentUnit)}, {}, true, 0},
                                        {DimmerFunc + 1, {WholeFeature(PercentUnit)}, {}, true, 2}})
                        .drivers.dmxDrivers);
        // The only engine in most of these tests. A DMX record is local only if its node and
        // universe have an engine, so this line is what makes universe 1 ours and universe 7 not.
        boss.GetEngines().Insert(ThisNode, std::make_unique<pb::Dmx::VirtualEngine>(
                                               ThisNode, VirtualDevice::Id(VirtualDevice::DMX, OurUniverse)));
    }
    ~ShowDevicesTest() override
    {
        // The playbacks go while the boss, the show and the clocks still stand; members are
        // destroyed only after this body has run.
        boss.m_playbacks.clear();
        pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::PixelSourceKind, m_pixelMaker);
    }

    // Before Open: a fixture of the type with the records.
    void Fixture(unsigned id, unsigned type, std::vector<Lumadex::PatchRecord*> const& records)
    {
        // The records arrive freshly allocated and are handed to the fixture's list; nothing here
        // deletes them.
        Lumadex::Fixture& fixture = show.AddFixture(id, type);
        for (Lumadex::PatchRecord* record : records)
            fixture.patchRecords.push_back(record);
    }
    static Lumadex::PatchRecord* Dmx(std::uint16_t universe, unsigned channel)
    {
        return new Lumadex::DMXRecord(ThisNode, universe, channel);
    }
    static Lumadex::PatchRecord* Map() { return new Lumadex::PixelSourceRecord; }

    void Open() { show.Open(); }

    // The stored object cloned, changed and committed.
    template <class T>
    void Edit(unsigned id, std::function<void(T&)> const& change)
    {
        // A failed ASSERT in here returns from Edit alone, not from the test that called it, so
        // the test runs on with the show unchanged.
        Comm::ArrayRef const array = show.Show().Array(T::ArrayId);
        Comm::ConstObjectRef<T> const stored(array->GetObject(id, throw_off));
        ASSERT_TRUE(stored);
        // The stored object can be reached only through a const reference, so the change is made
        // on a clone, which takes the stored one's place at the commit.
        auto* copy = static_cast<T*>(stored->Clone());
        change(*copy);
        Comm::EditControl edit(show.Show().Database());
        ASSERT_TRUE(edit.UpdateObject(T::ArrayId, id, Comm::ObjectRef<Comm::Object>(copy), throw_off));
        // The commit by itself does not tell the engine. The test has to call Event afterwards,
        // unless a PlaybackTransponder is watching the array and posts the event itself.
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    }
    void Remove(unsigned array, unsigned id)
    {
        Comm::EditControl edit(show.Show().Database());
        ASSERT_TRUE(edit.RemoveObject(array, id, throw_off));
        ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    }
    // Posts and processes on the same thread, so the boss has acted by the time this returns. The
    // array is one of Boss's own array constants, not the database ArrayId that Edit and Remove
    // work with.
    void Event(std::uint32_t array, std::uint32_t id)
    {
        PlaybackEvent event;
        event.array = array;
        event.objectId = id;
        boss.PostEvent(event);
        boss.ProcessEvents();
    }

    // The keys come back in the schedule's own order, which is the order under test. On the way,
    // each entry's device is checked to belong to the fixture its key names.
    std::vector<PlayDeviceKey> Schedule() const
    {
        std::vector<PlayDeviceKey> keys;
        for (auto const& [key, device] : boss.m_schedule) {
            EXPECT_EQ(device->m_fixture, key.fixture);
            keys.push_back(key);
        }
        return keys;
    }
    // m_devices holds every device under an Ordinary key, even a pixel-mapped one; only the
    // schedule's keys carry the real kind. That is why Device(9) finds a pixel-mapped fixture too.
    PlayDevice& Device(unsigned fixture) { return *boss.m_devices.at(PlayDeviceKey{PlayDeviceKey::Ordinary, fixture}); }
    // The buffer's address is carried out of the callback and used after it, so the reference is
    // good only as long as that engine exists. The cast throws if the engine is not a DMX one.
    Buffer& Universe()
    {
        Buffer* buffer = nullptr;
        boss.GetEngines().WithEngine(
            ThisNode, VirtualDevice::Id(VirtualDevice::DMX, OurUniverse),
            [&](pb::VirtualEngine& engine) { buffer = &dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer(); });
        return *buffer;
    }
    // The serial goes into the playback's guid, which is the key in the boss's map, so two
    // playbacks in one test need different serials.
    FixtureWatchingPlayBack& AddPlayback(std::uint32_t serial)
    {
        auto* const playback =
            new FixtureWatchingPlayBack(merrowtest::Replicated(Lumadex::PlayBackType_Editor, serial));
        boss.m_playbacks[playback->m_guid] = playback;
        return *playback;
    }
    // Plays the levels as one look, snapping, then runs a frame.
    void Play(PlayBack& playback, std::initializer_list<std::pair<unsigned, unsigned>> levels, std::uint32_t at)
    {
        // The one timer serves all three timing arguments of GoLook, and its time of 0 makes the
        // levels arrive at once, so the single frame at the end already shows them.
        PartTimer* const in = playback.NewPartTimer(at, 5, FADE_IN, 0);
        // Each pair is a fixture and a 16-bit level for DimmerFunc alone. The twin's second
        // parameter has another function and is therefore never in a look.
        std::vector<Lumadex::Lkel> elements;
        for (auto const& [fixture, level] : levels)
            elements.push_back(testsupport::ValueElement(fixture, DimmerFunc, 0, level));
        Lumadex::Pack<Lumadex::Lkel> pack;
        testsupport::BuildPack(pack, elements);
        Lumadex::ResLook look;
        playback.ResolveWithMasking(look, pack);
        playback.GoLook(look, at, in, in, in, 5, false, 0, false, false);
        Frame(at);
    }
    // The network clock is set to the same time that Refresh is given, so timers started at that
    // time and the frame agree. Output levels change only when a frame runs.
    void Frame(std::uint32_t at)
    {
        clocks.network.Set(at);
        boss.Refresh(at, clocks.local.Now() + 25);
    }

    // The declaration order is relied on: members are destroyed in reverse, so the boss goes
    // before the show, the log and the clocks it works with. The reference to the boss has to
    // follow its holder.
    merrowtest::EngineClocks clocks{1000, Now};
    testsupport::ScopedLogRecorder log;
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
    pb::ProtocolFactory::Maker const m_pixelMaker;
};

TEST_F(ShowDevicesTest, EveryFixtureGetsADeviceAndThoseOutputHereAreScheduledPixelMapsFirst)
{
    // The cases are: patched here only, elsewhere only, both, not patched at all, and
    // pixel-mapped. The pixel-mapped fixture has the highest number, so its first place in the
    // schedule can come only from its kind.
    Fixture(1, Dimmer, {Dmx(OurUniverse, 0)});
    Fixture(2, Dimmer, {Dmx(ElsewhereUniverse, 0)});
    Fixture(3, Twin, {Dmx(ElsewhereUniverse, 4), Dmx(OurUniverse, 4)});
    Fixture(5, Dimmer, {});
    Fixture(9, Dimmer, {Map()});
    Open();
    // Added before the build, so that each can be told of it exactly once.
    FixtureWatchingPlayBack& first = AddPlayback(1);
    FixtureWatchingPlayBack& second = AddPlayback(2);
    boss.BuildSchedule();

    EXPECT_EQ(boss.m_devices.size(), 5u) << "a device for every fixture, whether it outputs here or not";
    // Kind orders before fixture number: 9 leads, then 1 and 3. Fixtures 2 and 5 have nothing to
    // output here and are left out.
    std::vector<PlayDeviceKey> const expected{
        {PlayDeviceKey::PixelMapped, 9}, {PlayDeviceKey::Ordinary, 1}, {PlayDeviceKey::Ordinary, 3}};
    std::vector<PlayDeviceKey> const got = Schedule();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].fixture, expected[i].fixture) << i;
    }
    // Flags are compared whole, not bit by bit, so a stray ConfigPending would fail here as well.
    EXPECT_EQ(Device(1).m_deviceFlags, PlayDevice::Configured);
    EXPECT_EQ(Device(9).m_deviceFlags, PlayDevice::Configured | PlayDevice::PixelMapped);
    EXPECT_EQ(Device(2).m_deviceFlags, 0u) << "unconfigured, and nothing pending";
    EXPECT_TRUE(Device(2).m_params.empty());
    EXPECT_EQ(Device(3).m_protocols.size(), 1u) << "only the local record is patched";
    EXPECT_EQ(Device(3).m_patchCopies.size(), 2u) << "but every record is copied";
    EXPECT_EQ(first.fixtureUpdates, 1);
    EXPECT_EQ(second.fixtureUpdates, 1);
    // The maps say which configured devices use each type body and parameter.
    EXPECT_EQ(boss.m_typeBodyFixtures[Dimmer], (std::set<unsigned>{1, 9}));
    // Fixtures 2 and 5 are of the dimmer type too, but they are not configured and so are missing
    // from the set above. 3101 is the twin's second parameter.
    EXPECT_EQ(boss.m_parameterFixtures[3101], (std::set<unsigned>{3}));

    // A second build keeps the devices and makes the same schedule.
    PlayDevice* const one = &Device(1);
    boss.BuildSchedule();
    EXPECT_EQ(&Device(1), one);
    EXPECT_EQ(Schedule().size(), 3u);
    // A channel's patch id is the number of the fixture that holds it, -1 when free. Building
    // again patches the device anew, and this would read -1 if the old patch were released after
    // the new one was made.
    EXPECT_EQ(Universe().m_channels[4].m_patchId, 3) << "the repatch left the channel to its fixture";
}

// The schedule's key includes the kind, so a device that changes kind moves to another key. Its
// entry under the old key has to be taken out, or the device would be run twice a frame.
TEST_F(ShowDevicesTest, ADeviceChangingKindOrPatchKeepsOneEntry)
{
    Fixture(1, Dimmer, {Dmx(OurUniverse, 0)});
    Fixture(2, Dimmer, {Dmx(ElsewhereUniverse, 0)});
    Open();
    boss.BuildSchedule();
    // Collects all entries of the fixture, not just the first, so a leftover under the other kind
    // shows up as a second element.
    auto const kinds = [this](unsigned fixture) {
        std::vector<std::int32_t> found;
        for (auto const& [key, device] : boss.m_schedule)
            if (key.fixture == fixture)
                found.push_back(key.kind);
        return found;
    };
    EXPECT_TRUE(kinds(2).empty());

    struct Step {
        char const* name;
        unsigned fixture;
        std::function<void(Lumadex::Fixture&)> change;
        std::vector<std::int32_t> kinds;
    };
    // The steps build on each other and cannot be reordered. Fixture 1 starts on channel 0, gains
    // a pixel map, loses it and is then unpatched; fixture 2 starts in universe 7 and moves to
    // channel 8 here. With both a DMX record and a map, a fixture has the PixelMapped entry alone.
    Step const steps[] = {
        {"a pixel map added",
         1,
         [](Lumadex::Fixture& f) { f.patchRecords.push_back(Map()); },
         {PlayDeviceKey::PixelMapped}},
        {"the map taken away",
         1,
         [](Lumadex::Fixture& f) {
             f.patchRecords.clear();
             f.patchRecords.push_back(Dmx(OurUniverse, 0));
         },
         {PlayDeviceKey::Ordinary}},
        {"patched here later",
         2,
         [](Lumadex::Fixture& f) {
             f.patchRecords.clear();
             f.patchRecords.push_back(Dmx(OurUniverse, 8));
         },
         {PlayDeviceKey::Ordinary}},
        {"patched away", 1, [](Lumadex::Fixture& f) { f.patchRecords.clear(); }, {}},
    };
    for (Step const& step : steps) {
        Edit<Lumadex::Fixture>(step.fixture, step.change);
        Event(Boss::FixtureArray, step.fixture);
        EXPECT_EQ(kinds(step.fixture), step.kinds) << step.name;
    }
    // Channel 8 went to fixture 2 in the third step; channel 0 was given up by fixture 1 in the
    // last.
    EXPECT_EQ(Universe().m_channels[8].m_patchId, 2);
    EXPECT_EQ(Universe().m_channels[0].m_patchId, -1) << "patched away, its channel is free";
    EXPECT_TRUE(Device(1).m_protocols.empty());

    // A fixture the show did not have at the build gets its device.
    Comm::EditControl edit(show.Show().Database());
    auto* added = new Lumadex::Fixture(Dimmer, Lumadex::UserNum(12));
    // Fixture 2 is of the same type, so its shared parameter entry names a parameter that is
    // already in the show.
    added->sharedParamIds.push_back(Device(2).m_fixtureRef->sharedParamIds[0]);
    added->patchRecords.push_back(Dmx(OurUniverse, 20));
    // The object id has to match the one in the event below, by which the boss looks the fixture
    // up.
    Comm::object_reference at;
    at.id = 12;
    ASSERT_TRUE(edit.AddObject(Lumadex::Fixture::ArrayId, at, Comm::ObjectRef<Comm::Object>(added), throw_off));
    ASSERT_TRUE(edit.Commit(throw_on, Task::NullProgress));
    // Added after the build and the earlier events, so the count of 1 comes from the new fixture's
    // event alone.
    FixtureWatchingPlayBack& playback = AddPlayback(1);
    Event(Boss::FixtureArray, 12);
    EXPECT_EQ(kinds(12), std::vector<std::int32_t>{PlayDeviceKey::Ordinary});
    EXPECT_EQ(playback.fixtureUpdates, 1);
}

// Good fixtures, 1 and 5, stand on both sides of three that fail for different reasons: 2 and 4
// through the throwing maker, 3 through type 77, which was never added to the show.
TEST_F(ShowDevicesTest, ADeviceThatFailsLeavesTheScheduleAndTheOthersStay)
{
    Fixture(1, Dimmer, {Dmx(OurUniverse, 0)});
    Fixture(2, Dimmer, {Map()});
    Fixture(3, 77, {Dmx(OurUniverse, 3)});
    Fixture(4, Dimmer, {Map()});
    Fixture(5, Dimmer, {Dmx(OurUniverse, 5)});
    Open();
    PixelProtocol::s_throws = true;
    boss.BuildSchedule();
    ASSERT_EQ(Schedule().size(), 2u) << "the devices after the failures are built too";
    EXPECT_EQ(Schedule()[0].fixture, 1u);
    EXPECT_EQ(Schedule()[1].fixture, 5u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Device of fixture 2 not initialised: pixel layer out of order"), 1u)
        << "a standard exception is caught too";
    auto const errorsOf = [this](std::string const& start) {
        std::size_t n = 0;
        // rfind from position 0 matches only at the start of the text, so this is a prefix test,
        // and each match adds 1. The rest of these messages is left open.
        for (testsupport::LogRecord const& record : log->Records())
            n += record.severity == Os::Log::Error && record.text.rfind(start, 0) == 0;
        return n;
    };
    EXPECT_EQ(errorsOf("Device of fixture 3 not initialised: runtime exception"), 1u) << "a type body the show lacks";
    EXPECT_EQ(errorsOf("Device of fixture 4 not initialised: "), 1u) << "any exception of the library's";
    EXPECT_TRUE(Device(3).m_deviceFlags & PlayDevice::ConfigPending);

    // Tried again at the next initialisation.
    PixelProtocol::s_throws = false;
    boss.BuildSchedule();
    // Fixtures 1, 2, 4 and 5. Fixture 3 fails again, since its type is still not in the show.
    EXPECT_EQ(Schedule().size(), 4u);

    // A fixture removed from the show leaves the schedule and frees its
    // channels; its device stays.
    Remove(Lumadex::Fixture::ArrayId, 1);
    Event(Boss::FixtureArray, 1);
    // Fixtures 2, 4 and 5 are left. The event finds no fixture 1 in the show any more, and that
    // takes it out of the schedule.
    EXPECT_EQ(Schedule().size(), 3u);
    EXPECT_EQ(boss.m_devices.size(), 5u);
    EXPECT_EQ(Universe().m_channels[0].m_patchId, -1);
}

// Fixtures 1, 2 and 4 share parameter 3000 and fixture 3 has its own, so each change should touch
// one group and leave the other as it was.
TEST_F(ShowDevicesTest, AParameterOrTypeBodyChangeReconfiguresExactlyItsFixtures)
{
    Fixture(1, Dimmer, {Dmx(OurUniverse, 0)});
    Fixture(2, Dimmer, {Dmx(OurUniverse, 2)});
    Fixture(3, Twin, {Dmx(OurUniverse, 4)});
    Fixture(4, Dimmer, {Dmx(ElsewhereUniverse, 0)});
    Open();
    boss.BuildSchedule();
    PlayBack& playback = AddPlayback(1);
    // Everything is brought to full first, so that a later inversion shows as a drop from 255 to 0
    // without another look being played.
    Play(playback, {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}}, Now);
    Buffer& universe = Universe();
    EXPECT_EQ(universe.OutputLevel(0), 255);
    EXPECT_EQ(universe.OutputLevel(2), 255);
    EXPECT_EQ(universe.OutputLevel(4), 255);
    // The address is kept to tell whether fixture 3's parameter list has been made again by a
    // change that does not concern it.
    PlayParam const* const twin = &Device(3).m_params[0];

    // The dimmer parameter of the dimmer type now drives inverted.
    Edit<Lumadex::Parameter>(DimmerParam, [](Lumadex::Parameter& p) { p.driverId.data = 1; });
    Event(Boss::ParameterArray, DimmerParam);
    EXPECT_EQ(Device(1).m_params[0].m_dmxDriver, 1);
    EXPECT_EQ(Device(2).m_params[0].m_dmxDriver, 1);
    EXPECT_EQ(&Device(3).m_params[0], twin);
    EXPECT_EQ(Device(3).m_params[0].m_dmxDriver, 0) << "another type's parameter is left alone";
    EXPECT_TRUE(Device(4).m_params.empty()) << "a device that outputs nothing here is not configured";
    // The event only reconfigures the devices; the universe gets the inverted level with the next
    // frame.
    Frame(Now + 20);
    EXPECT_EQ(universe.OutputLevel(0), 0) << "the playels kept their levels, now inverted";
    EXPECT_EQ(universe.OutputLevel(4), 255);

    // A parameter nobody uses changes nothing.
    Event(Boss::ParameterArray, 9999);
    EXPECT_EQ(&Device(3).m_params[0], twin);

    // The twin type's body drives its dimmer inverted: its protocols are
    // made again from the new drivers.
    Edit<Lumadex::TypeBody>(Twin, [](Lumadex::TypeBody& body) {
        // Driver 0 is the one the twin's first parameter uses. Each type has its own driver list,
        // so the dimmer type's drivers are untouched.
        body.drivers.dmxDrivers.dmxDriverVec[0].dmxGenerators[0].isInverted = true;
    });
    Event(Boss::TypeBodyArray, Twin);
    EXPECT_EQ(Device(3).m_typeBody->drivers.dmxDrivers.dmxDriverVec[0].dmxGenerators[0].isInverted, true);
    Frame(Now + 40);
    EXPECT_EQ(universe.OutputLevel(4), 0);
    EXPECT_EQ(universe.OutputLevel(2), 0) << "the dimmers stay as they were";

    // A reconfiguration that fails takes the device out until it is
    // initialised again.
    Edit<Lumadex::Fixture>(2, [](Lumadex::Fixture& f) { f.typeId = 88; });
    // Sent for the dimmer type, not for the fixture. Fixture 2 is still recorded under that type,
    // so it is reconfigured along with fixture 1, and it fails because the show has no type 88.
    Event(Boss::TypeBodyArray, Dimmer);
    EXPECT_EQ(Schedule().size(), 2u);
    EXPECT_TRUE(Device(2).m_deviceFlags & PlayDevice::ConfigPending);
    EXPECT_EQ(boss.m_typeBodyFixtures[Dimmer], std::set<unsigned>{1});
    Edit<Lumadex::Fixture>(2, [](Lumadex::Fixture& f) { f.typeId = Dimmer; });
    // This has to be the fixture's event: the failure removed fixture 2 from the dimmer type's
    // set, so an event for the type body would no longer reach it.
    Event(Boss::FixtureArray, 2);
    EXPECT_EQ(Schedule().size(), 3u);
    EXPECT_EQ(boss.m_typeBodyFixtures[Dimmer], (std::set<unsigned>{1, 2}));
    EXPECT_TRUE(boss.m_typeBodyFixtures[88].empty());

    // A fixture of another type is recorded under its new parameters alone,
    // and its playels, which named the old ones, go.
    ASSERT_FALSE(Device(3).m_tiers.empty());
    Edit<Lumadex::Fixture>(3, [](Lumadex::Fixture& f) {
        // The type and the shared parameters change together, since the old entries name the
        // twin's parameters 3100 and 3101.
        f.typeId = Dimmer;
        f.sharedParamIds.clear();
        Lumadex::SharedParamId shared;
        shared.paramId = DimmerParam;
        shared.funcId = DimmerFunc;
        f.sharedParamIds.push_back(shared);
    });
    Event(Boss::FixtureArray, 3);
    EXPECT_EQ(boss.m_parameterFixtures[3100].count(3), 0u);
    EXPECT_EQ(boss.m_parameterFixtures[3101].count(3), 0u);
    // Fixture 4 has the same parameter but is missing, as it is not configured here.
    EXPECT_EQ(boss.m_parameterFixtures[DimmerParam], (std::set<unsigned>{1, 2, 3}));
    EXPECT_TRUE(Device(3).m_tiers.empty());
}

TEST_F(ShowDevicesTest, ALookOnTheDimmersReachesTheirChannels)
{
    Fixture(1, Dimmer, {Dmx(OurUniverse, 0)});
    Fixture(2, Twin, {Dmx(OurUniverse, 10)});
    Fixture(3, Dimmer, {Dmx(ElsewhereUniverse, 0)});
    Open();
    boss.BuildSchedule();
    PlayBack& playback = AddPlayback(1);
    // Fixture 3 is in the look although it outputs nothing here; its level must not disturb the
    // others.
    Play(playback, {{1, 0xFFFF}, {2, 0x8000}, {3, 0xFFFF}}, Now);
    Buffer& universe = Universe();
    EXPECT_EQ(universe.OutputLevel(0), 255);
    // 0x8000 is 32768 of 65535; over a range of 255 that is 127.5, and the fraction is dropped.
    EXPECT_EQ(universe.OutputLevel(10), 127);
    EXPECT_EQ(universe.OutputLevel(11), 0) << "the twin's second channel, not in the look";
    // One more than the highest patched channel: the twin at 10 also takes 11, which makes 12,
    // even though 11 is at zero.
    EXPECT_EQ(universe.UsedLength(), 12u);

    Play(playback, {{1, 0}, {2, 0xFFFF}}, Now + 20);
    EXPECT_EQ(universe.OutputLevel(0), 0);
    EXPECT_EQ(universe.OutputLevel(10), 255);

    // The devices go before the engines: their channels are let go.
    boss.DeInitialize();
    // The engines still stand after DeInitialize, so the buffer may be read here. Channel 11 is
    // checked as well because the twin's patch held two channels.
    for (std::uint32_t c : {0u, 10u, 11u})
        EXPECT_EQ(universe.m_channels[c].m_patchId, -1) << c;
    boss.m_engines.Refresh();
}

// The same look through this node's device-id map: the universe's sACN
// output sends the levels to a receiver on the fixture network.
TEST_F(ShowDevicesTest, ALookReachesAnAcnReceiver)
{
    Fixture(1, Dimmer, {Dmx(OurUniverse, 0)});
    Fixture(2, Twin, {Dmx(OurUniverse, 10)});
    testsupport::CurrentShow& current = show.Show();
    // The node array's schema has to be registered before a node can be stored in it.
    current.Register(Lumadex::LogicalNodeArray::GetSchema());
    auto* box = new Lumadex::OutputBox5200(2);
    // sACN has a multicast group for each universe, with the universe number in the low bits of
    // the group's address; the receiver below joins the same one.
    PhysicalDevice::DmxAcnId acn(Acn::Address(Acn::MulticastBase | OurUniverse, Acn::UniverseAddress(OurUniverse)));
    acn.SetTransmitOnChange(true);
    box->GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, OurUniverse), acn);
    // Stored under this node's number, where Sync(ThisNode) finds the map to make its engines
    // from.
    current.Store(Lumadex::LogicalNodeArray::ArrayId, ThisNode, box);
    Open();

    testsupport::FixtureNetwork network;
    network.Run([&](testsupport::PeerNamespace& peer) {
        // Declared out here but opened on the peer's side, so the test can go on reading from it
        // after the setup. It joins the group before anything is sent, since multicast data is not
        // kept for late joiners.
        Net::Socket receiver;
        ASSERT_EQ(peer.Run([&] {
            receiver.Open(Net::Socket::Udp);
            receiver.SetAddressReuse(true);
            bool const ok =
                receiver.Bind(Net::HostPort(5568)) &&
                receiver.JoinMulticastGroup(Acn::MulticastBase | OurUniverse, testsupport::FixtureNetwork::TheirIp);
            return ok ? std::string() : std::string("peer join failed");
        }),
                  "");
        // As the node starts its engine: the engines of its map, then the
        // devices.
        boss.Shutdown(ThisNode);
        // Engines come before devices: BuildSchedule asks whether a universe has an engine here,
        // and without one both fixtures would stay unscheduled. Shutdown goes first because the
        // constructor has already inserted an engine for this universe.
        boss.Sync(ThisNode);
        boss.BuildSchedule();
        ASSERT_EQ(Schedule().size(), 2u);
        PlayBack& playback = AddPlayback(1);
        Play(playback, {{1, 0xFFFF}, {2, 0x8000}}, Now);

        std::vector<std::uint8_t> received;
        // Packets that do not carry levels are skipped, up to 20 in all. If nothing arrives in
        // time the loop ends with received empty, and the size check below fails.
        for (int i = 0; i < 20 && received.empty(); ++i) {
            // In an sACN data packet the start code is byte 125 and the channels follow from 126.
            // A length above 126 therefore means that the start code can be read and at least one
            // channel is present.
            std::uint8_t packet[1500];
            Net::Address from;
            int const n = receiver.ReceiveFrom(packet, sizeof packet, from, 500);
            if (n <= 0)
                break;
            // The DMX start code, not the channel priorities.
            if (n > 126 && packet[125] == 0)
                received.assign(packet + 126, packet + n);
        }
        ASSERT_EQ(received.size(), 12u) << "the universe's used length";
        EXPECT_EQ(received[0], 255);
        EXPECT_EQ(received[10], 127);
        EXPECT_EQ(received[11], 0);
    });
}

// Counts the effect-rate messages it takes.
class RateCountingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    bool ChangeAllFxRateCom(Rate_PlayMessage const& message) override
    {
        // Plain integers are enough: the pipe holds the messages until ProcessCommands hands them
        // over on the frame thread, which is also the thread that reads the counts.
        ++rates;
        lastRate = message.newRate;
        return true;
    }
    int rates = 0;
    std::int32_t lastRate = 0;
};

// Frames run while one thread commits fixture and parameter edits, whose
// receivers post events on it, and another hands play messages to the pipe
// as the LAN thread does: every edit and every message reaches the engine.
TEST_F(ShowDevicesTest, CommitsAndPlayMessagesDuringFramesAllReachTheEngine)
{
    for (unsigned f = 1; f <= 4; ++f)
        Fixture(f, Dimmer, {Dmx(OurUniverse, f * 2)});
    Open();
    boss.BuildSchedule();
    // These take the place of Event in this test: a commit on the editor thread makes them post to
    // the boss, and the frame thread processes the events later.
    PlaybackTransponder const fixtures(boss, *show.Show().Array(Lumadex::Fixture::ArrayId), Boss::FixtureArray);
    PlaybackTransponder const parameters(boss, *show.Show().Array(Lumadex::Parameter::ArrayId), Boss::ParameterArray);
    boss.m_pipe = std::make_unique<PlayPipe>();
    auto* const playback = new RateCountingPlayBack(merrowtest::Replicated(Lumadex::PlayBackType_Editor, 5));
    boss.m_playbacks[playback->m_guid] = playback;
    constexpr int Commits = 40, Messages = 200;

    std::atomic<int> committed{0}, sent{0};
    // Both start once the frames run.
    std::atomic<bool> framing{false};
    // Gives up after about five seconds, so a thread cannot wait for ever, and the joins with it,
    // if no frame is run.
    auto const awaitFrames = [&framing] {
        for (int i = 0; i < 5000 && !framing.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread editor([&] {
        awaitFrames();
        for (int i = 1; i <= Commits; ++i) {
            // Fixture 1 between channels 20 and 40; the dimmer's driver
            // between plain and inverted.
            unsigned const channel = i % 2 ? 40 : 20;
            Edit<Lumadex::Fixture>(1, [channel](Lumadex::Fixture& f) {
                f.patchRecords.clear();
                f.patchRecords.push_back(Dmx(OurUniverse, channel));
            });
            // Odd rounds leave channel 40 and driver 1, even ones channel 20 and driver 0. The
            // last round is 40, so the end state is channel 20, not inverted.
            Edit<Lumadex::Parameter>(DimmerParam, [i](Lumadex::Parameter& p) { p.driverId.data = i % 2; });
            // Counted only when both edits of the round are committed, so reaching 40 means that
            // no commit is outstanding.
            committed.fetch_add(1);
        }
    });
    std::thread lan([&] {
        awaitFrames();
        Gut::Guid const sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 2, 2, 2}));
        for (int i = 1; i <= Messages; ++i) {
            Rate_PlayMessage message(playback->m_guid);
            message.command = 12;
            // The rate is the message's own number, so the last rate seen also tells whether the
            // order was kept.
            message.newRate = i;
            testsupport::ByteStream out;
            xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
            // The message is saved to bytes and read back by the pipe, as if it had come over the
            // network.
            testsupport::MessageStream stream(out.Bytes());
            EXPECT_TRUE(boss.m_pipe->HandleMessage(stream, sender));
            sent.fetch_add(1);
        }
    });
    std::uint32_t t = Now;
    // Runs until both threads are done and every rate has been taken, and for at least 10 frames.
    // The limit of 20000 frames ends the test if a message is lost.
    for (int frame = 0; frame < 20000 && (committed.load() < Commits || sent.load() < Messages ||
                                          playback->rates < Messages || frame < 10);
         ++frame, t += 20) {
        Frame(t);
        boss.ProcessEvents();
        boss.ProcessCommands();
        // Set after the first complete round, so that edits and messages arrive at an engine that
        // is already running frames.
        framing.store(true);
    }
    editor.join();
    lan.join();
    // Once more after the joins: the last commit may have posted its events after the loop's last
    // ProcessEvents.
    boss.ProcessEvents();
    boss.ProcessCommands();

    EXPECT_EQ(playback->rates, Messages);
    EXPECT_EQ(playback->lastRate, Messages) << "in arrival order";
    Buffer& universe = Universe();
    EXPECT_EQ(universe.m_channels[20].m_patchId, 1) << "the last commit's channel";
    EXPECT_EQ(universe.m_channels[40].m_patchId, -1);
    // Fixture 3 was never edited itself; it follows because it shares parameter 3000 with fixture
    // 1.
    EXPECT_EQ(Device(1).m_params[0].m_dmxDriver, 0);
    EXPECT_EQ(Device(3).m_params[0].m_dmxDriver, 0);
    EXPECT_EQ(Schedule().size(), 4u);
    // The pipe was put in by this test and is taken out again before the fixture tears the boss
    // down.
    boss.m_pipe.reset();
}

TEST_F(ShowDevicesTest, WhichRecordsAreLocal)
{
    Open();
    boss.BuildSchedule();
    struct Case {
        char const* name;
        Lumadex::PatchRecord* record;
        bool local;
    };
    auto* video = new Lumadex::VideoRecord;
    // The port names this very node, so only the kind of machine can make the answer false.
    video->obId = ThisNode;
    // The DMX cases differ from the local one in the universe alone or in the node alone, so both
    // have to match an engine here.
    Case const cases[] = {
        {"a pixel source", Map(), true},
        {"a DMX universe with an engine here", Dmx(OurUniverse, 0), true},
        {"one without", Dmx(ElsewhereUniverse, 0), false},
        {"another node's", new Lumadex::DMXRecord(ThisNode + 1, OurUniverse, 0), false},
        {"a video port on a machine that plays no video", video, false},
    };
    testsupport::ScopedProductType const pc(Os::ProductZubPC);
    for (Case const& c : cases) {
        EXPECT_EQ(boss.PatchRecordIsLocal(*c.record), c.local) << c.name;
        // No fixture ever took these records, so the test deletes them itself.
        delete c.record;
    }
    // Only the video record is logged; the DMX records that are not local are refused without a
    // message.
    EXPECT_EQ(log->Count(Os::Log::Information, "Video record not supported"), 1u);
}

// A video port is output by the node it names, on a DMX-processor node or a
// console out of visualiser mode.
TEST(VideoRecordTest, ANodeOutputsTheVideoPortsThatNameIt)
{
    testsupport::ScopedLogRecorder log;
    dmxtest::NodeShow show;
    show.AddBox(ThisNode, 2);
    show.AddBox(ThisNode + 1, 3);
    show.Open();
    // Video records are matched by node number, so the boss can tell its own from another's only
    // once this is set. The node has to be in the opened show.
    ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(ThisNode));
    merrowtest::ScopedBoss scoped;
    Lumadex::VideoRecord ours, theirs;
    ours.obId = ThisNode;
    theirs.obId = ThisNode + 1;
    for (Os::QorProductType const type : {Os::ProductRx5200, Os::ProductZub4}) {
        testsupport::ScopedProductType const product(type);
        EXPECT_TRUE(scoped.boss.PatchRecordIsLocal(ours)) << type;
        EXPECT_FALSE(scoped.boss.PatchRecordIsLocal(theirs)) << type;
    }
    // Another node's port is simply not ours and is not reported as unsupported, so the loop's two
    // refusals leave the log empty.
    EXPECT_EQ(log->Count(Os::Log::Information, "Video record not supported"), 0u);
    testsupport::ScopedProductType const node(Os::ProductRx5200);
    // The same record was accepted on this product type in the loop above, so the mode alone turns
    // the answer round, and this time the refusal is logged.
    scoped.boss.SetVisualizerMode(true);
    EXPECT_FALSE(scoped.boss.PatchRecordIsLocal(ours)) << "a visualiser plays no video";
    EXPECT_EQ(log->Count(Os::Log::Information, "Video record not supported"), 1u);
    scoped.boss.SetVisualizerMode(false);
}

} // namespace
