/*
 * Exercises cloud objects on a single node: their identity and copying, the handles that reach
 * them, and the store that keeps them, assigns their ids and dispatches received records. Small
 * object classes with visible state stand in for real ones, and most tests put them into the store
 * directly through Stored() instead of pushing them. Handles share the stored instance until
 * Clone() gives the writer a private copy. The remaining tests cover factory bindings, the message
 * pool and the subscription to clock warps.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_log.h"
#include "cloud/time_warp_detector.h"

#include "system/net/udpstream.h"
#include "system/qorlib/stream.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/zubnet_timer.h"

#include "cloud/tests/FakeLan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using cloud::Guid;
using cloud::HObject;
using cloudtest::Device;
using cloudtest::FakeLan;
using cloudtest::Node;

namespace {

constexpr std::uint16_t CueType = 60100;
constexpr std::uint16_t FaderType = 60101;
constexpr std::uint16_t LinkerType = 60102;

// Its one streamed value, `level`, tells a private copy from the shared instance once one of them
// is changed.
class Cue : public cloud::Object {
public:
    Cue(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, CueType) {}
    // Copies `level` and `warps`, but leaves the base part to cloud::Object's own copy
    // constructor, which does not carry everything over.
    Cue(Cue const&) = default;

    void Read(qor::istream& stream) override { stream >> level; }
    void Write(qor::ostream& stream) const override { stream << level; }
    void OnTimeWarped(Os::TimeMs const& time) override { warps.push_back(time); }

    int level = 0;
    std::vector<std::uint32_t> warps;
};

// Carries no data; it is there as a class that a Cue is not, for handle casts and for competing
// factory bindings.
class Fader : public cloud::Object {
public:
    Fader(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, FaderType) {}

    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

// Notes, at its PostLink, how many objects its cloud held by then.
class Linker : public cloud::Object {
public:
    Linker(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, LinkerType) {}

    void Read(qor::istream& stream) override { stream >> value; }
    void Write(qor::ostream& stream) const override { stream << value; }
    void PostLink(cloud::HConstObject<cloud::Object> const&) override
    {
        // Here `cloud` is the inherited member, not the namespace. The parameter type above still
        // finds the namespace, because a name before :: is looked up without regard to data
        // members.
        storedAtLink.push_back(cloud->Store().StoredObjects());
    }

    std::int32_t value = 0;
    // Gets one entry per PostLink call, so its size counts the calls and its values show how full
    // the table was.
    std::vector<std::size_t> storedAtLink;
};

// Gives nothing back: a clone that cannot be made.
class BrokenFactory : public cloud::ObjectFactory {
public:
    cloud::Object* New(unsigned short, cloud::Cloud*, unsigned int) override { return nullptr; }
    cloud::Object* Clone(cloud::Object const&) override { return nullptr; }
};

class Go : public cloud::Message {
public:
    static constexpr std::int32_t Id = 300;
    explicit Go(cloud::Cloud* owner) : cloud::Message(Id, owner) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

// At file scope, so that the addresses put into objects and bindings stay valid for longer than
// any fixture.
cloud::StdObjectFactory<Cue> cueFactory;
cloud::StdObjectFactory<Fader> faderFactory;
cloud::StdObjectFactory<Linker> linkerFactory;
cloud::StdMessageFactory<Go> goFactory;
// A rival for the built-in CreatedMsg factory, used to show that a client cannot replace that one.
cloud::StdMessageFactory<cloud::CreatedMsg> clientCreatedFactory;

class CloudObjectTest : public ::testing::Test {
protected:
    CloudObjectTest() : node(lan.Add(Node(1, 0x01))) {}

    // Sets by hand what a stored object needs, its guid and factory, and links it without any
    // network traffic. The returned pointer shares the instance with the store, so tests can
    // change it behind a handle's back. Callers choose different serials to get separate entries.
    std::shared_ptr<Cue> Stored(std::uint32_t serial, unsigned int group = 7)
    {
        auto cue = std::make_shared<Cue>(&node.cloud, group);
        cue->guid = Guid(Device(0x01), serial);
        cue->factory = &cueFactory;
        node.cloud.Store().Link(cue);
        return cue;
    }

    // Must stay declared before `node`: the constructor binds that reference to a node which `lan`
    // creates, and members are initialised in declaration order.
    FakeLan lan;
    cloudtest::FakeNode& node;
};

TEST_F(CloudObjectTest, AnObjectStartsBlankInItsGroupAndACopyKeepsOnlyItsIdentity)
{
    Cue cue(&node.cloud, 7);
    EXPECT_FALSE(cue.guid.IsValid());
    EXPECT_EQ(cue.group.Id(), 7u);
    // Comparing records, not just numbers, shows that the object joined the cloud's own group 7
    // instead of making another with the same id.
    EXPECT_EQ(cue.group.Record(), node.cloud.Group(7).Record());
    EXPECT_EQ(cue.type, CueType);
    EXPECT_EQ(cue.flags, 0u);
    EXPECT_FALSE(cue.copyOnWrite);
    EXPECT_EQ(cue.Protocol(), cloud::ReliableUDP);
    EXPECT_FALSE(Cue(&node.cloud, cloud::NoGroup).group);

    cue.guid = Guid(Device(0x01), 9);
    cue.time = 1000;
    cue.ttd = 1100;
    // Both flags describe this instance's place in the system, not its content, so the copy below
    // has to start without them.
    cue.flags = cloud::Object::InTable | cloud::Object::Posted;
    cue.copyOnWrite = true;
    cue.factory = &cueFactory;
    Cue const copy(cue);
    EXPECT_EQ(copy.guid, cue.guid);
    EXPECT_EQ(copy.group.Record(), cue.group.Record());
    EXPECT_EQ(copy.factory, &cueFactory);
    EXPECT_EQ(copy.time, 1000u);
    EXPECT_TRUE(copy.copyOnWrite);
    // The expiry and the flags start again at 0 although the source has 1100 and two flags set,
    // while guid, group, factory, time and copyOnWrite carry over.
    EXPECT_EQ(copy.ttd, 0u);
    EXPECT_EQ(copy.flags, 0u);
    EXPECT_FALSE(copy.IsPosted());
    EXPECT_TRUE(cue.IsPosted());
}

TEST_F(CloudObjectTest, CloneGivesAPrivateCopyOnlyToCopyOnWriteObjectsAndOnlyOnce)
{
    auto shared = Stored(1);
    HObject<Cue> handle(node.cloud.Object(shared->guid));
    ASSERT_TRUE(handle.IsValid());
    // With copyOnWrite off this changes nothing: the handle goes on pointing at the stored
    // instance, and writes through it would be shared.
    handle.Clone();
    EXPECT_EQ(handle.Get(), shared.get()) << "copy-on-write is off";

    shared->copyOnWrite = true;
    shared->level = 5;
    HObject<Cue> writer(node.cloud.Object(shared->guid));
    writer.Clone();
    ASSERT_TRUE(writer.IsCloned());
    Cue* const copy = writer.Get();
    EXPECT_NE(copy, shared.get());
    EXPECT_EQ(copy->level, 5);
    // The copy is not in the table, and the original stays there; cloning alone publishes nothing.
    EXPECT_EQ(copy->flags & cloud::Object::InTable, 0u);
    EXPECT_NE(shared->flags & cloud::Object::InTable, 0u);
    // Goes to the private copy, so the stored level stays at 5.
    writer->level = 6;
    EXPECT_EQ(shared->level, 5);
    // The handle is marked as cloned, so a second call keeps the copy, and the 6 written to it,
    // instead of making another.
    writer.Clone();
    EXPECT_EQ(writer.Get(), copy);

    // A copy of the handle is not marked: it clones again.
    HObject<Cue> again(writer);
    EXPECT_FALSE(again.IsCloned());
    again.Reset();
    EXPECT_FALSE(again.IsValid());
}

TEST_F(CloudObjectTest, AFailedCloneIsLoggedAndKeepsTheSharedInstance)
{
    BrokenFactory broken;
    auto shared = Stored(1);
    shared->copyOnWrite = true;
    // Clone() goes through the object's own factory, so swapping it on this one object is enough
    // to make the copy fail.
    shared->factory = &broken;
    testsupport::ScopedLogRecorder recorder;
    HObject<Cue> handle(node.cloud.Object(shared->guid));
    handle.Clone();
    // After a failure the handle is neither empty nor private: it still refers to the shared
    // instance, so writing through it would change the stored object.
    EXPECT_EQ(handle.Get(), shared.get());
    auto const records = recorder->Records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](testsupport::LogRecord const& r) {
        return r.context == "ZubCloud.Activity" && r.severity == Os::Log::Critical && r.text == "Clone failed.";
    }));
}

TEST_F(CloudObjectTest, AHandleOverAnotherClassIsEmpty)
{
    auto shared = Stored(1);
    // The handle checks the object's real class: a Cue seen as a Fader gives an empty handle, not
    // a wrongly typed pointer.
    HObject<Fader> fader(node.cloud.Object(shared->guid));
    EXPECT_FALSE(fader.IsValid());
    EXPECT_EQ(fader.Get(), nullptr);
    cloud::HConstObject<Cue> reader(node.cloud.Object(shared->guid));
    EXPECT_EQ(reader.Get(), shared.get());
}

TEST_F(CloudObjectTest, AnObjectsOwnHandleIsTheStoresAndAPrivateCopyGetsTheStoredOriginal)
{
    auto shared = Stored(1);
    // OfSelf takes the store's handle for the id and the object asking for it; here both are the
    // same instance.
    HObject<Cue> const own = HObject<Cue>::OfSelf(node.cloud.Object(shared->guid), *shared);
    ASSERT_TRUE(own.IsValid());
    EXPECT_EQ(own.Get(), shared.get());
    EXPECT_EQ(own.Shared().get(), shared.get());
    EXPECT_FALSE(own.IsCloned());

    // A private copy is not the stored object: its handle is the store's
    // original, and a copy of another class still gives an empty one.
    Cue const copy(*shared);
    EXPECT_EQ(HObject<Cue>::OfSelf(node.cloud.Object(shared->guid), copy).Get(), shared.get());
    Fader const other(&node.cloud, 7);
    EXPECT_FALSE(HObject<Fader>::OfSelf(node.cloud.Object(shared->guid), other).IsValid());

    // Gone from the store: empty.
    shared->flags |= cloud::Object::Deleted;
    // The lookup already refuses an object marked Deleted, so an object that still exists in
    // memory no longer gets a handle to itself.
    EXPECT_FALSE(HObject<Cue>::OfSelf(node.cloud.Object(shared->guid), *shared).IsValid());
}

TEST_F(CloudObjectTest, LookupsSkipInvalidAndDeletedIds)
{
    auto live = Stored(1);
    auto gone = Stored(2);
    gone->flags |= cloud::Object::Deleted;
    EXPECT_TRUE(node.cloud.Object(live->guid).IsValid());
    EXPECT_FALSE(node.cloud.Object(gone->guid).IsValid());
    EXPECT_FALSE(node.cloud.Object(Guid(Device(0x01), 3)).IsValid());
    EXPECT_FALSE(node.cloud.Object(Guid::Invalid).IsValid());
    // FindObject is the lower-level lookup, done under the table lock. It still returns the entry
    // marked Deleted that Cloud::Object() refuses above.
    Os::Key hold(node.cloud.Store().TableLock());
    EXPECT_EQ(node.cloud.Store().FindObject(gone->guid), gone);
}

TEST_F(CloudObjectTest, FactoryBindingsLaterWinAndIdOneIsAlwaysCreatedMsg)
{
    // CueType is bound twice and the second binding must win. The binding for CreatedMsg::Id must
    // have no effect, while the one for Go::Id beside it is taken.
    node.cloud.Initialize(node, 0, {{CueType, &faderFactory}, {CueType, &cueFactory}},
                          {{Go::Id, &goFactory}, {cloud::CreatedMsg::Id, &clientCreatedFactory}});
    EXPECT_EQ(node.cloud.ObjFactoryForType(CueType), &cueFactory);
    EXPECT_EQ(node.cloud.ObjFactoryForType(FaderType), nullptr);
    EXPECT_EQ(node.cloud.MsgFactoryForId(Go::Id), &goFactory);
    EXPECT_EQ(node.cloud.MsgFactoryForId(cloud::CreatedMsg::Id), &cloud::CreatedMsg::s_factory);

    // New() returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<cloud::Object> made(node.cloud.ObjFactoryForType(CueType)->New(CueType, &node.cloud, 4));
    EXPECT_EQ(made->type, CueType);
    EXPECT_EQ(made->group.Id(), 4u);
    std::unique_ptr<cloud::Message> message(node.cloud.MsgFactoryForId(Go::Id)->New(Go::Id, &node.cloud));
    EXPECT_EQ(message->id, Go::Id);
    EXPECT_EQ(message->cloud, &node.cloud);
}

TEST_F(CloudObjectTest, InitializeAgainForgetsTheEarlierLife)
{
    node.cloud.Initialize(node, 0, {{CueType, &cueFactory}}, {});
    auto cue = Stored(1);
    node.cloud.Initialize(node, 1, {{FaderType, &faderFactory}}, {});
    // `cue` keeps the object alive, so its guid can still be asked for after the store has
    // forgotten it.
    EXPECT_FALSE(node.cloud.Object(cue->guid).IsValid());
    EXPECT_EQ(node.cloud.ObjFactoryForType(CueType), nullptr);
    EXPECT_EQ(node.cloud.ObjFactoryForType(FaderType), &faderFactory);
    EXPECT_EQ(node.cloud.MessageType(), 0xA101);
}

TEST_F(CloudObjectTest, CreatedMessagesComeFromTheirPool)
{
    // Without the counting hook the final 0 would hold whatever the pool did.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    // Warms up the pool: its first allocation happens here, before counting starts.
    delete cloud::CreatedMsg::s_factory.New(cloud::CreatedMsg::Id, &node.cloud);
    testsupport::AllocationCounter counter;
    // Each message is deleted before the next is made, so the single slot from the warm-up can
    // serve all 100 rounds.
    for (int i = 0; i < 100; ++i) {
        cloud::Message* message = cloud::CreatedMsg::s_factory.New(cloud::CreatedMsg::Id, &node.cloud);
        EXPECT_EQ(message->id, 1);
        delete message;
    }
    EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(CloudObjectTest, NewIdsPreferRecycledOnesAndSkipStoredOnes)
{
    lan.Set(0); // counters seeded with 0
    node.cloud.Initialize(node, 0, {}, {});
    Guid first;
    // Works out in advance the ids that counter values 1, 2 and 3 give, so the expectations below
    // can name them.
    cloud::Cloud::GenId(first, node.Self(), 1);
    Guid second;
    cloud::Cloud::GenId(second, node.Self(), 2);
    Guid third;
    cloud::Cloud::GenId(third, node.Self(), 3);

    // A stored object holds the next counter value's id.
    auto holder = std::make_shared<Cue>(&node.cloud, 7);
    // Takes the id of counter value 1, the first one the store would otherwise hand out.
    holder->guid = first;
    node.cloud.Store().Link(holder);
    node.cloud.Store().RecycleId(Guid(Device(0x09), 900));
    node.cloud.Store().RecycleId(Guid(Device(0x09), 800));

    // The recycled ids go first, 800 and then 900. Only then is the counter used: 1 is occupied by
    // the holder, so `c` gets the id of 2, and `d` later that of 3.
    Cue a(&node.cloud, 7), b(&node.cloud, 7), c(&node.cloud, 7);
    ASSERT_TRUE(node.cloud.Store().AssignObjectId(a));
    ASSERT_TRUE(node.cloud.Store().AssignObjectId(b));
    ASSERT_TRUE(node.cloud.Store().AssignObjectId(c));
    EXPECT_EQ(a.guid, Guid(Device(0x09), 800));
    EXPECT_EQ(b.guid, Guid(Device(0x09), 900));
    EXPECT_EQ(c.guid, second);
    Cue d(&node.cloud, 7);
    ASSERT_TRUE(node.cloud.Store().AssignObjectId(d));
    EXPECT_EQ(d.guid, third);
}

TEST_F(CloudObjectTest, AnExhaustedIdSpaceFailsWithAnError)
{
    lan.Set(0);
    node.cloud.Initialize(node, 0, {}, {});
    auto holder = std::make_shared<Cue>(&node.cloud, cloud::NoGroup);
    // Fills all 1,048,576 counter values. One object is linked again and again under a changing
    // guid, which occupies every id without creating a million objects.
    for (unsigned int counter = 0; counter <= 0xFFFFF; ++counter) {
        cloud::Cloud::GenId(holder->guid, node.Self(), counter);
        node.cloud.Store().Link(holder);
    }
    cloud::ObjectLogContext();
    testsupport::ScopedLogRecorder recorder;
    Cue cue(&node.cloud, 7);
    // The search has to end once every value has been tried. It reports false and leaves the guid
    // invalid, so the object cannot be taken for one with an id.
    EXPECT_FALSE(node.cloud.Store().AssignObjectId(cue));
    EXPECT_FALSE(cue.guid.IsValid());
    auto const texts = recorder->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "AssignObjectId: Ran out of guid space"), texts.end());
}

// The direct records of a mixed queue are stored first and the rest stay
// queued in arrival order; an atomic batch calls PostLink once per stored
// object, after the whole batch is in the table, and never for a record
// older than the one stored.
TEST_F(CloudObjectTest, AMaskedAtomicDispatchTakesItsRecordsAndPostLinksAfterTheBatch)
{
    node.cloud.Initialize(node, 0, {{LinkerType, &linkerFactory}}, {});
    struct Sent {
        std::uint32_t serial;
        std::uint32_t time;
        std::uint32_t flags;
    };
    std::uint32_t const normal = cloud::Object::Received;
    std::uint32_t const direct = cloud::Object::ReceivedDirect;
    // The direct records are the second, fourth and fifth. Id 2 appears twice with the older time
    // arriving last, so arrival order alone would keep the wrong one.
    Sent const sent[] = {{1, 5000, normal}, {2, 5000, direct}, {3, 5000, normal}, {2, 4000, direct}, {4, 5000, direct}};
    for (Sent const& record : sent) {
        Linker linker(&node.cloud, 7);
        linker.guid = Guid(Device(0x09), record.serial);
        linker.time = record.time;
        // Repeats the time as content, so the stored value shows which of the two records for id 2
        // won.
        linker.value = static_cast<std::int32_t>(record.time);
        Net::UdpStream out;
        node.cloud.Store().EmitObject(out, linker, nullptr);
        cloudtest::Bytes const bytes = cloudtest::Output(out);
        Net::UdpStream in;
        in.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
        std::uint8_t control = 0;
        // Takes the leading control byte off the stream, since ProcessObjData is given what
        // follows it.
        in.read(&control, 1);
        node.cloud.Store().ProcessObjData(Node(9, 0x09), in, record.flags);
    }
    // Receiving only queues: both records for id 2 are still there, and nothing is compared until
    // dispatch.
    ASSERT_EQ(node.cloud.Store().IncomingObjects(), 5u);

    // The temporary handle is gone on return, so the raw pointer relies on the store keeping the
    // object.
    auto held = [&](std::uint32_t serial) {
        return dynamic_cast<Linker*>(node.cloud.Object(Guid(Device(0x09), serial)).Get());
    };
    // Takes three of the five records. Two objects, 2 and 4, are stored, the older record of 2 is
    // dropped, and the normal records 1 and 3 stay queued.
    node.cloud.Store().DispatchObjects(true, cloud::Object::ReceivedDirect);
    EXPECT_EQ(node.cloud.Store().StoredObjects(), 2u);
    EXPECT_EQ(node.cloud.Store().IncomingObjects(), 2u);
    ASSERT_NE(held(2), nullptr);
    EXPECT_EQ(held(2)->value, 5000) << "the older record of the same id is discarded";
    // One entry means one PostLink, so the discarded record caused none. The value 2 means that
    // object 4 was already in the table when object 2 was linked.
    EXPECT_EQ(held(2)->storedAtLink, (std::vector<std::size_t>{2}));
    ASSERT_NE(held(4), nullptr);
    EXPECT_EQ(held(4)->storedAtLink, (std::vector<std::size_t>{2}));
    EXPECT_EQ(held(1), nullptr);

    // A mask of -1 has every bit set, so it lets through whatever is still queued.
    node.cloud.Store().DispatchObjects(true, -1);
    EXPECT_EQ(node.cloud.Store().IncomingObjects(), 0u);
    EXPECT_EQ(node.cloud.Store().StoredObjects(), 4u);
    for (std::uint32_t serial : {1u, 3u}) {
        ASSERT_NE(held(serial), nullptr) << serial;
        EXPECT_EQ(held(serial)->storedAtLink, (std::vector<std::size_t>{4})) << serial;
    }
    // Being in the table during a later batch does not link an object again.
    EXPECT_EQ(held(2)->storedAtLink.size(), 1u);
}

TEST_F(CloudObjectTest, SubscribedObjectsHearTimeWarpsUntilTheyUnsubscribe)
{
    // On a framework never started, the clock sends and hears nothing.
    ZubNet::Framework framework;
    // The clock gets a pointer to this manager through the seams, so it is declared first and
    // destroyed after the clock.
    ZubNet::TimerManager timers;
    ZubClock::Clock::Seams seams;
    seams.self = Node(1, 0x01);
    seams.timers = &timers;
    ZubClock::Clock clock(framework, seams);
    Cue cue(&node.cloud, 7);
    // Sent before the subscription, so 10 must be missing from the list below; 30 is missing
    // because it follows Unsubscribe, which leaves 20 alone.
    emit clock.timeWarped(Os::TimeMs(10));
    cue.Detector().Subscribe(clock);
    emit clock.timeWarped(Os::TimeMs(20));
    cue.Detector().Unsubscribe();
    emit clock.timeWarped(Os::TimeMs(30));
    EXPECT_EQ(cue.warps, (std::vector<std::uint32_t>{20}));
    {
        // Goes out of scope while still subscribed, so letting go of the clock is left to its
        // destruction.
        Cue listening(&node.cloud, 7);
        listening.Detector().Subscribe(clock);
    }
    // A destroyed object's detector has let go of the clock.
    emit clock.timeWarped(Os::TimeMs(40));
}

} // namespace
