/*
 * Runs the playback library on the host's main loop: a start that brings up the cloud and the
 * classes in it, a 40 ms tick, and a stop that takes them down. Registrations fill two binding
 * vectors, which Initialize hands to the cloud. HandleMessage then drives playbacks and consoles
 * at each tick whose time has moved, pages at a slower rate, and the collection of playback
 * references slower still. One state record carries the timer, the times and the started flag
 * between these calls; the rest are small queries on node type, platform and array types.
 */
#include "playback/playback/pb_system.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_pse_state.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/application/gutapplication.h"
#include "system/os/osplatform.h"
#include "system/qorlib/exception.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

#include <atomic>
#include <set>

namespace pb {

namespace {

// The library's state: written on the main loop only; the flag is read by
// any thread that asks.
struct LibraryState {
    // Set as the last step of Initialize and cleared in Finalize before the timer and the cloud
    // go, so HandleMessage does its work only between the two.
    std::atomic<bool> initialised{false};
    Gut::DeviceId nodeId;
    unsigned int tickTimer = 0;
    // Tells Finalize whether there is a timer to kill, since a start that leaves early has set
    // none.
    bool tickRunning = false;
    // Network times; 0 before the first tick.
    std::uint32_t previousTick = 0;
    std::uint32_t previousPageRefresh = 0;
    // Read by the control library's LED pacing on any thread.
    std::atomic<std::uint32_t> refreshNum{0};
    // Local time of the last collection, from the first call on.
    bool collecting = false;
    std::uint32_t collectionTime = 0;
};

LibraryState state;

constexpr std::uint32_t PageRefreshMs = 250;
constexpr std::uint32_t CollectionMs = 5000;
constexpr unsigned int TickMs = 40;

Os::TimeMs NetworkNow()
{
    return ZubClock::Get().GetTime();
}

Os::TimeMs LocalNow()
{
    return Os::GetMillisecs();
}

TickClocks clocks{&NetworkNow, &LocalNow};

struct ArrayType {
    unsigned int arrayId;
    Lumadex::PlayBackType type;
};

constexpr unsigned int EndOfTable = 0xFFFFFFFF;

// Searched in both directions, so each array id and each type may stand here only once. The last
// entry ends the search before it is compared, so PlayBackType_Invalid is not found and throws
// like any other missing type.
constexpr ArrayType arrayTypes[] = {
    {2, Lumadex::PlayBackType_List},   {5, Lumadex::PlayBackType_Scene},  {6, Lumadex::PlayBackType_Group},
    {42, Lumadex::PlayBackType_Macro}, {51, Lumadex::PlayBackType_Batch}, {EndOfTable, Lumadex::PlayBackType_Invalid},
};

// Made on first use, so that a static initialiser of any unit may append
// whatever the order in which the initialisers run.
cloud::ObjectFactoryBindingVec& ObjectBindings()
{
    static cloud::ObjectFactoryBindingVec bindings;
    return bindings;
}

cloud::MessageFactoryBindingVec& MessageBindings()
{
    static cloud::MessageFactoryBindingVec bindings;
    return bindings;
}

// A binding that a later one replaces is by design (the control library's
// subclasses replace the base classes), so it is only worth a Debug line.
void LogReplacedBindings()
{
    std::set<std::uint16_t> types;
    for (cloud::ObjectFactoryBinding const& binding : ObjectBindings())
        if (!types.insert(binding.type).second)
            OS_LOG(PBLogContext(), Os::Log::Debug,
                   "Object type " << static_cast<unsigned int>(binding.type)
                                  << ": a later factory replaces the one bound before");
    std::set<std::int32_t> ids;
    for (cloud::MessageFactoryBinding const& binding : MessageBindings())
        if (!ids.insert(binding.id).second)
            OS_LOG(PBLogContext(), Os::Log::Debug,
                   "Message id " << static_cast<int>(binding.id) << ": a later factory replaces the one bound before");
}

Gut::NodeType NodeType()
{
    return GutApplication::Get()->GetGuid().GetNodeType();
}

// Step 11 of the start: the show user's preferences to the control library.
void InitMessageCache()
{
    ShowState::Acquire(throw_off);
    // Without a show state there is no user id to look up, and the control library is not called
    // at all.
    if (!ShowState::s_instance.IsValid())
        return;
    Comm::ConstObjectRef<Lumadex::Preferences> preferences;
    // Without the show's preferences array there is nothing to look in.
    if (Lumadex::Preferences::parray)
        preferences = Comm::ConstObjectRef<Lumadex::Preferences>(
            Lumadex::Preferences::parray->GetObject(ShowState::s_instance->UserId(), throw_off));
    // Reached with an empty reference when the preferences array is missing, unlike the return
    // above.
    X_InitGutMessageCache(preferences);
}

} // namespace

void __CLOUD_RegisterObjFactory_playback(unsigned short type, cloud::ObjectFactory* factory)
{
    // Appends without looking for an earlier binding of the same type. The order of the vector is
    // what decides between two of them, so it must not be sorted or have its duplicates removed.
    ObjectBindings().push_back(cloud::ObjectFactoryBinding{type, factory});
}

void __CLOUD_RegisterMsgFactory_playback(int id, cloud::MessageFactory* factory)
{
    MessageBindings().push_back(cloud::MessageFactoryBinding{id, factory});
}

cloud::ObjectFactoryBindingVec const& ObjectFactoryBindings()
{
    return ObjectBindings();
}

cloud::MessageFactoryBindingVec const& MessageFactoryBindings()
{
    return MessageBindings();
}

TickClocks DefaultTickClocks()
{
    return TickClocks{&NetworkNow, &LocalNow};
}

void SetTickClocks(TickClocks const& tickClocks)
{
    clocks = tickClocks;
}

cloud::Cloud* Cloud()
{
    static cloud::Cloud playbackCloud;
    return &playbackCloud;
}

Os::CriticalSection& GlobalCS()
{
    static Os::CriticalSection lock;
    return lock;
}

bool IsInitialized()
{
    return state.initialised.load();
}

Gut::DeviceId const& NodeId()
{
    return state.nodeId;
}

std::uint32_t RefreshNum()
{
    // Relaxed order is enough for a bare counter: no other data is published through it.
    return state.refreshNum.load(std::memory_order_relaxed);
}

bool IsCritical()
{
    return NodeType() == NodeCritical;
}

bool IsDesktop()
{
    return NodeType() == NodeDesktop;
}

bool IsConsole()
{
    return IsDesktop() || IsCritical();
}

bool IsOB()
{
    Gut::NodeType const type = NodeType();
    return type == NodeOB || type == NodeVisualizer;
}

bool IsIOP()
{
    return NodeType() == NodeIOP;
}

bool AreFadersMotorized()
{
    return Os::Platform().AreFadersMotorized();
}

bool AllowGMOnFirstFader()
{
    return Os::Platform().AllowGMOnFirstFader();
}

bool IsCompactMode()
{
    return Os::Platform().IsCompactMode();
}

bool HasDedicatedGM()
{
    return Os::Platform().HasDedicatedGM();
}

unsigned int ArrayIdFromType(Lumadex::PlayBackType type)
{
    for (ArrayType const* entry = arrayTypes; entry->arrayId != EndOfTable; ++entry)
        if (entry->type == type)
            return entry->arrayId;
    throw qor::runtime(L"Invalid array type used to create playback descriptor");
}

Lumadex::PlayBackType TypeFromArrayId(unsigned int arrayId)
{
    for (ArrayType const* entry = arrayTypes; entry->arrayId != EndOfTable; ++entry)
        if (entry->arrayId == arrayId)
            return entry->type;
    throw qor::runtime(L"Invalid array type used to create playback descriptor");
}

Lumadex::PlayBackDescriptor MakeDescriptor(unsigned int arrayId, unsigned int item)
{
    Lumadex::PlayBackDescriptor descriptor;
    // An array id that the table does not hold throws here, before the item is set.
    descriptor.Init(TypeFromArrayId(arrayId));
    descriptor.item = Lumadex::ShowItemId(arrayId, item);
    return descriptor;
}

void Initialize()
{
    GutApplication* const application = GutApplication::Get();
    // A start after a stop begins its ticks afresh: the first only takes
    // the time, and the collections count from the first call again.
    state.refreshNum.store(0, std::memory_order_relaxed);
    state.previousTick = 0;
    state.previousPageRefresh = 0;
    state.collecting = false;
    state.collectionTime = 0;
    // Stored before the cloud starts, because a surface message made on this node takes its sender
    // from NodeId().
    state.nodeId = application->GetGuid().GetDeviceId();

    LogReplacedBindings();
    Cloud()->Initialize(*ZubNet::Get(), StoreIndex, CloudNodeTypes, ObjectBindings(), MessageBindings(), 0,
                        &ZubClock::Get());
    // The groups are asked for only after the cloud is initialised, and before the classes below
    // set themselves up.
    Surface::parray = Cloud()->Group(GroupSurface);
    Page::parray = Cloud()->Group(GroupPage);

    ShowState::Initialize();
    Playback::X_StaticInitialize();
    Console::X_StaticInitialize();
    Highlight::Initialize();

    // The order from here is fixed: the classes are set up before the sync, join the network after
    // it, and do their last step once the cloud has been told to go.
    Cloud()->Sync(true);

    Console::X_StaticJoinNetwork();
    Playback::X_StaticJoinNetwork();

    Cloud()->Go();

    // An interrupted wait leaves by exception here. The timer and both flags are set further down,
    // so a Finalize that follows finds no tick running.
    ShowState::Acquire(throw_on);

    Console::X_StaticPostGo();
    Playback::X_StaticPostGo();

    state.tickTimer = application->StartTimer(TickMs);
    state.tickRunning = true;

    if (!IsOB())
        InitMessageCache();

    // Comes last, so that HandleMessage refuses every message until all the steps above are done.
    state.initialised.store(true);
}

void Finalize()
{
    // Only a console already known: the stop must not create one.
    if (IsCritical() && Console::Ready())
        if (HConsole const console = Console::Local(throw_off); console.IsValid())
            if (HPage const page = console->GetPage(); page.IsValid())
                page->UnrefPlaybacks(false);
    state.initialised.store(false);
    // Makes a second stop, or a stop after a start that broke off, skip the kill instead of using
    // an old timer id.
    if (state.tickRunning) {
        GutApplication::Get()->KillTimer(state.tickTimer);
        state.tickRunning = false;
    }
    Cloud()->Stop();
    Playback::X_StaticFinalize();
    Console::X_StaticFinalize();
    ShowState::Finalize();
    Highlight::Finalize();
    Cloud()->Finalize();
    Page::StaticFinalize();
    // The groups went with the cloud: no handle may still point at one.
    Surface::parray = {};
    Page::parray = {};
    Console::parray = {};
    Playback::parray = {};
    Highlight::parray = {};
    Playback::X_StaticPostCloudFinalize();
}

void Interrupt()
{
    if (ShowState::Interrupt())
        OS_LOG(PBLogContext(), Os::Log::Warning, "ShowState is interrupted from getting an instance");
    if (Console::Interrupt())
        OS_LOG(PBLogContext(), Os::Log::Warning, "Console is interrupted from getting an instance");
}

bool HandleMessage(Gut::Message const& message)
{
    if (!state.initialised.load())
        return false;
    // Timer events with another id are not the library's own tick and go on to the control library
    // too.
    if (message.GetMID() != Gut::MID_TIMER_EVENT || message.GetData1() != state.tickTimer)
        return X_HandleMessage(message);
    // Times compare as unsigned 32-bit values, so that a distance stays
    // right across the wrap.
    std::uint32_t const now = clocks.network();
    // Zero means no tick yet. The first tick only notes the time, so the first refresh spans a
    // real interval and not the whole time since zero.
    if (state.previousTick == 0) {
        state.previousTick = now;
        return true;
    }
    // A second timer event within the same millisecond would give an interval of zero, so it
    // counts as handled with nothing done.
    if (now == state.previousTick)
        return true;
    // The interval survives the wrap: from 0xFFFFFFF0 to 0x18 the unsigned difference is 0x28, or
    // 40 ms.
    Playback::X_TimerRefresh(Os::TimeMs(now), Os::TimeMs(state.previousTick), Os::TimeMs(now - state.previousTick));
    Console::StaticTimerRefresh();
    // Checked only at ticks, so with ticks exactly 40 ms apart the pages refresh every 280 ms: 240
    // is too early and 280 is the first to pass. The next period counts from this tick, and the
    // extra 30 ms are not made up.
    if (now - state.previousPageRefresh >= PageRefreshMs) {
        state.refreshNum.fetch_add(1, std::memory_order_relaxed);
        state.previousPageRefresh = now;
        Page::StaticTimerRefresh();
    }
    GCPlaybackRefs();
    state.previousTick = now;
    return true;
}

void LinkControl()
{
    PSE_StateLinkControl();
}

void GCPlaybackRefs()
{
    // The first call only opens the period, so pages are first collected 5000 ms later. A flag
    // marks this rather than a zero time, which leaves zero usable as a clock value.
    if (!state.collecting) {
        state.collecting = true;
        state.collectionTime = clocks.local();
    }
    std::uint32_t const now = clocks.local();
    if (now - state.collectionTime < CollectionMs)
        return;
    // Noted before the check for pages, so a call that finds no page group still uses up the
    // period.
    state.collectionTime = now;
    if (!Page::parray)
        return;
    // The group yields plain object handles; one that does not convert to a valid page handle is
    // skipped.
    for (cloud::HObject<cloud::Object> const& object : Cloud()->ObjectsInGroup(Page::parray.Record(), nullptr, 0))
        if (HPage const page(object); page.IsValid())
            page->GarbageCollectPlaybackRefs();
}

} // namespace pb
