#include "testsupport/lan/driver/NodeCommands.h"

#include "cloud/cloud.h"
#include "cloud/lan/cloud_lantransport.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/CloudNodes.h"
#include "zubnet/framework/zubnet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace NodeDriver {

namespace {

constexpr std::uint16_t CounterType = 60140;
constexpr std::int32_t TickId = 60141;
constexpr unsigned int CounterGroup = 7;
constexpr std::uint16_t MarkType = 60142;
constexpr std::uint16_t StampType = 60143;
constexpr unsigned int StampGroup = 8;
// Delays kept between two "delays" commands; more are dropped.
constexpr std::size_t MaxDelays = 100000;

using testsupport::MonotonicMicros;

// How long each stamp took from its push on another node to its dispatch
// here.
struct DelaysHeard {
    qor::checked_mutex lock;
    std::vector<std::int64_t> micros GUT_GUARDED_BY(lock);
};

DelaysHeard& TheDelays()
{
    static DelaysHeard heard;
    return heard;
}

// A replicated number.
class Counter : public cloud::Object {
public:
    Counter(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, CounterType) {}
    Counter(Counter const&) = default;
    void Read(qor::istream& stream) override { stream >> value; }
    void Write(qor::ostream& stream) const override { stream << value; }
    std::int32_t value = 0;
};

class Tick : public cloud::Message {
public:
    explicit Tick(cloud::Cloud* owner) : cloud::Message(TickId, owner) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

// The object records of other nodes' packets, as each reaches the object
// layer: every record's id, as the reliable command numbers them.
struct MarksHeard {
    qor::checked_mutex lock;
    std::size_t records GUT_GUARDED_BY(lock) = 0;
    std::set<std::uint32_t> serials GUT_GUARDED_BY(lock);
};

MarksHeard& TheMarks()
{
    static MarksHeard received;
    return received;
}

// The reliable command's records: no body, only an id to count.
class Mark : public cloud::Object {
public:
    Mark(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, MarkType) {}
    Mark(Mark const&) = default;
    void Read(qor::istream&) override
    {
        MarksHeard& heard = TheMarks();
        qor::checked_lock hold(heard.lock);
        ++heard.records;
        heard.serials.insert(guid.Serial());
    }
    void Write(qor::ostream&) const override {}
};

// The time its pusher pushed it; its dispatch on a receiver notes the delay.
class Stamp : public cloud::Object {
public:
    Stamp(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, StampType) {}
    Stamp(Stamp const&) = default;
    void Read(qor::istream& stream) override { stream >> sent; }
    void Write(qor::ostream& stream) const override { stream << sent; }
    void PostDispatch(cloud::HConstObject<cloud::Object> const&) override
    {
        std::int64_t const delay = MonotonicMicros() - sent;
        DelaysHeard& heard = TheDelays();
        qor::checked_lock hold(heard.lock);
        if (heard.micros.size() < MaxDelays)
            heard.micros.push_back(delay);
    }
    std::int64_t sent = 0;
};

cloud::StdObjectFactory<Counter> counterFactory;
cloud::StdObjectFactory<Mark> markFactory;
cloud::StdObjectFactory<Stamp> stampFactory;
cloud::StdMessageFactory<Tick> tickFactory;

// Counts the messages that reach this node.
class TickCount : public cloud::EventHandler {
public:
    void HandleEvent(cloud::Event const&) override { ++count; }
    std::atomic<unsigned long> count{0};
};

struct CloudNode {
    ~CloudNode() { cloud.UnbindEvent(ticks); }
    cloud::Cloud cloud;
    TickCount ticks;
    // This node's own counters, for the deletions.
    std::vector<cloud::HObject<cloud::Object>> pushed;
    // The one stamp this node pushes again and again.
    cloud::HObject<cloud::Object> stamp;
};

std::unique_ptr<CloudNode>& TheCloud()
{
    static std::unique_ptr<CloudNode> instance;
    return instance;
}

// Paces a loop at `rate` steps a second.
void Pace(std::chrono::steady_clock::time_point start, unsigned long step, unsigned long rate)
{
    std::this_thread::sleep_until(start + std::chrono::microseconds(step * 1000000 / rate));
}

} // namespace

// "cloud <index>": the cloud of that index on the started framework, whose
// members are the nodes of this node's program kind, hearing its group and
// announced ready, so that the other nodes count this one among their
// members; join_us= from its start to the end of Go, which ran PostSync, and
// sync_us= of that from the start of its Sync(true).
Answer JoinCloud(Node& node, Arguments const& arguments)
{
    unsigned long index = 0;
    if (arguments.size() != 1 || !Number(arguments, 0, index) || index > 7)
        return Answer::Error("usage: cloud <index 0-7>");
    std::unique_ptr<CloudNode>& instance = TheCloud();
    if (instance)
        return Answer::Error("the cloud runs already");
    if (!node.Framework().IsInitialized())
        return Answer::Error("the framework is not started");
    instance = std::make_unique<CloudNode>();
    cloud::Cloud& store = instance->cloud;
    Gut::NodeType const kinds[] = {ZubNet::GetGuid().GetNodeType(), Gut::Guid::InvalidNodeType};
    std::int64_t const start = MonotonicMicros();
    store.Initialize(node.Framework(), static_cast<unsigned int>(index), kinds,
                     {{CounterType, &counterFactory}, {MarkType, &markFactory}, {StampType, &stampFactory}},
                     {{TickId, &tickFactory}}, 0);
    store.BindEvent(TickId, instance->ticks);
    std::int64_t const syncing = MonotonicMicros();
    try {
        store.Sync(true);
    } catch (qor::exception const&) {
        instance.reset();
        return Answer::Error("the first synchronisation failed");
    }
    if (!store.GetLanTransport()->Attach(store)) {
        instance.reset();
        return Answer::Error("the cloud could not hear its group");
    }
    store.Go();
    std::int64_t const end = MonotonicMicros();
    node.AtShutdown([] { TheCloud().reset(); });
    return Answer::Ok("index=" + std::to_string(index) + " join_us=" + std::to_string(end - start) +
                      " sync_us=" + std::to_string(end - syncing));
}

// "lock <group> [<time-out ms>]": locked=1 when every member granted, and
// how long it took.
Answer LockGroup(Node&, Arguments const& arguments)
{
    unsigned long group = 0;
    unsigned long timeout = cloud::Cloud::NoLockTimeout;
    if (arguments.empty() || arguments.size() > 2 || !Number(arguments, 0, group) ||
        (arguments.size() == 2 && !Number(arguments, 1, timeout)))
        return Answer::Error("usage: lock <group> [<time-out ms>]");
    std::unique_ptr<CloudNode> const& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    auto const start = std::chrono::steady_clock::now();
    bool const locked = held->cloud.Lock(static_cast<cloud::GroupId>(group), static_cast<unsigned int>(timeout));
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return Answer::Ok("locked=" + std::to_string(locked ? 1 : 0) + " ms=" + std::to_string(took.count()));
}

// "unlock <group>".
Answer UnlockGroup(Node&, Arguments const& arguments)
{
    unsigned long group = 0;
    if (arguments.size() != 1 || !Number(arguments, 0, group))
        return Answer::Error("usage: unlock <group>");
    std::unique_ptr<CloudNode> const& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    held->cloud.Unlock(static_cast<cloud::GroupId>(group));
    return Answer::Ok();
}

// "members": how many other nodes are in the cloud.
Answer Members(Node&, Arguments const&)
{
    std::unique_ptr<CloudNode> const& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    return Answer::Ok("count=" + std::to_string(held->cloud.GetLockNodes().size() - 1));
}

// "push <count> <per second> [owned]": new counters 0, 1, ... at that rate;
// owned ones leave every other node when this one leaves the cloud.
Answer Push(Node&, Arguments const& arguments)
{
    unsigned long count = 0;
    unsigned long rate = 0;
    bool const owned = arguments.size() == 3 && arguments[2] == "owned";
    if (!Number(arguments, 0, count) || !Number(arguments, 1, rate) || rate == 0 ||
        arguments.size() != (owned ? 3u : 2u))
        return Answer::Error("usage: push <count> <per second> [owned]");
    std::unique_ptr<CloudNode>& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    auto const start = std::chrono::steady_clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        auto* counter = new Counter(&held->cloud, CounterGroup);
        counter->value = static_cast<std::int32_t>(i);
        held->pushed.push_back(held->cloud.Push(counter, cloud::Cloud::NormalMode, true, owned));
        Pace(start, i + 1, rate);
    }
    return Answer::Ok("pushed=" + std::to_string(count));
}

// "delete <per second>": every counter this node pushed, at that rate.
Answer Delete(Node&, Arguments const& arguments)
{
    unsigned long rate = 0;
    if (!Number(arguments, 0, rate) || rate == 0 || arguments.size() != 1)
        return Answer::Error("usage: delete <per second>");
    std::unique_ptr<CloudNode>& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    auto const start = std::chrono::steady_clock::now();
    unsigned long step = 0;
    for (cloud::HObject<cloud::Object> const& object : held->pushed) {
        held->cloud.Delete(object.Get());
        Pace(start, ++step, rate);
    }
    held->pushed.clear();
    return Answer::Ok("deleted=" + std::to_string(step));
}

// "send <count>": messages to every node, this one included.
Answer Send(Node&, Arguments const& arguments)
{
    unsigned long count = 0;
    if (!Number(arguments, 0, count) || arguments.size() != 1)
        return Answer::Error("usage: send <count>");
    std::unique_ptr<CloudNode>& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    for (unsigned long i = 0; i < count; ++i)
        held->cloud.SendMsg(std::make_shared<Tick>(&held->cloud), nullptr, cloud::NoGroup);
    return Answer::Ok("sent=" + std::to_string(count));
}

// "digest": the live counters and a digest of their ids, times and values,
// equal on two nodes exactly when their tables are; the messages heard.
Answer Digest(Node&, Arguments const&)
{
    std::unique_ptr<CloudNode>& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    std::map<cloud::Guid, std::uint64_t> entries;
    cloud::Cloud& store = held->cloud;
    // The receive threads change an object's time and value under it.
    Os::Key hold(store.ObjectTableLock());
    for (cloud::HObject<cloud::Object> const& object :
         store.ObjectsInGroup(store.Group(CounterGroup).Record(), nullptr, 0)) {
        auto const* counter = dynamic_cast<Counter const*>(object.Get());
        entries[object->guid] = (std::uint64_t(static_cast<std::uint32_t>(object->time)) << 32) |
                                static_cast<std::uint32_t>(counter ? counter->value : -1);
    }
    // FNV-1a over the entries in id order, each word from its low byte.
    std::uint64_t hash = FnvBasis;
    auto mix = [&hash](std::uint64_t word) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(word >> (8 * i));
        hash = Fnv(hash, bytes, sizeof bytes);
    };
    for (auto const& [id, entry] : entries) {
        std::uint64_t node = 0;
        for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
            node = (node << 8) | id.Node()[i];
        mix((std::uint64_t(id.Serial()) << 32) ^ node);
        mix(entry);
    }
    return Answer::Ok("objects=" + std::to_string(entries.size()) + " digest=" + Hex(hash) +
                      " messages=" + std::to_string(held->ticks.count.load()));
}

// "reliable <count> <interval ms>": that many ReliableUDP packets of one
// object record each, the record ids numbered from 1, one every interval.
Answer SendReliable(Node&, Arguments const& arguments)
{
    unsigned long count = 0;
    unsigned long interval = 0;
    if (arguments.size() != 2 || !Number(arguments, 0, count) || !Number(arguments, 1, interval) ||
        count * interval > 4000)
        return Answer::Error("usage: reliable <count> <interval ms>, in at most 4000 ms");
    std::unique_ptr<CloudNode> const& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    for (unsigned long i = 1; i <= count; ++i) {
        {
            cloud::Cloud::PacketBuilder builder(held->cloud);
            cloud::packet::ObjectHead head;
            head.type = MarkType;
            head.id = cloud::Guid(held->cloud.Self().GetDeviceId(), static_cast<std::uint32_t>(i));
            cloud::packet::Write(builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 40), head);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    return Answer::Ok("sent=" + std::to_string(count));
}

// "stamp <count> <interval ms>": one stamp object pushed that many times,
// an interval apart, each time with the monotonic time just before its push.
Answer PushStamps(Node&, Arguments const& arguments)
{
    unsigned long count = 0;
    unsigned long interval = 0;
    if (arguments.size() != 2 || !Number(arguments, 0, count) || !Number(arguments, 1, interval) ||
        count * interval > 60000 || count > MaxDelays)
        return Answer::Error("usage: stamp <count> <interval ms>, in at most 60000 ms");
    std::unique_ptr<CloudNode> const& held = TheCloud();
    if (!held)
        return Answer::Error("no cloud");
    auto const start = std::chrono::steady_clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        if (!held->stamp.IsValid()) {
            auto* stamp = new Stamp(&held->cloud, StampGroup);
            stamp->sent = MonotonicMicros();
            held->stamp = held->cloud.Push(stamp);
            if (!held->stamp.IsValid())
                return Answer::Error("the stamp could not be pushed");
        } else {
            static_cast<Stamp*>(held->stamp.Get())->sent = MonotonicMicros();
            held->cloud.Push(held->stamp.Get());
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds((i + 1) * interval));
    }
    return Answer::Ok("pushed=" + std::to_string(count));
}

// "delays": the delays of the stamps dispatched here since the last time,
// in microseconds, in arrival order; the list starts again empty.
Answer StampDelays(Node&, Arguments const& arguments)
{
    if (!arguments.empty())
        return Answer::Error("usage: delays");
    std::vector<std::int64_t> micros;
    {
        DelaysHeard& heard = TheDelays();
        qor::checked_lock hold(heard.lock);
        micros.swap(heard.micros);
    }
    // Appended in place: gcc 12 at -O3 warns falsely (stringop-overflow) on `"…" + std::string&&` here.
    std::string text = "count=" + std::to_string(micros.size());
    text += " us=";
    for (std::size_t i = 0; i < micros.size(); ++i) {
        if (i != 0)
            text += ',';
        text += std::to_string(micros[i]);
    }
    return Answer::Ok(text);
}

// "received [<count>]": the object records that came, and how many distinct
// ids; with a count, also which of the ids 1 to count never came.
Answer ReceivedRecords(Node&, Arguments const& arguments)
{
    unsigned long count = 0;
    if (arguments.size() > 1 || (arguments.size() == 1 && (!Number(arguments, 0, count) || count > 100000)))
        return Answer::Error("usage: received [<count> of at most 100000]");
    MarksHeard& received = TheMarks();
    qor::checked_lock hold(received.lock);
    std::string answer =
        "records=" + std::to_string(received.records) + " distinct=" + std::to_string(received.serials.size());
    if (arguments.empty())
        return Answer::Ok(answer);
    std::string missing;
    for (std::uint32_t id = 1; id <= count; ++id)
        if (!received.serials.contains(id))
            missing += (missing.empty() ? "" : ",") + std::to_string(id);
    return Answer::Ok(answer + " missing=" + missing);
}

} // namespace NodeDriver
