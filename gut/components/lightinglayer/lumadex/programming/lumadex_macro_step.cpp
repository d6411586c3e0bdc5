#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/xtti/containers.h"
#include "system/xtti/defaults.h"
#include "system/xtti/owned_ptr.h"

#include <algorithm>
#include <limits>

namespace Lumadex {

namespace {

bool CountsByElapsedTime(MacroEvent const& event)
{
    return event.m_macroEventType == MacroEventType_Wheel || event.m_macroEventType == MacroEventType_Trackball;
}

// The events whose time SetDuration rescales through the elapsed time.
bool ScalesElapsedTime(MacroEvent const& event)
{
    return CountsByElapsedTime(event) || event.m_macroEventType == MacroEventType_Fader;
}

std::int32_t WrappingSum(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

template <class T>
std::int32_t ThreeWay(T const& a, T const& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The common members in stored order; the plain event registers no
// comparison of its own.
std::int32_t CompareCommonMembers(MacroEvent const& a, MacroEvent const& b)
{
    if (std::int32_t r = ThreeWay(a.m_macroEventType, b.m_macroEventType))
        return r;
    if (std::int32_t r = ThreeWay(a.m_elapsedTime, b.m_elapsedTime))
        return r;
    if (std::int32_t r = ThreeWay(a.m_duration, b.m_duration))
        return r;
    return ThreeWay(a.m_comment, b.m_comment);
}

} // namespace

bool MacroEvent::Add(MacroEvent const&)
{
    return false;
}

bool MacroWheelEvent::Add(MacroEvent const& other)
{
    auto const* wheelEvent = dynamic_cast<MacroWheelEvent const*>(&other);
    if (!wheelEvent || wheelEvent->wheel != wheel)
        return false;
    delta = WrappingSum(delta, wheelEvent->delta);
    return true;
}

bool MacroTrackballEvent::Add(MacroEvent const& other)
{
    auto const* ball = dynamic_cast<MacroTrackballEvent const*>(&other);
    if (!ball)
        return false;
    xDelta = WrappingSum(xDelta, ball->xDelta);
    yDelta = WrappingSum(yDelta, ball->yDelta);
    return true;
}

bool MacroFaderEvent::Add(MacroEvent const& other)
{
    auto const* move = dynamic_cast<MacroFaderEvent const*>(&other);
    if (!move || move->surface != surface || move->fader != fader)
        return false;
    faderPos = move->faderPos;
    return true;
}

int CompareMacroEvents(MacroEvent const* a, MacroEvent const* b)
{
    xtti::type_code const ca = a ? a->GetTypeCode_private() : MacroEvent::TypeCode;
    xtti::type_code const cb = b ? b->GetTypeCode_private() : MacroEvent::TypeCode;
    if (ca != cb)
        return static_cast<int>(ca) - static_cast<int>(cb);
    xtti::type_reg const& type = xtti::TypeReg(ca);
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    if (type.compare) {
        void const* oa = xtti::up_cast(static_cast<void const*>(a), MacroEvent::TypeCode, ca, throw_on);
        void const* ob = xtti::up_cast(static_cast<void const*>(b), MacroEvent::TypeCode, ca, throw_on);
        if (std::int32_t r = type.compare(oa, ob, type))
            return r;
    }
    return CompareCommonMembers(*a, *b);
}

MacroStep::MacroStep(MacroStep const& other)
    : DirectoryItem(other), macroId(other.macroId), destination(other.destination), trigger(other.trigger)
{
    xtti::owned_list<MacroEventList>::append_copies(macroEvents, other.macroEvents, MacroEvent::TypeCode);
}

MacroStep& MacroStep::operator=(MacroStep const& other)
{
    if (this == &other)
        return *this;
    DirectoryItem::operator=(other);
    macroId = other.macroId;
    destination = other.destination;
    trigger = other.trigger;
    macroEvents.clear();
    xtti::owned_list<MacroEventList>::append_copies(macroEvents, other.macroEvents, MacroEvent::TypeCode);
    return *this;
}

void MacroStep::SetDirectoryId(DirectoryId const& id)
{
    // The text names the call as the system has always reported it.
    // clang-format off
    Trap(id.GetArrayId( ) != MACRO_ID_SPACE);
    // clang-format on
    macroId = MacroId(id.GetObjectId());
}

unsigned int MacroStep::GetDuration() const
{
    std::uint64_t total = 0;
    bool first = true;
    for (MacroEvent const& event : macroEvents) {
        if (!CountsByElapsedTime(event))
            total += event.m_duration;
        else if (!first)
            total += event.m_elapsedTime;
        first = false;
    }
    return static_cast<unsigned int>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

void MacroStep::SetDuration(unsigned int duration)
{
    if (macroEvents.empty())
        return;
    if (macroEvents.size() == 1) {
        macroEvents.front().m_duration = duration;
        return;
    }
    unsigned int total = GetDuration();
    bool const stretching = total == 0 ? duration > 0 : static_cast<double>(duration) / total > 1.0;
    if (stretching) {
        // A stretched step keeps its events apart in time.
        bool first = true;
        for (MacroEvent& event : macroEvents) {
            if (!first && event.m_elapsedTime == 0)
                event.m_elapsedTime = 1;
            first = false;
        }
        total = GetDuration();
    }
    double const factor = total == 0 ? 0.0 : static_cast<double>(duration) / total;
    unsigned int const last = macroEvents.size() - 1;
    unsigned int index = 0;
    unsigned int sum = 0;
    for (MacroEvent& event : macroEvents) {
        bool const byElapsed = ScalesElapsedTime(event);
        if (index == 0 && byElapsed) {
            ++index;
            continue;
        }
        std::uint32_t& time = byElapsed ? event.m_elapsedTime : event.m_duration;
        unsigned int const left = duration - sum;
        if (index == last || sum >= duration) {
            time = sum < duration ? left : 0;
        } else {
            // Clamped before the conversion, so that a large factor never
            // leaves the range of the integer.
            double const scaled = std::min(time * factor + 0.5, static_cast<double>(left));
            time = static_cast<std::uint32_t>(scaled);
            sum += time;
        }
        ++index;
    }
}

Comm::SchemaRef MacroStep::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema(MACROSTEP_ID_SPACE);
    return schema;
}

qor::counted_ref<Comm::Array> MacroStep::parray;

void MacroStepLinkControl() {}

xtti::member_map const MacroEvent::member_list =
    XTTI_MEMBERS(MacroEvent, XTTI_MEMBER(m_macroEventType, 1217, 2593),
                 XTTI_MEMBER_N(m_elapsedSlot, L"m_elapsedTime", 24, 2564, 0, 0), XTTI_MEMBER(m_duration, 22, 2617),
                 XTTI_MEMBER(m_comment, 27, 2703));
xtti::member_map const MacroKeyEvent::member_list =
    XTTI_MEMBERS(MacroKeyEvent, XTTI_MEMBER(physicalId, 22, 2701), XTTI_MEMBER(masterId, 22, 2702),
                 XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2713, L"MacroEvent"));
xtti::member_map const MacroScreenEvent::member_list = XTTI_MEMBERS(
    MacroScreenEvent, XTTI_MEMBER(x, 21, 2594), XTTI_MEMBER(y, 21, 2595), XTTI_MEMBER(mouseButton, 1284, 2699),
    XTTI_MEMBER(screen, 21, 2739), XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2714, L"MacroEvent"));
xtti::member_map const MacroWheelEvent::member_list =
    XTTI_MEMBERS(MacroWheelEvent, XTTI_MEMBER(wheel, 1291, 2596), XTTI_MEMBER(delta, 21, 2597),
                 XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2715, L"MacroEvent"));
xtti::member_map const MacroTrackballEvent::member_list =
    XTTI_MEMBERS(MacroTrackballEvent, XTTI_MEMBER(xDelta, 21, 2709), XTTI_MEMBER(yDelta, 21, 2710),
                 XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2716, L"MacroEvent"));
xtti::member_map const MacroFaderEvent::member_list = XTTI_MEMBERS(
    MacroFaderEvent, XTTI_MEMBER(surface, 1293, 2707), XTTI_MEMBER(fader, 1292, 2720), XTTI_MEMBER(faderPos, 22, 2708),
    XTTI_MEMBER(toFaderPos, 22, 2722), XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2717, L"MacroEvent"));
xtti::member_map const MacroViewEvent::member_list = XTTI_MEMBERS(
    MacroViewEvent, XTTI_MEMBER(viewId, 100, 2719), XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2718, L"MacroEvent"));
xtti::member_map const MacroClearCommandLineEvent::member_list =
    XTTI_MEMBERS(MacroClearCommandLineEvent, XTTI_BASE(MacroEvent, MacroEvent::TypeCode, 2738, L"MacroEvent"));
xtti::member_map const MacroStepTriggerOrStatus::member_list =
    XTTI_MEMBERS(MacroStepTriggerOrStatus, XTTI_MEMBER(trigger, Trigger::TypeCode, 2530),
                 XTTI_MEMBER(progress, 22, 2531), XTTI_MEMBER(isCurrent, 18, 2532), XTTI_MEMBER(type, 22, 2533));
xtti::member_map const MacroSteps::member_list =
    XTTI_MEMBERS(MacroSteps, XTTI_BASE(Directory, Directory::TypeCode, 2507, L"Directory"));
xtti::member_map const MacroStep::member_list =
    XTTI_MEMBERS(MacroStep, XTTI_MEMBER(macroId, 1183, 2502), XTTI_MEMBER(destination, 1180, 2503),
                 XTTI_MEMBER(trigger, Trigger::TypeCode, 2534), XTTI_MEMBER(macroEvents, 1287, 2577),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 2505, L"DirectoryItem"));

} // namespace Lumadex

template <>
std::int32_t qor::compare<Lumadex::MacroEvent>(ptr<Lumadex::MacroEvent> const& a, ptr<Lumadex::MacroEvent> const& b)
{
    return Lumadex::CompareMacroEvents(a.get(), b.get());
}

namespace {

std::int32_t MacroEventPtr_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return qor::compare<Lumadex::MacroEvent>(*static_cast<Lumadex::MacroEventPtr const*>(a),
                                             *static_cast<Lumadex::MacroEventPtr const*>(b));
}

// Element by element through the event comparison, a shorter list first.
std::int32_t MacroEventList_compare(void const* a, void const* b, xtti::type_reg const&)
{
    auto const& la = *static_cast<Lumadex::MacroEventList const*>(a);
    auto const& lb = *static_cast<Lumadex::MacroEventList const*>(b);
    auto ia = la.begin();
    auto ib = lb.begin();
    for (; ia != la.end() && ib != lb.end(); ++ia, ++ib)
        if (std::int32_t r = Lumadex::CompareMacroEvents(ia.get(), ib.get()))
            return r;
    return (ia != la.end()) - (ib != lb.end());
}

} // namespace

// Codes, names and values are shared by every stored show.
XTTI_ENUM_THROUGH(Lumadex_MacroEventType, Lumadex::MacroEventType, 1217, "MacroEventType", 0, 0, 0,
                  Lumadex::MacroEventType_Plain, L"Key Up", L"Key Down", L"Key Press", L"Screen Up", L"Screen Down",
                  L"Screen Press", L"Screen Double Click", L"Wheel", L"Trackball", L"Fader", L"Recall View",
                  L"Clear Command Line");
XTTI_ENUM(Lumadex_MacroMouseButton, Lumadex::MacroMouseButton, 1284, "MacroMouseButton", 0, 0, 0, L"Left Button",
          L"Center Button", L"Right Button");
XTTI_ENUM(Lumadex_MacroWheel, Lumadex::MacroWheel, 1291, "MacroWheel", 0, 0, 0, L"I-Wheel", L"Wheel 1", L"Wheel 2",
          L"Wheel 3", L"Wheel 4", L"Wheel 5", L"Wheel Center Inside", L"Wheel Center Outside");
XTTI_ENUM(Lumadex_MacroFader, Lumadex::MacroFader, 1292, "MacroFader", 0, 0, 0, L"Fader 1", L"Fader 2", L"Fader 3",
          L"Fader 4", L"Fader 5", L"Fader 6", L"Fader 7", L"Fader 8", L"Fader 9", L"Fader 10");
XTTI_ENUM(Lumadex_MacroFaderSurface, Lumadex::MacroFaderSurface, 1293, "MacroFaderSurface", 0, 0, 0, L"Console",
          L"Wing 1", L"Wing 2", L"Wing 3", L"Wing 4", L"Wing 5", L"Wing 6", L"Wing 7", L"Wing 8");
XTTI_CLASS(Lumadex_MacroEvent, Lumadex::MacroEvent, 1201, "MacroEvent", Lumadex::MacroEvent::member_list, heap);
xtti::type_reg Lumadex_MacroEventPtr_type_reg(
    1213, "qor::ptr< MacroEvent >", sizeof(Lumadex::MacroEventPtr), nullptr, nullptr,
    [] {
        xtti::reg_spec s = xtti::owned_ptr_spec<Lumadex::MacroEventPtr>();
        s.glue.compare = &MacroEventPtr_compare;
        return s;
    }(),
    0);
XTTI_TYPE_CODE(Lumadex::MacroEventPtr, 1213)
xtti::type_reg Lumadex_MacroEventList_type_reg(
    1286, "qor::owner_dlist< MacroEvent >", sizeof(Lumadex::MacroEventList), nullptr, nullptr,
    [] {
        xtti::reg_spec s = xtti::owned_list<Lumadex::MacroEventList>::spec();
        s.glue.compare = &MacroEventList_compare;
        return s;
    }(),
    Lumadex::MacroEvent::TypeCode);
XTTI_TYPE_CODE(Lumadex::MacroEventList, 1286)
xtti::typedef_reg Lumadex_MacroEventList_alias(1287, 1286);
XTTI_CLASS(Lumadex_MacroKeyEvent, Lumadex::MacroKeyEvent, 1285, "MacroKeyEvent", Lumadex::MacroKeyEvent::member_list,
           lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroScreenEvent, Lumadex::MacroScreenEvent, 1215, "MacroScreenEvent",
           Lumadex::MacroScreenEvent::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroWheelEvent, Lumadex::MacroWheelEvent, 1216, "MacroWheelEvent",
           Lumadex::MacroWheelEvent::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroTrackballEvent, Lumadex::MacroTrackballEvent, 1289, "MacroTrackballEvent",
           Lumadex::MacroTrackballEvent::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroFaderEvent, Lumadex::MacroFaderEvent, 1288, "MacroFaderEvent",
           Lumadex::MacroFaderEvent::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroViewEvent, Lumadex::MacroViewEvent, 1290, "MacroViewEvent",
           Lumadex::MacroViewEvent::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroClearCommandLineEvent, Lumadex::MacroClearCommandLineEvent, 1304, "MacroClearCommandLineEvent",
           Lumadex::MacroClearCommandLineEvent::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_MacroStepTriggerOrStatus, Lumadex::MacroStepTriggerOrStatus, 1195, "MacroStepTriggerOrStatus",
           Lumadex::MacroStepTriggerOrStatus::member_list, lifecycle, class_compare, class_text, single_field);
XTTI_CLASS(Lumadex_MacroStep, Lumadex::MacroStep, 1185, "MacroStep", Lumadex::MacroStep::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(Lumadex_MacroSteps, Lumadex::MacroSteps, 1186, "MacroSteps", Lumadex::MacroSteps::member_list);
