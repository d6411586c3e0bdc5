/*
 * Moves timecode options between a free-standing object and the node record that holds them. An
 * OutputBox5200 keeps a map by virtual device, while a console or I/O processor keeps a single set
 * that is addressed as timecode device 0; dynamic_cast on the node tells which case applies. Reads
 * use the record as it is, and writes go through the node reference, so that a shared record is
 * cloned first. The rest registers the type, its map and its labels with xtti, with a load
 * function of its own.
 */
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"

void TimecodeOptionsLinkControl() {}

namespace Lumadex {

// The context is built on the first call, after its parent has been fetched, so it does not depend
// on the order in which units are initialised.
Os::Log::Context const& TimecodeOptionsLogContext()
{
    static Os::Log::Context const context("TimecodeOptions", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// Changes the type alone; the frame format, counts and jump points stay as they were.
// OutputBox5200::OnUpdate uses it on fresh options.
void TimecodeOptions::SetType(PhysicalDevice::Type physical)
{
    switch (physical) {
    case PhysicalDevice::TimecodeSimulated:
        type = Hardware::TimecodeTypeSimulated;
        return;
    case PhysicalDevice::TimecodeCdAudio:
        type = Hardware::TimecodeTypeCd;
        return;
    case PhysicalDevice::TimecodeLtcUsbExternal:
        type = Hardware::TimecodeTypeLtc;
        return;
    case PhysicalDevice::TimecodeMidi:
        type = Hardware::TimecodeTypeMidi;
        return;
    default:
        type = Hardware::TimecodeTypeNone;
        return;
    }
}

namespace {

// The one set of options of a console or I/O processor; null for any other class.
TimecodeOptions const* SingleOptions(LogicalNode const* node)
{
    // A null node passes through both casts as null, so it ends up as a node without timecode.
    if (auto const* console = dynamic_cast<ConsoleClient const*>(node))
        return &console->timecodeOptions;
    if (auto const* io = dynamic_cast<IOBox const*>(node))
        return &io->timecodeOptions;
    return nullptr;
}

// The cast to const picks the overload above; without it this function would call itself without
// end. Casting the result back is sound because the node came in as non-const.
TimecodeOptions* SingleOptions(LogicalNode* node)
{
    return const_cast<TimecodeOptions*>(SingleOptions(static_cast<LogicalNode const*>(node)));
}

VirtualDevice::Id const first_timecode(VirtualDevice::Timecode, 0);

} // namespace

bool TimecodeOptions::Get(Comm::ObjectRef<LogicalNode> const& node, VirtualDevice::Id const& id)
{
    Os::Log::Context const& log = TimecodeOptionsLogContext();
    LogicalNode const* const record = node.get();
    // An OutputBox5200 without options for the id falls through to the last message, and so does
    // any other node asked for an id that is not timecode device 0.
    if (auto const* processor = dynamic_cast<OutputBox5200 const*>(record)) {
        if (processor->HasTimecodeOptions(id)) {
            *this = processor->GetTimecodeOptions(id);
            return true;
        }
    } else if (id == first_timecode) {
        if (TimecodeOptions const* options = SingleOptions(record)) {
            *this = *options;
            return true;
        }
        OS_LOG(log, Os::Log::Information,
               "Node " << (record ? record->userId : UserIdentifier()) << " does not support timecode");
        return false;
    }
    OS_LOG(log, Os::Log::Information,
           "No timecode options present for device " << id << " for node "
                                                     << (record ? record->userId : UserIdentifier()));
    return false;
}

bool TimecodeOptions::Set(Comm::ObjectRef<LogicalNode>& node, VirtualDevice::Id const& id) const
{
    Os::Log::Context const& log = TimecodeOptionsLogContext();
    // Tested before the node is touched, so a wrong id never causes a clone.
    if (id.GetType() != VirtualDevice::Timecode) {
        OS_LOG(log, Os::Log::Information, "Invalid timecode ID " << id);
        return false;
    }
    // The record is only for looking. The user id is copied out for the messages.
    LogicalNode const* const record = node.get();
    UserIdentifier const user = record ? record->userId : UserIdentifier();
    // The class is tested on the shared record; a clone has the same class, so the static_cast
    // that follows holds.
    if (dynamic_cast<OutputBox5200 const*>(record)) {
        // Writing through the reference clones a node others hold.
        return static_cast<OutputBox5200*>(node.operator->())->SetTimecodeOptions(id, *this);
    }
    if (id.GetIndex() != 0) {
        OS_LOG(log, Os::Log::Information, "No timecode options present for device " << id << " for node " << user);
        return false;
    }
    // Support is checked on the existing record first, so a refusal clones nothing. The options
    // are then looked up again through the reference, since the record to write may be a new copy.
    if (!SingleOptions(record)) {
        OS_LOG(log, Os::Log::Information, "Node " << user << " does not support timecode");
        return false;
    }
    *SingleOptions(node.operator->()) = *this;
    return true;
}

// Returns copies, so a change to the result reaches the node only through Set. A single set comes
// back as a map of one entry under index 0, which lets callers treat all nodes alike.
TimecodeOptionsMap TimecodeOptions::Get(Comm::ObjectRef<LogicalNode> const& node)
{
    LogicalNode const* const record = node.get();
    if (auto const* processor = dynamic_cast<OutputBox5200 const*>(record))
        return processor->GetTimecodeOptions();
    if (TimecodeOptions const* options = SingleOptions(record))
        return TimecodeOptionsMap{{first_timecode, *options}};
    OS_LOG(TimecodeOptionsLogContext(), Os::Log::Information, "Node does not support timecode");
    return {};
}

// The correction must follow the load, which fills in the stored count.
void TimecodeOptions::LoadBinary(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    if (nFreeWheelFrames == 0)
        nFreeWheelFrames = 1;
}

// Jump points 1 to 3 are numbered 1597 to 1599 and 4 to 6 are 2768 to 2770; the labels below must
// use the same numbers.
xtti::member_map const TimecodeOptions::member_list = XTTI_MEMBERS(
    TimecodeOptions, XTTI_MEMBER(type, 850, 1593), XTTI_MEMBER(isEnabled, 18, 2182),
    XTTI_MEMBER(nRegenFrames, 22, 1594), XTTI_MEMBER(nFreeWheelFrames, 22, 2114), XTTI_MEMBER(regenForever, 18, 1607),
    XTTI_MEMBER(format, 849, 1596), XTTI_MEMBER(jump1Frame, 402, 1597), XTTI_MEMBER(jump2Frame, 402, 1598),
    XTTI_MEMBER(jump3Frame, 402, 1599), XTTI_MEMBER(jump4Frame, 402, 2768), XTTI_MEMBER(jump5Frame, 402, 2769),
    XTTI_MEMBER(jump6Frame, 402, 2770));

} // namespace Lumadex

namespace {

// The pointer comes untyped from xtti and must be a TimecodeOptions.
void TimecodeOptions_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::TimecodeOptions*>(p)->LoadBinary(s);
}

} // namespace

XTTI_CLASS(TimecodeOptions, Lumadex::TimecodeOptions, 863, "TimecodeOptions", Lumadex::TimecodeOptions::member_list,
           lifecycle, class_compare, class_text, user_load);
// 1330 is the code under which the OutputBox5200 table lists its options map, and 863 is that of
// the mapped TimecodeOptions.
XTTI_STD_MAP_OF(std_mapTVirtualDevice_Id_TimecodeOptionsT, Lumadex::TimecodeOptionsMap, 1330,
                "std::map<VirtualDevice::Id XCOMMA TimecodeOptions>", 1160, 863);

xtti::data_label_reg TimecodeType_label_reg(1593, L"Type");
xtti::data_label_reg RegenForever_label_reg(1607, L"Regenerate forever");
xtti::data_label_reg TimecodeFormat_label_reg(1596, L"Format");
xtti::data_label_reg Jump1_label_reg(1597, L"Jump 1");
xtti::data_label_reg Jump2_label_reg(1598, L"Jump 2");
xtti::data_label_reg Jump3_label_reg(1599, L"Jump 3");
xtti::data_label_reg Jump4_label_reg(2768, L"Jump 4");
xtti::data_label_reg Jump5_label_reg(2769, L"Jump 5");
xtti::data_label_reg Jump6_label_reg(2770, L"Jump 6");
