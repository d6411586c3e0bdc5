/*
 * Runs the playback engine: one Boss owns the devices and playbacks and carries them from frame to
 * frame. Changes to the show or to the playback objects are queued as events and applied by
 * ProcessEvents, which refreshes the caches, devices and playbacks they touch. Commands come
 * through a pipe to ProcessCommands, which offers them to the control side and to the engine's
 * playback, and keeps for a while those not yet taken. Refresh then moves the timers, merges the
 * devices, and sends output and feedback. Get makes the instance and Clean removes it, both off
 * the thread that runs the frames.
 */
#include "playback/merrow/boss.h"

#include "playback/merrow/device.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/transponder.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/os/osplatform.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive_log.h"
#include "system/xtti/xtti.h"
#include "zubnet/framework/zubnet.h"

#include <algorithm>
#include <utility>
#include <vector>

// Show objects by id, shared by the whole process: filled in Get, brought up to date one entry at
// a time by HandleOne, and emptied in Clean.
HookVector<Lumadex::ConvTable> _hConvTable;
HookVector<Lumadex::CrossfadeTable> _hCrossfadeTable;
HookVector<Lumadex::EffectTable> _hEffectTable;
HookVector<Lumadex::Function> _hFunction;
HookVector<Lumadex::Unit> _hUnit;

namespace PlaybackFader {
// Both stay 0 until unit 0 has been read.
std::int32_t zeroPercent = 0;
std::int32_t hundredPercent = 0;
} // namespace PlaybackFader

Boss* Boss::s_pBoss = nullptr;
// Zero stands for no thread: EnterFrame sets the id and the destructor puts the zero back.
std::atomic<Os::ThreadId> Boss::s_outputThread{0};

namespace {

// 100 in the actual-value scale, whose fraction has 14 bits.
constexpr int HundredActVal = 0x190000;

// Any hook may be unset, so the code here tests each one before calling it. Without
// isControlPlayback no engine playback is created.
Boss::ControlHooks g_controlHooks;

qor::checked_mutex g_outputHooksLock; // a leaf
std::vector<Boss::OutputHooks>& OutputHookList() GUT_REQUIRES(g_outputHooksLock)
{
    static std::vector<Boss::OutputHooks> hooks;
    return hooks;
}

// Adds to what the cache holds and removes nothing, so entries of an earlier engine must have been
// cleared by Clean.
template <class T>
void Fill(HookVector<T>& cache)
{
    Comm::ConstIterator<T> it(T::parray);
    while (it.next(Comm::ObjectIsType<T>(), throw_off))
        cache[it.GetId()] = it;
}

// The array's current object under the id; a deleted one leaves a null
// reference.
template <class T>
void Refill(HookVector<T>& cache, unsigned int id)
{
    // The entry itself remains when its object is gone, so a reader has to test the reference as
    // well as the lookup, as Get does for unit 0.
    cache[id] = T::parray ? Comm::ConstObjectRef<T>(T::parray->GetObject(id, throw_off)) : Comm::ConstObjectRef<T>();
}

// Converts 0 and 100 percent into the unit's own values, once per change, so that faders can use
// them directly. The upper input is 100 * 16384 = 0x190000.
void SetPercentValues(Lumadex::Unit const& unit)
{
    PlaybackFader::zeroPercent = static_cast<std::int32_t>(unit.ActVal2UnitVal(0));
    PlaybackFader::hundredPercent = static_cast<std::int32_t>(unit.ActVal2UnitVal(HundredActVal));
}

// A deep copy of the message's own kind, through its registered copy
// constructor.
std::unique_ptr<PlayMessage> ClonePlayMessage(PlayMessage const& message)
{
    // The code is that of the message's actual type, not of PlayMessage; copying as the base would
    // lose the fields of a Go or a timed message.
    xtti::type_code const code = get_type_code(&message);
    xtti::type_reg const& type = xtti::TypeReg(code);
    if (!type.cpyctor) {
        std::wstring text = L"Can't clone type %1 since we are missing CpyCtor func";
        std::string const name(type.name);
        text.replace(text.find(L"%1"), 2, std::wstring(name.begin(), name.end()));
        throw qor::invalid(text);
    }
    // The copy constructor works on the whole object, whose address may differ from that of its
    // PlayMessage part. The pointer is therefore converted before the copy and converted back
    // after it.
    void const* const own = xtti::up_cast(&message, PlayMessage::TypeCode, code, throw_on);
    void* const copy = type.cpyctor(own, type);
    return std::unique_ptr<PlayMessage>(
        static_cast<PlayMessage*>(xtti::down_cast(copy, code, PlayMessage::TypeCode, throw_on)));
}

// The playback cloud while the playback library runs, which is when it
// holds the replicated playbacks.
cloud::Cloud* RunningCloud()
{
    return pb::IsInitialized() ? pb::Cloud() : nullptr;
}

void LogInvalidPercentUnit()
{
    // The exception is built for its call stack alone and is not thrown.
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "Invalid percent unit\n" << qor::runtime(L"Invalid percent unit").gcallstack(0).c_str();
    OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
}

// Call it from within a catch block, since it reads the exception being handled.
void LogCaught(char const* what)
{
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << what;
    xtti::append_exception(text, std::current_exception());
    OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
}

// A device's initialisation that threw.
void LogCaught(std::uint32_t fixture)
{
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "Device of fixture " << fixture << " not initialised: ";
    xtti::append_exception(text, std::current_exception());
    OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
}

} // namespace

// Writes the first warning at once and merely counts those that follow within SpacingMs. If four
// were held back, the next one written ends with "(and 4 more since the last)". Held-back warnings
// are reported with a later one or not at all.
void SpacedWarning::Log(qor::text_base<char> const& text)
{
    Os::TimeMs const t = pb::EngineLocalMs();
    // The flag is needed beside the time, because before the first warning m_last does not stand
    // for one.
    if (m_logged && t - m_last < SpacingMs) {
        ++m_passed;
        return;
    }
    m_logged = true;
    m_last = t;
    if (!m_passed) {
        OS_LOG_TEXT(BossLogContext(), Os::Log::Warning, text);
        return;
    }
    qor::text_base<char> counted(Os::Log::TextCapacity, 0);
    counted << text.c_str() << " (and " << m_passed << " more since the last)";
    m_passed = 0;
    OS_LOG_TEXT(BossLogContext(), Os::Log::Warning, counted);
}

RefreshTimer::RefreshTimer(Os::TimeMs deadline) : m_start(pb::EngineLocalMs()), m_deadline(deadline), m_last(m_start) {}

// Measures the time since the previous check, or since construction for the first, so a step left
// without a check is charged to the next one. A step is reported when it takes more than half of
// the frame's budget: with 20 ms, 10 passes and 11 is logged.
void RefreshTimer::CheckTime(char const* step)
{
    Os::TimeMs const t = pb::EngineLocalMs();
    std::uint32_t const taken = t - m_last;
    std::uint32_t const budget = m_deadline - m_start;
    if ((budget >> 1) < taken)
        OS_LOG(TimingLogContext(), Os::Log::Debug, step << " has taken " << taken << "ms");
    // Only the first check past the deadline reports the overrun, which names the step that
    // crossed it.
    if (t > m_deadline && !m_overrun) {
        m_overrun = true;
        OS_LOG(TimingLogContext(), Os::Log::Debug,
               "Refresh interval has been exceeded by " << std::uint32_t(t - m_deadline) << "ms, last action taken is "
                                                        << step << ", taking " << taken << "ms");
    }
    m_last = t;
}

// Hooks are appended and stay for the life of the process. A set added twice would have its clean
// called twice.
void Boss::AddOutputHooks(OutputHooks const& hooks)
{
    qor::checked_lock const hold(g_outputHooksLock);
    OutputHookList().push_back(hooks);
}

// Returns the one engine, making it on the first call. Creation takes no lock, so let the first
// call finish before other threads ask.
Boss& Boss::Get()
{
    if (s_pBoss)
        return *s_pBoss;
    // Trap fires when its condition holds: the thread that runs the frames must not be the one to
    // create the engine. Before any frame has run the stored id is 0.
    Trap(Os::Thread::GetId() == s_outputThread.load(std::memory_order_relaxed));
    // Set before Init runs, so that whatever asks for the engine during Init gets this one and
    // does not start a second.
    s_pBoss = new Boss();
    s_pBoss->Init();
    Fill(_hConvTable);
    Fill(_hCrossfadeTable);
    Fill(_hEffectTable);
    Fill(_hFunction);
    Fill(_hUnit);
    // Without a unit 0 the percent values stay as they were.
    if (auto const unit = _hUnit.find(0); unit != _hUnit.end() && unit->second)
        SetPercentValues(*unit->second);
    OS_LOG(BossLogContext(), Os::Log::Information, "Boss created ");
    return *s_pBoss;
}

void Boss::Clean()
{
    if (!s_pBoss)
        return;
    Trap(Os::Thread::GetId() == s_outputThread.load(std::memory_order_relaxed));
    // The pointer is cleared after the delete, not before: DestroyDevices unpatches the devices
    // only while the singleton is still this engine.
    delete s_pBoss;
    s_pBoss = nullptr;
    // The caches go after the engine, so that they are still there for its teardown.
    _hConvTable.clear();
    _hCrossfadeTable.clear();
    _hEffectTable.clear();
    _hFunction.clear();
    _hUnit.clear();
    OS_LOG(BossLogContext(), Os::Log::Information, "Boss removed ");
}

// Called by the thread that runs the frames. Relaxed order is enough, as the id is only compared
// and guards no other data.
void Boss::EnterFrame()
{
    s_outputThread.store(Os::Thread::GetId(), std::memory_order_relaxed);
}

// Each engine phases its feedback differently, so that the nodes' sends
// spread over the 100 ms.
Boss::Boss() : m_feedbackRandom(std::random_device{}()) {}

Boss::~Boss()
{
    // An exception leaving a destructor would end the process, so it is logged here and the
    // cleanup below still runs.
    try {
        DeInitialize();
    } catch (...) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "Boss: ";
        xtti::append_exception(text, std::current_exception());
        OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
    }
    Lumadex::ResGroupBodyArray::Cleanup();
    Lumadex::ResPaletteBodyArray::Cleanup();
    // The thread that ran this engine's frames runs none now.
    s_outputThread.store(0, std::memory_order_relaxed);
}

// Runs one frame at a single time, m_now, on which the timers are moved. The devices merge after
// the timers, and the engines transmit after their own refresh, so swapping steps would send
// values a frame old. The deadline is only measured against: a late frame still does all its
// steps.
void Boss::Refresh(Os::TimeMs const& now, Os::TimeMs const& deadline)
{
    m_now = now;
    m_refreshStarted = pb::EngineLocalMs();
    RefreshTimer timer(deadline);
    PlayBack::RefreshAllTimers(m_now, m_playbacks.Walk());
    timer.CheckTime("Playback timer refresh");
    std::vector<PlayDevice*> const& devices = m_schedule.Walk();
    PlayDevice::RefreshLoop1(devices.begin(), devices.end());
    timer.CheckTime("Playback device refresh");
    m_engines.Refresh();
    timer.CheckTime("Engine refresh");
    m_engines.Transmit();
    timer.CheckTime("Engine transmit");
    SendPlaybackData();
    SendFxTimerData();
    SendLiveData();
    timer.CheckTime("Feedback");
}

// May run on an engine already set up: devices are destroyed, the pipe replaced, the event binding
// undone and the transponders rebuilt before new ones take their place.
void Boss::Init()
{
    OS_LOG(BossLogContext(), Os::Log::Information, "Init Boss");
    DestroyDevices();
    m_now = pb::EngineNetworkMs();
    m_refreshStarted = pb::EngineLocalMs();
    // Off the LAN first: a message in delivery must not reach a freed pipe.
    if (m_pipe)
        m_pipe->Unregister();
    m_pipe = std::make_unique<PlayPipe>();
    m_pipe->Register(PlayPipe::GetMulticastGroup());
    // The other engines' effect-timer starts, for effects to sync to.
    if (ZubNet::Get() && ZubNet::Get()->IsInitialized())
        FxTimerDataListener::Get().Initialize();
    pb::Initialize();
    // A control playback made, changed or removed later reaches the next
    // frame's CheckPlaybacks through these events.
    UnbindPlaybackEvents();
    // The cloud bound to is remembered, so that the unbinding later goes to that same one.
    if (cloud::Cloud* const playbacks = pb::Cloud(); playbacks && playbacks->IsInitialized()) {
        playbacks->BindEvent(pb::GroupPlayback, *this);
        m_playbackEvents = playbacks;
    }
    m_highlights.Initialize();
    // The resolved groups and palettes are set up before MakeTransponders creates the transponders
    // that work on them.
    Lumadex::ResGroupBodyArray::Initialise(true);
    Lumadex::ResPaletteBodyArray::Initialise(true);
    MakeTransponders();
    m_feedbackGeneration = 1;
}

// Takes the engine down from the outside in: outputs first, then the sources of messages and
// events, then devices and playbacks, and the playback library last, since the unbinding above it
// still uses its cloud.
void Boss::DeInitialize()
{
    OS_LOG(BossLogContext(), Os::Log::Information, "DeInitialize Boss");
    // The hooks are copied under the lock and called without it, so a hook may take that lock or
    // others itself.
    std::vector<OutputHooks> hooks;
    {
        qor::checked_lock const hold(g_outputHooksLock);
        hooks = OutputHookList();
    }
    for (OutputHooks const& output : hooks)
        if (output.clean)
            output.clean();
    if (m_pipe) {
        m_pipe->Unregister();
        m_pipe.reset();
    }
    if (FxTimerDataListener::Get().IsRegistered())
        FxTimerDataListener::Get().Finalize();
    m_transponders.clear();
    UnbindPlaybackEvents();
    m_highlights.Finalize();
    // Devices go before the playbacks, because the playels on them hold the playbacks' timers.
    DestroyDevices();
    while (!m_playbacks.empty())
        m_playbacks.erase(m_playbacks.begin());
    {
        Os::WriteKey const hold(m_fxTimerLock);
        m_fxTimers.clear();
    }
    if (pb::IsInitialized())
        pb::Finalize();
}

// Does nothing when no cloud is bound, so Init can call it the first time and DeInitialize at any
// point.
void Boss::UnbindPlaybackEvents()
{
    if (m_playbackEvents)
        m_playbackEvents->UnbindEvent(pb::GroupPlayback, *this);
    m_playbackEvents = nullptr;
}

// Builds the listeners for changes in the show anew. Without a database there are none, and an
// array the show does not have is passed over.
void Boss::MakeTransponders()
{
    m_transponders.clear();
    if (!Lumadex::Database::IsSet())
        return;
    Comm::Database* const show = Lumadex::Database::Get();
    // Each id here has its case in HandleOne. An array added to this list needs one too, or its
    // events fall into the default and are ignored.
    for (std::uint32_t const id :
         {ConvTableArray, CrossfadeTableArray, EffectTableArray, FunctionArray, UserKindArray, UnitArray, FixtureArray,
          ParameterArray, TypeBodyArray, CuelistArray, SceneArray, CueBodyArray, SceneBodyArray})
        if (Comm::ArrayRef const array = show->GetArray(id))
            m_transponders.push_back(std::make_unique<PlaybackTransponder>(*this, *array, id));
    if (Comm::ArrayRef const groups = show->GetArray(GroupBodyArray))
        m_transponders.push_back(
            std::make_unique<PlaybackModTransponder<Lumadex::ResGroupBodyArray>>(*this, *groups, GroupBodyArray));
    if (Comm::ArrayRef const palettes = show->GetArray(PaletteBodyArray))
        m_transponders.push_back(
            std::make_unique<PlaybackModTransponder<Lumadex::ResPaletteBodyArray>>(*this, *palettes, PaletteBodyArray));
}

void Boss::DestroyDevices()
{
    // The schedule points at the devices that m_devices owns, so it is emptied before they are
    // freed.
    m_schedule.clear();
    // The engines outlive the devices: no channel may follow a freed one.
    // Their protocols find the engines through the singleton.
    bool const unpatch = s_pBoss == this;
    for (auto const& [key, device] : m_devices) {
        if (unpatch)
            device->Unpatch();
        delete device;
    }
    m_devices.clear();
}

pb::VirtualEngine* Boss::GetEngine(std::uint32_t logicalNode, std::uint16_t device)
{
    return m_engines.GetEngine(logicalNode, device);
}

void Boss::Sync(std::uint32_t logicalNode)
{
    m_engines.Sync(logicalNode);
}

void Boss::Shutdown(std::uint32_t logicalNode)
{
    m_engines.ShutdownEngines(logicalNode);
}

bool Boss::GetVisualizerMode() const
{
    return m_engines.GetVisualizerMode();
}

void Boss::SetVisualizerMode(bool on)
{
    m_engines.SetVisualizerMode(on);
}

void Boss::Interrupt()
{
    pb::Interrupt();
}

// Hands back the hooks that were set, so that a caller can put them in place again afterwards.
Boss::ControlHooks Boss::SetControlHooks(ControlHooks const& hooks)
{
    return std::exchange(g_controlHooks, hooks);
}

// False means that no hook is set or that the hook gave no rates.
bool Boss::GetPositionalRates(cloud::Object const& object, PositionalRates& rates)
{
    return g_controlHooks.positionalRates && g_controlHooks.positionalRates(object, rates);
}

// Only queues, so it can be called from a thread other than the engine's. The flag is raised under
// the lock and after the push, so whoever sees it finds the event in the queue.
void Boss::PostEvent(PlaybackEvent const& event)
{
    Os::Key const hold(m_eventLock);
    m_events.push_back(event);
    m_eventsPosted.store(true, std::memory_order_release);
}

// The cloud's callback leaves the work to the next ProcessEvents, which runs among the engine's
// own steps. The guid stays unset if the object has already gone; HandleOne looks at the kind
// alone.
void Boss::HandleEvent(cloud::Event const& event)
{
    PlaybackEvent posted;
    posted.kind = PlaybackEvent::PlaybackObject;
    if (event.object.Shared())
        posted.guid = event.object.Shared()->guid;
    PostEvent(posted);
}

// Takes the whole queue in one swap and handles it without the lock, so events posted meanwhile
// wait for the next call. Marks are passed on and playbacks checked after all events, once for the
// batch.
void Boss::ProcessEvents()
{
    // The flag spares a quiet frame the lock. It is lowered under the lock, so a post that comes
    // later raises it again and is not lost.
    if (m_eventsPosted.load(std::memory_order_acquire)) {
        Os::Key const hold(m_eventLock);
        m_eventsPosted.store(false, std::memory_order_relaxed);
        // m_handling was cleared at the end of the last call, so the swap gives the queue an empty
        // vector whose storage can be used again.
        m_events.swap(m_handling);
    }
    bool checkPlaybacks = false;
    for (PlaybackEvent const& event : m_handling) {
        // Each event is tried on its own, so one that fails does not hold up those behind it.
        try {
            HandleOne(event, checkPlaybacks);
        } catch (...) {
            LogCaught("Engine event failed: ");
        }
    }
    m_handling.clear();
    CheckMarks();
    if (checkPlaybacks)
        CheckPlaybacks();
}

// Applies one event. Changes that call for a look at the playbacks just set the flag, so that ten
// changed cuelists in a batch cost one CheckPlaybacks.
void Boss::HandleOne(PlaybackEvent const& event, bool& checkPlaybacks)
{
    if (event.kind == PlaybackEvent::PlaybackObject) {
        checkPlaybacks = true;
        return;
    }
    auto const everyPlayback = [this](auto&& call) {
        for (auto const& [guid, playback] : m_playbacks)
            if (playback)
                call(*playback);
    };
    switch (event.array) {
    case CuelistArray:
    case SceneArray:
    case UserKindArray:
        checkPlaybacks = true;
        break;
    case FunctionArray:
        Refill(_hFunction, event.objectId);
        break;
    case UnitArray:
        Refill(_hUnit, event.objectId);
        // Unit 0 gives the percent scale. If it was deleted, the earlier values stay in use and
        // the error is logged.
        if (event.objectId == 0) {
            if (Comm::ConstObjectRef<Lumadex::Unit> const& unit = _hUnit[0])
                SetPercentValues(*unit);
            else
                LogInvalidPercentUnit();
        }
        break;
    case ConvTableArray:
        Refill(_hConvTable, event.objectId);
        break;
    case CrossfadeTableArray:
        Refill(_hCrossfadeTable, event.objectId);
        break;
    case EffectTableArray:
        Refill(_hEffectTable, event.objectId);
        break;
    case PaletteBodyArray:
        // The palette is resolved before the playbacks update, as their update is to work from the
        // new contents.
        CheckPaletteChanged(event.objectId);
        everyPlayback([](PlayBack& playback) { playback.DoItemUpdate(); });
        break;
    case GroupBodyArray:
        // The playbacks were told which groups changed during the walk; DoItemUpdate follows once
        // at the end rather than after each group.
        if (CheckGroupChanged(event.objectId))
            everyPlayback([](PlayBack& playback) { playback.DoItemUpdate(); });
        break;
    case FixtureArray:
        // A fixture not seen before gets its device here. One that is no longer active keeps its
        // device but leaves the schedule.
        InitDevice(DeviceOf(event.objectId));
        TellFixturesChanged();
        break;
    case ParameterArray:
        // The map names the fixtures that use this parameter. InitConfigAndPatch and Configure are
        // given it, so a parameter with no entry needs no work.
        if (auto const found = m_parameterFixtures.find(event.objectId); found != m_parameterFixtures.end())
            Reconfigure(found->second);
        break;
    case TypeBodyArray:
        if (auto const found = m_typeBodyFixtures.find(event.objectId); found != m_typeBodyFixtures.end())
            Reconfigure(found->second);
        break;
    case CueBodyArray:
    case SceneBodyArray:
        everyPlayback([&event](PlayBack& playback) { playback.CheckItemUpdate(event.array, event.objectId); });
        break;
    default:
        break;
    }
}

namespace {

// One level deeper in a walk; the visited set empties when the walk ends.
class WalkLevel {
public:
    // The outermost level of a walk brings the depth from 0 to 1, and nested calls share its
    // visited set.
    WalkLevel(unsigned int& depth, std::set<unsigned int>& visited) : m_depth(depth), m_visited(visited) { ++m_depth; }
    ~WalkLevel()
    {
        // Being in the destructor, this also runs when a walk ends by an exception; otherwise the
        // next walk would skip what this one had visited.
        if (--m_depth == 0)
            m_visited.clear();
    }
    WalkLevel(WalkLevel const&) = delete;
    WalkLevel& operator=(WalkLevel const&) = delete;

private:
    unsigned int& m_depth;
    std::set<unsigned int>& m_visited;
};

template <class T>
Comm::ConstObjectRef<T> ShowObject(unsigned int id)
{
    return T::parray ? Comm::ConstObjectRef<T>(T::parray->GetObject(id, throw_off)) : Comm::ConstObjectRef<T>();
}

} // namespace

// Resolves the palette, then the palettes that use it, and so on upwards. Each user enters the
// visited set once, which ends loops: if 1 is used by 2 and 2 by 1, a change of 1 resolves 1, 2, 1
// and stops.
void Boss::CheckPaletteChanged(unsigned int palette)
{
    WalkLevel const level(m_paletteDepth, m_visitedPalettes);
    try {
        Lumadex::ResPaletteBodyArray::DoResolve(palette);
        Comm::ConstObjectRef<Lumadex::Palette> const object = ShowObject<Lumadex::Palette>(palette);
        if (!object || !object->pUsageRecords)
            return;
        for (Lumadex::PaletteId const user : object->pUsageRecords->palIdVector)
            if (m_visitedPalettes.insert(user).second)
                CheckPaletteChanged(user);
    } catch (qor::runtime const&) {
        // Caught at the level where it happened: the users of the failed palette are not reached
        // through it, but the level above goes on with its other users.
        LogCaught("Palette update failed: ");
    }
}

// Resolves the group, tells the playbacks, then goes on to the groups and palettes that use it.
// False means that the group has no body or no usage records, and HandleOne then leaves out
// DoItemUpdate. The results of nested calls are not used.
bool Boss::CheckGroupChanged(unsigned int group)
{
    if (!ShowObject<Lumadex::GroupBody>(group))
        return false;
    WalkLevel const level(m_groupDepth, m_visitedGroups);
    m_visitedGroups.insert(group);
    Lumadex::ResGroupBodyArray::DoResolve(group);
    for (auto const& [guid, playback] : m_playbacks)
        if (playback)
            playback->CheckItemUpdate(GroupBodyArray, group);
    Comm::ConstObjectRef<Lumadex::Group> const object = ShowObject<Lumadex::Group>(group);
    if (!object || !object->pUsageRecords)
        return false;
    // Besides the visited set, the depth limits how far the recursion goes. At the limit the
    // groups are no longer followed, but the palettes below still are.
    if (m_groupDepth < MaxGroupDepth)
        for (Lumadex::GroupId const user : object->pUsageRecords->groupIdVector)
            if (!m_visitedGroups.count(user))
                CheckGroupChanged(user);
    // Each of these calls is a palette walk of its own, since the palette depth is back at 0
    // between them.
    for (Lumadex::PaletteId const user : object->pUsageRecords->palIdVector)
        CheckPaletteChanged(user);
    return true;
}

// Offers the commands kept from earlier frames first and the newly arrived ones after them, so
// that the older are heard before the newer. A kept command goes when it is taken, when it is
// older than RetainedCommandLifeMs, or when its playback object has gone.
void Boss::ProcessCommands()
{
    Os::TimeMs const now = pb::EngineLocalMs();
    for (auto it = m_pendingCommands.begin(); it != m_pendingCommands.end();) {
        PlayMessage const& message = *it->message;
        if (now - it->retainedAt > RetainedCommandLifeMs) {
            m_expiredWarning.Log(qor::text_base<char>(Os::Log::TextCapacity, 0)
                                 << "Dropped command " << message.command << " for playback "
                                 << message.playsetId.Serial() << ": no engine playback took it within "
                                 << RetainedCommandLifeMs << "ms");
            it = m_pendingCommands.erase(it);
            continue;
        }
        // Without a running cloud nobody can say whether the object exists, so the command stays
        // until it is taken or expires.
        if (cloud::Cloud* const cloud = RunningCloud(); cloud && !cloud->Object(message.playsetId).Shared()) {
            m_orphanWarning.Log(qor::text_base<char>(Os::Log::TextCapacity, 0)
                                << "Dropped command " << message.command << " for playback "
                                << message.playsetId.Serial() << ": its playback object is gone");
            it = m_pendingCommands.erase(it);
            continue;
        }
        if (OfferToEngine(message))
            it = m_pendingCommands.erase(it);
        else
            ++it;
    }
    if (!m_pipe)
        return;
    // The number is fixed before the loop, so a steady stream of arrivals cannot keep the frame
    // here; later ones wait for the next call.
    std::size_t count = 0;
    {
        Os::Key const hold(m_pipe->GetLock());
        count = m_pipe->GetQueue().size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        PlayPipe::Element element;
        {
            // The lock covers only the taking of one message. It is free while the message is
            // processed, so the pipe can go on receiving.
            Os::Key const hold(m_pipe->GetLock());
            if (m_pipe->GetQueue().empty())
                return;
            element = std::move(m_pipe->GetQueue().front());
            m_pipe->GetQueue().pop_front();
        }
        if (!element.message)
            continue;
        PlayMessage const& message = *element.message;
        // Meant for the engine as a whole: it moves the feedback generation on and is offered to
        // no playback.
        if (message.command == LiveDataRefreshCommand) {
            ++m_feedbackGeneration;
            continue;
        }
        // The control side hears a command once, on arrival. When a kept command is offered again,
        // it goes to the engine alone.
        OfferToControl(message);
        // Behind a kept message of the same playback, so that it is offered
        // in arrival order.
        bool const behind = std::any_of(m_pendingCommands.begin(), m_pendingCommands.end(), [&](auto const& kept) {
            return PlayPipe::IsSamePlayback(kept.message->playsetId, message.playsetId);
        });
        // With an older one still waiting, the message is kept without being offered at all.
        if (behind || !OfferToEngine(message))
            Retain(message);
    }
}

void Boss::ProcessHighlights()
{
    // The batch goes into a member vector that is cleared after use, so its storage serves again
    // in later frames.
    m_highlights.batch(m_highlighting);
    for (pb::Highlight::Subject const& subject : m_highlighting)
        m_engines.RefreshHighlights(subject.id(), subject.index());
    m_highlighting.clear();
}

void Boss::OfferToControl(PlayMessage const& message)
{
    cloud::Cloud* const cloud = RunningCloud();
    if (!cloud || !g_controlHooks.processPlayMsg)
        return;
    cloud::HObject<cloud::Object> const object = cloud->Object(message.playsetId);
    if (!object.Shared())
        return;
    // A failure on the control side is logged and goes no further, so the engine still gets the
    // message.
    try {
        g_controlHooks.processPlayMsg(*object.Shared(), message);
    } catch (...) {
        LogCaught("Play message failed on the control side: ");
    }
}

// False asks the caller to keep the message: the playback does not exist in the engine yet, or it
// did not take the message.
bool Boss::OfferToEngine(PlayMessage const& message)
{
    auto const found = m_playbacks.find(message.playsetId);
    if (found == m_playbacks.end() || !found->second)
        return false;
    // A message that throws would throw again: it is done with.
    try {
        return found->second->Process(message);
    } catch (...) {
        LogCaught("Play message failed: ");
        return true;
    }
}

void Boss::Retain(PlayMessage const& message)
{
    // When the store is full the newcomer is dropped, and those already waiting keep their places.
    if (m_pendingCommands.size() >= MaxRetainedCommands) {
        m_retainedFullWarning.Log(qor::text_base<char>(Os::Log::TextCapacity, 0)
                                  << "Dropped command " << message.command << " for playback "
                                  << message.playsetId.Serial() << ": " << MaxRetainedCommands
                                  << " commands are waiting for their playbacks");
        return;
    }
    // A copy is kept because the message belongs to the queue element, which ends with the
    // caller's pass. The time is from the local clock, the one ProcessCommands measures the age
    // by.
    m_pendingCommands.push_back(RetainedCommand{ClonePlayMessage(message), pb::EngineLocalMs()});
}

// Brings every fixture of the show into the engine, and tells the playbacks once after the last
// instead of after each.
void Boss::BuildSchedule()
{
    if (Lumadex::Fixture::parray) {
        Comm::ConstIterator<Lumadex::Fixture> fixture(Lumadex::Fixture::parray);
        while (fixture.next(Comm::ObjectIsType<Lumadex::Fixture>(), throw_off))
            InitDevice(DeviceOf(fixture.GetId()));
    }
    TellFixturesChanged();
}

// Finds the fixture's device or makes it. In m_devices the key is Ordinary for every fixture,
// pixel mapped or not; the kind shows only in the schedule's keys.
PlayDevice& Boss::DeviceOf(std::uint32_t fixture)
{
    PlayDeviceKey const key{PlayDeviceKey::Ordinary, fixture};
    if (auto const found = m_devices.find(key); found != m_devices.end())
        return *found->second;
    // The unique pointer holds the device until the map has it, so a throwing insertion does not
    // leak it.
    auto made = std::make_unique<PlayDevice>(fixture);
    auto const inserted = m_devices.emplace(key, made.get());
    Trap(!inserted.second);
    return *made.release();
}

// Configures and patches the device, then puts it on the schedule under the key for its kind, or
// takes it off when it is inactive or failed. An inactive device stays in m_devices, where a later
// event finds it.
void Boss::InitDevice(PlayDevice& device)
{
    std::uint32_t const fixture = device.m_fixture;
    bool active = false;
    try {
        active = device.InitConfigAndPatch(m_typeBodyFixtures, m_parameterFixtures);
    } catch (qor::exception const&) {
        LogCaught(fixture);
    } catch (std::exception const&) {
        LogCaught(fixture);
    }
    if (!active) {
        // Both keys are tried, because the device may have been scheduled under either.
        Erase(PlayDeviceKey{PlayDeviceKey::Ordinary, fixture});
        Erase(PlayDeviceKey{PlayDeviceKey::PixelMapped, fixture});
        return;
    }
    bool const map = (device.m_deviceFlags & PlayDevice::PixelMapped) != 0;
    // One entry only, so that the device is refreshed once a frame.
    Erase(PlayDeviceKey{map ? PlayDeviceKey::Ordinary : PlayDeviceKey::PixelMapped, fixture});
    // An entry already there is left alone; it points at the same device, which m_devices keeps
    // between events.
    m_schedule.emplace(PlayDeviceKey{map ? PlayDeviceKey::PixelMapped : PlayDeviceKey::Ordinary, fixture}, &device);
}

void Boss::Erase(PlayDeviceKey const& key)
{
    m_schedule.erase(key);
}

// The set is taken by value on purpose. Callers pass a set from the very maps that Configure and
// InitDevice are given to update, and a change to it during the loop would invalidate the walk.
void Boss::Reconfigure(std::set<unsigned int> const fixtures)
{
    for (unsigned int const fixture : fixtures) {
        auto const found = m_devices.find(PlayDeviceKey{PlayDeviceKey::Ordinary, fixture});
        if (found == m_devices.end())
            continue;
        PlayDevice& device = *found->second;
        // A device whose last attempt failed has no complete setup to amend, so it goes through
        // the full one, which also returns it to the schedule.
        if (device.m_deviceFlags & PlayDevice::ConfigPending) {
            InitDevice(device);
            continue;
        }
        try {
            device.Configure(m_typeBodyFixtures, m_parameterFixtures);
            // New drivers reach the outputs.
            if (device.PatchIsStale())
                device.Patch(true);
        } catch (qor::exception const&) {
            device.m_deviceFlags |= PlayDevice::ConfigPending;
        } catch (std::exception const&) {
            device.m_deviceFlags |= PlayDevice::ConfigPending;
        }
        // A device left pending is not refreshed until a later event configures it.
        if (device.m_deviceFlags & PlayDevice::ConfigPending) {
            Erase(PlayDeviceKey{PlayDeviceKey::Ordinary, fixture});
            Erase(PlayDeviceKey{PlayDeviceKey::PixelMapped, fixture});
        }
    }
}

void Boss::TellFixturesChanged()
{
    for (auto const& [guid, playback] : m_playbacks)
        if (playback)
            playback->CheckFixtureUpdate();
}

// Decides whether this node drives the output a patch record names. Pixel sources are local
// everywhere; video is so only on the platforms tested here, with the visualizer mode off and the
// record naming this node; the rest is matched by the engines.
bool Boss::PatchRecordIsLocal(Lumadex::PatchRecord const& record) const
{
    if (dynamic_cast<Lumadex::PixelSourceRecord const*>(&record))
        return true;
    if (dynamic_cast<Lumadex::VideoRecord const*>(&record)) {
        Os::Platform const platform;
        if ((platform.IsConsole() || platform.GetQorProductType() == Os::ProductRx5200) &&
            !m_engines.GetVisualizerMode()) {
            qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
            // Without a node array the node's own id is unknown, and the record counts as not
            // local.
            return nodes && record.obId.id == nodes->GetMyNodeId();
        }
        OS_LOG(BossLogContext(), Os::Log::Information, "Video record not supported");
        return false;
    }
    return m_engines.MatchRecord(record);
}

// Goes through the cloud's playback objects, makes an engine playback for each control playback
// that lacks one, and updates each one found or made.
void Boss::CheckPlaybacks()
{
    cloud::HGroup const& group = pb::Playback::parray;
    if (!group.Record() || !group.GetCloud())
        return;
    for (cloud::HObject<cloud::Object> const& object : group.GetCloud()->ObjectsInGroup(group.Record(), nullptr, 0)) {
        if (!object.Shared())
            continue;
        auto found = m_playbacks.find(object.Shared()->guid);
        // CreatePlayBack points the iterator at the new entry, so the update below serves new and
        // existing playbacks alike.
        if (found == m_playbacks.end() && !CreatePlayBack(object, found))
            continue;
        if (found->second)
            found->second->Update(cloud::HObject<pb::Playback>(object));
    }
}

bool Boss::CreatePlayBack(cloud::HObject<cloud::Object> const& object, EnginePlaybacks::const_iterator& created)
{
    if (!object.Shared() || !g_controlHooks.isControlPlayback || !g_controlHooks.isControlPlayback(*object.Shared()))
        return false;
    cloud::HObject<pb::Playback> const playback(object);
    PlayBack* const engine = PlayBack::Create(playback);
    Trap(!engine);
    auto const inserted = m_playbacks.emplace(object.Shared()->guid, engine);
    Trap(!inserted.second);
    created = inserted.first;
    cloud::Guid const& guid = object.Shared()->guid;
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "Creating playback from playset ID ";
    static constexpr char Digits[] = "0123456789abcdef";
    // Two hex digits for each byte, the high half first: 0x3A is written as 3a.
    for (std::uint8_t const byte : guid.Node().Bytes())
        text << Digits[byte >> 4] << Digits[byte & 0xF];
    text << ":" << guid.Serial() << ", " << engine->m_name.c_str();
    OS_LOG_TEXT(BossLogContext(), Os::Log::Debug, text);
    return true;
}

// Releases the playback, removes its tier from every device and drops it from the map. The
// iterator is invalid afterwards.
void Boss::DestroyPlayBack(EnginePlaybacks::const_iterator which)
{
    if (which->second) {
        // The release is handed straight to the playback, not looked up by guid, so it can carry
        // an invalid one.
        Timed_PlayMessage const release(cloud::Guid::Invalid);
        which->second->ReleaseCom(release);
        // Its playels hold its timers: they go with it, never after it.
        for (auto const& [key, device] : m_devices)
            if (auto const tier = device->FindPlayelTier(*which->second); tier != PlayDevice::TierIterator())
                device->m_tiers.erase(tier);
    }
    m_playbacks.erase(which);
}

// Looks at the serial alone, not the node part of the guid, and returns the first match, or an
// empty name if there is none.
qor::text_base<wchar_t> Boss::PlaybackName(unsigned int serial) const
{
    for (auto const& [guid, playback] : m_playbacks)
        if (guid.Serial() == serial && playback)
            return playback->m_name;
    return qor::text_base<wchar_t>();
}

// Marks gather in a set until the next CheckMarks, so a fixture that posts the same mark twice
// counts once.
void Boss::PostMark(cloud::Guid const& guid, unsigned int mark, unsigned int fixture)
{
    m_marks[MarkId{guid, mark}].insert(fixture);
}

void Boss::CheckMarks()
{
    for (auto& [id, fixtures] : m_marks) {
        if (fixtures.empty())
            continue;
        auto const found = m_playbacks.find(id.guid);
        // Marks for a playback the engine does not have yet stay in place and are tried again at
        // the next call.
        if (found == m_playbacks.end() || !found->second)
            continue;
        found->second->GoMark(fixtures, id.mark);
        // The set is emptied but its entry stays, which is why empty ones are skipped above.
        fixtures.clear();
    }
}

// Effects run at 192 ticks a second; the ratio has 16 fraction bits. 500 ms comes to about 96
// ticks.
std::uint32_t Boss::EffectTicks(std::uint32_t ms)
{
    return UMulUIRes16(ms, UDivUIRes16(192, 1000));
}

// Gives the tick of a time near the present. The 32-bit millisecond clock wraps after some 49
// days, and scaling the wrapped value would make the ticks jump; so the present is carried on in
// 64 bits and the time is taken relative to it. It changes members, so it belongs to the engine's
// thread.
std::uint32_t Boss::EffectTicksAt(Os::TimeMs time)
{
    auto const now = static_cast<std::uint32_t>(m_now);
    if (!m_wideNowStarted) {
        m_wideNowStarted = true;
        m_wideNow = now;
    } else {
        // The difference is taken as signed 32 bits, which bridges the wrap: from 0xFFFFFFF0 to
        // 0x10 is 32 ms forward. A small step back is followed too.
        m_wideNow +=
            static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(now - m_wideNowFrom)));
    }
    m_wideNowFrom = now;
    m_wideNowTicks = static_cast<std::uint32_t>((m_wideNow * UDivUIRes16(192, 1000)) >> 16);
    // The given time may lie before or after the present, by less than 2^31 ms.
    std::uint64_t const wide = m_wideNow + static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                               static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - now)));
    return static_cast<std::uint32_t>((wide * UDivUIRes16(192, 1000)) >> 16);
}

// A start under a key already held replaces the older one.
void Boss::AddFxTimer(FxTimerKey const& key, FxTimerPayload const& payload)
{
    Os::WriteKey const hold(m_fxTimerLock);
    m_fxTimers.insert_or_assign(key, payload);
}

void Boss::EraseTimerStart(FxTimerKey const& key)
{
    Os::WriteKey const hold(m_fxTimerLock);
    m_fxTimers.erase(key);
}

namespace {

// The earlier of two effect-tick starts, across the wrap of the tick count.
void KeepEarliest(bool& found, unsigned int& start, std::uint32_t candidate)
{
    // Plain comparison would fail at the wrap: 0xFFFFFFF0 comes before 0x10 although it is the
    // larger number. Until one is found, the value in start does not count.
    if (!found || circ(candidate) < circ(start)) {
        start = candidate;
        found = true;
    }
}

} // namespace

// Keys are ordered by playset first, so the search starts at the playset's lowest key and stops
// where the playset changes. If nothing is found, start is left as it was.
bool Boss::FindTimerStart(cloud::Guid const& playset, unsigned int& start) const
{
    Os::ReadKey const hold(m_fxTimerLock);
    bool found = false;
    for (auto it = m_fxTimers.lower_bound(FxTimerKey{playset, 0, 0});
         it != m_fxTimers.end() && it->first.playset.compare(playset) == 0; ++it)
        KeepEarliest(found, start, it->second.start);
    return found;
}

// The function does not lead the key, so all timers are looked at for the earliest.
bool Boss::FindTimerStart(unsigned short function, unsigned int& start) const
{
    Os::ReadKey const hold(m_fxTimerLock);
    bool found = false;
    for (auto const& [key, payload] : m_fxTimers)
        if (key.function == function)
            KeepEarliest(found, start, payload.start);
    return found;
}

bool Boss::FindTimerStart(Lumadex::FxTimerSync sync, unsigned int& start) const
{
    Os::ReadKey const hold(m_fxTimerLock);
    // The first timer in key order with this sync mode is taken, whereas the other searches take
    // the earliest start.
    for (auto const& [key, payload] : m_fxTimers)
        if (payload.syncMode == static_cast<std::uint16_t>(sync)) {
            start = payload.start;
            return true;
        }
    return false;
}

bool Boss::FindTimerStart(cloud::Guid const& playset, unsigned short function, unsigned int& start) const
{
    Os::ReadKey const hold(m_fxTimerLock);
    bool found = false;
    for (auto it = m_fxTimers.lower_bound(FxTimerKey{playset, 0, 0});
         it != m_fxTimers.end() && it->first.playset.compare(playset) == 0; ++it)
        if (it->first.function == function)
            KeepEarliest(found, start, it->second.start);
    return found;
}

// Made at first use, so it is ready whenever the first message is logged.
Os::Log::Context const& BossLogContext()
{
    static Os::Log::Context const context("Boss", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TimingLogContext()
{
    // The AllButDebug setting leaves out debug lines, and those of RefreshTimer::CheckTime are
    // debug lines.
    static Os::Log::Context const context("Timing", BossLogContext(), Os::Log::AllButDebug);
    return context;
}
