#include "playback/merrow/boss.h"

#include "playback/merrow/device.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playback.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive_log.h"

#include <mutex>
#include <vector>

HookVector<Lumadex::ConvTable> _hConvTable;
HookVector<Lumadex::CrossfadeTable> _hCrossfadeTable;
HookVector<Lumadex::EffectTable> _hEffectTable;
HookVector<Lumadex::Function> _hFunction;
HookVector<Lumadex::Unit> _hUnit;

namespace PlaybackFader {
std::int32_t zeroPercent = 0;
std::int32_t hundredPercent = 0;
} // namespace PlaybackFader

Boss* Boss::s_pBoss = nullptr;
std::atomic<Os::ThreadId> Boss::s_outputThread{0};

namespace {

// 100 in the actual-value scale, whose fraction has 14 bits.
constexpr int HundredActVal = 0x190000;

std::mutex g_outputHooksLock;
std::vector<Boss::OutputHooks>& OutputHookList()
{
    static std::vector<Boss::OutputHooks> hooks;
    return hooks;
}

template <class T>
void Fill(HookVector<T>& cache)
{
    Comm::ConstIterator<T> it(T::parray);
    while (it.next(Comm::ObjectIsType<T>(), throw_off))
        cache[it.GetId()] = it;
}

} // namespace

RefreshTimer::RefreshTimer(Os::TimeMs deadline) : m_start(pb::EngineLocalMs()), m_deadline(deadline), m_last(m_start) {}

void RefreshTimer::CheckTime(char const* step)
{
    Os::TimeMs const t = pb::EngineLocalMs();
    std::uint32_t const taken = t - m_last;
    std::uint32_t const budget = m_deadline - m_start;
    if ((budget >> 1) < taken)
        OS_LOG(TimingLogContext(), Os::Log::Debug, step << " has taken " << taken << "ms");
    if (t > m_deadline && !m_overrun) {
        m_overrun = true;
        OS_LOG(TimingLogContext(), Os::Log::Debug,
               "Refresh interval has been exceeded by " << std::uint32_t(t - m_deadline) << "ms, last action taken is "
                                                        << step << ", taking " << taken << "ms");
    }
    m_last = t;
}

void Boss::AddOutputHooks(OutputHooks const& hooks)
{
    std::lock_guard const hold(g_outputHooksLock);
    OutputHookList().push_back(hooks);
}

Boss& Boss::Get()
{
    if (s_pBoss)
        return *s_pBoss;
    Trap(Os::Thread::GetId() == s_outputThread.load(std::memory_order_relaxed));
    s_pBoss = new Boss();
    s_pBoss->Init();
    Fill(_hConvTable);
    Fill(_hCrossfadeTable);
    Fill(_hEffectTable);
    Fill(_hFunction);
    Fill(_hUnit);
    if (auto const unit = _hUnit.find(0); unit != _hUnit.end() && unit->second) {
        PlaybackFader::zeroPercent = static_cast<std::int32_t>(unit->second->ActVal2UnitVal(0));
        PlaybackFader::hundredPercent = static_cast<std::int32_t>(unit->second->ActVal2UnitVal(HundredActVal));
    }
    OS_LOG(BossLogContext(), Os::Log::Information, "Boss created ");
    return *s_pBoss;
}

void Boss::Clean()
{
    if (!s_pBoss)
        return;
    Trap(Os::Thread::GetId() == s_outputThread.load(std::memory_order_relaxed));
    delete s_pBoss;
    s_pBoss = nullptr;
    _hConvTable.clear();
    _hCrossfadeTable.clear();
    _hEffectTable.clear();
    _hFunction.clear();
    _hUnit.clear();
    OS_LOG(BossLogContext(), Os::Log::Information, "Boss removed ");
}

void Boss::EnterFrame()
{
    s_outputThread.store(Os::Thread::GetId(), std::memory_order_relaxed);
}

Boss::Boss() = default;

Boss::~Boss()
{
    try {
        DeInitialize();
    } catch (...) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "Boss: ";
        xtti::append_exception(text, std::current_exception());
        OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
    }
    // The thread that ran this engine's frames runs none now.
    s_outputThread.store(0, std::memory_order_relaxed);
}

void Boss::Refresh(Os::TimeMs const& now, Os::TimeMs const& deadline)
{
    m_now = now;
    m_refreshStarted = pb::EngineLocalMs();
    RefreshTimer timer(deadline);
    PlayBack::RefreshAllTimers(m_now, m_playbacks.begin(), m_playbacks.end());
    timer.CheckTime("Playback timer refresh");
    PlayDevice::RefreshLoop1(m_schedule.begin(), m_schedule.end());
    timer.CheckTime("Playback device refresh");
    m_engines.Refresh();
    timer.CheckTime("Engine refresh");
    m_engines.Transmit();
    timer.CheckTime("Engine transmit");
}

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
    pb::Initialize();
    m_feedbackGeneration = 1;
}

void Boss::DeInitialize()
{
    OS_LOG(BossLogContext(), Os::Log::Information, "DeInitialize Boss");
    std::vector<OutputHooks> hooks;
    {
        std::lock_guard const hold(g_outputHooksLock);
        hooks = OutputHookList();
    }
    for (OutputHooks const& output : hooks)
        if (output.clean)
            output.clean();
    if (m_pipe) {
        m_pipe->Unregister();
        m_pipe.reset();
    }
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

void Boss::DestroyDevices()
{
    m_schedule.clear();
    for (auto const& [key, device] : m_devices)
        delete device;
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

void Boss::ProcessEvents()
{
    CheckMarks();
}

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
        if (found == m_playbacks.end() || !found->second)
            continue;
        found->second->GoMark(fixtures, id.mark);
        fixtures.clear();
    }
}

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
    if (!found || circ(candidate) < circ(start)) {
        start = candidate;
        found = true;
    }
}

} // namespace

bool Boss::FindTimerStart(cloud::Guid const& playset, unsigned int& start) const
{
    Os::ReadKey const hold(m_fxTimerLock);
    bool found = false;
    for (auto it = m_fxTimers.lower_bound(FxTimerKey{playset, 0, 0});
         it != m_fxTimers.end() && it->first.playset.compare(playset) == 0; ++it)
        KeepEarliest(found, start, it->second.start);
    return found;
}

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

Os::Log::Context const& BossLogContext()
{
    static Os::Log::Context const context("Boss", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TimingLogContext()
{
    static Os::Log::Context const context("Timing", BossLogContext(), Os::Log::AllButDebug);
    return context;
}
