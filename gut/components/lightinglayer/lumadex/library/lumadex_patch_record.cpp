#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"

namespace Lumadex {

PatchRecord* PatchRecord::Clone() const
{
    return xtti::clone_object(this);
}

namespace {

constexpr unsigned int LogicalNodeArrayId = 29;

// The logical node of that id in the current show's logical-node array.
Comm::ConstObjectRef<LogicalNode> CurrentLogicalNode(unsigned int id)
{
    if (!Database::IsSet())
        return {};
    Comm::ArrayRef const nodes = Database::Get()->GetArray(LogicalNodeArrayId);
    return nodes ? Comm::ConstObjectRef<LogicalNode>(nodes->GetObject(id, throw_off))
                 : Comm::ConstObjectRef<LogicalNode>();
}

} // namespace

qor::string<char> DMXRecord::toString() const
{
    qor::text_base<char> text;
    if (Comm::ConstObjectRef<LogicalNode> const node = CurrentLogicalNode(obId))
        text << node->userId.userNum;
    else
        text << "(Unknown OB number - object ID " << static_cast<unsigned int>(obId) << ")";
    text << "/" << dmxUniverseId << "/" << dmxChannelId;
    return qor::string<char>(text.c_str());
}

void AppendClones(PatchRecords& to, PatchRecords const& from)
{
    for (PatchRecord const& record : from)
        to.push_back(record.Clone());
}

CurrentPatchDmx currentPatchDmx;

void PatchRecordsLinkControl() {}

xtti::member_map const OBId::member_list = XTTI_MEMBERS(OBId, XTTI_BASE(LogicalNodeId, 294, 286, L"LogicalNodeId"));

xtti::member_map const PatchRecord::member_list =
    XTTI_MEMBERS(PatchRecord, XTTI_MEMBER(comment, 27, 913), XTTI_MEMBER(obId, 254, 914));

xtti::member_map const DMXRecord::member_list =
    XTTI_MEMBERS(DMXRecord, XTTI_MEMBER(dmxPatchPointId, 231, 209), XTTI_MEMBER(dmxUniverseId, 22, 210),
                 XTTI_MEMBER(dmxChannelId, 22, 211), XTTI_BASE(PatchRecord, 256, 212, L"PatchRecord"));

xtti::member_map const KestrineRecord::member_list =
    XTTI_MEMBERS(KestrineRecord, XTTI_MEMBER(address, 167, 2955), XTTI_BASE(PatchRecord, 256, 2956, L"PatchRecord"));

xtti::member_map const CitpRecord::member_list =
    XTTI_MEMBERS(CitpRecord, XTTI_MEMBER(m_address, 167, 2957), XTTI_MEMBER(m_uuid, 30, 2958),
                 XTTI_BASE(PatchRecord, 256, 2959, L"PatchRecord"));

xtti::member_map const PixelSourceRecord::member_list =
    XTTI_MEMBERS(PixelSourceRecord, XTTI_MEMBER(m_plotId, 1515, 3033), XTTI_MEMBER(m_plotItemId, 1506, 3034),
                 XTTI_MEMBER(m_layer, 21, 3085), XTTI_BASE(PatchRecord, 256, 3035, L"PatchRecord"));

xtti::member_map const VideoRecord::member_list =
    XTTI_MEMBERS(VideoRecord, XTTI_MEMBER(m_port, 30, 3127), XTTI_BASE(PatchRecord, 256, 3128, L"PatchRecord"));

} // namespace Lumadex

// Codes, names and member orders are shared by every stored show and node.
XTTI_CLASS(Lumadex_OBId, Lumadex::OBId, 254, "OBId", Lumadex::OBId::member_list);
XTTI_ENUM(Lumadex_ProtocolType, Lumadex::ProtocolType, 255, "ProtocolType", 0, 0, 0, L"Unknown", L"Dmx", L"Kestrine",
          L"CITP", L"Video");
XTTI_CLASS(Lumadex_PatchRecord, Lumadex::PatchRecord, 256, "PatchRecord", Lumadex::PatchRecord::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(Lumadex_DMXRecord, Lumadex::DMXRecord, 257, "DMXRecord", Lumadex::DMXRecord::member_list, heap);
XTTI_CLASS(Lumadex_KestrineRecord, Lumadex::KestrineRecord, 1444, "KestrineRecord",
           Lumadex::KestrineRecord::member_list, heap);
XTTI_CLASS(Lumadex_CitpRecord, Lumadex::CitpRecord, 1445, "CitpRecord", Lumadex::CitpRecord::member_list, heap);
XTTI_CLASS(Lumadex_PixelSourceRecord, Lumadex::PixelSourceRecord, 1502, "PixelSourceRecord",
           Lumadex::PixelSourceRecord::member_list, heap);
XTTI_CLASS(Lumadex_VideoRecord, Lumadex::VideoRecord, 1574, "VideoRecord", Lumadex::VideoRecord::member_list, heap);
XTTI_OWNER_DLIST(Lumadex_PatchRecords, Lumadex::PatchRecords, 241, "qor::owner_dlist<PatchRecord>", 256);
xtti::typedef_reg Lumadex_PatchRecords_reg(488, 241);
xtti::data_label_reg Lumadex_PatchNote_label_reg(913, L"Patch Note");
