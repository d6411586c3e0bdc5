#pragma once

// Running clouds on the fake LAN: object and message types with factories,
// the passes of every node, and a digest of each node's object table.

#include "cloud/tests/FakeLan.h"

#include "cloud/cloud.h"

#include "system/net/udpstream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/pool_allocator.h"
#include "system/qorlib/stream.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace cloudtest {

inline constexpr std::uint16_t LevelType = 60110;
inline constexpr std::int32_t NudgeId = 60120;
inline constexpr std::int32_t FaderMoveId = 60121;

// From a pool of its size, as the system's message classes are, so that a
// count of allocations counts the cloud's own.
template <class T>
struct Pooled {
    static void* operator new(std::size_t size)
    {
        Trap(size != sizeof(T));
        return qor::SizePool<sizeof(T)>().New();
    }
    static void operator delete(void* p) { qor::SizePool<sizeof(T)>().Delete(p); }
};

class Nudge : public cloud::Message, public Pooled<Nudge> {
public:
    using Pooled<Nudge>::operator new;
    using Pooled<Nudge>::operator delete;
    explicit Nudge(cloud::Cloud* owner) : cloud::Message(NudgeId, owner) {}
    void Read(qor::istream& stream) override { stream >> value; }
    void Write(qor::ostream& stream) const override { stream << value; }
    std::int32_t value = 0;
};

// Only the newest of one fader counts.
class FaderMove : public cloud::Message, public Pooled<FaderMove> {
public:
    using Pooled<FaderMove>::operator new;
    using Pooled<FaderMove>::operator delete;
    explicit FaderMove(cloud::Cloud* owner) : cloud::Message(FaderMoveId, owner) {}
    int Style() const override { return LatestOnly; }
    void Read(qor::istream& stream) override { stream >> value; }
    void Write(qor::ostream& stream) const override { stream << value; }
    std::int32_t value = 0;
};

// An object with one level, 4 bytes on the wire.
class Level : public cloud::Object {
public:
    Level(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, LevelType) {}
    Level(Level const&) = default;

    void Read(qor::istream& stream) override { stream >> level; }
    void Write(qor::ostream& stream) const override { stream << level; }
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override
    {
        received.push_back(message->id);
        if (auto const* move = dynamic_cast<FaderMove const*>(message.Get()))
            values.push_back(move->value);
        return true;
    }
    void Unlink(cloud::HConstObject<cloud::Object> const&) override { ++unlinks; }
    void Expire(cloud::HObject<cloud::Object> const&) override { ++expires; }

    std::int32_t level = 0;
    std::vector<std::int32_t> received;
    // The values of the fader moves among them.
    std::vector<std::int32_t> values;
    int unlinks = 0;
    int expires = 0;
};

inline cloud::StdObjectFactory<Level> levelFactory;
inline cloud::StdMessageFactory<Nudge> nudgeFactory;
inline cloud::StdMessageFactory<FaderMove> faderMoveFactory;

// A level's object record with the given time, as another node would send it.
inline Bytes ObjectRecord(cloud::Cloud& cloud, cloud::Guid const& id, std::uint32_t time, std::int32_t value)
{
    Level level(&cloud, 7);
    level.guid = id;
    level.time = time;
    level.level = value;
    Net::UdpStream out;
    cloud.Store().EmitObject(out, level, nullptr);
    return Output(out);
}

// Every event a cloud raised, by code.
class EventLog : public cloud::EventHandler {
public:
    void HandleEvent(cloud::Event const& event) override
    {
        codes.push_back(event.code);
        if (event.message.IsValid())
            messages.push_back(event.message->id);
    }
    std::vector<int> codes;
    std::vector<std::int32_t> messages;
};

// The node's cloud started with the test types, on its own: it synchronises
// from nobody and is ready at once.
inline void Start(FakeNode& node, unsigned int threadStyle = cloud::Cloud::NoThreadStyle)
{
    node.cloud.Initialize(node, 0, {{LevelType, &levelFactory}},
                          {{NudgeId, &nudgeFactory}, {FaderMoveId, &faderMoveFactory}}, threadStyle, NodeTypes);
    node.cloud.Sync(true);
    node.cloud.Go();
}

// The live objects of a node as text, in id order: equal texts, equal tables.
inline std::string Digest(cloud::Cloud& cloud, unsigned int group = 7)
{
    std::map<cloud::Guid, std::string> entries;
    for (cloud::HObject<cloud::Object> const& object : cloud.ObjectsInGroup(cloud.Group(group).Record(), nullptr, 0)) {
        auto const* level = dynamic_cast<Level const*>(object.Get());
        entries[object->guid] = std::to_string(object->guid.Serial()) + ":" +
                                std::to_string(static_cast<std::uint32_t>(object->time)) + ":" +
                                std::to_string(level ? level->level : -1) + ";";
    }
    std::string digest;
    for (auto const& [id, entry] : entries)
        digest += entry;
    return digest;
}

// Each copy of a datagram to another node is lost at the given rate, from a
// fixed seed so that a failure repeats.
class Loss {
public:
    explicit Loss(double rate, unsigned int seed = 7) : m_rate(rate), m_random(seed) {}
    bool operator()(Gut::Guid const& from, Gut::Guid const& to, Bytes const&)
    {
        return from == to || std::uniform_real_distribution<double>(0, 1)(m_random) >= m_rate;
    }

private:
    double m_rate;
    std::mt19937 m_random;
};

// Moves the LAN's time in steps, delivering and running a pass of every
// node at each.
inline void RunFor(FakeLan& lan, std::uint32_t ms, std::uint32_t step = 10)
{
    for (std::uint32_t at = 0; at < ms; at += step) {
        lan.Advance(step);
        lan.Deliver();
        for (auto const& node : lan.Nodes())
            node->cloud.Process();
        lan.Deliver();
    }
}

} // namespace cloudtest
