/*
 * Keeps the highlights of DMX outputs as objects of one cloud group and gives them their byte
 * form. Initialize must fill parray first: with an empty group Find returns an empty handle and
 * Add gets no lock. Add looks for the subject, locks the group, looks again and pushes a new
 * object. Later changes go through updateHighlights, which alters the local object alone, and then
 * Update, which pushes it.
 */
#include "playback/playback/pb_highlight.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/application/gutapplication.h"
#include "system/os/ostime.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <thread>

namespace pb {

namespace {

cloud::StdObjectFactory<Highlight> highlightFactory;

bool RegisterHighlight()
{
    __CLOUD_RegisterObjFactory_playback(ObjHighlight, &highlightFactory);
    return true;
}

[[maybe_unused]] bool const highlightRegistered = RegisterHighlight();

// The group's first highlight of the subject.
cloud::HObject<Highlight> FindIn(cloud::HGroup const& group, Highlight::Subject const& subject)
{
    if (!group)
        return {};
    for (cloud::HConstObject<cloud::Object> const& object :
         group.GetCloud()->ConstObjectsInGroup(group.Record(), nullptr, 0)) {
        // The group lists const objects; the cast gives a writable handle to the same shared
        // object.
        cloud::HObject<cloud::Object> const writable(std::const_pointer_cast<cloud::Object>(object.Shared()));
        // Equals has already checked the type by dynamic_cast, so an object of another class is
        // passed over and the conversion below fits.
        if (Highlight::Traits::Equals(writable, subject))
            return cloud::HObject<Highlight>(writable.Shared());
    }
    return {};
}

// The group's own lock, which keeps out this node's other threads, then its
// cross-node lock, both within the time; HGroup::NetUnlock releases them.
GUT_NO_THREAD_SAFETY_ANALYSIS bool LockGroup(cloud::HGroup const& group, unsigned int timeoutMs)
{
    if (!group)
        return false;
    // One deadline serves both locks: of 5000 ms, 1200 spent on the first leave 3800 for the
    // second.
    std::uint64_t const deadline = Os::GetMonotonicMillisecs() + timeoutMs;
    // TryLock comes before the time check, so even a timeout of 0 gets one attempt.
    while (!group.Record()->lock.TryLock()) {
        if (Os::GetMonotonicMillisecs() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::uint64_t const now = Os::GetMonotonicMillisecs();
    // Both times are unsigned, so a deadline already passed must become 0 here; the plain
    // difference would wrap to a huge wait.
    unsigned int const left = now < deadline ? static_cast<unsigned int>(deadline - now) : 0;
    if (!group.GetCloud()->Lock(group.Id(), left)) {
        // The first lock is given back, so that a false return leaves neither held.
        group.Record()->lock.Unlock();
        return false;
    }
    group.Record()->netLocked = true;
    return true;
}

} // namespace

cloud::HGroup Highlight::parray;

void Highlight::Channels::highlight(unsigned int channel)
{
    // Channel 10 is bit 2 of byte 1: 10 / 8 = 1, 10 % 8 = 2, mask 4. For channel 512 the byte
    // index is 64, and at() throws std::out_of_range.
    m_bits.at(channel / 8) = static_cast<std::uint8_t>(m_bits.at(channel / 8) | (1u << (channel % 8)));
}

bool Highlight::Channels::isHighlight(unsigned int channel) const
{
    return (m_bits.at(channel / 8) >> (channel % 8)) & 1u;
}

bool Highlight::Channels::copyChanged(Channels const& other)
{
    // Compared before the copy, which would make both sides equal.
    bool const changed = m_bits != other.m_bits;
    m_bits = other.m_bits;
    return changed;
}

qor::ostream& operator<<(qor::ostream& stream, Highlight::Subject const& subject)
{
    return stream << subject.id() << subject.index();
}

qor::istream& operator>>(qor::istream& stream, Highlight::Subject& subject)
{
    return stream >> subject.m_id >> subject.m_index;
}

qor::ostream& operator<<(qor::ostream& stream, Highlight::Channels const& channels)
{
    // The 64 bytes go out raw with no length before them, so changing Count changes the wire form.
    stream.write(channels.m_bits.data(), Highlight::Channels::Bytes);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, Highlight::Channels& channels)
{
    stream.read(channels.m_bits.data(), Highlight::Channels::Bytes);
    return stream;
}

bool Highlight::Traits::Equals(cloud::HObject<cloud::Object> const& object, Subject const& subject)
{
    // A null object or one of another class gives a null pointer here and so counts as no match.
    auto const* highlight = dynamic_cast<Highlight const*>(object.Get());
    return highlight && highlight->isSubject(subject);
}

Highlight* Highlight::Traits::New(Subject const& subject, bool)
{
    return new Highlight(subject, GutApplication::Get()->GetGuid());
}

Highlight::Highlight(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjHighlight) {}

Highlight::Highlight(Subject const& subject, Gut::Guid const& owner)
    : cloud::Object(pb::Cloud(), GroupHighlight, ObjHighlight), m_subject(subject), m_owner(owner)
{}

void Highlight::Read(qor::istream& stream)
{
    stream >> m_subject >> m_owner >> m_value >> m_highlights;
}

void Highlight::Write(qor::ostream& stream) const
{
    stream << m_subject << m_owner << m_value << m_highlights;
}

bool Highlight::updateHighlights(std::uint8_t value, Channels const& channels)
{
    bool changed = value != m_value;
    m_value = value;
    // copyChanged must stand left of the ||: on the right it would be skipped once the value
    // differs, and the new channels would be lost.
    changed = m_highlights.copyChanged(channels) || changed;
    return changed;
}

void Highlight::Initialize()
{
    parray = pb::Cloud()->Group(GroupHighlight);
}

void Highlight::Finalize() {}

cloud::HObject<Highlight> Highlight::Find(Subject const& subject)
{
    return FindIn(parray, subject);
}

bool Highlight::Add(Subject const& subject, cloud::HObject<Highlight>& out)
{
    // A first look without the lock spares the cross-node wait when the highlight exists.
    out = Find(subject);
    if (out.IsValid())
        return false;
    cloud::HGroup const group = parray;
    if (!LockGroup(group, AddLockTimeoutMs)) {
        OS_LOG(PBLogContext(), Os::Log::Error,
               "The highlight group's lock was not granted within " << AddLockTimeoutMs << " ms");
        out = {};
        return false;
    }
    // Another thread or node may have added the subject while this one waited for the lock;
    // without the second look one output could get two highlights.
    out = Find(subject);
    if (out.IsValid()) {
        group.NetUnlock();
        return false;
    }
    // A throwing push must release the group too, or later calls to Add would run into their
    // timeout.
    try {
        out = cloud::HObject<Highlight>(
            group.GetCloud()->Push(Traits::New(subject, true), cloud::Cloud::DirectMode, true, false).Shared());
    } catch (...) {
        group.NetUnlock();
        throw;
    }
    // Held until Push has returned, so that the next Add to get the lock looks after this push and
    // not during it.
    group.NetUnlock();
    return true;
}

void Highlight::Update(cloud::HObject<Highlight> const& highlight)
{
    // The change is also an event here: an engine in this process refreshes
    // its highlights from events alone.
    if (highlight.IsValid())
        highlight->cloud->Push(highlight.Get(), 0, true, true);
}

void Highlight::Remove(cloud::HObject<Highlight> const& highlight)
{
    // An empty handle is ignored, so the result of a Find that met nothing can be passed straight
    // in.
    if (highlight.IsValid())
        highlight->cloud->Delete(highlight.Get(), true, true);
}

} // namespace pb
