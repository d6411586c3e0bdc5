/*
 * Checks macro events and the step that owns them: merging, comparing, copying, measuring and
 * rescaling their time, and storing them as bytes or text. Small builders allocate events and
 * StepOf hands them to a step, which owns them from then on. Much of the work goes through the
 * type registry: a test fetches the record of a type code and calls its compare, copy, save or
 * load function on untyped pointers, so code and object must match. CompareMacroEvents serves as
 * the equality check after copies and loads.
 */
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"

#include "system/qorlib/exception.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;

// Has to stay clear of the codes that the real event classes are registered under.
constexpr xtti::type_code UncopyableCode = 60731;

// An event class the registry can make but not copy.
struct UncopyableEvent : MacroEvent {
    // The registry finds the class of an event through this code, so it must equal the code given
    // to XTTI_CLASS below.
    xtti::type_code GetTypeCode_private() const override { return UncopyableCode; }
    static xtti::member_map const member_list;
};

} // namespace

xtti::member_map const UncopyableEvent::member_list =
    XTTI_MEMBERS(UncopyableEvent, XTTI_BASE(Lumadex::MacroEvent, 1201, 1, L"MacroEvent"));
// The list of functions has ctor and dtor but no copy constructor. That gap is what makes a clone
// of this class fail.
XTTI_CLASS(lumadex_test_UncopyableEvent, UncopyableEvent, UncopyableCode, "lumadex_test::UncopyableEvent",
           UncopyableEvent::member_list, ctor, dtor);

namespace {

// The functions in a registry record take the record itself as their last argument, so callers
// keep the reference and pass it back in.
xtti::type_reg const& Reg(xtti::type_code code)
{
    return xtti::TypeReg(code);
}

// Returns the pointer with its own type, so that a caller can go on to set the fields of the
// derived class.
template <class E>
E* MacroStepTimed(E* event, std::uint32_t elapsed, std::uint32_t duration)
{
    event->m_elapsedTime = elapsed;
    event->m_duration = duration;
    return event;
}

// Takes the duration first, while MacroStepTimed takes the elapsed time first: Key(3, 2) lasts 3
// and has an elapsed time of 2.
MacroKeyEvent* Key(std::uint32_t duration, std::uint32_t elapsed = 0)
{
    return MacroStepTimed(new MacroKeyEvent, elapsed, duration);
}

MacroWheelEvent* Wheel(MacroWheel wheel, std::int32_t delta, std::uint32_t elapsed = 0, std::uint32_t duration = 0)
{
    auto* event = MacroStepTimed(new MacroWheelEvent, elapsed, duration);
    event->wheel = wheel;
    event->delta = delta;
    return event;
}

// Sets the start position alone; toFaderPos keeps its class default of 0xFFFFFFFF unless the
// caller changes it.
MacroFaderEvent* Fader(MacroFaderSurface surface, MacroFader fader, std::uint32_t pos, std::uint32_t elapsed = 0,
                       std::uint32_t duration = 0)
{
    auto* event = MacroStepTimed(new MacroFaderEvent, elapsed, duration);
    event->surface = surface;
    event->fader = fader;
    event->faderPos = pos;
    return event;
}

// The duration is fixed at 0, so a trackball's time in these tests is its elapsed time.
MacroTrackballEvent* Ball(std::int32_t x, std::int32_t y, std::uint32_t elapsed = 0)
{
    auto* event = MacroStepTimed(new MacroTrackballEvent, elapsed, 0);
    event->xDelta = x;
    event->yDelta = y;
    return event;
}

// The step's list takes over the events. A pointer may therefore go into one step once and must
// not be deleted by the caller.
MacroStep StepOf(std::vector<MacroEvent*> const& events)
{
    MacroStep step;
    for (MacroEvent* event : events)
        step.macroEvents.push_back(event);
    return step;
}

// Reads the raw field of each event in list order. GetDuration differs: for a wheel that is not
// first it counts the elapsed time instead.
std::vector<std::uint32_t> Durations(MacroStep const& step)
{
    std::vector<std::uint32_t> values;
    for (MacroEvent const& event : step.macroEvents)
        values.push_back(event.m_duration);
    return values;
}

std::vector<std::uint32_t> Elapsed(MacroStep const& step)
{
    std::vector<std::uint32_t> values;
    for (MacroEvent const& event : step.macroEvents)
        values.push_back(event.m_elapsedTime);
    return values;
}

// One step holding an event of every class, each with fields of its own.
MacroStep EveryClass()
{
    // Elapsed times run from 1 to 8 over the events and durations are ten times that, except for
    // the trackball's 0, so a field that lands in the wrong event is noticed. The list order is
    // not the order of these numbers.
    auto* key = Key(10, 1);
    key->physicalId = 77;
    key->masterId = 3;
    key->m_comment = L"key";
    auto* screen = MacroStepTimed(new MacroScreenEvent, 2, 20);
    screen->x = -5;
    screen->y = 6;
    screen->mouseButton = MacroMouseButton_Right;
    screen->screen = 2;
    auto* view = MacroStepTimed(new MacroViewEvent, 3, 30);
    view->viewId = ShowItemId(12, 4);
    auto* fader = Fader(MacroFaderSurface(3), MacroFader(7), 0x8000, 4, 40);
    // Differs from both the start position and the default, so losing it in a copy or an archive
    // shows.
    fader->toFaderPos = 0xFFFF;
    MacroStep step =
        StepOf({key, screen, Wheel(MacroWheel_3, -9, 5, 50), Ball(1, -2, 6), fader, view,
                MacroStepTimed(new MacroClearCommandLineEvent, 7, 70), MacroStepTimed(new MacroEvent, 8, 80)});
    // A key release has no class of its own: the plain event records it.
    step.macroEvents.back().m_macroEventType = MacroEventType_KeyUp;
    step.macroId = MacroId(9);
    step.destination = MacroStepId(4);
    step.trigger.type = TriggerType_Wait;
    step.trigger.data = TriggerUnion(1500);
    step.name = L"first";
    return step;
}

// Takes two lists in step, pair by pair. The class codes are checked separately so that a failure
// names the class and not just a nonzero comparison.
void ExpectSameEvents(MacroEventList const& a, MacroEventList const& b)
{
    // Leaves this helper when the sizes differ, before ib could run past the end of b. The calling
    // test still goes on.
    ASSERT_EQ(a.size(), b.size());
    auto ib = b.begin();
    for (MacroEvent const& ea : a) {
        SCOPED_TRACE(ea.GetTypeCode_private());
        EXPECT_EQ(ea.GetTypeCode_private(), ib->GetTypeCode_private());
        EXPECT_EQ(CompareMacroEvents(&ea, ib.get()), 0);
        ++ib;
    }
}

// All bits set stands for a number not yet given; masterId uses 0xFFFF for this, not 0xFFFFFFFF.
TEST(MacroStepTest, NewEventsCarryTheirClassDefaults)
{
    EXPECT_EQ(MacroEvent().m_macroEventType, 12u);
    MacroKeyEvent const key;
    EXPECT_EQ(key.m_macroEventType, MacroEventType_KeyPress);
    EXPECT_EQ(key.physicalId, 0xFFFFFFFFu);
    EXPECT_EQ(key.masterId, 0xFFFFu);
    MacroFaderEvent const fader;
    EXPECT_EQ(fader.m_macroEventType, MacroEventType_Fader);
    EXPECT_EQ(fader.faderPos, 0xFFFFFFFFu);
    EXPECT_EQ(fader.toFaderPos, 0xFFFFFFFFu);
    MacroViewEvent const view;
    EXPECT_EQ(view.viewId.Value(), 0xFFFFFFFFu);
    EXPECT_EQ(view.m_macroEventType, MacroEventType_RecallView);
    EXPECT_EQ(MacroScreenEvent().m_macroEventType, MacroEventType_ScreenPress);
    EXPECT_EQ(MacroWheelEvent().m_macroEventType, MacroEventType_Wheel);
    EXPECT_EQ(MacroTrackballEvent().m_macroEventType, MacroEventType_Trackball);
    EXPECT_EQ(MacroClearCommandLineEvent().m_macroEventType, MacroEventType_ClearCommandLine);
    // The archive keeps this time in four bytes, as the byte test below spells out, so a change of
    // width should stop the build.
    static_assert(std::is_same_v<decltype(MacroEvent::m_elapsedTime), std::uint32_t>);
    MacroStepTriggerOrStatus const status;
    EXPECT_EQ(status.progress, 0xFFFFFFFFu);
    EXPECT_FALSE(status.isCurrent);
    EXPECT_EQ(status.trigger, Trigger());
}

// Wheels and trackballs add their deltas, while a fader takes the later position. Wheels must be
// the same wheel, and faders must agree in both surface and number. Keys, views and plain events
// refuse even their own class.
TEST(MacroStepTest, AddMergesOnlyTheSameContinuousControl)
{
    struct Case {
        char const* what;
        std::unique_ptr<MacroEvent> into;
        std::unique_ptr<MacroEvent> other;
        bool merged;
    };
    // The checks after the loop pick cases by index (0, 3 and 4), so a new case belongs at the
    // end.
    Case cases[] = {
        {"same wheel", std::unique_ptr<MacroEvent>(Wheel(MacroWheel_2, 5)),
         std::unique_ptr<MacroEvent>(Wheel(MacroWheel_2, -7)), true},
        {"other wheel", std::unique_ptr<MacroEvent>(Wheel(MacroWheel_2, 5)),
         std::unique_ptr<MacroEvent>(Wheel(MacroWheel_3, -7)), false},
        {"wheel and trackball", std::unique_ptr<MacroEvent>(Wheel(MacroWheel_2, 5)),
         std::unique_ptr<MacroEvent>(Ball(1, 1)), false},
        {"two trackballs", std::unique_ptr<MacroEvent>(Ball(3, -4)), std::unique_ptr<MacroEvent>(Ball(10, 20)), true},
        {"same fader", std::unique_ptr<MacroEvent>(Fader(MacroFaderSurface(2), MacroFader(4), 100)),
         std::unique_ptr<MacroEvent>(Fader(MacroFaderSurface(2), MacroFader(4), 900)), true},
        {"other fader", std::unique_ptr<MacroEvent>(Fader(MacroFaderSurface(2), MacroFader(4), 100)),
         std::unique_ptr<MacroEvent>(Fader(MacroFaderSurface(2), MacroFader(5), 900)), false},
        {"other surface", std::unique_ptr<MacroEvent>(Fader(MacroFaderSurface(2), MacroFader(4), 100)),
         std::unique_ptr<MacroEvent>(Fader(MacroFaderSurface(1), MacroFader(4), 900)), false},
        {"two keys", std::unique_ptr<MacroEvent>(Key(1)), std::unique_ptr<MacroEvent>(Key(2)), false},
        {"two views", std::make_unique<MacroViewEvent>(), std::make_unique<MacroViewEvent>(), false},
        {"two plain events", std::make_unique<MacroEvent>(), std::make_unique<MacroEvent>(), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The times, type and comment never merge.
        MacroStepTimed(c.into.get(), 11, 12);
        c.into->m_comment = L"kept";
        c.other->m_comment = L"other";
        // Cloned after the times and comment are set, so that a refused merge can be compared with
        // the full earlier state.
        std::unique_ptr<MacroEvent> const before(
            static_cast<MacroEvent*>(xtti::clone_object(c.into.get(), c.into->GetTypeCode_private(), 1201)));
        EXPECT_EQ(c.into->Add(*c.other), c.merged);
        EXPECT_EQ(c.into->m_elapsedTime, 11u);
        EXPECT_EQ(c.into->m_duration, 12u);
        EXPECT_EQ(c.into->m_comment, L"kept");
        if (!c.merged) {
            EXPECT_EQ(CompareMacroEvents(c.into.get(), before.get()), 0);
        }
    }
    // 5 and -7 give -2 for the wheel; the trackball's 3 + 10 and -4 + 20 give 13 and 16.
    EXPECT_EQ(static_cast<MacroWheelEvent&>(*cases[0].into).delta, -2);
    EXPECT_EQ(static_cast<MacroTrackballEvent&>(*cases[3].into).xDelta, 13);
    EXPECT_EQ(static_cast<MacroTrackballEvent&>(*cases[3].into).yDelta, 16);
    auto const& fader = static_cast<MacroFaderEvent&>(*cases[4].into);
    EXPECT_EQ(fader.faderPos, 900u);
    EXPECT_EQ(fader.toFaderPos, 0xFFFFFFFFu);
    // 32-bit sums wrap rather than overflow.
    std::unique_ptr<MacroWheelEvent> wrapping(Wheel(MacroWheel_I, 0x7FFFFFFF));
    std::unique_ptr<MacroWheelEvent> const one(Wheel(MacroWheel_I, 1));
    EXPECT_TRUE(wrapping->Add(*one));
    // 0x7FFFFFFF + 1 becomes the lowest 32-bit value, -2147483648.
    EXPECT_EQ(wrapping->delta, std::int32_t(0x80000000u));
}

TEST(MacroStepTest, EventsCompareByClassThenMembersThenTheCommonPart)
{
    std::unique_ptr<MacroEvent> const key(Key(5));
    std::unique_ptr<MacroEvent> const wheel(Wheel(MacroWheel_I, 1));
    // Between different classes the result is the difference of their type codes: 1285 for a key
    // minus 1216 for a wheel is 69, so wheels sort before keys.
    EXPECT_EQ(CompareMacroEvents(key.get(), wheel.get()), 1285 - 1216);
    EXPECT_EQ(CompareMacroEvents(wheel.get(), key.get()), 1216 - 1285);
    // An empty pointer counts as the plain event.
    EXPECT_EQ(CompareMacroEvents(nullptr, key.get()), 1201 - 1285);
    MacroEventPtr const none;
    MacroEventPtr const plain(new MacroEvent);
    // Here an empty pointer is less than a plain event, although CompareMacroEvents treats a null
    // pointer as one. The pointer comparison has to decide about empty pointers before it looks at
    // events.
    EXPECT_LT(qor::compare<MacroEvent>(none, plain), 0);
    EXPECT_EQ(qor::compare<MacroEvent>(none, MacroEventPtr()), 0);

    std::unique_ptr<MacroWheelEvent> const a(Wheel(MacroWheel_I, 1));
    std::unique_ptr<MacroWheelEvent> const b(Wheel(MacroWheel_I, 2));
    EXPECT_LT(CompareMacroEvents(a.get(), b.get()), 0);
    EXPECT_GT(CompareMacroEvents(b.get(), a.get()), 0);
    // Equal own members leave it to the common ones, in stored order.
    std::unique_ptr<MacroWheelEvent> const later(Wheel(MacroWheel_I, 1, 9));
    // Wheel and delta are equal, so the elapsed times 0 and 9 decide.
    EXPECT_LT(CompareMacroEvents(a.get(), later.get()), 0);
    MacroEvent p;
    MacroEvent q;
    q.m_comment = L"x";
    EXPECT_LT(CompareMacroEvents(&p, &q), 0);
    q.m_comment.clear();
    EXPECT_EQ(CompareMacroEvents(&p, &q), 0);
    // Through the registry: the pointer's compare is the event comparison.
    MacroEventPtr const pa(Wheel(MacroWheel_I, 1));
    MacroEventPtr const pb(Key(1));
    xtti::type_reg const& ptr = Reg(1213);
    // The registry function expects the addresses of the smart pointers, not of the events they
    // hold.
    EXPECT_EQ(ptr.compare(&pa, &pb, ptr), 1216 - 1285);

    // A list compares its events pair by pair, a shorter list first.
    MacroStep const one = StepOf({Key(1), Wheel(MacroWheel_I, 1)});
    MacroStep const other = StepOf({Key(1), Wheel(MacroWheel_I, 2)});
    MacroStep const shorter = StepOf({Key(1)});
    xtti::type_reg const& list = Reg(1286);
    EXPECT_LT(list.compare(&one.macroEvents, &other.macroEvents, list), 0);
    // The first events are equal and shorter has no second one, so the longer list is the greater.
    EXPECT_GT(list.compare(&one.macroEvents, &shorter.macroEvents, list), 0);
    EXPECT_EQ(list.compare(&one.macroEvents, &one.macroEvents, list), 0);
}

TEST(MacroStepTest, ACopiedStepOwnsNewEventsOfEveryClass)
{
    MacroStep const step = EveryClass();
    MacroStep copy(step);
    EXPECT_EQ(copy.macroId, 9u);
    EXPECT_EQ(copy.destination, 4u);
    EXPECT_EQ(copy.trigger, step.trigger);
    EXPECT_EQ(copy.name, L"first");
    ExpectSameEvents(copy.macroEvents, step.macroEvents);
    // Equal content at another address: the events were cloned, not shared between the two steps.
    EXPECT_NE(&copy.macroEvents.front(), &step.macroEvents.front());
    EXPECT_EQ(static_cast<MacroKeyEvent&>(copy.macroEvents.front()).physicalId, 77u);

    // Assignment empties the destination first; to itself it changes nothing.
    MacroStep target = StepOf({Key(1), Key(2)});
    // The two keys held before must go; if they stayed, the size check would see ten events
    // instead of eight.
    target = step;
    ExpectSameEvents(target.macroEvents, step.macroEvents);
    MacroStep& self = target;
    // The destination is emptied before copying, so without a test for self-assignment the source
    // would be emptied with it.
    target = self;
    ExpectSameEvents(target.macroEvents, step.macroEvents);

    // Through the registry, as a loaded or cloned step is copied.
    xtti::type_reg const& reg = Reg(MacroStep::TypeCode);
    // The copy comes back as an untyped pointer that the caller owns, hence the cast and the
    // unique_ptr.
    std::unique_ptr<MacroStep> made(static_cast<MacroStep*>(reg.cpyctor(&step, reg)));
    ExpectSameEvents(made->macroEvents, step.macroEvents);
    EXPECT_EQ(reg.compare(made.get(), &step, reg), 0);
}

// Assignment does not roll back. The old Key(9) is gone, Key(1) has been copied, the second event
// throws and Key(3) is not reached, which leaves the durations {1}.
TEST(MacroStepTest, ACloneOfAnUncopyableEventFailsAfterTheEventsBefore)
{
    MacroStep const source = StepOf({Key(1), new UncopyableEvent, Key(3)});
    MacroStep target = StepOf({Key(9)});
    // A try block instead of EXPECT_THROW, so that the text of the exception can be checked too.
    try {
        target = source;
        ADD_FAILURE() << "copied";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(e.gwhat(), L"Can't clone type lumadex_test::UncopyableEvent since we are missing CpyCtor func");
    }
    EXPECT_EQ(Durations(target), (std::vector<std::uint32_t>{1}));
    EXPECT_THROW(MacroStep{source}, qor::invalid);
}

// A leading wheel counts nothing, so 9 and 3 give 3. After a key, a wheel or trackball counts its
// elapsed time: 3 + 5 is 8 and 3 + 7 is 10. A fader counts its duration, 4 + 3, and not its
// elapsed 100.
TEST(MacroStepTest, DurationsCountTheTimeEachClassKeeps)
{
    struct Case {
        char const* what;
        // StepOf hands these events to a step, so each case can be run a single time.
        std::vector<MacroEvent*> events;
        unsigned int duration;
    };
    Case const cases[] = {
        {"empty", {}, 0},
        {"wheel first", {Wheel(MacroWheel_I, 1, 5, 9), Key(3)}, 3},
        {"wheel after", {Key(3), Wheel(MacroWheel_I, 1, 5, 9)}, 8},
        {"trackball after", {Key(3), Ball(0, 0, 7)}, 10},
        {"fader by duration", {Fader(MacroFaderSurface(0), MacroFader(0), 1, 100, 4), Key(3)}, 7},
        {"one wheel", {Wheel(MacroWheel_I, 1, 0, 500)}, 0},
        {"saturated", {Key(0xFFFFFFF0), Key(0x20), Key(5)}, 0xFFFFFFFF},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StepOf(c.events).GetDuration(), c.duration);
    }
}

// Each time is scaled by new over old total and rounded, and the last event gets what is left: 300
// to 100 gives 33, 33 and 100 - 66 = 34. From 3 to 2, each share of 0.67 rounds to 1, so the
// target is used up after two events and the third gets 0.
TEST(MacroStepTest, SetDurationRescalesTheEventsToTheNewTotal)
{
    struct Case {
        char const* what;
        std::vector<MacroEvent*> events;
        unsigned int duration;
        std::vector<std::uint32_t> durations;
        std::vector<std::uint32_t> elapsed;
    };
    // When the total grows, a later event with an elapsed time of 0 ends up with 1; the first
    // event's elapsed time is left as it was. In the fader case the old total is 10 + 50 = 60, so
    // the key gets 10 * 10 / 60, rounded to 2. The fader's elapsed time takes the remaining 8 and
    // its duration stays 50.
    Case const cases[] = {
        {"shrunk", {Key(100), Key(100), Key(100)}, 100, {33, 33, 34}, {0, 0, 0}},
        {"stretched", {Key(100), Key(100)}, 300, {150, 150}, {0, 1}},
        {"target met early", {Key(1), Key(1), Key(1)}, 2, {1, 1, 0}, {0, 0, 0}},
        {"from nothing", {Key(0), Key(0)}, 40, {0, 40}, {0, 1}},
        {"to nothing", {Key(5), Key(7)}, 0, {0, 0}, {0, 0}},
        // A leading wheel keeps its time; a fader scales by its elapsed time.
        {"leading wheel", {Wheel(MacroWheel_I, 1, 9, 9), Key(10), Key(10)}, 40, {9, 20, 20}, {9, 1, 1}},
        {"fader", {Key(10), Fader(MacroFaderSurface(0), MacroFader(0), 1, 10, 50)}, 10, {2, 50}, {0, 8}},
        // Rounding at the top of the range stays inside it.
        {"whole range", {Key(0xFFFFFFFE), Key(0)}, 0xFFFFFFFF, {0xFFFFFFFF, 0}, {0, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        MacroStep step = StepOf(c.events);
        step.SetDuration(c.duration);
        EXPECT_EQ(Durations(step), c.durations);
        EXPECT_EQ(Elapsed(step), c.elapsed);
    }
    MacroStep single = StepOf({Wheel(MacroWheel_I, 1)});
    single.SetDuration(500);
    // A lone event is also the last one and takes the whole 500. GetDuration still says 0, as a
    // leading wheel counts nothing.
    EXPECT_EQ(Durations(single), (std::vector<std::uint32_t>{500}));
    EXPECT_EQ(single.GetDuration(), 0u);
    MacroStep empty;
    // No events means nothing to divide among them, and the total stays 0.
    empty.SetDuration(9);
    EXPECT_EQ(empty.GetDuration(), 0u);
}

// The step's own array is 41, but its directory is the macro in array 42 that holds it.
TEST(MacroStepTest, TheStepNamesTheMacroThatHoldsIt)
{
    MacroStep step;
    EXPECT_EQ(step.GetArrayId(), 41u);
    step.SetDirectoryId(DirectoryId(42, 7));
    EXPECT_EQ(step.macroId, 7u);
    EXPECT_EQ(step.GetDirectoryId(), DirectoryId(42, 7));
    step.SetDirectoryId(DirectoryId(42, 0xFFFF));
    // The object half of the ID has 16 bits, so 0xFFFF there means no macro and is widened to
    // 0xFFFFFFFF. Reading it back gives 0xFFFF again.
    EXPECT_EQ(step.macroId, 0xFFFFFFFFu);
    EXPECT_EQ(step.GetDirectoryId().GetArrayId(), 42u);
    EXPECT_EQ(step.GetDirectoryId().ObjectHalf(), 0xFFFFu);
    // An ID from any array but 42 is fatal. The block runs in a child process, so capturing fatal
    // errors there does not touch the other tests. The pattern is a regular expression, hence the
    // escaped brackets.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MacroStep other;
            other.SetDirectoryId(DirectoryId(5, 1));
        },
        "Trap: 'id.GetArrayId\\( \\) != MACRO_ID_SPACE' is TRUE");
}

TEST(MacroStepTest, TheListIsStoredAsACountAndOneRecordPerEvent)
{
    MacroStep const step = StepOf({Key(3, 2), Wheel(MacroWheel_5, -1, 4, 6)});
    xtti::type_reg const& list = Reg(1287);
    ByteStream out;
    list.save(out, &step.macroEvents, list);
    ASSERT_TRUE(out.ogood());
    // Numbers are stored high byte first. A record opens with D7 31 and the class code, 0x0505
    // being 1285 and 0x04C0 being 1216; the members of the class follow and the common ones come
    // last.
    std::vector<std::uint8_t> const expected = {
        0,    0,    0,    2,                                                    // count
        0xD7, 0x31, 0x05, 0x05,                                                 // MacroKeyEvent
        0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0xFF, 0xFF,                         // physicalId, masterId
        0,    0,    0,    2,    0,    0,    0,    2,    0, 0, 0, 3, 0, 0, 0, 0, // type, elapsed, duration, comment
        0xD7, 0x31, 0x04, 0xC0,                                                 // MacroWheelEvent
        0,    0,    0,    5,    0xFF, 0xFF, 0xFF, 0xFF,                         // wheel, delta
        0,    0,    0,    7,    0,    0,    0,    4,    0, 0, 0, 6, 0, 0, 0, 0, // type, elapsed, duration, comment
    };
    EXPECT_EQ(out.Bytes(), expected);

    // Read back over a list that held something: it is replaced.
    MacroStep back = StepOf({Key(99), Key(98), Key(97)});
    ByteStream in(out.Bytes());
    list.load(in, &back.macroEvents, list);
    EXPECT_TRUE(in.igood());
    ExpectSameEvents(back.macroEvents, step.macroEvents);
    ByteStream zero({0, 0, 0, 0});
    // A count of 0 must empty the list, not leave it as it was.
    list.load(zero, &back.macroEvents, list);
    EXPECT_TRUE(back.macroEvents.empty());

    // The pointer: one record, an empty pointer the empty record.
    MacroEventPtr const held(Key(3, 2));
    xtti::type_reg const& ptr = Reg(1213);
    ByteStream one;
    ptr.save(one, &held, ptr);
    // Skips the four bytes of the count. The key's record is 28 bytes long: 4 for its head, 8 for
    // its own members and 16 for the common ones, so it ends at 32.
    EXPECT_EQ(one.Bytes(), std::vector<std::uint8_t>(expected.begin() + 4, expected.begin() + 32));
    // Starts as a trackball, so loading has to replace the object by one of the stored class.
    MacroEventPtr read(new MacroTrackballEvent);
    ByteStream again(one.Bytes());
    ptr.load(again, &read, ptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(CompareMacroEvents(read.get(), held.get()), 0);
    ByteStream empty;
    MacroEventPtr const nothing;
    ptr.save(empty, &nothing, ptr);
    // The empty record is the same D7 31 opening with a class code of 0 and nothing after it.
    EXPECT_EQ(empty.Bytes(), (std::vector<std::uint8_t>{0xD7, 0x31, 0, 0}));
}

TEST(MacroStepTest, ATaggedListPassesOverAnUnregisteredEvent)
{
    testsupport::TempDir dir;
    MacroStep const step = StepOf({Key(1), Wheel(MacroWheel_2, 3, 4, 5), Key(6)});
    xtti::type_reg const& list = Reg(1287);
    // An archive with no content gives the length of the header, so that the search below starts
    // behind it and cannot match there.
    std::string const header = xtti_test::WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
    std::string file = xtti_test::WriteArchive(
        dir, "list", [&](xtti::xtti_file_ostream& out) { list.save(out, &step.macroEvents, list); });
    // The wheel's record becomes one of a class nobody registered.
    std::size_t const wheel = file.find(std::string("\xD7\x31\x04\xC0", 4), header.size());
    ASSERT_NE(wheel, std::string::npos);
    // Changes the code from 0x04C0 to 0xEE47, which is 60999 and not UncopyableCode either. The
    // file keeps its length, so everything behind these two bytes stays in place.
    file[wheel + 2] = static_cast<char>(0xEE);
    file[wheel + 3] = static_cast<char>(0x47);
    dir.WriteFile("list", file);
    MacroStep back;
    xtti_test::ReadArchive(dir / "list", [&](xtti::xtti_file_istream& in) {
        list.load(in, &back.macroEvents, list);
        EXPECT_TRUE(in.igood());
    });
    // Key(6) comes after the unknown record, so finding it shows that reading resumed exactly at
    // the next record, with the stream still good.
    EXPECT_EQ(Durations(back), (std::vector<std::uint32_t>{1, 6}));
}

TEST(MacroStepTest, TextArchivesKeepEveryEventAndTheirNames)
{
    testsupport::TempDir dir;
    MacroStep const step = EveryClass();
    // Runs once for the list alone and once for the whole step that contains it.
    for (xtti::type_code code : {xtti::type_code(1287), xtti::type_code(MacroStep::TypeCode)}) {
        SCOPED_TRACE(code);
        xtti::type_reg const& reg = Reg(code);
        // The registry gets an untyped pointer and cannot check it, so the address must follow the
        // code, both here and when loading.
        void const* value = code == 1287 ? static_cast<void const*>(&step.macroEvents) : &step;
        std::string const bytes = xtti_test::WriteArchive(
            dir, "text", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, value, reg); }, true);
        std::wstring const text = xtti_test::Utf16Text(bytes);
        EXPECT_NE(text.find(L"<qor_owner_dlistTMacroEventT "), std::wstring::npos) << text;
        // The size is the number of events that EveryClass puts in. The list is named by code 1286
        // even when it is saved through 1287.
        EXPECT_NE(text.find(L"type=\"1286\" size=\"8\">"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"Wheel 3"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"Right Button"), std::wstring::npos) << text;
        MacroStep back;
        void* into = code == 1287 ? static_cast<void*>(&back.macroEvents) : &back;
        xtti_test::ReadArchive(dir / "text", [&](xtti::xtti_file_istream& in) {
            reg.load_text(in, into, reg);
            EXPECT_TRUE(in.igood());
        });
        // Compares just the events, because the pass for the list alone does not fill in the other
        // fields of back.
        ExpectSameEvents(back.macroEvents, step.macroEvents);
    }
}

} // namespace
