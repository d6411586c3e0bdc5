#pragma once

// The options of one virtual timecode device of a node: its kind of source,
// whether it is enabled, how many frames are regenerated or free-wheeled
// when the input drops out, its frame format and six jump points. Values
// inside the node records, created with them and copied with them.

#include "hardware/hardware/timecode/timecode_types.h"
#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

#include <map>

namespace qor {
class istream;
}

namespace Lumadex {

class TimecodeOptions;
// By virtual timecode device, in id order.
using TimecodeOptionsMap = std::map<VirtualDevice::Id, TimecodeOptions>;

class TimecodeOptions {
public:
    static constexpr xtti::type_code TypeCode = 863;

    // The options of one timecode device of the node: any of a DMX
    // processor's, the one of index 0 of a console or I/O processor. False,
    // this object unchanged, for a device or node without options.
    bool Get(Comm::ObjectRef<LogicalNode> const& node, VirtualDevice::Id const& id);
    // Writes this object as the device's options into a private copy of the
    // node, which the reference then holds; false, with nothing changed,
    // where Get would find no place for them.
    bool Set(Comm::ObjectRef<LogicalNode>& node, VirtualDevice::Id const& id) const;
    // Every device's options of the node; empty for a class without timecode.
    static TimecodeOptionsMap Get(Comm::ObjectRef<LogicalNode> const& node);

    // The kind of source that the physical device feeding the virtual one
    // gives; None for every type that is no timecode source.
    void SetType(PhysicalDevice::Type type);

    bool operator==(TimecodeOptions const&) const = default;

    // The binary form: the members, then a free-wheel count of 0 read as 1.
    // The text form keeps the value as read.
    void LoadBinary(qor::istream& s);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    static xtti::member_map const member_list;

    Hardware::TimecodeType type = Hardware::TimecodeTypeNone;
    bool isEnabled = true;
    unsigned int nRegenFrames = 30;
    unsigned int nFreeWheelFrames = 10;
    bool regenForever = false;
    Hardware::TimecodeFormat format = Hardware::TimecodeFormatSmpte30;
    TimeCode jump1Frame;
    TimeCode jump2Frame;
    TimeCode jump3Frame;
    TimeCode jump4Frame;
    TimeCode jump5Frame;
    TimeCode jump6Frame;
};

// "TimecodeOptions" below "Lumadex".
Os::Log::Context const& TimecodeOptionsLogContext();

} // namespace Lumadex

// Keeps the unit that registers the options linked.
void TimecodeOptionsLinkControl();

XTTI_DECLARE(Lumadex::TimecodeOptions);
XTTI_DECLARE(Lumadex::TimecodeOptionsMap);
