#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/keyinput/fid.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// A control of a master: a button press or release, the fader, a wheel, a
// thruster key.
enum PlayBackControl : std::int32_t {
    PlayBackControl_CLICK = 0,
    PlayBackControl_CLICK_UP = 1,
    PlayBackControl_LOWER_DOWN = 2,
    PlayBackControl_UPPER_DOWN = 3,
    PlayBackControl_TOOL1 = 4,
    PlayBackControl_TOOL12 = 15,
    PlayBackControl_RELEASE = 16,
    PlayBackControl_MAIN_GO = 17,
    PlayBackControl_MAIN_HALT = 18,
    PlayBackControl_SKIP_FWD = 19,
    PlayBackControl_SKIP_BACK = 20,
    PlayBackControl_GOTO = 21,
    PlayBackControl_ASSERT = 22,
    PlayBackControl_FADER = 23,
    PlayBackControl_WHEEL1 = 24,
    PlayBackControl_WHEEL2 = 25,
    PlayBackControl_WHEEL3 = 26,
    PlayBackControl_WHEEL4 = 27,
    PlayBackControl_IWHEEL = 28,
    PlayBackControl_THRUSTER = 29,
    PlayBackControl_THRUSTER_RESTORE = 30,
    PlayBackControl_THRUSTER_STORE = 31,
    PlayBackControl_MASTER_BACK_DOWN = 32,
    PlayBackControl_MAIN_BACK = 33,
    PlayBackControl_LOWER_UP = 34,
    PlayBackControl_UPPER_UP = 35,
    PlayBackControl_MASTER_BACK_UP = 36,
    PlayBackControl_THRUSTER_MODE = 37,
    // The end marker, and the control of a panel function that has none.
    PlayBackControl_MAX = 38,
};

// One control bound to the task it runs.
class ControlDescriptor : public qor::dlist_node<ControlDescriptor> {
public:
    static constexpr xtti::type_code TypeCode = 457;

    static xtti::member_map const member_list;

    ControlDescriptor() { task.command = PlayBackCommand_NONE; }
    ControlDescriptor(PlayBackControl c, PlayBackCommand command) : control(c) { task.command = command; }

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // The wheels and the I wheel, which differ from mode to mode.
    bool IsModeSpecific() const { return control >= PlayBackControl_WHEEL1 && control <= PlayBackControl_IWHEEL; }
    // The commands this control may take on a playback of the type, in
    // ascending order; none for a type or control the table lacks.
    qor::vector<PlayBackCommand> GetAllowedCommands(PlayBackType type) const;

    PlayBackControl control = PlayBackControl_CLICK;
    PlayBackTask task;
};

using ControlDescriptors = qor::owner_dlist<ControlDescriptor>;

// A named set of control bindings, one mode of a master. Lookups find the
// first descriptor of a control.
class ControlMapping {
public:
    static constexpr xtti::type_code TypeCode = 459;

    static xtti::member_map const member_list;

    ControlMapping() = default;
    explicit ControlMapping(qor::gstring const& mappingName) : name(mappingName) {}
    // Deep: every descriptor and its data items are copied.
    ControlMapping(ControlMapping const& other);
    ControlMapping& operator=(ControlMapping const& other);
    ~ControlMapping() = default;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    PlayBackTask const* GetTaskForControl(PlayBackControl control) const;
    // The first descriptor of the control into `descriptor`, which stays as
    // it was when there is none.
    void DescriptorForControl(PlayBackControl control, ControlDescriptor*& descriptor);
    // The control's command, on the descriptor that every lookup reads,
    // with the data items the new command needs added; nothing without a
    // descriptor.
    void SetCommand(PlayBackControl control, PlayBackCommand command);
    // The control's descriptor (appended when missing) takes the source's
    // command and copies of its data items.
    void AddOrReplaceDescriptor(ControlDescriptor const& source);
    // The other's bindings of every control but the wheels.
    void CopyNonModeSpecificData(ControlMapping const& other);

    qor::gstring name;
    ControlDescriptors controlDescriptors;

private:
    ControlDescriptor* First(PlayBackControl control) const;
};

using ControlMappings = qor::vector<ControlMapping>;

// A stored template of what each control of a master does, in one or more
// mappings.
class MasterDescriptor : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 461;
    static constexpr unsigned int ArrayId = 31;
    static constexpr unsigned int DefaultZone = 9;

    static xtti::member_map const member_list;

    MasterDescriptor() : UndoableShowItem(DefaultZone) {}
    ~MasterDescriptor() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // ControlMapping::SetCommand on the mapping of the index, if there is one.
    void SetCommand(unsigned int mapping, PlayBackControl control, PlayBackCommand command);
    // The other's first mapping's bindings but the wheels into this one's
    // first; nothing when either has no mapping.
    void CopyNonModeSpecificData(MasterDescriptor const& other);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    ControlMappings controlMappings;
};

// The lookups of a mapping: the first descriptor of the control, its task,
// its command (None without a descriptor).
ControlDescriptor const* DescriptorForControl(ControlMapping const& mapping, PlayBackControl control);
PlayBackTask const* TaskForControl(ControlMapping const& mapping, PlayBackControl control);
PlayBackCommand CommandForControl(ControlMapping const& mapping, PlayBackControl control);
// The mapping of the index, or null for an empty reference or an index
// (taken as unsigned) past the mappings.
ControlMapping const* ControlMapForIndex(Comm::ConstObjectRef<MasterDescriptor> descriptor, int index);
// The lookups on the mapping of the index; null, null and None without it.
ControlDescriptor const* DescriptorForControl(Comm::ConstObjectRef<MasterDescriptor> const& descriptor, int index,
                                              PlayBackControl control);
PlayBackTask const* TaskForControl(Comm::ConstObjectRef<MasterDescriptor> const& descriptor, int index,
                                   PlayBackControl control);
PlayBackCommand CommandForControl(Comm::ConstObjectRef<MasterDescriptor> const& descriptor, int index,
                                  PlayBackControl control);
// The control a panel function works; PlayBackControl_MAX for none.
PlayBackControl GetControlForFID(FID fid);

// The context the master templates' unit logs through.
Os::Log::Context const& MasterDescriptorLogContext();

// Keeps the unit of the master templates and its registrations linked.
void MasterDescriptorLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlayBackControl);
XTTI_DECLARE(Lumadex::ControlDescriptor);
XTTI_DECLARE(Lumadex::ControlDescriptors);
XTTI_DECLARE(Lumadex::ControlMapping);
XTTI_DECLARE(Lumadex::ControlMappings);
XTTI_DECLARE(Lumadex::MasterDescriptor);
