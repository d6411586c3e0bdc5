/*
 * Turns a range of directory numbers into playback handles, making those that do not exist yet.
 * CreateDirectoryRange walks the directory that RangeOf names for the kind, looks each entry up by
 * descriptor, and takes the playback group's locks through HeldGroup at the first one missing. A
 * range whose playbacks all exist is therefore answered without these locks. The cross-node lock
 * and unlock go through two replaceable function pointers, which SetDirectoryRangeLock exchanges.
 */
#include "playback/vantor/tasks/pb_directory_range.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <vector>

namespace pb {

namespace {

// Where each kind is numbered and which array its playbacks are made for.
template <class T>
struct RangeOf;
// The general template has no definition, so asking for the range of a kind without a
// specialisation fails to compile.
template <>
struct RangeOf<Lumadex::Cuelist> {
    static constexpr unsigned int Directory = 0;
    static constexpr unsigned int Array = 2;
};
template <>
struct RangeOf<Lumadex::Scene> {
    static constexpr unsigned int Directory = 7;
    static constexpr unsigned int Array = 5;
};
template <>
struct RangeOf<Lumadex::Batch> {
    static constexpr unsigned int Directory = 19;
    static constexpr unsigned int Array = 51;
};

bool CloudLock(cloud::Cloud& owner, cloud::GroupId group, unsigned int timeoutMs)
{
    return owner.Lock(group, timeoutMs);
}

bool CloudUnlock(cloud::Cloud& owner, cloud::GroupId group)
{
    return owner.Unlock(group);
}

// Each pointer is loaded at the moment of its call, so a replacement takes effect from the next
// lock or unlock, even for a group that is already held.
std::atomic<bool (*)(cloud::Cloud&, cloud::GroupId, unsigned int)> s_lock{&CloudLock};
std::atomic<bool (*)(cloud::Cloud&, cloud::GroupId)> s_unlock{&CloudUnlock};

// The group's own section and its cross-node lock, held from the first
// playback that must be made to the end of the walk, also when a creation
// throws; the section is left only once the cross-node lock is.
class HeldGroup {
public:
    explicit HeldGroup(cloud::Cloud& owner) : m_owner(owner) {}
    ~HeldGroup() GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        // m_section is set only after both locks were taken, so a walk that made nothing, or whose
        // Take failed, has nothing to undo here.
        if (m_section && s_unlock.load()(m_owner, GroupPlayback))
            m_section->Unlock();
    }
    HeldGroup(HeldGroup const&) = delete;
    HeldGroup& operator=(HeldGroup const&) = delete;

    bool Held() const { return m_section != nullptr; }
    // Enters the local section first, then waits up to CreateLockTimeoutMs for the cross-node
    // lock. On failure it leaves the section again and m_section stays null, so Held() remains
    // false. Call it only while Held() is false, as the walk does.
    bool Take() GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        Os::CriticalSection& section = m_owner.Group(GroupPlayback).Record()->lock;
        section.Lock();
        if (!s_lock.load()(m_owner, GroupPlayback, Playback::CreateLockTimeoutMs)) {
            section.Unlock();
            return false;
        }
        m_section = &section;
        return true;
    }

private:
    cloud::Cloud& m_owner;
    Os::CriticalSection* m_section = nullptr;
};

} // namespace

DirectoryRangeLock CloudDirectoryRangeLock()
{
    return {&CloudLock, &CloudUnlock};
}

// Returns the pair that was installed before, so a caller can put it back later by passing it in
// again.
DirectoryRangeLock SetDirectoryRangeLock(DirectoryRangeLock lock)
{
    return {s_lock.exchange(lock.lock), s_unlock.exchange(lock.unlock)};
}

// Both ends are included: with entries 3, 5, 8 and 12, the range 5 to 10 yields 5 and 8. The
// result follows directory order, and is empty when the directory is missing, when nothing
// matches, when low lies above high, or when the lock cannot be had.
template <class T>
std::vector<HPlayback> Playback::CreateDirectoryRange(decimal low, decimal high)
{
    std::vector<HPlayback> found;
    if (!Lumadex::PublicDirectory::parray)
        return found;
    // With throw_off a missing directory object is seen as an empty reference, tested below,
    // instead of an exception.
    Comm::ConstObjectRef<Lumadex::PublicDirectory> const directory(
        Lumadex::PublicDirectory::parray->GetObject(RangeOf<T>::Directory, throw_off));
    if (!directory)
        return found;
    std::uint32_t const from = Lumadex::NumberKey(low);
    std::uint32_t const to = Lumadex::NumberKey(high);
    HeldGroup held(*pb::Cloud());
    Lumadex::DirectoryIterator<T> it = directory->directory.begin<T>();
    while (it.next()) {
        std::uint32_t const number = Lumadex::NumberKey(it->number);
        if (number < from)
            continue;
        // Stopping here relies on the iterator giving entries in ascending number order; in any
        // other order later matches would be lost.
        if (number > to)
            break;
        Lumadex::PlayBackDescriptor const descriptor = MakeDescriptor(RangeOf<T>::Array, it.GetId());
        HPlayback playback = Find(descriptor);
        if (!playback.IsValid()) {
            // Without the lock nothing of the range is handed out, not even
            // the playbacks found before.
            if (!held.Held() && !held.Take())
                return {};
            // Looks again before creating, because the Find above ran before the lock was taken
            // and the playback may have been made in between. Later missing entries reuse the lock
            // already held.
            playback = FindOrCreate(descriptor, false);
        }
        found.push_back(playback);
    }
    return found;
}

// The template's body is in this source file, so other files can link only against the kinds
// instantiated here. A new kind needs a RangeOf specialisation and a line of its own.
template std::vector<HPlayback> Playback::CreateDirectoryRange<Lumadex::Cuelist>(decimal, decimal);
template std::vector<HPlayback> Playback::CreateDirectoryRange<Lumadex::Scene>(decimal, decimal);
template std::vector<HPlayback> Playback::CreateDirectoryRange<Lumadex::Batch>(decimal, decimal);

} // namespace pb
