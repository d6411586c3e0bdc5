/*
 * Connects patching to the video manager: a registered maker creates one Protocol per request,
 * Patch() enters the fixture under the identifier in the record, and Refresh() passes its
 * parameters to the engine found by fixture id. The fixture id and identifier are remembered so
 * that the destructor can undo a patch that was never unpatched.
 */
#include "playback/merrow/video/video_protocol.h"

#include "playback/merrow/video/video_engine.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_manager.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

namespace pb::Video {

namespace {

::Protocol* MakeVideoProtocol(Lumadex::PatchRecord const&, Lumadex::Drivers const&)
{
    return new Protocol;
}

[[maybe_unused]] bool const g_registered = [] {
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::VideoKind, &MakeVideoProtocol);
    return true;
}();

Lumadex::VideoRecord const* AsVideoRecord(Lumadex::PatchRecord const& record)
{
    // The type code is what justifies the static_cast below; a record of another type yields null
    // and callers ignore it.
    if (record.GetTypeCode_private() != Lumadex::VideoRecord::TypeCode)
        return nullptr;
    return static_cast<Lumadex::VideoRecord const*>(&record);
}

QString IdentifierOf(Lumadex::VideoRecord const& record)
{
    return QString::fromLatin1(record.m_port.data(), static_cast<qsizetype>(record.m_port.size()));
}

} // namespace

Protocol::~Protocol()
{
    // A device deleted without unpatching leaves no set behind in its engine.
    if (m_fixId != NoFixture)
        Manager::Get().RemoveSource(m_fixId, m_patched);
}

bool Protocol::MatchesPatchRecType(Lumadex::PatchRecord const& record) const
{
    return AsVideoRecord(record) != nullptr;
}

void Protocol::Patch(Lumadex::PatchRecord const& record, std::uint32_t fixture)
{
    Lumadex::VideoRecord const* const video = AsVideoRecord(record);
    if (!video)
        return;
    m_fixId = fixture;
    m_patched = IdentifierOf(*video);
    // The result is not needed: where no engine was made, Refresh() finds none and RemoveSource()
    // returns early.
    Manager::Get().AddSource(fixture, m_patched);
}

void Protocol::Unpatch(Lumadex::PatchRecord const& record, std::uint32_t fixture)
{
    Lumadex::VideoRecord const* const video = AsVideoRecord(record);
    if (fixture != m_fixId || !video)
        return;
    // Cleared so that the destructor does not remove the fixture a second time.
    m_fixId = NoFixture;
    Manager::Get().RemoveSource(fixture, IdentifierOf(*video));
    m_patched.clear();
}

void Protocol::Refresh(std::vector<PlayParam>& params)
{
    OS_LOG(VideoLogContext(), Os::Log::Debug, "Refreshing");
    if (Engine* const engine = Manager::Get().GetSource(m_fixId))
        engine->Refresh(params);
}

} // namespace pb::Video
