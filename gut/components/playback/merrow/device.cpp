/*
 * Turns the playels that playbacks place on one fixture into parameter values and hands them to
 * the output protocols. Playels sit in tiers, one per playback, ordered from high to low priority;
 * negative priorities are modifiers that run after the parameters. InitConfigAndPatch must succeed
 * first, as it sizes m_params and m_states, which share one index, and creates the protocols.
 * Refresh then runs fixed stages that pass results on through those arrays, m_tierCursor and
 * m_changed.
 */
#include "playback/merrow/device.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playels/assertplayel.h"
#include "playback/merrow/playels/fadeplayel.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/os/oslog.h"
#include "system/os/oswatchdog.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive_log.h"

#include <exception>

namespace {

constexpr std::uint32_t RefreshErrorSpacingMs = 1000;
constexpr std::uint32_t FullFeedbackDelayMs = 10000;
constexpr std::uint16_t IntensityFunction = 1;
constexpr std::uint16_t RedFunction = 172;

// The playback feedback flags that the totals raise.
constexpr std::uint32_t FeedbackIntensityShown = 0x02;
constexpr std::uint32_t FeedbackOtherShown = 0x04;
constexpr std::uint32_t FeedbackAtDefault = 0x800;
constexpr std::uint32_t FeedbackOnDevice = 0x4000;

} // namespace

PlayelTier::~PlayelTier()
{
    // The loop ends only because Remove takes the playel out of this chain; a Remove that left it
    // at the front would spin forever.
    while (Playel* const playel = m_playels.front())
        playel->Remove();
}

PlayDevice::PlayDevice(std::uint32_t fixture)
    : m_tierCursor(m_tiers.end()), m_fixture(fixture), m_nextFullFeedback(pb::EngineLocalMs() + FullFeedbackDelayMs)
{}

PlayDevice::~PlayDevice()
{
    // The playels go first, while the parameters they act on still exist.
    CleanAllPlayels();
    for (PlayParam& param : m_params)
        param.Clean();
}

Comm::ConstObjectRef<Lumadex::Fixture> PlayDevice::FetchFixture() const
{
    return Lumadex::Fixture::parray
               ? Comm::ConstObjectRef<Lumadex::Fixture>(Lumadex::Fixture::parray->GetObject(m_fixture, throw_off))
               : Comm::ConstObjectRef<Lumadex::Fixture>();
}

// Returns true when the device is configured and false when it has neither a local patch record
// nor a pixel source. It throws when the fixture, its type body or a parameter cannot be set up.
// ConfigPending is raised first and lowered only on the two normal returns, so after a throw the
// device still counts as pending.
bool PlayDevice::InitConfigAndPatch(FixtureMap& typeMap, FixtureMap& paramMap)
{
    m_deviceFlags |= ConfigPending;
    m_fixtureRef = FetchFixture();
    if (!m_fixtureRef) {
        // A removed fixture's channels must not keep its last levels.
        Unpatch();
        CleanAllPlayels();
        m_deviceFlags &= ~(Configured | PixelMapped);
        throw fixture_error(m_fixture);
    }
    bool const map = PatchHasMap();
    if (!map && !PatchIsLocal()) {
        // A device that was set up here earlier has to let go of its protocols and playels once
        // its patch is no longer local.
        if (m_deviceFlags & Configured) {
            Unpatch();
            CleanAllPlayels();
        }
        m_deviceFlags &= ~(Configured | ConfigPending | PixelMapped);
        return false;
    }
    Configure(typeMap, paramMap);
    // Configured still holds the state from before this call, so a second configuration unpatches
    // first and a first one does not. The flag therefore has to be set after Patch.
    Patch((m_deviceFlags & Configured) != 0);
    m_deviceFlags |= Configured;
    if (map)
        m_deviceFlags |= PixelMapped;
    else
        m_deviceFlags &= ~PixelMapped;
    m_deviceFlags &= ~ConfigPending;
    return true;
}

void PlayDevice::Configure(FixtureMap& typeMap, FixtureMap& paramMap)
{
    m_fixtureRef = FetchFixture();
    if (!m_fixtureRef)
        throw fixture_error(m_fixture);
    Lumadex::Fixture const& fixture = *m_fixtureRef;
    std::uint32_t const typeBodyId = fixture.typeId;
    bool const typeChanged = typeBodyId != m_typeBodyId;
    if (typeChanged) {
        // 0xFFFFFFFF means no type has been recorded yet, so there is no old set to leave.
        if (m_typeBodyId != 0xFFFFFFFF)
            typeMap[m_typeBodyId].erase(m_fixture);
        m_typeBodyId = typeBodyId;
        typeMap[typeBodyId].insert(m_fixture);
    }
    // Fetched every time: an edit of the body is a new object under its id.
    m_typeBody =
        Lumadex::TypeBody::parray
            ? Comm::ConstObjectRef<Lumadex::TypeBody>(Lumadex::TypeBody::parray->GetObject(typeBodyId, throw_off))
            : Comm::ConstObjectRef<Lumadex::TypeBody>();
    if (!m_typeBody)
        throw typebody_error(m_typeBodyId);

    auto const n = static_cast<unsigned int>(m_typeBody->ownedParamIds.size());
    // Playels refer to parameters by index, so a new type or another parameter count would leave
    // them pointing at the wrong slots. An edited body with the same id and count keeps its
    // playels running.
    if (typeChanged || n != m_params.size())
        CleanAllPlayels();
    for (PlayParam& param : m_params)
        param.Clean();
    m_params.clear();
    m_params.resize(n);
    m_states = std::make_unique<ParamState[]>(n);
    m_feedbackChanged = false;
    // First = n and last = 0 describe an empty range of changed parameters; Refresh resets to the
    // same pair.
    m_firstChanged = n;
    m_lastChanged = 0;
    m_feedbackFixture = static_cast<std::uint16_t>(m_fixture);
    m_feedback.params.assign(n, pb::fb::ParamFeedbackData());
    constexpr std::uint32_t NoParameter = 0xFFFFFFFF;
    std::vector<std::uint32_t> const oldIds = std::move(m_paramIds);
    m_paramIds.assign(n, NoParameter);
    // Slots beyond the fixture's shared ids keep NoParameter and are skipped in paramMap.
    for (unsigned int i = 0; i < n && i < fixture.sharedParamIds.size(); ++i)
        m_paramIds[i] = fixture.sharedParamIds[i].paramId.id;
    // The fixture leaves the sets of the ids its slots no longer hold (a
    // type with fewer parameters loses the slots past them), then is in the
    // set of every id it holds; an unchanged slot costs a lookup.
    for (std::size_t i = 0; i < oldIds.size(); ++i)
        if (oldIds[i] != NoParameter && (i >= n || oldIds[i] != m_paramIds[i]))
            paramMap[oldIds[i]].erase(m_fixture);
    // Inserting after all the erasing matters when ids only change slots. Going from {10, 11} to
    // {11, 10} erases the fixture from both sets, and this loop puts it back into both.
    for (std::uint32_t const id : m_paramIds)
        if (id != NoParameter)
            paramMap[id].insert(m_fixture);
    for (unsigned int i = 0; i < n; ++i) {
        if (!m_params[i].Init(i, m_fixtureRef, m_fixture, n))
            throw parameter_error(m_paramIds[i]);
        m_feedback.params[i].funcId = m_params[i].Config().m_funcId;
    }
}

void PlayDevice::Patch(bool unpatchFirst)
{
    // Protocols built from an older type body are dropped even if the caller did not ask for it,
    // because they were created with that body's drivers.
    if (unpatchFirst || PatchIsStale())
        Unpatch();
    if (!m_typeBody) {
        _InternalError("Playback: Failed to repatch - no type data\n", __LINE__, __FILE__);
        return;
    }
    m_patchedTypeBody = m_typeBody;
    if (!m_fixtureRef)
        return;
    Boss const* const boss = Boss::s_pBoss;
    for (Lumadex::PatchRecord const& record : m_fixtureRef->patchRecords)
        if (boss && boss->PatchRecordIsLocal(record))
            DoProtocolPatch(record, m_typeBody->drivers);
    // Unpatch needs the records as they were when patched, and the fixture object may be replaced
    // by then, so clones are kept. They cover the non-local records too.
    m_patchCopies.clear();
    Lumadex::AppendClones(m_patchCopies, m_fixtureRef->patchRecords);
}

bool PlayDevice::PatchIsStale() const
{
    // The objects are compared, not their ids, because an edited body keeps its id. Without
    // protocols there is nothing to be stale.
    return !m_protocols.empty() && m_patchedTypeBody.get() != m_typeBody.get();
}

bool PlayDevice::PatchIsLocal() const
{
    Boss const* const boss = Boss::s_pBoss;
    if (!boss || !m_fixtureRef)
        return false;
    for (Lumadex::PatchRecord const& record : m_fixtureRef->patchRecords)
        if (boss->PatchRecordIsLocal(record))
            return true;
    return false;
}

bool PlayDevice::PatchHasMap() const
{
    if (!m_fixtureRef)
        return false;
    for (Lumadex::PatchRecord const& record : m_fixtureRef->patchRecords)
        if (dynamic_cast<Lumadex::PixelSourceRecord const*>(&record))
            return true;
    return false;
}

void PlayDevice::DoProtocolPatch(Lumadex::PatchRecord const& record, Lumadex::Drivers const& drivers)
{
    // Records of one type share a protocol: the first creates it and later ones are added to it.
    // If the factory has none for a record, that record is logged and skipped while the others are
    // still patched.
    for (Protocol& protocol : m_protocols)
        if (protocol.MatchesPatchRecType(record)) {
            protocol.Patch(record, m_fixture);
            return;
        }
    Protocol* const made = pb::ProtocolFactory().createProtocol(record, drivers);
    if (!made) {
        _InternalError("Playback: No matching protocol for local patch record.\n", __LINE__, __FILE__);
        return;
    }
    m_protocols.push_back(made);
    made->Patch(record, m_fixture);
}

void PlayDevice::Unpatch()
{
    // Each protocol is offered all the copies, without the type match that DoProtocolPatch makes.
    for (Protocol& protocol : m_protocols)
        for (Lumadex::PatchRecord const& copy : m_patchCopies)
            protocol.Unpatch(copy, m_fixture);
    m_protocols.clear();
    m_patchCopies.clear();
    m_patchedTypeBody = Comm::ConstObjectRef<Lumadex::TypeBody>();
}

PlayDevice::TierIterator PlayDevice::FindPlayelTier(PlayBack const& playback)
{
    for (auto it = m_tiers.begin(); it != m_tiers.end(); ++it)
        if (it->m_playback == &playback)
            return it;
    // Not found is a default-constructed iterator, not m_tiers.end(), so callers have to compare
    // with TierIterator().
    return TierIterator();
}

// Relies on the descending order of the tiers. With priorities 9, 5, 5, 2 and a priority of 5,
// `orEqual` gives the first 5, the place ahead of its equals; without it the result is the 2, the
// place behind them.
PlayDevice::TierIterator PlayDevice::FirstBelow(std::int32_t priority, bool orEqual)
{
    auto it = m_tiers.begin();
    while (it != m_tiers.end() &&
           (orEqual ? it->m_playback->m_priority > priority : it->m_playback->m_priority >= priority))
        ++it;
    return it;
}

// The new tier goes behind those of equal priority. There is no search for an existing tier of
// this playback; TierForPlayel does that and puts a new one ahead of its equals.
PlayDevice::TierIterator PlayDevice::AddPlayelTier(PlayBack& playback)
{
    return m_tiers.insert(FirstBelow(playback.m_priority, false), new PlayelTier(playback));
}

PlayDevice::TierIterator PlayDevice::TierForPlayel(PlayBack& playback)
{
    for (auto it = m_tiers.begin(); it != m_tiers.end() && it->m_playback->m_priority >= playback.m_priority; ++it)
        if (it->m_playback == &playback)
            return it;
    return m_tiers.insert(FirstBelow(playback.m_priority, true), new PlayelTier(playback));
}

// Moves the tier ahead of its equals in priority and returns false if it already leads them. The
// tier is unlinked before it is inserted; `front` stays valid because it is a different tier.
bool PlayDevice::AssertPlayelTier(TierIterator tier)
{
    TierIterator const front = FirstBelow(tier->m_playback->m_priority, true);
    if (front == tier)
        return false;
    m_tiers.insert(front, m_tiers.unlink(tier.get()));
    return true;
}

void PlayDevice::AddPlayel(Playel& playel, PlayBack& playback)
{
    PlayelTier& tier = *TierForPlayel(playback);
    // The newest playel goes to the front, so the scan below meets only older ones of the same
    // playback.
    tier.m_playels.push_front(&playel);
    if (!playel.CheckDoScan())
        return;
    // A scan may remove the playel it looks at, never another.
    for (Playel* other = playel.next(); other;) {
        Playel* const next = other->next();
        playel.Scan(other);
        other = next;
    }
}

Playel* PlayDevice::FindPlayel(TierIterator tier, unsigned int paramIndex, unsigned int layerId)
{
    // Searching from the front returns the newest match.
    for (Playel* p = tier->m_playels.front(); p; p = p->next())
        if (p->m_paramIdx == paramIndex && p->GetLayerId() == layerId && !p->IsAssert())
            return p;
    return nullptr;
}

void PlayDevice::Assert(TierIterator tier, PartTimer& timer, unsigned int fadeMs, Playel* from, bool force)
{
    // A tier that already leads its priority has nothing to win back, so no playel is touched.
    if (!AssertPlayelTier(tier))
        return;
    m_assertMarks.assign(m_params.size(), false);
    PlayelChain& chain = tier->m_playels;
    for (Playel* p = from ? from->next() : chain.front(); p;) {
        Playel* const next = p->next();
        unsigned int const index = p->m_paramIdx;
        // Only the first playel met for each parameter counts; older ones behind it are passed
        // over. Whatever is pushed to the front lies behind the walk, so the loop does not meet it
        // again.
        if (index < m_assertMarks.size() && !m_assertMarks[index]) {
            m_assertMarks[index] = true;
            if (!p->IsAssert()) {
                // An unfinished fade of its own carries the parameter over;
                // otherwise an assert fades it to what the playback gives it.
                if (!force && dynamic_cast<FadePlayel*>(p) && !p->Complete()) {
                    p->unlink();
                    chain.push_front(p);
                } else {
                    chain.push_front(new AssertPlayel(timer, index, fadeMs));
                }
            }
        }
        p = next;
    }
}

void PlayDevice::Release(TierIterator tier, PartTimer* timer, unsigned int fadeMs, PartTimer* keep1, PartTimer* keep2)
{
    PlayelChain& chain = tier->m_playels;
    if (!keep1 && !keep2) {
        for (Playel* p = chain.front(); p;)
            p = p->Release(timer, fadeMs, 0);
        return;
    }
    // The null test keeps a playel without a timer from matching a keep argument that is null.
    auto const kept = [keep1, keep2](PartTimer const* t) { return t && (t == keep1 || t == keep2); };
    for (Playel* p = chain.front(); p;) {
        bool skip = kept(p->m_timer);
        // A playel also stays if a delayed one for the same parameter and function hangs on a kept
        // timer. For example, an old fade on parameter 3 holds its value while its successor is
        // still waiting out its delay.
        for (Playel* q = chain.front(); q && !skip; q = q->next())
            skip = q != p && q->m_paramIdx == p->m_paramIdx && q->m_funcId == p->m_funcId && q->m_delay &&
                   kept(q->m_timer);
        p = skip ? p->next() : p->Release(timer, fadeMs, 0);
    }
}

void PlayDevice::ReleaseNotUpdated(TierIterator tier, PartTimer* timer)
{
    for (Playel* p = tier->m_playels.front(); p;) {
        if (p->Has(Playel::FlagUpdated)) {
            // The mark lasts for one pass: a playel not marked again before the next call is
            // released then, without a fade.
            p->m_flags &= static_cast<std::uint16_t>(~Playel::FlagUpdated);
            p = p->next();
        } else {
            p = p->Release(timer, 0, 0);
        }
    }
}

void PlayDevice::CleanAllPlayels()
{
    m_tiers.clear();
    // Clearing the list invalidates the cursor, so it is moved to the end at once.
    m_tierCursor = m_tiers.end();
}

// True as soon as one playel answers false to IsActive; a device without playels gives false.
bool PlayDevice::HasPlayelsAffectingLook() const
{
    for (PlayelTier const& tier : m_tiers)
        for (Playel const* p = tier.m_playels.front(); p; p = p->next())
            if (!p->IsActive())
                return true;
    return false;
}

bool PlayDevice::IsIntensityDown(unsigned int level) const
{
    PlayParam const* found = nullptr;
    // Red stands in only when there is no intensity parameter. The result is true when the level
    // found is above `level`, and false when neither function exists.
    for (std::uint16_t const func : {IntensityFunction, RedFunction}) {
        for (PlayParam const& param : m_params)
            if (param.Config().m_funcId == func) {
                found = &param;
                break;
            }
        if (found)
            break;
    }
    return found && found->m_baseLevel > level;
}

PlayDevice::TierIterator PlayDevice::RefreshTiers(TierIterator from, bool modifiers, PlayelSpan& walked)
{
    // A copy the refreshes cannot reach: it stays in registers across their
    // calls, where the caller's would be written back before each.
    PlayelSpan span = walked;
    auto it = from;
    // Without `modifiers` the walk stops at the first negative priority and returns that tier,
    // which becomes the start of the modifier walk.
    while (it != m_tiers.end() && (modifiers || it->m_playback->m_priority >= 0)) {
        PlayBack& playback = *it->m_playback;
        if (it->m_playels.empty()) {
            // An empty tier stays while its playback still has part timers and is erased once they
            // are gone.
            if (playback.m_timers.empty()) {
                it = m_tiers.erase(it);
                continue;
            }
        } else {
            playback.m_feedbackFlags |= FeedbackOnDevice;
            // A playel may remove itself, never the next one.
            for (Playel* p = it->m_playels.front(); p;) {
                Playel* const next = p->next();
                PrefetchPlayel(next);
                span.Add(p);
                span.compound |= p->m_compound;
                p->Refresh(playback, *this);
                p = next;
            }
        }
        ++it;
    }
    walked = span;
    return it;
}

void PlayDevice::RefreshPlayels()
{
    PlayelSpan span;
    // RefreshModifierPlayels resumes from this cursor in the same refresh, so the stages between
    // must not erase the tier it points to.
    m_tierCursor = RefreshTiers(m_tiers.begin(), false, span);
    m_playelSpanLow = span.KeptLow();
    m_playelSpanHigh = span.high;
    m_compoundWalked = span.compound;
}

// Runs after all non-modifier tiers have refreshed, so a compound playel can build on their
// results. The return value tells whether those tiers hold any playel, compound or not.
bool PlayDevice::ResolveCompoundPlayels()
{
    bool any = false;
    for (auto it = m_tiers.begin(); it != m_tiers.end() && it->m_playback->m_priority >= 0; ++it) {
        any = any || !it->m_playels.empty();
        for (Playel* p = it->m_playels.front(); p;) {
            Playel* const next = p->next();
            if (p->m_compound)
                p->ResolveCompound(*it->m_playback, *this);
            p = next;
        }
    }
    return any;
}

void PlayDevice::RefreshParams()
{
    // A parameter's refresh never resizes the list: its size is read once.
    std::size_t const count = m_params.size();
    for (std::size_t i = 0; i < count; ++i)
        m_params[i].Refresh(*this, m_states[i]);
}

void PlayDevice::RefreshModifierPlayels()
{
    // Continues the span of the first walk. A stored low of 0 means no address yet and becomes the
    // largest value, so that any playel lowers it.
    PlayelSpan span{m_playelSpanLow ? m_playelSpanLow : UINTPTR_MAX, m_playelSpanHigh};
    RefreshTiers(m_tierCursor, true, span);
    m_playelSpanLow = span.KeptLow();
    m_playelSpanHigh = span.high;
}

void PlayDevice::NoteTotalsChanged(PlayParam& param, ParamState& state)
{
    bool const claimed = state.Has(ParamState::Claimed);
    // These copies are what CalculateParamTotalVals compares with in the next refresh; a value
    // compared there but not copied here would count as changed each time.
    param.m_sentOwner = param.m_owner;
    param.m_sentFeature = param.m_feature;
    param.m_sentBaseLevel = param.m_baseLevel;
    param.m_sentOffset = state.m_offset;
    param.m_sentClaimed = claimed;
    param.m_statusFlags |= PlayParam::StatusChanged | PlayParam::StatusChangedFeedback;
    param.m_statusFlags &= static_cast<std::uint8_t>(~(PlayParam::StatusFresh | PlayParam::StatusClaimedLastFrame));
    if (claimed)
        param.m_statusFlags |= PlayParam::StatusClaimedLastFrame;
    m_changed = true;
}

bool PlayDevice::CalculateParamTotalVals()
{
    m_changed = false;
    std::size_t const count = m_params.size();
    for (std::size_t i = 0; i < count; ++i) {
        PlayParam& param = m_params[i];
        ParamState& state = m_states[i];
        param.CalculateTotalVal(*this, state);
        // StatusChanged describes this refresh only, so it is cleared before the comparison.
        // StatusChangedFeedback is left alone here and outlasts the refresh.
        param.m_statusFlags &= static_cast<std::uint8_t>(~PlayParam::StatusChanged);
        bool const claimed = state.Has(ParamState::Claimed);
        if (param.m_baseLevel != param.m_sentBaseLevel || param.m_owner != param.m_sentOwner ||
            claimed != param.m_sentClaimed || param.m_feature != param.m_sentFeature ||
            state.m_offset != param.m_sentOffset || (param.m_statusFlags & PlayParam::StatusFresh))
            NoteTotalsChanged(param, state);
        // The owner's playback learns what it shows. With an intensity default of 0, a level of
        // 128 raises 0x02, while a level of 0 raises 0x800 only if the owner is also the
        // parameter's m_ltpOwner.
        if (PlayBack* const owner = param.m_owner) {
            if (!param.IsIntensity())
                owner->m_feedbackFlags |= FeedbackOtherShown;
            else if (param.m_baseLevel != param.m_defaultVal)
                owner->m_feedbackFlags |= FeedbackIntensityShown;
            else if (owner == param.m_ltpOwner)
                owner->m_feedbackFlags |= FeedbackAtDefault;
        }
        // An effect that overrides the value belongs to a playback that may not be the owner, so
        // that playback is marked separately.
        if ((state.m_override & ParamState::OverrideRegistered) && param.m_overridePlayel && param.m_overridePlayback &&
            param.m_overridePlayel->IsEffect() && param.m_overridePlayel->Has(Playel::FlagInUse))
            param.m_overridePlayback->m_feedbackFlags |=
                param.IsIntensity() ? FeedbackIntensityShown : FeedbackOtherShown;
    }
    return m_changed;
}

void PlayDevice::RefreshOutputs()
{
    // With no parameter changed, the protocols are not called and keep what they last received.
    if (!m_changed)
        return;
    for (Protocol& protocol : m_protocols)
        protocol.Refresh(m_params);
}

void PlayDevice::Refresh()
{
    Os::Watchdog::Update();
    m_feedbackChanged = false;
    m_firstChanged = static_cast<std::uint32_t>(m_params.size());
    m_lastChanged = 0;
    // The flag saves walking all the records when no effect was counted since the last reset.
    if (m_effectsCounted) {
        for (pb::fb::ParamFeedbackData& record : m_feedback.params)
            record.numEffects = 0;
        m_effectsCounted = false;
    }
    // The states collect one refresh's contributions, so they start empty; leftovers would carry
    // into the new totals.
    for (std::size_t i = 0; i < m_params.size(); ++i)
        m_states[i] = ParamState();
    RefreshPlayels();
    if (m_compoundWalked)
        ResolveCompoundPlayels();
    RefreshParams();
    RefreshModifierPlayels();
    // The result is not needed here because RefreshOutputs reads m_changed, which this call sets.
    CalculateParamTotalVals();
    RefreshOutputs();
}

void PlayDevice::ReportRefreshFailure(std::uint32_t fixture)
{
    // Both statics are shared by all devices, so a failure on one fixture also silences the others
    // for a second. Failures at 5000, 5400 and 6000 ms log the first and the third.
    static bool s_reported = false;
    static Os::TimeMs s_lastReport;
    Os::TimeMs const t = pb::EngineLocalMs();
    if (s_reported && t - s_lastReport < RefreshErrorSpacingMs)
        return;
    s_reported = true;
    s_lastReport = t;
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "Refresh of the device of fixture " << fixture << " failed: ";
    // Reads the exception being handled, so this function has to be called from inside a catch
    // block.
    xtti::append_exception(text, std::current_exception());
    OS_LOG_TEXT(BossLogContext(), Os::Log::Error, text);
}
