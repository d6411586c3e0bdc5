/*
 * Turns a fixture's parameter values into 16-bit out values and connects the bytes of these to
 * channels of a universe. The constructor checks the drivers' records once, so that the refresh
 * can index with few tests of its own. Refresh then evaluates the driver named by each parameter
 * and stores into m_outVals; nothing is pushed to the buffer, because patched channels point at
 * those bytes. Patch and Unpatch share Connect, which finds the engine's buffer and sets or clears
 * the pointers.
 */
#include "playback/merrow/dmx/dmx_protocol.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

namespace pb::Dmx {

namespace {

::Protocol* MakeDmxProtocol(Lumadex::PatchRecord const&, Lumadex::Drivers const& drivers)
{
    return new Protocol(drivers.dmxDrivers);
}

// The flag exists only so that the maker is registered during static initialisation.
[[maybe_unused]] bool const g_registered = [] {
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::DmxKind, &MakeDmxProtocol);
    return true;
}();

} // namespace

void OutVal::Patch(std::uint32_t owner, int byte, Channel& channel)
{
    // Only a channel without a source starts to follow. One under an override keeps that source
    // and merely gains the pointer, so the override goes on being sent.
    if (channel.m_source == Channel::NoSource)
        channel.m_source = Buffer::Follows;
    channel.m_patchId = static_cast<std::int32_t>(owner);
    // The pointer leads into this object, which therefore must stay in place for as long as the
    // channel is patched.
    channel.SetEngineValue(&m_bytes[static_cast<std::size_t>(byte)]);
}

void OutVal::Unpatch(int, Channel& channel)
{
    // An override outlives the unpatch: only a following channel falls back to no source.
    if (channel.m_source == Buffer::Follows)
        channel.m_source = Channel::NoSource;
    channel.m_patchId = static_cast<std::int32_t>(Buffer::NoOwner);
    channel.SetEngineValue(nullptr);
}

std::uint16_t GeneratorOutput(Lumadex::DmxGenerator const& generator, std::uint32_t level)
{
    if (!generator.dmxRange)
        return generator.dmxBase;
    // Level 0 becomes 0x10000 and the other way round, so both ends of the range stay reachable.
    if (generator.isInverted)
        level = 0x10000 - level;
    // Level is a fraction of 0x10000, and the product is taken in 64 bits so that it cannot wrap.
    // With base 1000, range 2000 and level 0x4000 this adds 500 and gives 1500; inverted, the
    // level is 0xC000 and the result 2500.
    std::uint64_t const scaled = (static_cast<std::uint64_t>(generator.dmxRange) * level) >> 16;
    return static_cast<std::uint16_t>(generator.dmxBase + scaled);
}

Protocol::Protocol(Lumadex::DmxDrivers const& drivers)
    : m_drivers(drivers), m_outVals(drivers.dmxOutRecs.size()), m_valid(drivers.dmxDriverVec.size(), 1)
{
    for (std::size_t d = 0; d < drivers.dmxDriverVec.size(); ++d) {
        Lumadex::DmxDriver const& driver = drivers.dmxDriverVec[d];
        // RefreshCombined keeps the levels in an array of MaxInputs entries, which a longer list
        // would overrun.
        if (driver.dmxDriverInputs.size() > Lumadex::DmxDriver::MaxInputs) {
            Refuse(d, "it has more inputs than a driver may");
            continue;
        }
        // A driver without outputs is refused as well: RefreshSingle reads output 0 unchecked, and
        // the block test below divides by the number of outputs.
        bool outputs = !driver.dmxDriverOutputs.empty();
        for (Lumadex::DmxDriverOutput const& output : driver.dmxDriverOutputs)
            outputs = outputs && output.dmxOutValId < m_outVals.size();
        if (!outputs) {
            Refuse(d, "an output names no out value");
            continue;
        }
        // A single driver reads no inputs and tests its generator index at each refresh, so the
        // block rules do not apply to it.
        if (driver.dmxDriverType == SingleDriver)
            continue;
        // Every combination of the inputs' ranges must have its block of
        // generators, one per output, and each generator an input to read.
        bool inputs = true;
        // A generator with no range puts out its base alone, so its inputId may name anything.
        for (Lumadex::DmxGenerator const& generator : driver.dmxGenerators)
            inputs = inputs && (!generator.dmxRange || generator.inputId < driver.dmxDriverInputs.size());
        // With two outputs, six generators make three blocks, while seven leave one over and the
        // driver is refused.
        if (!inputs || driver.dmxGenerators.size() % driver.dmxDriverOutputs.size())
            Refuse(d, "its generators do not fill whole blocks of inputs that exist");
    }
}

Protocol::~Protocol() = default;

void Protocol::Refuse(std::size_t index, char const* why)
{
    // A driver already refused is not logged again.
    if (!m_valid[index])
        return;
    m_valid[index] = 0;
    OS_LOG(ProtocolLogContext(), Os::Log::Error,
           "DMX driver " << static_cast<unsigned int>(index) << " skipped: " << why);
}

bool Protocol::MatchesPatchRecType(Lumadex::PatchRecord const& record) const
{
    return record.GetTypeCode_private() == Lumadex::DMXRecord::TypeCode;
}

void Protocol::Refresh(std::vector<PlayParam>& params)
{
    for (PlayParam const& param : params) {
        if ((param.m_statusFlags & PlayParam::StatusClaimedLastFrame) || param.m_dmxDriver == PlayParam::NoId)
            continue;
        std::size_t const index = param.m_dmxDriver;
        // A parameter naming a driver the type body does not hold drives
        // nothing.
        if (index >= m_valid.size() || !m_valid[index])
            continue;
        // A combined driver is given the whole list, as its inputs may be parameters other than
        // the one that names it.
        if (m_drivers.dmxDriverVec[index].dmxDriverType == SingleDriver)
            RefreshSingle(index, param);
        else
            RefreshCombined(index, params);
    }
}

void Protocol::PrefetchRefresh() const
{
    __builtin_prefetch(m_valid.data());
    __builtin_prefetch(m_outVals.data());
}

void Protocol::RefreshSingle(std::size_t index, PlayParam const& param)
{
    if (!(param.m_statusFlags & PlayParam::StatusChanged))
        return;
    Lumadex::DmxDriver const& driver = m_drivers.dmxDriverVec[index];
    OutVal& target = m_outVals[driver.dmxDriverOutputs[0].dmxOutValId];
    // Raw values skip the match and the generators; the low 16 bits go out as they are.
    if (param.m_unit == RawUnit) {
        target.Set(static_cast<std::uint16_t>(param.m_totalVal));
        return;
    }
    PlayParam::MatchRes match;
    param.Match(match);
    // Without a usable range the out value keeps what it last held, and the channels go on sending
    // it.
    if (match.noMatch || match.rangeId >= driver.dmxGenerators.size())
        return;
    target.Set(GeneratorOutput(driver.dmxGenerators[match.rangeId], match.fraction));
}

void Protocol::RefreshCombined(std::size_t index, std::vector<PlayParam> const& params)
{
    Lumadex::DmxDriver const& driver = m_drivers.dmxDriverVec[index];
    Lumadex::DmxDriverInputs const& inputs = driver.dmxDriverInputs;
    if (inputs.empty())
        return;
    bool changed = false;
    // The loop runs over every input even once a change is found, because the indexing further
    // down relies on this check. It cannot be made in the constructor, which has no parameter
    // list.
    for (Lumadex::DmxDriverInput const& input : inputs) {
        if (input.dmxParameterIndex >= params.size()) {
            Refuse(index, "an input names no parameter of the fixture");
            return;
        }
        changed = changed || (params[input.dmxParameterIndex].m_statusFlags & PlayParam::StatusChanged);
    }
    if (!changed)
        return;
    std::array<std::uint32_t, Lumadex::DmxDriver::MaxInputs> levels{};
    std::uint64_t combination = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        PlayParam::MatchRes match;
        params[inputs[k].dmxParameterIndex].Match(match);
        // One input without a match leaves all the outputs as they were, since no block can be
        // chosen.
        if (match.noMatch)
            return;
        levels[k] = match.fraction;
        // The factors turn the range of each input into one block number. With factors 3 and 1,
        // ranges 2 and 1 give 2 * 3 + 1 = 7; with two outputs, block 7 is generators 14 and 15.
        combination += static_cast<std::uint64_t>(inputs[k].dmxFactor) * match.rangeId;
    }
    std::size_t const outputs = driver.dmxDriverOutputs.size();
    std::uint64_t const first = combination * outputs;
    // The constructor only proves that the blocks are whole, not that there are enough of them for
    // this combination.
    if (first + outputs > driver.dmxGenerators.size())
        return;
    for (std::size_t j = 0; j < outputs; ++j) {
        Lumadex::DmxGenerator const& generator = driver.dmxGenerators[first + j];
        // This output keeps its last value while the others in the block are still set.
        if (generator.isNoValue)
            continue;
        // The 0 is reached only by a generator without a range, which ignores its level.
        std::uint32_t const level = generator.inputId < inputs.size() ? levels[generator.inputId] : 0;
        m_outVals[driver.dmxDriverOutputs[j].dmxOutValId].Set(GeneratorOutput(generator, level));
    }
}

void Protocol::Patch(Lumadex::PatchRecord const& record, std::uint32_t owner)
{
    Connect(record, owner, true);
}

void Protocol::Unpatch(Lumadex::PatchRecord const& record, std::uint32_t owner)
{
    Connect(record, owner, false);
}

void Protocol::Connect(Lumadex::PatchRecord const& record, std::uint32_t owner, bool patch)
{
    Trap(!Boss::Valid());
    auto const* dmx = dynamic_cast<Lumadex::DMXRecord const*>(&record);
    if (!dmx)
        return;
    VirtualDevice::Id const id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(dmx->dmxUniverseId));
    bool served = false;
    Boss::Get().GetEngines().WithEngine(dmx->obId.id, id, [&](pb::VirtualEngine& virtualEngine) {
        auto* const engine = dynamic_cast<VirtualEngine*>(&virtualEngine);
        if (!engine)
            return;
        // Set before the fit check, so that a refused record logs its own error and not also the
        // one for a missing engine.
        served = true;
        Buffer& buffer = engine->GetBuffer();
        Lumadex::DmxPatchPointId const point = dmx->dmxPatchPointId;
        // A record that does not fit is refused before any channel changes.
        for (Lumadex::DmxOutRec const& out : m_drivers.dmxOutRecs) {
            if (out.dmxPatchPointId != point)
                continue;
            for (unsigned int offset : out.dmxChannelOffsets) {
                // Summed in 64 bits, so that a huge channel id cannot wrap round to a low channel.
                // Channel 510 with offset 1 gives 511 and fits; offset 2 gives 512 and refuses the
                // record.
                std::uint64_t const c = static_cast<std::uint64_t>(dmx->dmxChannelId) + offset;
                if (c >= Universe::ChannelCount) {
                    OS_LOG(ProtocolLogContext(), Os::Log::Error,
                           "Patch of fixture " << owner << " refused: it reaches channel " << c << " of universe "
                                               << dmx->dmxUniverseId << ", beyond the universe's 512");
                    return;
                }
            }
        }
        for (std::size_t i = 0; i < m_drivers.dmxOutRecs.size(); ++i) {
            Lumadex::DmxOutRec const& out = m_drivers.dmxOutRecs[i];
            if (out.dmxPatchPointId != point)
                continue;
            for (std::size_t k = 0; k < out.dmxChannelOffsets.size(); ++k) {
                // The first pass has shown this sum to be below 512, so 32 bits hold it and
                // GetChannel does not throw halfway through a patch.
                std::uint32_t const c = dmx->dmxChannelId + out.dmxChannelOffsets[k];
                Channel& channel = buffer.GetChannel(c);
                if (patch) {
                    buffer.Use(c);
                    m_outVals[i].Patch(owner, static_cast<int>(k), channel);
                } else if (static_cast<std::uint32_t>(channel.m_patchId) == owner) {
                    // Only the owner may disconnect: a channel since patched to another fixture
                    // keeps following that one.
                    m_outVals[i].Unpatch(static_cast<int>(k), channel);
                }
            }
        }
        OS_LOG(ProtocolLogContext(), Os::Log::Debug,
               "DMX buffer state for virtual engine " << id << (patch ? " after patch: " : " after unpatch: ")
                                                      << buffer);
    });
    if (!served)
        OS_LOG(ProtocolLogContext(), Os::Log::Error, "No DMX engine found for device ID " << id);
}

Os::Log::Context const& ProtocolLogContext()
{
    static Os::Log::Context const context("Protocol", DmxLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace pb::Dmx
