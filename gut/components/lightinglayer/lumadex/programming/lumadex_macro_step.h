#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"
#include "system/xtti/ptr_compare.h"

#include <bit>
#include <cstdint>

namespace Lumadex {

// What a recorded event was. Twelve (no name) is the plain event's own.
enum MacroEventType : std::uint32_t {
    MacroEventType_KeyUp = 0,
    MacroEventType_KeyDown = 1,
    MacroEventType_KeyPress = 2,
    MacroEventType_ScreenUp = 3,
    MacroEventType_ScreenDown = 4,
    MacroEventType_ScreenPress = 5,
    MacroEventType_ScreenDoubleClick = 6,
    MacroEventType_Wheel = 7,
    MacroEventType_Trackball = 8,
    MacroEventType_Fader = 9,
    MacroEventType_RecallView = 10,
    MacroEventType_ClearCommandLine = 11,
    MacroEventType_Plain = 12,
};

enum MacroMouseButton : std::uint32_t {
    MacroMouseButton_Left = 0,
    MacroMouseButton_Center = 1,
    MacroMouseButton_Right = 2,
};

// The I-wheel, the five parameter wheels and the centre wheel's two rings.
enum MacroWheel : std::uint32_t {
    MacroWheel_I = 0,
    MacroWheel_1 = 1,
    MacroWheel_2 = 2,
    MacroWheel_3 = 3,
    MacroWheel_4 = 4,
    MacroWheel_5 = 5,
    MacroWheel_CenterInside = 6,
    MacroWheel_CenterOutside = 7,
};

// Faders 1 to 10 as the values 0 to 9.
enum MacroFader : std::uint32_t {
    MacroFader_1 = 0,
    MacroFader_10 = 9,
};

// The console, or wings 1 to 8 as the values 1 to 8.
enum MacroFaderSurface : std::uint32_t {
    MacroFaderSurface_Console = 0,
    MacroFaderSurface_Wing8 = 8,
};

// One recorded input event. Its own class decides which of the two times
// counts towards its step's duration (see MacroStep).
class MacroEvent : public qor::dlist_node<MacroEvent> {
public:
    static constexpr xtti::type_code TypeCode = 1201;

    MacroEvent() = default;
    MacroEvent(MacroEvent const&) = default;
    MacroEvent& operator=(MacroEvent const&) = default;
    virtual ~MacroEvent() = default;

    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
    // Merges `other` into this event when both record one continuous
    // control (a wheel turning on, a fader moving on); the times and the
    // comment stay. False, with nothing changed, otherwise.
    virtual bool Add(MacroEvent const& other);

    MacroEventType m_macroEventType = MacroEventType_Plain;
    // The registry's "unsigned long" takes a 64-bit slot and stores its low
    // 32 bits; the event's time is that low half.
    union {
        unsigned long m_elapsedSlot = 0;
        std::uint32_t m_elapsedTime;
    };
    std::uint32_t m_duration = 0;
    qor::gstring m_comment;

    static xtti::member_map const member_list;

protected:
    explicit MacroEvent(MacroEventType type) : m_macroEventType(type) {}
};

static_assert(std::endian::native == std::endian::little, "the elapsed time is the low half of its slot");

class MacroKeyEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1285;

    MacroKeyEvent() : MacroEvent(MacroEventType_KeyPress) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    std::uint32_t physicalId = 0xFFFFFFFF;
    std::uint32_t masterId = 0xFFFF;

    static xtti::member_map const member_list;
};

class MacroScreenEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1215;

    MacroScreenEvent() : MacroEvent(MacroEventType_ScreenPress) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    std::int32_t x = 0;
    std::int32_t y = 0;
    MacroMouseButton mouseButton = MacroMouseButton_Left;
    std::int32_t screen = 0;

    static xtti::member_map const member_list;
};

class MacroWheelEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1216;

    MacroWheelEvent() : MacroEvent(MacroEventType_Wheel) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Sums the turns of the same wheel.
    bool Add(MacroEvent const& other) override;

    MacroWheel wheel = MacroWheel_I;
    std::int32_t delta = 0;

    static xtti::member_map const member_list;
};

class MacroTrackballEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1289;

    MacroTrackballEvent() : MacroEvent(MacroEventType_Trackball) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Sums every trackball movement.
    bool Add(MacroEvent const& other) override;

    std::int32_t xDelta = 0;
    std::int32_t yDelta = 0;

    static xtti::member_map const member_list;
};

class MacroFaderEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1288;

    MacroFaderEvent() : MacroEvent(MacroEventType_Fader) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Takes the later position of the same fader; the target stays.
    bool Add(MacroEvent const& other) override;

    MacroFaderSurface surface = MacroFaderSurface_Console;
    MacroFader fader = MacroFader_1;
    std::uint32_t faderPos = 0xFFFFFFFF;
    std::uint32_t toFaderPos = 0xFFFFFFFF;

    static xtti::member_map const member_list;
};

class MacroViewEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1290;

    MacroViewEvent() : MacroEvent(MacroEventType_RecallView) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    ShowItemId viewId;

    static xtti::member_map const member_list;
};

class MacroClearCommandLineEvent : public MacroEvent {
public:
    static constexpr xtti::type_code TypeCode = 1304;

    MacroClearCommandLineEvent() : MacroEvent(MacroEventType_ClearCommandLine) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// The events of a step, which it owns, of any event class.
using MacroEventList = qor::owner_dlist<MacroEvent>;
using MacroEventPtr = qor::ptr<MacroEvent>;

// By class (a missing event counting as the plain event), then member by
// member in stored order, the common members last. Throws xtti::unknown for
// a class that is not registered.
int CompareMacroEvents(MacroEvent const* a, MacroEvent const* b);

// The playback state of a macro step, of the shape of a cue's.
class MacroStepTriggerOrStatus {
public:
    static constexpr xtti::type_code TypeCode = 1195;

    Trigger trigger;
    std::uint32_t progress = 0xFFFFFFFF;
    bool isCurrent = false;
    std::uint32_t type = 0;

    static xtti::member_map const member_list;
};

// A macro's directory of its steps.
class MacroSteps : public Directory {
public:
    static constexpr xtti::type_code TypeCode = 1186;

    using Directory::Directory;

    static xtti::member_map const member_list;
};

// One step of a macro: the events recorded for it, how it starts and where
// it goes on to.
class MacroStep : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1185;

    MacroStep() = default;
    // Every event cloned, in order, through its own class's registration.
    MacroStep(MacroStep const& other);
    MacroStep& operator=(MacroStep const& other);
    ~MacroStep() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return MACROSTEP_ID_SPACE; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(MACRO_ID_SPACE, macroId); }
    // `id` names the macro (array 42) that holds the step; any other array
    // is a programming error.
    void SetDirectoryId(DirectoryId const& id) override;

    // The wheel and trackball events count by their elapsed times (the
    // list's first adds nothing), every other event by its duration; the
    // sum saturates at 0xFFFFFFFF.
    unsigned int GetDuration() const;
    // Rescales the events' times to the total `duration`.
    void SetDuration(unsigned int duration);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    // The macro that holds the step.
    MacroId macroId;
    MacroStepId destination;
    Trigger trigger;
    MacroEventList macroEvents;

    static xtti::member_map const member_list;
};

// Keeps the unit of the macro steps and its registrations linked.
void MacroStepLinkControl();

} // namespace Lumadex

namespace qor {
// The event comparison, also the registry's for the event pointer.
template <>
std::int32_t compare<Lumadex::MacroEvent>(ptr<Lumadex::MacroEvent> const& a, ptr<Lumadex::MacroEvent> const& b);
} // namespace qor

XTTI_DECLARE(Lumadex::MacroEventType);
XTTI_DECLARE(Lumadex::MacroMouseButton);
XTTI_DECLARE(Lumadex::MacroWheel);
XTTI_DECLARE(Lumadex::MacroFader);
XTTI_DECLARE(Lumadex::MacroFaderSurface);
XTTI_DECLARE(Lumadex::MacroEvent);
XTTI_DECLARE(Lumadex::MacroKeyEvent);
XTTI_DECLARE(Lumadex::MacroScreenEvent);
XTTI_DECLARE(Lumadex::MacroWheelEvent);
XTTI_DECLARE(Lumadex::MacroTrackballEvent);
XTTI_DECLARE(Lumadex::MacroFaderEvent);
XTTI_DECLARE(Lumadex::MacroViewEvent);
XTTI_DECLARE(Lumadex::MacroClearCommandLineEvent);
XTTI_DECLARE(Lumadex::MacroEventList);
XTTI_DECLARE(Lumadex::MacroEventPtr);
XTTI_DECLARE(Lumadex::MacroStepTriggerOrStatus);
XTTI_DECLARE(Lumadex::MacroSteps);
XTTI_DECLARE(Lumadex::MacroStep);
