/*
 * Feeds the desktop's two tables from three sources: cloud events add and remove rows of the
 * playback table, the emitter's change signal reports cells in both, and the hooks filled in at
 * the end set and refresh surface rows. Forwarding calls copy counted references under one mutex
 * and work on the copies after releasing it, so a table stays alive for its caller even while a
 * stop drops it. The expected order is initialize, connect, disconnect, finalize: connecting and
 * disconnecting reach the tables only while the references are set.
 */
#include "playback/vantor/datasets/pb_playback_data_set_manager.h"

#include "playback/vantor/playbacks/pb_playback_hooks.h"

#include "cloud/cloud.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_system.h"
#include "system/qorlib/globals.h"

namespace pb {

PlaybackDataSetManager PlaybackDataSetManager::s_self;

// Built on the first call rather than at program start, so it does not depend on the order in
// which static objects of different translation units are constructed.
Os::Log::Context const& PBDataSetsLogContext()
{
    static Os::Log::Context const context("DataSets", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

PlaybackDataSetManager::PlaybackDataSetManager() = default;

PlaybackDataSetManager::~PlaybackDataSetManager()
{
    qor::checked_lock const hold(m_refsLock);
    m_surfaces = nullptr;
    m_playbacks = nullptr;
}

void PlaybackDataSetManager::Initialize()
{
    if (!IsDesktop())
        return;
    {
        // Held only while the references are set. The filling below goes through AddPlayback,
        // which takes the same lock again to fetch the table.
        qor::checked_lock const hold(m_refsLock);
        m_playbacks = new PlaybackDataSet();
        m_surfaces = new SurfacePlaybackDataSet();
    }
    cloud::Cloud* const cloud = Cloud();
    // Bound before the existing playbacks are listed, so one created in between is not missed. If
    // it arrives both ways, the second add finds its row and changes nothing.
    cloud->BindEvent(PlaybackGroup, *this);
    cloud::HGroup const group = cloud->Group(PlaybackGroup);
    for (cloud::HObject<cloud::Object> const& object : cloud->ObjectsInGroup(group.Record(), nullptr, 0))
        if (HPlayback const playback(object); playback.IsValid())
            AddPlayback(playback);
}

void PlaybackDataSetManager::Finalize()
{
    // Unbound before the tables are emptied, so that a later cloud event does not put a row into a
    // table that is being given up.
    Cloud()->UnbindEvent(PlaybackGroup, *this);
    qor::counted_ref<PlaybackDataSet> playbacks;
    qor::counted_ref<SurfacePlaybackDataSet> surfaces;
    {
        qor::checked_lock const hold(m_refsLock);
        // The references are moved out under the lock, but cleaning and releasing happen outside
        // it: Clean takes the data lock, and the last release runs a table's destructor, neither
        // of which belongs under a leaf lock.
        playbacks = std::move(m_playbacks);
        surfaces = std::move(m_surfaces);
    }
    if (playbacks)
        playbacks->Clean();
    if (surfaces)
        surfaces->Clean();
    // Drops only the manager's share; a table that a grid still references lives on until that
    // grid lets go.
    playbacks = nullptr;
    surfaces = nullptr;
}

void PlaybackDataSetManager::ConnectToEmitters()
{
    // With a direct connection the slot runs inside the emit, on the emitting thread, so the
    // tables must accept change reports from whichever thread changes a playback.
    if (!connect(&PlaybackQtEmitter::Get(), &PlaybackQtEmitter::txPlaybackChanged, this,
                 &PlaybackDataSetManager::rxPlaybackChanged, Qt::DirectConnection))
        _FatalError("Verify: 'connect( &PlaybackQtEmitter::Get( ), SIGNAL( txPlaybackChanged( const pb::HPlayback&, "
                    "int ) ), this, SLOT( rxPlaybackChanged( const pb::HPlayback&, int ) ), Qt::DirectConnection )' "
                    "is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    // Set only once the connection stands, since DisconnectFromEmitters takes it as proof that
    // there is something to undo.
    m_connected.store(true);
    if (qor::counted_ref<PlaybackDataSet> const playbacks = PlaybackTable())
        playbacks->ConnectToEmitters();
    if (qor::counted_ref<SurfacePlaybackDataSet> const surfaces = SurfaceTable())
        surfaces->ConnectToEmitters();
}

void PlaybackDataSetManager::DisconnectFromEmitters()
{
    // The exchange lets one caller through for each connect. A second stop, or a stop without a
    // connect, returns here instead of reaching the disconnect below, whose failure is fatal.
    if (!m_connected.exchange(false))
        return;
    if (!disconnect(&PlaybackQtEmitter::Get(), &PlaybackQtEmitter::txPlaybackChanged, this,
                    &PlaybackDataSetManager::rxPlaybackChanged))
        _FatalError("Verify: 'disconnect( &PlaybackQtEmitter::Get( ), SIGNAL( txPlaybackChanged( const "
                    "pb::HPlayback&, int ) ), this, SLOT( rxPlaybackChanged( const pb::HPlayback&, int ) ) )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    if (qor::counted_ref<PlaybackDataSet> const playbacks = PlaybackTable())
        playbacks->DisconnectFromEmitters();
    if (qor::counted_ref<SurfacePlaybackDataSet> const surfaces = SurfaceTable())
        surfaces->DisconnectFromEmitters();
}

// Touches the playback table alone; surface rows change their playback through SetPlayback.
void PlaybackDataSetManager::HandleEvent(cloud::Event const& event)
{
    HPlayback const playback(event.object);
    if (!playback.IsValid())
        return;
    // The group flag is masked off because the comparisons below are for equality: an added event
    // that carries the flag would otherwise match neither code.
    int const code = event.code & ~cloud::Event::ByGroup;
    if (code == cloud::Event::ObjectAdded)
        AddPlayback(playback);
    else if (code == cloud::Event::ObjectDeleted)
        RemovePlayback(playback);
}

// Each table turns the flags into columns itself and finds its own rows for the playback, which in
// the surface table can be several.
void PlaybackDataSetManager::rxPlaybackChanged(pb::HPlayback const& playback, int flags)
{
    ForBoth([&](PlaybackDataSet& set) { set.NotifyChangedFlags(playback, flags); });
}

void PlaybackDataSetManager::AddPlayback(HPlayback const& playback)
{
    if (qor::counted_ref<PlaybackDataSet> const playbacks = PlaybackTable())
        playbacks->AddPlayback(playback);
}

void PlaybackDataSetManager::RemovePlayback(HPlayback const& playback)
{
    if (qor::counted_ref<PlaybackDataSet> const playbacks = PlaybackTable())
        playbacks->RemovePlayback(playback);
}

void PlaybackDataSetManager::SetPlayback(int surface, int index, HPlayback const& playback, bool fromTemplate,
                                         bool heldOver)
{
    if (qor::counted_ref<SurfacePlaybackDataSet> const surfaces = SurfaceTable())
        surfaces->SetPlayback(surface, index, playback, fromTemplate, heldOver);
}

void PlaybackDataSetManager::NotifyChanged(HSurface const& surface, int index, unsigned column)
{
    if (qor::counted_ref<SurfacePlaybackDataSet> const surfaces = SurfaceTable())
        surfaces->NotifyChanged(surface, index, column);
}

void PlaybackDataSetManager::NotifySurfaceFaderPos(HSurface const& surface, int index)
{
    NotifyChanged(surface, index, SurfacePlaybackDataSet::SurfaceFaderPos);
}

void PlaybackDataSetManager::NotifySurfaceLockState(HSurface const& surface, int index)
{
    NotifyChanged(surface, index, SurfacePlaybackDataSet::SurfaceLockState);
}

// Stamps out one forwarder a notification. The name serves both as the manager's method and as the
// call on the set, so an entry compiles only if both classes have a method of that name.
#define PB_DATA_SETS_FORWARD(name)                                                                                     \
    void PlaybackDataSetManager::name(HPlayback const& playback)                                                       \
    {                                                                                                                  \
        ForBoth([&](PlaybackDataSet& set) { set.name(playback); });                                                    \
    }
PB_DATA_SETS_FORWARD(NotifyPlaybackType)
PB_DATA_SETS_FORWARD(NotifyShowItemId)
PB_DATA_SETS_FORWARD(NotifyFaderPos)
PB_DATA_SETS_FORWARD(NotifyLedState)
PB_DATA_SETS_FORWARD(NotifyStyle)
PB_DATA_SETS_FORWARD(NotifyOptions)
PB_DATA_SETS_FORWARD(NotifyRate)
PB_DATA_SETS_FORWARD(NotifyFxRate)
PB_DATA_SETS_FORWARD(NotifyFxSize)
PB_DATA_SETS_FORWARD(NotifyIntensity)
PB_DATA_SETS_FORWARD(NotifyFeedback)
PB_DATA_SETS_FORWARD(NotifyActiveFades)
PB_DATA_SETS_FORWARD(NotifyHeld)
#undef PB_DATA_SETS_FORWARD

qor::counted_ref<PlaybackDataSet> PlaybackDataSetManager::PlaybackTable() const
{
    // The copy is made under the lock, so its count is raised before Finalize can drop the
    // manager's reference. Callers must test the result, which may be empty.
    qor::checked_lock const hold(m_refsLock);
    return m_playbacks;
}

qor::counted_ref<SurfacePlaybackDataSet> PlaybackDataSetManager::SurfaceTable() const
{
    qor::checked_lock const hold(m_refsLock);
    return m_surfaces;
}

// Takes both references in one hold, so a call sees the pair as it stood at one moment, then runs
// the callback unlocked because it may take data locks and reach listeners. The callback gets a
// PlaybackDataSet reference for either table, so virtual methods pick the surface version where
// there is one.
template <class Call>
void PlaybackDataSetManager::ForBoth(Call call) const
{
    qor::counted_ref<PlaybackDataSet> playbacks;
    qor::counted_ref<SurfacePlaybackDataSet> surfaces;
    {
        qor::checked_lock const hold(m_refsLock);
        playbacks = m_playbacks;
        surfaces = m_surfaces;
    }
    if (playbacks)
        call(*playbacks);
    if (surfaces)
        call(*surfaces);
}

namespace {

// The playback library's start and stop and the console's master changes
// reach the manager through the table of the layer below.
[[maybe_unused]] bool const filled = [] {
    // Runs during static initialization, for the sake of the assignments; the returned bool only
    // gives the lambda a variable to initialize. The hooks capture nothing and look up the manager
    // when called, so filling the table does not touch it.
    PlaybackHooks::DataViewHooks& hooks = PlaybackHooks::DataViews();
    hooks.initialize = [] { PlaybackDataSetManager::s_self.Initialize(); };
    hooks.connect = [] { PlaybackDataSetManager::s_self.ConnectToEmitters(); };
    hooks.disconnect = [] { PlaybackDataSetManager::s_self.DisconnectFromEmitters(); };
    hooks.finalize = [] { PlaybackDataSetManager::s_self.Finalize(); };
    hooks.setPlayback = [](int surface, int index, HPlayback const& playback, bool fromTemplate, bool heldOver) {
        PlaybackDataSetManager::s_self.SetPlayback(surface, index, playback, fromTemplate, heldOver);
    };
    hooks.notifySurfaceLockState = [](HSurface const& surface, int index) {
        PlaybackDataSetManager::s_self.NotifySurfaceLockState(surface, index);
    };
    hooks.notifySurfaceFaderPos = [](HSurface const& surface, int index) {
        PlaybackDataSetManager::s_self.NotifySurfaceFaderPos(surface, index);
    };
    return true;
}();

} // namespace

} // namespace pb
