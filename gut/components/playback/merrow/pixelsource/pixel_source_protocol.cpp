/*
 * Ties a patched fixture to its engine. A static initialiser registers the maker with the protocol
 * factory, and the factory's protocols then check each record's type before using it. Patch stores
 * the fixture id and puts an engine under it in the manager, Refresh finds that engine again by id
 * each time, and Unpatch or the destructor removes it. No engine pointer is kept, since the
 * manager can end engines by itself.
 */
#include "playback/merrow/pixelsource/pixel_source_protocol.h"

#include "playback/merrow/pixelsource/pixel_source_association.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include <memory>

namespace pb::PixelSource {

namespace {

::Protocol* MakePixelSourceProtocol(Lumadex::PatchRecord const&, Lumadex::Drivers const&)
{
    return new Protocol;
}

[[maybe_unused]] bool const g_registered = [] {
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::PixelSourceKind, &MakePixelSourceProtocol);
    return true;
}();

Lumadex::PixelSourceRecord const* AsPixelSourceRecord(Lumadex::PatchRecord const& record)
{
    // The type code is what makes the static_cast below valid; other records give null, which
    // callers treat as not theirs.
    if (record.GetTypeCode_private() != Lumadex::PixelSourceRecord::TypeCode)
        return nullptr;
    return static_cast<Lumadex::PixelSourceRecord const*>(&record);
}

} // namespace

Protocol::~Protocol()
{
    // Without the IsInitialized check, a deletion after the manager's Clean would initialise it
    // again.
    if (m_fixId != NoFixture && Manager::IsInitialized())
        Manager::Get().RemoveSource(m_fixId);
}

bool Protocol::MatchesPatchRecType(Lumadex::PatchRecord const& record) const
{
    return AsPixelSourceRecord(record) != nullptr;
}

void Protocol::Patch(Lumadex::PatchRecord const& record, std::uint32_t fixture)
{
    Lumadex::PixelSourceRecord const* const source = AsPixelSourceRecord(record);
    if (!source)
        return;
    Association::Get().add(source->m_plotId, source->m_plotItemId, source->m_layer, fixture);
    m_fixId = fixture;
    Manager& manager = Manager::Get();
    // Patching the same fixture again keeps its running engine.
    if (dynamic_cast<Engine*>(manager.GetSource(fixture)))
        return;
    manager.AddSource(fixture, std::make_unique<Engine>(fixture));
}

void Protocol::Unpatch(Lumadex::PatchRecord const& record, std::uint32_t fixture)
{
    Lumadex::PixelSourceRecord const* const source = AsPixelSourceRecord(record);
    if (!source)
        return;
    Association::Get().remove(source->m_plotId, source->m_plotItemId, source->m_layer, fixture);
    if (fixture != m_fixId)
        return;
    // Cleared first, so that neither a later Refresh nor the destructor reaches for an id that
    // another protocol may have taken since.
    m_fixId = NoFixture;
    // The engine goes with its patch: its media and replicated state with it.
    if (Manager::IsInitialized())
        Manager::Get().RemoveSource(fixture);
}

void Protocol::Refresh(std::vector<PlayParam>& params)
{
    if (m_fixId == NoFixture)
        return;
    // GetSource gives null once the engine has ended, and the cast passes null through.
    if (auto* const engine = dynamic_cast<Engine*>(Manager::Get().GetSource(m_fixId)))
        engine->Refresh(params);
}

} // namespace pb::PixelSource
