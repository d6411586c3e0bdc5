/*
 * Picks the function that builds a protocol by the type code of the patch record. The makers sit
 * in one static array shared by every factory object, so a kind gives null until its maker is
 * stored.
 */
#include "playback/merrow/protocol.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include <atomic>

namespace {

// Filled by static registration before the engine runs, read by the
// output thread.
std::atomic<pb::ProtocolFactory::Maker> g_makers[pb::ProtocolFactory::KindCount];

} // namespace

namespace pb {

void ProtocolFactory::SetMaker(RecordKind kind, Maker maker)
{
    // Pairs with the acquire loads: a thread that sees the maker also sees what was written before
    // it.
    g_makers[kind].store(maker, std::memory_order_release);
}

ProtocolFactory::Maker ProtocolFactory::GetMaker(RecordKind kind)
{
    return g_makers[kind].load(std::memory_order_acquire);
}

Protocol* ProtocolFactory::createProtocol(Lumadex::PatchRecord const& record, Lumadex::Drivers const& drivers) const
{
    RecordKind kind;
    switch (record.GetTypeCode_private()) {
    case Lumadex::DMXRecord::TypeCode:
        kind = DmxKind;
        break;
    case Lumadex::PixelSourceRecord::TypeCode:
        kind = PixelSourceKind;
        break;
    case Lumadex::VideoRecord::TypeCode:
        kind = VideoKind;
        break;
    default:
        return nullptr;
    }
    // Loaded once, so the null test and the call use the same pointer.
    Maker const maker = g_makers[kind].load(std::memory_order_acquire);
    return maker ? maker(record, drivers) : nullptr;
}

} // namespace pb
