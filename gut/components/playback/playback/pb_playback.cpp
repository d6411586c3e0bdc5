/*
 * Keeps the state of a playback alike on the nodes that share it: fader position, flash, suppress,
 * LED, solo, held, style and the references that hold it. Setters send a message, and
 * HandleMessage applies it on arrival; fader moves, and LED changes made at once, are applied
 * locally as well and kept off local dispatch. The object's own lock guards the fields. Playbacks
 * are found or made by descriptor through a process-wide cache and the cloud group. The control
 * style is bound from the show source and decides what a fader move runs.
 */
#include "playback/playback/pb_playback.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback_emitter.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/os/oslock.h"
#include "system/os/ostime.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/pool_allocator.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "task/progress/NullProgress.h"
#include "zubclock/zubclock_clock.h"

namespace pb {

namespace {

// Stands for no style at all; it lies above LastBuiltInStyle, so SetFaderStyle does not take it
// for a shared descriptor.
constexpr std::uint32_t NoStyle = 0xFFFFFFFF;
// The shared master descriptors every show holds under ids 0 to 6.
constexpr std::uint32_t LastBuiltInStyle = 6;

// How many forwards the control action in hand on this thread went through.
thread_local int forwardDepth = 0;

// Counts one forward for as long as DoTask is inside the target's Control, and takes it back on
// return or exception. It cannot be copied, since a copy would lower the count twice.
struct ForwardLevel {
    ForwardLevel() { ++forwardDepth; }
    ~ForwardLevel() { --forwardDepth; }
    ForwardLevel(ForwardLevel const&) = delete;
    ForwardLevel& operator=(ForwardLevel const&) = delete;
};

// The group's playbacks as listed; one gone since (or of no playback kind)
// is passed over.
std::vector<HPlayback> ListedPlaybacks()
{
    std::vector<HPlayback> playbacks;
    if (!Playback::parray)
        return playbacks;
    for (cloud::HObject<cloud::Object> const& object :
         Playback::parray.GetCloud()->ObjectsInGroup(Playback::parray.Record(), nullptr, 0)) {
        HPlayback const playback(object);
        if (playback.IsValid())
            playbacks.push_back(playback);
        else
            OS_LOG(PlaybackLogContext(), Os::Log::Debug, "Playback walk: a listed object is gone, skipped");
    }
    return playbacks;
}

std::vector<HConsole> ListedConsoles()
{
    std::vector<HConsole> consoles;
    if (!Console::parray)
        return consoles;
    for (cloud::HObject<cloud::Object> const& object :
         Console::parray.GetCloud()->ObjectsInGroup(Console::parray.Record(), nullptr, 0))
        if (HConsole const console(object); console.IsValid())
            consoles.push_back(console);
    return consoles;
}

// The cache of the descriptors asked for, under its own lock. The lock may
// be held while a playback's lock is taken, never the reverse.
struct PlaybackCache {
    // Guards map alone. Searches of the group run outside it, so two threads may look up one
    // descriptor at once; both store what they found, and the later store stands.
    Os::CriticalSection lock;
    std::map<Lumadex::PlayBackDescriptor, HPlayback> map;
};

PlaybackCache& Cache()
{
    // Allocated and not freed, so that the cache can still be used by an Unlink or Find that runs
    // while statics are destroyed.
    static PlaybackCache* const cache = new PlaybackCache();
    return *cache;
}

// Each entry of a reference group: six node bytes, the counter, the count.
constexpr unsigned int RefEntryBytes = cloud::Guid::BinarySize + 4;
// Each group: its type and its entry count.
constexpr unsigned int RefGroupBytes = 8;

// Whether `a` is later than `b` on the fader clock: the plain order, turned
// round only when one lies in the top 65,536 of the range and the other in
// the bottom 65,536, just across the wrap. Every node decides alike, and a
// message from far behind stays stale.
bool Later(Os::TimeMs a, Os::TimeMs b)
{
    // Traced: 1,000 is later than 900 by plain order. 5 against 0xFFFFFFF0 is smaller, but wrap is
    // true, so 5 counts as later. Equal stamps give false both ways round, and HandleMessage then
    // drops the second as stale.
    std::uint32_t const x = a;
    std::uint32_t const y = b;
    bool const wrap = (x > 0xFFFEFFFF && y <= 0xFFFF) || (y > 0xFFFEFFFF && x <= 0xFFFF);
    return (x > y) != wrap;
}

HPlayback CachedHandle(Lumadex::PlayBackDescriptor const& descriptor)
{
    PlaybackCache& cache = Cache();
    Os::Key hold(cache.lock);
    auto const found = cache.map.find(descriptor);
    return found == cache.map.end() ? HPlayback() : found->second;
}

void CacheHandle(Lumadex::PlayBackDescriptor const& descriptor, HPlayback const& handle)
{
    PlaybackCache& cache = Cache();
    Os::Key hold(cache.lock);
    cache.map[descriptor] = handle;
}

// The first object of the playback group that answers the record, outside
// the cache lock.
HPlayback SearchGroup(PlaybackCreateStruct const& create)
{
    cloud::HGroup const group = Playback::parray;
    if (!group)
        return {};
    for (cloud::HObject<cloud::Object> const& object : group.GetCloud()->ObjectsInGroup(group.Record(), nullptr, 0))
        if (Playback::FindTraits::Equals(object, create))
            return HPlayback(object);
    return {};
}

void LogAnswer(char const* function, HPlayback const& handle, char const* how)
{
    OS_LOG(PlaybackTimingLogContext(), Os::Log::Debug,
           "Playback::" << function << "() playback (id=" << handle->guid << ") " << how);
}

} // namespace

Os::Log::Context const& PlaybackLogContext()
{
    static Os::Log::Context const context("Playback", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PlaybackSerializeLogContext()
{
    static Os::Log::Context const context("Serialize", PlaybackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PlaybackTimingLogContext()
{
    static Os::Log::Context const context("Timing", PlaybackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PlaybackFadersLogContext()
{
    static Os::Log::Context const context("Faders", PlaybackLogContext(), Os::Log::AllButDebug);
    return context;
}

cloud::HGroup Playback::parray;

// Leaves the descriptor to be filled by Read. The fader time starts at the present fader clock, so
// a fader message stamped at or before construction is stale until Read puts the streamed stamp in
// its place.
Playback::Playback(cloud::Cloud* owner, unsigned int group, std::uint16_t type)
    : cloud::Object(owner, group, type), m_faderTime(ZubClock::Get().GetTime())
{
    SubscribeTimeWarps();
}

Playback::Playback(PlaybackCreateStruct const& create, std::uint16_t type)
    : cloud::Object(pb::Cloud(), GroupPlayback, type), m_descriptor(create.descriptor), m_styleId(create.styleId),
      m_activateBlocked(create.activateBlocked), m_faderTime(ZubClock::Get().GetTime())
{
    qor::counted_ref<Comm::Array> array;
    if (m_descriptor.type == Lumadex::PlayBackType_List)
        array = Lumadex::Cuelist::parray;
    else if (m_descriptor.type == Lumadex::PlayBackType_Scene)
        array = Lumadex::Scene::parray;
    if (array) {
        Comm::ConstObjectRef<Lumadex::DirectoryItem> const source(
            array->GetObject(m_descriptor.item.GetObjectId(), throw_off));
        if (source) {
            m_name.clear();
            m_name.append(source->GetName().c_str());
        }
    }
    SubscribeTimeWarps();
}

// Members are copied one by one, so a new field must be added to this list, and to Read and
// OnWrite if other nodes need it. The time warp subscription is not copied: the new object makes
// its own, which its destructor ends.
Playback::Playback(Playback const& other)
    : cloud::Object(other), Os::CriticalSection(other), m_name(other.m_name),
      m_styleDescriptor(other.m_styleDescriptor), m_descriptor(other.m_descriptor), m_styleId(other.m_styleId),
      m_activateBlocked(other.m_activateBlocked), m_refs(other.m_refs), m_maskFaderPos(other.m_maskFaderPos),
      m_faderPos(other.m_faderPos), m_flashLevel(other.m_flashLevel), m_faderTime(other.m_faderTime),
      m_ledTime(other.m_ledTime), m_suppress(other.m_suppress), m_flash(other.m_flash),
      m_styleIndex(other.m_styleIndex), m_ledState(other.m_ledState), m_affectingStage(other.m_affectingStage),
      m_solo(other.m_solo), m_held(other.m_held)
{
    SubscribeTimeWarps();
}

Playback::~Playback()
{
    Detector().Unsubscribe();
}

void Playback::SubscribeTimeWarps()
{
    Detector().Subscribe(ZubClock::Get());
}

// Takes the fields in the order OnWrite puts them out, without the lock. The style descriptor is
// not in the stream: the id is, and PostLink binds the descriptor from it.
void Playback::Read(qor::istream& stream)
{
    xtti::load_class(stream, &m_descriptor, xtti::TypeReg(Lumadex::PlayBackDescriptor::TypeCode));
    std::uint32_t styleId = 0;
    stream >> styleId >> m_activateBlocked;
    m_styleId = Lumadex::MasterDescriptorId(styleId);
    m_name._load(stream);
    stream >> m_affectingStage >> m_faderPos >> m_faderTime >> m_ledTime >> m_flash >> m_flashLevel >> m_suppress >>
        m_solo >> m_held >> m_maskFaderPos >> m_styleIndex >> m_ledState;
    OS_LOG(PlaybackSerializeLogContext(), Os::Log::Debug, "Playback::Read(): m_faderPos = " << m_faderPos);
    std::int32_t types = 0;
    stream >> types;
    // Counts read from the stream are tested before they drive a loop: check_count gets the count
    // and the bytes one group needs at least, 8 for two 32-bit numbers. Zero groups ends the read
    // normally.
    if (!stream.igood() || types <= 0 || !stream.check_count(static_cast<std::uint64_t>(types), RefGroupBytes))
        return;
    for (std::int32_t t = 0; t < types && stream.igood(); ++t) {
        std::int32_t type = 0;
        std::int32_t holders = 0;
        stream >> type >> holders;
        // A group without holders would make the playback look held.
        if (!stream.igood() || holders <= 0)
            continue;
        // An entry takes 14 bytes, a 10-byte guid and a 4-byte count, so 3 holders need 42 bytes.
        if (!stream.check_count(static_cast<std::uint64_t>(holders), RefEntryBytes))
            return;
        std::map<cloud::Guid, std::int32_t> group;
        for (std::int32_t m = 0; m < holders; ++m) {
            cloud::Guid holder;
            std::int32_t count = 0;
            stream >> holder >> count;
            if (!stream.igood())
                return;
            group.emplace(holder, count);
        }
        m_refs.emplace(type, std::move(group));
    }
}

void Playback::Write(qor::ostream& stream) const
{
    // Held for the whole write, so that the group and holder counts agree with the entries that
    // follow them and the position agrees with its stamp.
    Os::Key hold(*this);
    OnWrite(stream);
}

void Playback::OnWrite(qor::ostream& stream) const
{
    xtti::save_class(stream, &m_descriptor, xtti::TypeReg(Lumadex::PlayBackDescriptor::TypeCode));
    stream << static_cast<std::uint32_t>(m_styleId) << m_activateBlocked;
    m_name._save(stream);
    stream << m_affectingStage << m_faderPos << m_faderTime << m_ledTime << m_flash << m_flashLevel << m_suppress
           << m_solo << m_held << m_maskFaderPos << m_styleIndex << m_ledState;
    OS_LOG(PlaybackSerializeLogContext(), Os::Log::Debug, "Playback::Write(): m_faderPos = " << m_faderPos);
    // The reference part: number of types, then for each its type and holder count, then guid and
    // count by holder. One type with two holders takes 4 + 8 + 2 * 14 = 40 bytes.
    stream << static_cast<std::int32_t>(m_refs.size());
    for (auto const& [type, holders] : m_refs) {
        stream << type << static_cast<std::int32_t>(holders.size());
        for (auto const& [holder, count] : holders)
            stream << holder << count;
    }
}

void Playback::PostLink(cloud::HConstObject<cloud::Object> const&)
{
    // An object filled by Read has a style id but no descriptor: the style is bound first, so that
    // OnRebind meets it bound.
    BindStyle(false);
    OnRebind(false);
}

void Playback::PostPush(cloud::HConstObject<cloud::Object> const&)
{
    // No binding here: Initialize bound the style before FindOrCreate pushed the object.
    OnRebind(true);
}

void Playback::Unlink(cloud::HConstObject<cloud::Object> const&)
{
    // Read before the cache lock: the object's lock is never taken under it
    // by this path, so no order is needed.
    Lumadex::PlayBackDescriptor const descriptor = Descriptor();
    // Erasing the entry makes the next Find search the group instead of meeting a dead handle;
    // erasing an absent descriptor does nothing.
    PlaybackCache& cache = Cache();
    Os::Key hold(cache.lock);
    cache.map.erase(descriptor);
}

void Playback::OnTimeWarped(Os::TimeMs const& time)
{
    OS_LOG(PlaybackLogContext(), Os::Log::Warning,
           "Time warped at " << static_cast<std::uint32_t>(time)
                             << ", new time = " << static_cast<std::uint32_t>(Os::GetMillisecs()));
    Os::Key hold(*this);
    // Takes the stamp the detector reports in place of the old one. After a clock set back, new
    // messages would otherwise be earlier than the kept stamp, and HandleMessage would reject
    // them.
    m_faderTime = time;
}

void Playback::Initialize(bool)
{
    // A style id given in the create record is kept here, but BindStyle then lets the source's own
    // style, if it names one, replace it.
    if (static_cast<std::uint32_t>(m_styleId) == 0xFFFFFFFF)
        m_styleId = SourceControlStyleDescriptorId();
    BindStyle(true);
}

void Playback::OnPageChanged()
{
    Os::Key hold(*this);
    m_activateBlocked = false;
}

void Playback::OnHeldChanged()
{
    NotifyHeld();
}

bool Playback::FindTraits::Equals(cloud::HObject<cloud::Object> const& object, PlaybackCreateStruct const& create)
{
    HPlayback const playback(object);
    return playback.IsValid() && create.descriptor.Match(playback->Descriptor());
}

Playback* Playback::FindTraits::New(PlaybackCreateStruct const& create, bool lockGroup)
{
    // Initialize runs before the push, so the object goes out with its style id already set. If no
    // object is made, FindOrCreate pushes nothing and returns an empty handle.
    Playback* const playback = X_New(create);
    if (playback)
        playback->Initialize(lockGroup);
    return playback;
}

HPlayback Playback::Find(Lumadex::PlayBackDescriptor const& descriptor)
{
    // A cached handle that has gone invalid falls through to the search, whose answer replaces it.
    // A miss is not cached, so a playback made later by another node is found.
    if (HPlayback cached = CachedHandle(descriptor); cached.IsValid()) {
        LogAnswer("Find", cached, "found in cache");
        return cached;
    }
    HPlayback found = SearchGroup(PlaybackCreateStruct(descriptor));
    if (!found.IsValid())
        return {};
    LogAnswer("Find", found, "array lookup");
    CacheHandle(descriptor, found);
    return found;
}

HPlayback Playback::Find(unsigned int arrayId, unsigned int item)
{
    return Find(MakeDescriptor(arrayId, item));
}

// Runs from cheap to dear: cache, group search, then the group lock, a second search and creation.
// Without lockGroup no lock is taken, and it is up to the caller that no other node makes the same
// playback meanwhile. An empty handle means the lock was not granted or no valid object came of
// the creation; the result of a successful call goes in the cache.
HPlayback Playback::FindOrCreate(PlaybackCreateStruct const& create, bool lockGroup)
{
    if (HPlayback cached = CachedHandle(create.descriptor); cached.IsValid()) {
        LogAnswer("FindOrCreate", cached, "found in cache");
        return cached;
    }
    HPlayback handle = SearchGroup(create);
    if (!handle.IsValid()) {
        cloud::Cloud* const owner = pb::Cloud();
        if (lockGroup && !owner->Lock(GroupPlayback, CreateLockTimeoutMs)) {
            OS_LOG(PlaybackLogContext(), Os::Log::Error,
                   "The playback group's lock was not granted within " << CreateLockTimeoutMs << " ms");
            return {};
        }
        // Another node may have made it while this one waited for the lock.
        handle = SearchGroup(create);
        Playback* created = nullptr;
        if (!handle.IsValid()) {
            try {
                created = FindTraits::New(create, lockGroup);
                if (created)
                    handle = HPlayback(owner->Push(created, cloud::Cloud::DirectMode, true, false));
            } catch (...) {
                // The group lock is shared by the nodes, so it must be given back on this path too
                // before the exception goes on.
                if (lockGroup)
                    owner->Unlock(GroupPlayback);
                throw;
            }
        }
        if (lockGroup)
            owner->Unlock(GroupPlayback);
        // Only the call that made the playback runs LocalInitialize, and after the group lock is
        // released, so that other nodes need not wait for it.
        if (created && handle.IsValid())
            handle->LocalInitialize();
    }
    if (!handle.IsValid())
        return {};
    LogAnswer("FindOrCreate", handle, "array lookup");
    CacheHandle(create.descriptor, handle);
    return handle;
}

HPlayback Playback::FindOrCreate(Lumadex::PlayBackDescriptor const& descriptor, bool lockGroup)
{
    return FindOrCreate(PlaybackCreateStruct(descriptor), lockGroup);
}

HPlayback Playback::FindOrCreate(unsigned int arrayId, unsigned int item, bool lockGroup)
{
    return FindOrCreate(MakeDescriptor(arrayId, item), lockGroup);
}

void Playback::StaticFinalize()
{
    PlaybackCache& cache = Cache();
    Os::Key hold(cache.lock);
    cache.map.clear();
}

Lumadex::PlayBackDescriptor const& Playback::Descriptor() const
{
    // Fixed after construction but for Read, which no reader meets.
    Os::Key hold(*this);
    return m_descriptor;
}

qor::text_base<wchar_t> Playback::Name() const
{
    Os::Key hold(*this);
    return m_name;
}

// Copies one field out under the lock. Two accessors called in a row may show two different
// moments; code that needs fields to agree takes the lock itself, as ReEvaluate does.
#define PB_LOCKED_ACCESSOR(Type, Function, member)                                                                     \
    Type Playback::Function() const                                                                                    \
    {                                                                                                                  \
        Os::Key hold(*this);                                                                                           \
        return member;                                                                                                 \
    }

// IsAttached counts reference types and not holders: two holders of one type give 1. Refs hands
// out a copy of the whole map.
PB_LOCKED_ACCESSOR(std::uint32_t, FaderPos, m_faderPos)
PB_LOCKED_ACCESSOR(std::uint32_t, MaskFaderPos, m_maskFaderPos)
PB_LOCKED_ACCESSOR(std::uint32_t, FlashLevel, m_flashLevel)
PB_LOCKED_ACCESSOR(std::int32_t, Flash, m_flash)
PB_LOCKED_ACCESSOR(std::int32_t, Suppress, m_suppress)
PB_LOCKED_ACCESSOR(bool, Solo, m_solo)
PB_LOCKED_ACCESSOR(bool, Held, m_held)
PB_LOCKED_ACCESSOR(std::int32_t, StyleIndex, m_styleIndex)
PB_LOCKED_ACCESSOR(std::uint32_t, LedState, m_ledState)
PB_LOCKED_ACCESSOR(bool, IsAffectingStage, m_affectingStage)
PB_LOCKED_ACCESSOR(bool, ActivateBlocked, m_activateBlocked)
PB_LOCKED_ACCESSOR(Lumadex::MasterDescriptorId, StyleId, m_styleId)
PB_LOCKED_ACCESSOR(Os::TimeMs, FaderTime, m_faderTime)
PB_LOCKED_ACCESSOR(Os::TimeMs, LedTime, m_ledTime)
PB_LOCKED_ACCESSOR(int, IsAttached, static_cast<int>(m_refs.size()))
PB_LOCKED_ACCESSOR(Playback::RefMap, Refs, m_refs)

#undef PB_LOCKED_ACCESSOR

bool Playback::IsEditor() const
{
    return Descriptor().type == Lumadex::PlayBackType_Editor;
}

bool Playback::IsGM() const
{
    Lumadex::PlayBackDescriptor const& descriptor = Descriptor();
    return descriptor.type == Lumadex::PlayBackType_Group &&
           (descriptor.item.ArrayHalf() == 0xFFFF || descriptor.item.ObjectHalf() == 0xFFFF);
}

bool Playback::IsPark() const
{
    Lumadex::ShowItemId const item = Descriptor().item;
    return item.ArrayHalf() == Lumadex::Scene::ArrayId && item.ObjectHalf() == 1;
}

std::pair<Comm::ConstObjectRef<Lumadex::MasterDescriptor>, std::int32_t> Playback::StyleDescriptor() const
{
    Os::Key hold(*this);
    return {m_styleDescriptor, m_styleIndex};
}

Lumadex::PlayBackCommand FaderStyle(Lumadex::ControlMapping const* mapping)
{
    return mapping ? Lumadex::CommandForControl(*mapping, Lumadex::PlayBackControl_FADER)
                   : Lumadex::PlayBackCommand_NONE;
}

Lumadex::PlayBackCommand Playback::FaderStyle() const
{
    // The local reference keeps the descriptor while the mapping pointer obtained from it is in
    // use. A missing mapping counts as no fader command.
    auto const [descriptor, index] = StyleDescriptor();
    return pb::FaderStyle(Lumadex::ControlMapForIndex(descriptor, index));
}

bool Playback::IsScaleFader() const
{
    Lumadex::PlayBackCommand const style = FaderStyle();
    return style == Lumadex::PlayBackCommand_PLAYBACK_RATE_SCALER ||
           style == Lumadex::PlayBackCommand_EFFECT_RATE_SCALER || style == Lumadex::PlayBackCommand_EFFECT_SIZE_SCALER;
}

void Playback::BindStyle(bool)
{
    Os::TimeMs const start = Os::GetMillisecs();
    // Looked up before the lock is taken here, since the source fetch may wait. Rebind comes in
    // with the lock held, which the lock allows its own thread to take again.
    Lumadex::MasterDescriptorId const source = SourceControlStyleDescriptorId();
    Os::TimeMs const looked = Os::GetMillisecs();
    Os::Key hold(*this);
    // A source that names no style, or could not be fetched, leaves the id as it was.
    if (static_cast<std::uint32_t>(source) != NoStyle)
        m_styleId = source;
    // Without the show's master descriptors the bound style stays.
    if (!Lumadex::MasterDescriptor::parray)
        return;
    // Cleared first, so that an id without a descriptor leaves none bound, and not the one of the
    // previous id.
    m_styleDescriptor = {};
    if (static_cast<std::uint32_t>(m_styleId) != NoStyle)
        m_styleDescriptor = Comm::ConstObjectRef<Lumadex::MasterDescriptor>(
            Lumadex::MasterDescriptor::parray->GetObject(m_styleId, throw_off));
    Os::TimeMs const end = Os::GetMillisecs();
    OS_LOG(PlaybackTimingLogContext(), Os::Log::Debug,
           "Playback::BindStyle() took " << static_cast<std::uint32_t>(end - start) << "ms, "
                                         << static_cast<std::uint32_t>(looked - start)
                                         << "ms in SourceControlStyleDescriptorId(), and "
                                         << static_cast<std::uint32_t>(end - looked)
                                         << "ms getting master descriptor from comm");
}

void Playback::Rebind(bool b)
{
    {
        // Binding and OnRebind run under one hold, so no other thread sees a new descriptor before
        // OnRebind has dealt with it. NotifyStyle waits until this hold ends.
        Os::Key hold(*this);
        BindStyle(b);
        OnRebind(b);
    }
    NotifyStyle();
}

Lumadex::MasterDescriptorId Playback::SourceControlStyleDescriptorId() const
{
    Lumadex::MasterDescriptorId result(NoStyle);
    Os::TimeMs const start = Os::GetMillisecs();
    Lumadex::PlayBackDescriptor const descriptor = Descriptor();
    unsigned int const item = descriptor.item.GetObjectId() & 0xFFFF;
    if (item == 0xFFFF)
        return result;
    auto const fetch = [&](qor::counted_ref<Comm::Array> const& array) {
        return array ? array->GetObject(item, SourceWaitMs, throw_off) : Comm::ObjectRef<Comm::Object>();
    };
    char const* missing = nullptr;
    switch (static_cast<std::uint32_t>(descriptor.type)) {
    case Lumadex::PlayBackType_List:
        // Lists have two style ids: with the Chase flag set the chase one is used, else the
        // cuelist one. An object that is missing or not a Cuelist ends in the error below.
        if (auto const list = Lumadex::As<Lumadex::Cuelist>(fetch(Lumadex::Cuelist::parray)))
            result = (list->options.flags & Lumadex::CuelistOptions::Chase) != 0 ? list->options.chaseMasterDescId
                                                                                 : list->options.cuelistMasterDescId;
        else
            missing = "Cuelist (";
        break;
    case Lumadex::PlayBackType_Scene:
        if (auto const scene = Lumadex::As<Lumadex::Scene>(fetch(Lumadex::Scene::parray)))
            result = scene->options.sceneMasterDescId;
        else
            missing = "Scene (";
        break;
    case Lumadex::PlayBackType_Group:
        if (auto const group = Lumadex::As<Lumadex::Group>(fetch(Lumadex::Group::parray)))
            result = group->options.groupMasterDescId;
        else
            missing = "Group (";
        break;
    case Lumadex::PlayBackType_Batch:
        // Batches have no error entry: with no database or no such batch the answer stays NoStyle.
        if (Comm::Database* const database = Lumadex::Database::Get())
            if (auto const batch = Lumadex::As<Lumadex::Batch>(fetch(database->GetArray(Lumadex::Batch::ArrayId))))
                result = batch->m_options.m_masterDescId;
        break;
    default:
        break;
    }
    if (missing)
        OS_LOG(PlaybackLogContext(), Os::Log::Error, missing << item << ") not found!");
    OS_LOG(PlaybackTimingLogContext(), Os::Log::Debug,
           "Loaded playback comm data in " << static_cast<std::uint32_t>(Os::GetMillisecs() - start) << "ms");
    return result;
}

// Changes the fader's command in the show data for the present style index, not in this object:
// the playback follows when a watcher calls ControlStyleChanged or SourceChanged. Group playbacks
// and other types fall to the default case and nothing is changed.
void Playback::SetFaderStyle(Lumadex::PlayBackCommand command)
{
    Lumadex::PlayBackDescriptor const descriptor = Descriptor();
    unsigned int const item = descriptor.item.GetObjectId() & 0xFFFF;
    std::int32_t const mapping = StyleIndex();
    Comm::Database* const database = Lumadex::Database::Get();
    if (item == 0xFFFF || !database)
        return;
    Comm::EditControl edit(*database);
    Comm::ObjectRef<Comm::Object> source;
    std::vector<Lumadex::MasterDescriptorId*> fields;
    unsigned int arrayId = 0;
    char const* name = nullptr;
    switch (static_cast<std::uint32_t>(descriptor.type)) {
    case Lumadex::PlayBackType_List: {
        arrayId = Lumadex::CUELIST_ID_SPACE;
        name = "List (";
        auto list = Lumadex::As<Lumadex::Cuelist>(edit.GetObject(arrayId, item, throw_off));
        if (list) {
            // Both ids are changed, so the new command holds whether or not the list's Chase flag
            // is set.
            fields = {&list->options.cuelistMasterDescId, &list->options.chaseMasterDescId};
            source = Comm::ObjectRef<Comm::Object>(list.get());
        }
        break;
    }
    case Lumadex::PlayBackType_Scene: {
        arrayId = Lumadex::Scene::ArrayId;
        name = "Scene (";
        auto scene = Lumadex::As<Lumadex::Scene>(edit.GetObject(arrayId, item, throw_off));
        if (scene) {
            fields = {&scene->options.sceneMasterDescId};
            source = Comm::ObjectRef<Comm::Object>(scene.get());
        }
        break;
    }
    case Lumadex::PlayBackType_Batch: {
        arrayId = Lumadex::Batch::ArrayId;
        name = "Batch (";
        auto batch = Lumadex::As<Lumadex::Batch>(edit.GetObject(arrayId, item, throw_off));
        if (batch) {
            fields = {&batch->m_options.m_masterDescId};
            source = Comm::ObjectRef<Comm::Object>(batch.get());
        }
        break;
    }
    default:
        return;
    }
    if (!source) {
        OS_LOG(PlaybackLogContext(), Os::Log::Error, name << item << ") not found!");
        return;
    }
    unsigned int const descriptors = Lumadex::MasterDescriptor::ArrayId;
    for (Lumadex::MasterDescriptorId* const field : fields) {
        auto id = static_cast<std::uint32_t>(*field);
        // Traced for a list with cuelist style 2 and chase style 9: 2 is built in, so it is
        // cloned, the clone gets a new id and the field in the cuelist takes it; 9 is edited where
        // it is. A field of NoStyle is past 6 as well, and when no descriptor is found for it, it
        // is passed over.
        if (id <= LastBuiltInStyle) {
            // A shared built-in descriptor styles every source that names it:
            // this source gets a copy of its own to change.
            Comm::ObjectRef<Comm::Object> const builtIn = edit.GetObject(descriptors, id, throw_off);
            if (!builtIn) {
                OS_LOG(PlaybackLogContext(), Os::Log::Error, "Master descriptor (" << id << ") not found!");
                return;
            }
            Comm::object_reference added;
            if (!edit.AddObject(descriptors, added, Comm::ObjectRef<Comm::Object>(builtIn->Clone()), throw_off))
                return;
            id = added.id;
            *field = Lumadex::MasterDescriptorId(id);
        }
        auto style = Lumadex::As<Lumadex::MasterDescriptor>(edit.GetObject(descriptors, id, throw_off));
        if (!style)
            continue;
        style->SetCommand(static_cast<unsigned int>(mapping), Lumadex::PlayBackControl_FADER, command);
        if (!edit.UpdateObject(descriptors, id, Comm::ObjectRef<Comm::Object>(style.get()), throw_off))
            return;
    }
    if (!edit.UpdateObject(arrayId, item, source, throw_off))
        return;
    if (!edit.Commit(throw_off, Task::NullProgress))
        OS_LOG(PlaybackLogContext(), Os::Log::Error, "Playback::SetFaderStyle(): the commit failed");
}

int Playback::Control(ControlData& data, Lumadex::PlayBackTask const* task)
{
    // Runs the given task, or without one the task the bound style assigns to data.control. The
    // answer is 0 with no mapping, no such control or a refused preparation. The reference stays
    // in scope because mapping is a bare pointer obtained from it.
    auto const [descriptor, index] = StyleDescriptor();
    Lumadex::ControlMapping const* const mapping = Lumadex::ControlMapForIndex(descriptor, index);
    if (!mapping)
        return 0;
    // A copy, since PrepareControl takes the task by reference and may change it, while the
    // style's own descriptor is shared.
    Lumadex::PlayBackTask local;
    local.command = Lumadex::PlayBackCommand_NONE;
    if (task) {
        local = *task;
    } else {
        Lumadex::ControlDescriptor const* const control = Lumadex::DescriptorForControl(*mapping, data.control);
        if (!control)
            return 0;
        local = control->task;
    }
    return PrepareControl(*mapping, local, data) ? DoTask(*mapping, local, data) : 0;
}

bool Playback::PrepareControl(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask& task,
                              ControlData& data) const
{
    // An action without a target acts on this playback; a target already set, as on a forwarded
    // action, is kept.
    if (!data.target.IsValid())
        data.target = guid;
    return PrepareTask(mapping, task, data);
}

int Playback::DoTask(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const& task, ControlData& data)
{
    if (task.command != Lumadex::PlayBackCommand_FORWARD_CONTROL)
        return 0;
    if ((!data.target.IsValid() && !guid.IsValid()) || data.target == guid)
        return 0;
    // Forwarded to the target playback, which runs its own task for the
    // control; a cycle of forwards ends at the bound.
    HPlayback const target(cloud ? cloud->Object(data.target) : cloud::HObject<cloud::Object>());
    if (!target.IsValid())
        return 0;
    // Forwards nest as calls on this thread: the first runs at depth 0, and one that finds
    // MaxForwardDepth reached logs and returns 0.
    if (forwardDepth >= MaxForwardDepth) {
        OS_LOG(PlaybackLogContext(), Os::Log::Error,
               "Playback::DoTask(): Forward Control passed " << MaxForwardDepth << " playbacks, stopped at " << guid);
        return 0;
    }
    ForwardLevel const level;
    return target->Control(data, nullptr);
}

int Playback::OnSetFaderPos(unsigned int newPos, unsigned int oldPos, bool a, bool b)
{
    FaderControlData data(newPos, oldPos, a, b);
    return Control(data, nullptr);
}

void Playback::ControlStyleChanged(Lumadex::MasterDescriptorId id, Comm::ConstObjectRef<Lumadex::MasterDescriptor>)
{
    // Matching is done under the playback's lock, the rebinding after it is released, so that
    // hooks and notifications run without this hold. Playbacks with another style id are left
    // alone.
    for (HPlayback const& playback : ListedPlaybacks()) {
        bool styled = false;
        {
            Os::Key hold(*playback);
            styled = static_cast<std::uint32_t>(playback->m_styleId) == static_cast<std::uint32_t>(id);
        }
        if (!styled)
            continue;
        playback->Rebind(true);
        playback->OnControlStyleChanged();
    }
}

void Playback::SourceChanged(unsigned int arrayId, Comm::ObjectMap const& changed)
{
    // The list is taken once for the whole change map. A changed cuelist 7 gives the descriptor
    // for array 2, item 7; playbacks that match it look up their style id again, which picks up a
    // change of style or of the Chase flag.
    std::vector<HPlayback> const playbacks = ListedPlaybacks();
    for (auto const& entry : changed) {
        Lumadex::PlayBackDescriptor const source = MakeDescriptor(arrayId, entry.first);
        for (HPlayback const& playback : playbacks) {
            bool matches = false;
            {
                Os::Key hold(*playback);
                matches = source.Match(playback->m_descriptor);
            }
            if (!matches)
                continue;
            playback->Rebind(true);
            playback->OnControlStyleChanged();
        }
    }
}

void Playback::ApplyVirtualFaderPrefs(unsigned int position)
{
    bool const onPhysical = OnPhysicalMaster();
    // SetFaderPos answers false when the position is already there without a flash, or when the
    // move has nothing to announce; what PrepareVirtualFader did is then taken back.
    if (PrepareVirtualFader(position, onPhysical) && !SetFaderPos(position, false, false, nullptr, -1))
        RevertVirtualFader();
    HPlayback const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    if (!self.IsValid())
        return;
    for (HConsole const& console : ListedConsoles())
        for (std::uint32_t const id : console->MasterIds(self, false)) {
            // The id packs the surface in bits 12 to 15 and the fader, counted from 2, in the low
            // 12: 0x3005 is surface 3, fader 3.
            HSurface const surface = console->Surface(static_cast<int>((id >> 12) & 0xF));
            if (surface.IsValid() && !surface->NoVirtualFaderMoves())
                surface->DispatchFaderMove(static_cast<int>(id & 0xFFF) - 2, position, Surface::CaptureMove);
        }
}

bool Playback::OnVirtualMaster() const
{
    HPlayback const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    for (HConsole const& console : ListedConsoles())
        if (console->PlaybackOnVirtualMaster(self))
            return true;
    return false;
}

bool Playback::OnPhysicalMaster() const
{
    HPlayback const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    for (HConsole const& console : ListedConsoles())
        if (console->PlaybackOnPhysicalMaster(self))
            return true;
    return false;
}

void Playback::NotifyStateChange(int flags, int a, cloud::Guid const* source, int b)
{
    HPlayback const handle = cloud ? HPlayback::OfSelf(cloud->Object(guid), *this) : HPlayback();
    if (IsConsole()) {
        Console::StaticNotifyChanged(handle, flags, a, source, b);
        Page::StaticNotifyChanged(handle, flags);
    }
    emit PlaybackQtEmitter::Get().txPlaybackChanged(handle, flags);
}

// Takes over the message: the shared pointer is made before the cloud is tested, so a playback
// outside a cloud still frees it. Bit 0 of flags adds this object's group to the send, bit 1 keeps
// the message off this node's own dispatch.
void Playback::Send(cloud::Message* message, int mode, int flags) const
{
    // The control block from a pool too: fader and LED messages are the
    // most frequent traffic.
    std::shared_ptr<cloud::Message> const shared(message, std::default_delete<cloud::Message>(),
                                                 qor::PoolAllocator<cloud::Message>());
    if (!cloud)
        return;
    shared->cloud = cloud;
    cloud->SendMsg(shared, &guid, (flags & 1) ? group.Id() : cloud::NoGroup, mode, (flags & 2) != 0);
}

bool Playback::SetFaderPos(std::uint32_t position, bool a, bool b, cloud::Guid const* source, int index)
{
    std::uint32_t previous = 0;
    {
        Os::Key hold(*this);
        // During a flash m_faderPos holds the flash level, so a move to that same value is not a
        // repeat and goes on.
        previous = m_faderPos;
        if (m_flash == 0 && position == previous)
            return false;
    }
    auto* const message = new PlaybackSetFaderPosMsg();
    message->source = source ? *source : cloud::Guid::Invalid;
    message->position = position;
    message->stamp = ZubClock::Get().GetTime();
    message->index = index;
    message->flag = b;
    // Applied here below, so kept off this node's own dispatch.
    Send(message, cloud::Cloud::NormalMode, 2);
    if (!HandleFaderMove(position, previous, !a, b))
        return false;
    NotifyFaderMove(source, index);
    return true;
}

bool Playback::SetLedState(std::uint32_t state, bool applyNow)
{
    {
        Os::Key hold(*this);
        // The result is applyNow in both cases, not whether anything changed.
        if (state == m_ledState)
            return applyNow;
        if (applyNow)
            m_ledState = state;
    }
    auto* const message = new PlaybackSetLedStateMsg();
    message->ledState = state;
    message->stamp = ZubClock::Get().GetTime();
    // Once applied above, the message skips this node; otherwise the state changes here too when
    // the message is handled, which also calls OnLedStateChanged.
    Send(message, cloud::Cloud::DefaultMode, applyNow ? 2 : 0);
    return applyNow;
}

bool Playback::SetLedState(int first, int second, int third, int fourth, bool applyNow)
{
    // Bits 0 to 3 hold first, 4 to 7 third, 8 to 15 fourth and 16 to 23 second. The values 1, 2,
    // 3, 4 give 0x20431; larger ones lose their upper bits.
    std::uint32_t const state =
        (static_cast<std::uint32_t>(first) & 0xF) | (static_cast<std::uint32_t>(second) & 0xFF) << 16 |
        (static_cast<std::uint32_t>(third) & 0xF) << 4 | (static_cast<std::uint32_t>(fourth) & 0xFF) << 8;
    return SetLedState(state, applyNow);
}

void Playback::SetFlash(std::int32_t flash, std::uint32_t level)
{
    {
        // The setters test under the lock and send after it: the message
        // applies on this node within the send and tells the consoles, whose
        // lock is never taken under a playback's.
        Os::Key hold(*this);
        if (flash == m_flash)
            return;
    }
    // One number carries both: flash in the top byte, level below. Flash 1 at level 0x10000
    // travels as 0x01010000. Flash must fit in 0 to 255 and the level in 17 bits, as HandleValue
    // keeps no more.
    Send(new PlaybackSetValueMsg(ValueSetFlash,
                                 static_cast<std::int32_t>(level | static_cast<std::uint32_t>(flash) << 24)),
         cloud::Cloud::NormalMode, 0);
}

std::int32_t Playback::IncFlash(std::int32_t delta)
{
    // Sends the difference and not the sum, so that increments from two nodes add up whatever
    // order they arrive in. The answer read afterwards counts on the send having applied the
    // message here.
    Send(new PlaybackSetValueMsg(ValueAddFlash, delta), cloud::Cloud::NormalMode, 0);
    return Flash();
}

void Playback::SetSuppress(std::int32_t suppress)
{
    {
        Os::Key hold(*this);
        if (suppress == m_suppress)
            return;
    }
    Send(new PlaybackSetValueMsg(ValueSetSuppress, suppress), cloud::Cloud::NormalMode, 0);
}

std::int32_t Playback::IncSuppress(std::int32_t delta)
{
    Send(new PlaybackSetValueMsg(ValueAddSuppress, delta), cloud::Cloud::NormalMode, 0);
    return Suppress();
}

void Playback::SetAffectingStage(bool on)
{
    {
        Os::Key hold(*this);
        if (on == m_affectingStage)
            return;
    }
    Send(new PlaybackSetValueMsg(ValueSetAffectingStage, on), cloud::Cloud::DefaultMode, 0);
}

void Playback::SetSolo(bool on)
{
    {
        Os::Key hold(*this);
        if (on == m_solo)
            return;
    }
    // HandleValue does not call OnSoloChanged, so this hook runs from here, on the node that set
    // the value; held works the other way, with OnHeldChanged called from HandleValue.
    Send(new PlaybackSetValueMsg(ValueSetSolo, on), cloud::Cloud::NormalMode, 0);
    OnSoloChanged();
}

void Playback::SetHeld(bool on)
{
    {
        Os::Key hold(*this);
        if (on == m_held)
            return;
    }
    Send(new PlaybackSetValueMsg(ValueSetHeld, on), cloud::Cloud::NormalMode, 0);
}

void Playback::SetStyleIndex(std::int32_t index)
{
    {
        Os::Key hold(*this);
        if (index == m_styleIndex)
            return;
    }
    Send(new PlaybackSetValueMsg(ValueSetStyleIndex, index), cloud::Cloud::DefaultMode, 0);
}

void Playback::ResetOnRelease()
{
    Send(new PlaybackResetOnReleaseMsg(), cloud::Cloud::DefaultMode, 0);
}

bool Playback::HandleMessage(cloud::HMessage<cloud::Message> const& message)
{
    // True means the id belongs to a playback, even if the message was stale or not of the
    // expected class; false leaves it to the caller.
    switch (message->id) {
    case MsgAddRemoveRef:
        HandleAddRemoveRef(cloud::HMessage<AddRemoveRefMsg>(message));
        return true;
    case MsgSetRefCount:
        HandleSetRefCount(cloud::HMessage<SetRefCountMsg>(message));
        return true;
    case MsgPlaybackSetFaderPos: {
        cloud::HMessage<PlaybackSetFaderPosMsg> const fader(message);
        if (!fader.IsValid())
            return true;
        bool announce = false;
        std::uint32_t position = 0;
        std::int32_t flash = 0;
        std::int32_t suppress = 0;
        {
            Os::Key hold(*this);
            // The newest stamp wins, so moves that arrive out of order do not take the fader back
            // to an older position. A kept stamp of 0 accepts any message.
            if (m_faderTime != 0 && !Later(fader->stamp, m_faderTime)) {
                OS_LOG(PlaybackFadersLogContext(), Os::Log::Warning,
                       "Playback::HandleMessage(): Stale message: msg time = "
                           << static_cast<std::uint32_t>(fader->stamp)
                           << " fader time = " << static_cast<std::uint32_t>(m_faderTime) << " rejecting");
                return true;
            }
            // Taken even when the position is unchanged, so that an older move still on its way is
            // refused.
            m_faderTime = fader->stamp;
            // While flash or suppress holds the output, m_faderPos is not the physical position,
            // so equality says nothing and the move goes through to be remembered.
            if (fader->position != m_faderPos || m_flash != 0 || m_suppress != 0)
                announce = HandleFaderMove(fader->position, m_faderPos, false, fader->flag);
            position = m_faderPos;
            flash = m_flash;
            suppress = m_suppress;
        }
        if (announce) {
            if (fader->source.IsValid())
                NotifyFaderMove(&fader->source, fader->index);
            else
                NotifyFaderMove(nullptr, -1);
        } else {
            OS_LOG(PlaybackFadersLogContext(), Os::Log::Debug,
                   "Playback::HandleMessage(): Skipped notification for msg pos="
                       << fader->position << " Current faderPos=" << position << " flash=" << flash
                       << " suppress=" << suppress);
        }
        return true;
    }
    case MsgPlaybackSetValue: {
        cloud::HMessage<PlaybackSetValueMsg> const value(message);
        if (value.IsValid())
            HandleValue(value->kind, value->value);
        return true;
    }
    case MsgPlaybackSetLedState: {
        cloud::HMessage<PlaybackSetLedStateMsg> const led(message);
        if (!led.IsValid())
            return true;
        bool accepted = false;
        {
            Os::Key hold(*this);
            if (m_ledTime == 0 || Later(led->stamp, m_ledTime)) {
                m_ledState = led->ledState;
                m_ledTime = led->stamp;
                accepted = true;
            }
        }
        if (accepted)
            OnLedStateChanged();
        return true;
    }
    case MsgPlaybackResetOnRelease:
        OnResetOnRelease();
        return true;
    default:
        return false;
    }
}

void Playback::HandleValue(std::uint32_t kind, std::int32_t value)
{
    // Flash and suppress change the output and leave the switch by break, which also ends the
    // case's lock, so that ReEvaluate can work out the position. Affecting stage, solo, held and
    // style index return: they do not move the fader.
    switch (kind) {
    case ValueSetFlash: {
        Os::Key hold(*this);
        std::int32_t const flash = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) >> 24);
        if (flash == m_flash)
            return;
        m_flash = flash;
        // Ending a flash leaves the last level in place; a later ValueAddFlash then flashes at it.
        if (flash != 0)
            m_flashLevel = static_cast<std::uint32_t>(value) & 0x1FFFF;
        break;
    }
    case ValueAddFlash: {
        Os::Key hold(*this);
        // Holds add up: two +1 and one -1 leave 1, and the flash goes on until the last one is
        // taken back.
        m_flash += value;
        break;
    }
    case ValueSetSuppress: {
        Os::Key hold(*this);
        if (value == m_suppress)
            return;
        m_suppress = value;
        break;
    }
    case ValueAddSuppress: {
        Os::Key hold(*this);
        m_suppress += value;
        break;
    }
    case ValueSetAffectingStage: {
        Os::Key hold(*this);
        m_affectingStage = value != 0;
        return;
    }
    case ValueSetSolo: {
        Os::Key hold(*this);
        m_solo = value != 0;
        return;
    }
    case ValueSetHeld: {
        {
            Os::Key hold(*this);
            m_held = value != 0;
        }
        OnHeldChanged();
        return;
    }
    case ValueSetStyleIndex: {
        Os::Key hold(*this);
        m_styleIndex = value;
        BindStyle(false);
        return;
    }
    default:
        break;
    }
    ReEvaluate();
}

// From the remembered physical position while flash or suppress hold one:
// the output position in its place would be taken for the fader's and
// restored when both end.
void Playback::ReEvaluate()
{
    std::uint32_t position = 0;
    std::uint32_t physical = 0;
    {
        Os::Key hold(*this);
        position = m_faderPos;
        physical = m_maskFaderPos != NoMask ? m_maskFaderPos : m_faderPos;
    }
    if (HandleFaderMove(physical, position, false, false))
        NotifyFaderMove(nullptr, -1);
}

// Works out the output position and returns whether it should be announced. Suppress comes first
// with an output of 0, then flash with its level, then the return to the remembered position once
// both are over, then a plain move.
bool Playback::HandleFaderMove(std::uint32_t newPos, std::uint32_t oldPos, bool a, bool b)
{
    Lumadex::PlayBackCommand const style = FaderStyle();
    // Without a fader command no task runs and a plain move leaves m_faderPos alone, yet the move
    // is announced.
    bool announce = style == Lumadex::PlayBackCommand_NONE;
    Os::Key hold(*this);
    // Traced: with the fader at 1,000 a flash at level 5,000 sets the output to 5,000 and
    // remembers 1,000. A move to 2,000 changes the remembered value alone. When the flash ends,
    // m_faderPos takes 2,000, the memory is cleared and the change is announced.
    if (m_suppress != 0) {
        m_faderPos = 0;
        m_maskFaderPos = newPos;
    } else if (m_flash != 0) {
        // The first override of a physical position announces it.
        if (m_maskFaderPos == NoMask)
            announce = true;
        m_faderPos = m_flashLevel;
        m_maskFaderPos = newPos;
    } else if (m_maskFaderPos != NoMask) {
        m_faderPos = m_maskFaderPos;
        m_maskFaderPos = NoMask;
        announce = true;
    } else if (style != Lumadex::PlayBackCommand_NONE) {
        // A plain move reaches the style's task. This function's own hold is dropped round the
        // call, since a forwarded control runs another playback; m_faderPos may therefore differ
        // afterwards, and the comparison below reads it afresh.
        m_faderPos = newPos;
        Unlock();
        OnSetFaderPos(newPos, oldPos, a, b);
        Lock();
    }
    OS_LOG(PlaybackFadersLogContext(), Os::Log::Debug,
           "Playback::HandleFaderMove() new = " << newPos << " old = " << oldPos << ", faderPos = " << m_faderPos
                                                << ", flash = " << m_flash << ", suppress = " << m_suppress
                                                << ", mask = " << m_maskFaderPos);
    return announce || oldPos != m_faderPos;
}

bool Playback::CheckCapture(std::uint32_t a, std::uint32_t b) const
{
    bool captured = false;
    // During a flash the position is the flash level, so no capture is tested against it.
    if (Flash() == 0) {
        std::uint32_t const position = FaderPos();
        // The window is clipped to 0 and FullPos; the test comes before the subtraction because
        // the numbers are unsigned and would wrap below 0.
        std::uint32_t const lo = position < CaptureWindow ? 0 : position - CaptureWindow;
        std::uint32_t const hi = position + CaptureWindow > FullPos ? FullPos : position + CaptureWindow;
        std::uint32_t const low = std::min(a, b);
        std::uint32_t const high = std::max(a, b);
        // Overlap of the sweep between a and b with the window, in either direction. With a window
        // of 90 to 110, a sweep of 50 to 200 meets the first test, and one of 100 to 105, which
        // covers neither edge, the last.
        captured = (low <= hi && hi <= high) || (low <= lo && lo <= high) || (lo <= low && high <= hi);
    }
    OS_LOG(PlaybackLogContext(), Os::Log::Debug,
           (captured ? "Playback::CheckCapture(): true." : "Playback::CheckCapture(): false."));
    return captured;
}

bool Playback::CheckCapture(std::uint32_t a, std::uint32_t b, Lumadex::PlayBackCommand command) const
{
    if (command != FaderStyle())
        return true;
    return CheckCapture(a, b);
}

void Playback::AddRef(std::int32_t type, cloud::Guid const& holder, unsigned int mode)
{
    Send(new AddRemoveRefMsg(type, holder, true), static_cast<int>(mode), 0);
}

void Playback::RemoveRef(std::int32_t type, cloud::Guid const& holder, unsigned int mode)
{
    Send(new AddRemoveRefMsg(type, holder, false), static_cast<int>(mode), 0);
}

void Playback::SetRefCount(std::int32_t type, cloud::Guid const& holder, std::int32_t count, unsigned int mode)
{
    Send(new SetRefCountMsg(type, holder, count), static_cast<int>(mode), 0);
}

void Playback::LogSnapshot(std::int32_t type, cloud::Guid const& holder, std::int32_t count) const
{
    OS_LOG(PlaybackLogContext(), Os::Log::Debug,
           "Playback:" << guid << " ref snapshot [ TypeId:" << type << ", [ ObjId:" << holder << ", RefCount:" << count
                       << " ]");
}

void Playback::HandleAddRemoveRef(cloud::HMessage<AddRemoveRefMsg> const& message)
{
    if (!message.IsValid())
        return;
    std::int32_t const type = message->type;
    cloud::Guid const holder = message->guid;
    bool const add = message->add;
    {
        Os::Key hold(*this);
        auto typeEntry = m_refs.find(type);
        bool const known = typeEntry != m_refs.end() && typeEntry->second.count(holder) != 0;
        // Refused before the lookup below, which would make a count of 0 and lower it to -1 for a
        // holder that is not listed.
        if (!known && !add) {
            OS_LOG(PlaybackLogContext(), Os::Log::Error,
                   "Unusual! Playback " << guid << " is not referenced by Type" << type);
            return;
        }
        if (typeEntry == m_refs.end())
            typeEntry = m_refs.emplace(type, std::map<cloud::Guid, std::int32_t>()).first;
        std::int32_t& count = typeEntry->second[holder];
        count += add ? 1 : -1;
        LogSnapshot(type, holder, count);
        // Empty entries are removed at both levels, since IsAttached and RefCount count entries
        // and not their values: a holder left at 0 would keep the playback attached.
        if (count == 0)
            typeEntry->second.erase(holder);
        if (typeEntry->second.empty())
            m_refs.erase(typeEntry);
    }
    // Runs for each accepted message, also when a second reference of one holder goes from 1 to 2.
    if (add)
        OnAddRef(type, holder);
    else
        OnRemoveRef(type, holder);
}

void Playback::HandleSetRefCount(cloud::HMessage<SetRefCountMsg> const& message)
{
    if (!message.IsValid())
        return;
    std::int32_t const type = message->type;
    cloud::Guid const holder = message->guid;
    std::int32_t const count = message->count;
    // Stays 0 for an unknown type or holder, so that a first count of 2 is taken as an increase.
    std::int32_t old = 0;
    {
        Os::Key hold(*this);
        auto typeEntry = m_refs.find(type);
        if (typeEntry == m_refs.end()) {
            if (count != 0) {
                m_refs[type][holder] = count;
                LogSnapshot(type, holder, count);
            }
        } else {
            auto const holderEntry = typeEntry->second.find(holder);
            if (holderEntry != typeEntry->second.end())
                old = holderEntry->second;
            typeEntry->second[holder] = count;
            LogSnapshot(type, holder, count);
            if (count == 0)
                typeEntry->second.erase(holder);
            if (typeEntry->second.empty())
                m_refs.erase(typeEntry);
        }
    }
    // One call however large the step: from 1 to 3 calls OnAddRef once, and an equal count calls
    // neither.
    if (old < count)
        OnAddRef(type, holder);
    else if (old > count)
        OnRemoveRef(type, holder);
}

int Playback::RefCount(std::int32_t type) const
{
    RefMap const refs = Refs();
    auto const found = refs.find(type);
    // Holders, not references: one holder with a count of 5 gives 1.
    return found == refs.end() ? 0 : static_cast<int>(found->second.size());
}

} // namespace pb
