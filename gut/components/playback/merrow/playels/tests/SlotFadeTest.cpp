// Wheels: the slot arithmetic of a slot and offset pair, and a slot fade
// that turns the wheel through the slots between its start and its target.

#include "playback/merrow/playels/slotfadeplayel.h"
#include "playback/merrow/slot_utils.h"

#include "playback/merrow/playels/tests/PlayelFixture.h"

namespace {

using merrowtest::PercentUnit;
using merrowtest::WholeFeature;

// PlayParam::Init pairs 15 with 16 through its table of slot functions. Without that pair the
// wheel would be handled as an ordinary parameter and would not write its partner's total.
constexpr unsigned int WheelFunc = 15, WheelOffsetFunc = 16;
// Indices of the two parameters in the device. PlayParam::SlotTotal takes the parameter right
// after the slot as its offset, so the wheel has to come directly before its offset.
constexpr unsigned int SlotAt = 0, OffsetAt = 1;
// Six slots of ten values each, slot n starting at 10 n.
constexpr unsigned int Slots = 6;

TEST(SlotArithmeticTest, PositionsCountSlotsFromTheStartInTheDirectionTravelled)
{
    // The position is in stretched units, where 0x8000 is the centre of the start slot, 2048 is
    // one slot and 1024 is half of one. The expected offset is in plain units, four for each
    // stretched one.
    struct Case {
        char const* name;
        unsigned short start;
        bool up;
        unsigned short pos;
        unsigned short mode;
        unsigned short slot;
        unsigned offset;
    };
    // 0x8401 going up from slot 2 lies 0x401 past its centre, more than half a slot. It therefore
    // counts from the centre of slot 3 at 0x8800, which is 0x3FF below it, and times four gives
    // the expected lower offset.
    Case const cases[] = {
        {"three slots up from 2 lands at the centre of 5", 2, true, 0x8000 + 3 * 2048, 0, 5, 0x8000},
        {"the upper edge of a slot is still that slot", 2, true, 0x8400, 0, 2, 0x9000},
        {"just past it is the next slot's lower half", 2, true, 0x8401, 0, 3, 0x8000 - 0x3FF * 4},
        {"one slot down from 1 is 0", 1, false, 0x8000 - 2048, 0, 0, 0x8000},
        {"one further down wraps to the last slot", 0, false, 0x8000 - 2048, 0, 5, 0x8000},
        {"going up past the last slot wraps to 0", 5, true, 0x8000 + 2048, 0, 0, 0x8000},
        {"an offset of 0xA000 is 0x8800 stretched: one slot up", 0, true, 0x8800, 0, 1, 0x8000},
        {"snapped: 0x8300 goes to the upper edge", 3, true, 0x8300, 1, 3, 0x9000},
        {"snapped: 0x7D00 goes to the lower edge", 3, true, 0x7D00, 1, 3, 0x7000},
        {"snapped: near the centre is the centre", 3, true, 0x8100, 1, 3, 0x8000},
        {"at most one offset range: always the centre", 3, true, 0x83FF, 2, 3, 0x8000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither start value is an expected result in the table, so an output that the call
        // leaves unwritten fails the comparison.
        unsigned short slot = 0xEEEE;
        unsigned offset = 0;
        CalculateFinalSlotValues(c.start, c.up, c.pos, Slots, c.mode, slot, offset);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST(SlotArithmeticTest, StretchingAndRangesAndBumps)
{
    // Stretching divides the distance from 0x8000 by four and the way back multiplies it again, so
    // the lowest two bits are lost: 0xFFFF becomes 0x9FFF and returns as 0xFFFC.
    struct Stretch {
        unsigned short offset, stretched, back;
    };
    for (Stretch const s :
         {Stretch{0xA000, 0x8800, 0xA000}, Stretch{0x8000, 0x8000, 0x8000}, Stretch{0x6000, 0x7800, 0x6000},
          Stretch{0xFFFF, 0x9FFF, 0xFFFC}, Stretch{0x0000, 0x6000, 0x0000}, Stretch{0x8003, 0x8000, 0x8000}}) {
        unsigned short v = s.offset;
        ConvertToStretchedOffsetSpace(v);
        EXPECT_EQ(v, s.stretched) << std::hex << s.offset;
        ConvertFromStretchedOffsetSpace(v);
        EXPECT_EQ(v, s.back) << std::hex << s.offset;
    }
    // 0xA800 is 0x2800 above the centre. Four times that is 0xA000, and adding 0x8000 gives
    // 0x12000, of which 16 bits keep 0x2000.
    unsigned short wide = 0xA800;
    ConvertFromStretchedOffsetSpace(wide);
    EXPECT_EQ(wide, 0x2000) << "a position beyond one slot's window unstretches cut to 16 bits";

    // The range is the slots times 2048, corrected by the difference of the two offsets. A
    // difference in the direction of travel lengthens the way and one against it shortens it, so
    // falling from 0x8100 to 0x8000 adds 0x100 on the way down.
    EXPECT_EQ(CalculateTotalStretchedOffsetRange(0x8000, 0x8000, 3, true), 3 * 2048);
    EXPECT_EQ(CalculateTotalStretchedOffsetRange(0x8000, 0x8100, 1, true), 2048 + 0x100) << "further on the way";
    EXPECT_EQ(CalculateTotalStretchedOffsetRange(0x8100, 0x8000, 1, true), 2048 - 0x100) << "back against the way";
    EXPECT_EQ(CalculateTotalStretchedOffsetRange(0x8100, 0x8000, 2, false), 2 * 2048 + 0x100);
    EXPECT_EQ(CalculateTotalStretchedOffsetRange(0x8000, 0x8300, 0, false), 0x300) << "no slot: the distance";

    // The index wraps at both ends of the wheel: 5 goes up to 0, and 0 goes down to 5.
    unsigned short idx = 5;
    BumpSlotIndex(idx, true, Slots);
    EXPECT_EQ(idx, 0);
    BumpSlotIndex(idx, false, Slots);
    EXPECT_EQ(idx, 5);
    BumpSlotIndex(idx, false, Slots);
    EXPECT_EQ(idx, 4);
}

class SlotFadeTest : public merrowtest::PlayelFixture {
protected:
    SlotFadeTest()
    {
        // The unit is discrete, so PlayParam::ApplyLimits leaves the wheel alone and wrapping is
        // left to the slot arithmetic.
        auto* slotUnit = new Lumadex::Unit(L"Slot", L"", 0, 100);
        slotUnit->type = Lumadex::UnitType::Discrete;
        show.AddUnit(SlotFadePlayel::SlotUnitId, slotUnit);
        Lumadex::ParamFeature const wheel = testsupport::Feature(
            SlotFadePlayel::SlotUnitId, {{0, 9}, {10, 19}, {20, 29}, {30, 39}, {40, 49}, {50, 59}});
        show.AddType(60, {{WheelFunc, {wheel}}, {WheelOffsetFunc, {WholeFeature(PercentUnit, 0x8000)}}});
        // Type 61 has the wheel but no offset, for the test of a slot that lacks its partner.
        show.AddType(61, {{WheelFunc, {wheel}}});
        show.AddFixture(1, 60);
        show.AddFixture(2, 61);
        show.Open();
        device = show.Device(1);
    }

    PlayParam& Param(unsigned int index) { return device->m_params[index]; }
    // Places a slot fade for the given slot and hands it to the device. A null timer gives a fade
    // that stands at its target at once. The cast at the end relies on the IsSlotFade check before
    // it.
    SlotFadePlayel& Fade(PlayBack& playback, unsigned int slot, PartTimer* timer, unsigned int fade = 0)
    {
        // Slot n starts at 10 n, so slot 5 is asked for with the value 50.
        Lumadex::Lkel const element = Value(*device, SlotAt, slot * 10, fade);
        auto* made = playback.CreatePlayel(*device, timer, element, false, 0, 1, false, false);
        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(made && made->IsSlotFade());
        device->AddPlayel(*made, playback);
        return *static_cast<SlotFadePlayel*>(made);
    }
    // The slot the wheel shows and its offset.
    std::pair<unsigned, unsigned> Shown()
    {
        // The totals are only current after a refresh. SlotTotal shows the low end of a slot's
        // range, so dividing by ten gives back the slot.
        device->Refresh();
        return {Param(SlotAt).m_totalVal / 10, Param(OffsetAt).m_totalVal};
    }

    std::unique_ptr<PlayDevice> device;
};

TEST_F(SlotFadeTest, AFadeTurnsTheWheelThroughTheSlotsBetween)
{
    PlayBack& playback = Playback(100);
    Fade(playback, 2, nullptr);
    ASSERT_EQ(Shown(), std::make_pair(2u, 0x8000u)) << "a fade without a timer is at its target";
    // A refresh clears the LTP owner of a parameter that nothing took, so an owner here shows that
    // the fade took the wheel.
    EXPECT_EQ(Param(SlotAt).m_ltpOwner, &playback);

    struct Step {
        std::int64_t position;
        unsigned slot, offset;
    };
    // At 501 of 3000 ms the wheel has gone 6144 * 501 / 3000 = 1026 stretched units, to 0x8402.
    // That is past the edge of slot 2 and 0x3FE below the centre of slot 3, so the offset is
    // 0x8000 - 0xFF8, or 0x7008.
    struct Case {
        char const* name;
        unsigned target;
        std::vector<Step> steps;
    };
    // 3000 ms over three slots: a slot a second, crossing a slot's edge half
    // way between two centres.
    Case const cases[] = {
        {"2 to 5 goes up through 3 and 4",
         5,
         {{0, 2, 0x8000},
          {500, 2, 0x9000},
          {501, 3, 0x7000 + 8},
          {1000, 3, 0x8000},
          {2000, 4, 0x8000},
          {3000, 5, 0x8000}}},
        {"5 to 0 goes down through every slot", 0, {{0, 5, 0x8000}, {300, 4, 0x8000}, {1500, 0, 0x8000}}},
    };
    // The cases run in order on one device: the second starts on slot 5, where the first one
    // ended.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both spans are chosen for round steps: three slots in 3000 ms take 1000 ms each, five
        // slots in 1500 ms take 300 ms each.
        unsigned const span = c.target > 2 ? 3000 : 1500;
        PartTimer& timer = Timer(playback, FADE_IN, span);
        SlotFadePlayel& fade = Fade(playback, c.target, &timer, span);
        for (Step const& step : c.steps) {
            SCOPED_TRACE(step.position);
            // The position is set by hand, so no step depends on a running clock.
            timer.m_position = step.position;
            auto const [slot, offset] = Shown();
            EXPECT_EQ(slot, step.slot);
            // The progress is cut to 16 bits: a stretched unit, four offset units.
            EXPECT_NEAR(offset, step.offset, 4);
        }
        EXPECT_EQ(fade.m_endSlotIdx, c.target);
        // One past the end of the span the fade has to show its exact target, without the
        // tolerance used for the steps.
        timer.m_position = span + 1;
        EXPECT_EQ(Shown(), std::make_pair(c.target, 0x8000u));
    }
}

TEST_F(SlotFadeTest, AnOffsetElementOfTheCueMovesTheTarget)
{
    PlayBack& playback = Playback(100);
    PartTimer& timer = Timer(playback, FADE_IN, 1000);
    SlotFadePlayel& fade = Fade(playback, 1, &timer, 1000);
    Lumadex::Lkel const offset = Value(*device, OffsetAt, 0xA000);
    // The element belongs to the same cue and timer as the fade, so it changes the end offset of
    // that fade and returns no playel.
    EXPECT_EQ(playback.CreatePlayel(*device, &timer, offset, false, 0, 1, false, false), nullptr)
        << "an offset places no playel of its own";
    EXPECT_EQ(fade.m_stretchedEndOffsetVal, 0x8800);
    // The end offset 0x8800 is 0x800, or one whole slot, past the centre of slot 1, so the wheel
    // comes to rest on slot 2.
    timer.m_position = 1001;
    EXPECT_EQ(Shown(), std::make_pair(2u, 0x8000u)) << "a quarter beyond the centre is the next slot's centre";

    PartTimer& other = Timer(playback, FADE_IN, 1000);
    SlotFadePlayel& next = Fade(playback, 3, &other, 1000);
    EXPECT_EQ(playback.CreatePlayel(*device, &other, offset, false, 0, 2, false, false), nullptr);
    EXPECT_EQ(next.m_stretchedEndOffsetVal, 0x8000) << "another cue's offset leaves the fade alone";
}

TEST_F(SlotFadeTest, WithoutASlotOrAPartnerNothingStays)
{
    PlayBack& playback = Playback(100);
    PartTimer& timer = Timer(playback, FADE_IN, 1000);
    // The ranges end at 59, so 200 lies in no slot.
    Lumadex::Lkel const outside = Value(*device, SlotAt, 200);
    EXPECT_EQ(playback.CreatePlayel(*device, &timer, outside, false, 0, 1, false, false), nullptr)
        << "a value in no slot";
    EXPECT_EQ(timer.m_useCount, 0u) << "its hold on the timer went with it";

    // Fixture 2 has type 61, whose wheel has no offset beside it.
    std::unique_ptr<PlayDevice> lone = show.Device(2);
    EXPECT_EQ(playback.CreatePlayel(*lone, &timer, Value(*lone, SlotAt, 20), false, 0, 1, false, false), nullptr)
        << "a wheel without its offset parameter";

    // The recorder has to exist before Init runs, or the warning would be missed.
    testsupport::ScopedLogRecorder log;
    auto* empty = new SlotFadePlayel;
    // Init is called directly with no element, which gives a playel without a valid slot that can
    // still be added to the device.
    empty->Init(*device, SlotAt, WheelFunc, &timer, nullptr, false, 0, 1, false);
    bool warned = false;
    for (testsupport::LogRecord const& record : log->Records())
        warned = warned || (record.severity == Os::Log::Warning &&
                            record.text.rfind("SlotFadePlayel::Init() : Invalid slot ", 0) == 0);
    EXPECT_TRUE(warned);
    device->AddPlayel(*empty, playback);
    device->Refresh();
    EXPECT_EQ(device->FindPlayel(device->FindPlayelTier(playback), SlotAt, 0), nullptr) << "gone at its first refresh";
}

TEST_F(SlotFadeTest, ARetargetedFadeKeepsItsStartAndCrossesToTheNewSlot)
{
    PlayBack& playback = Playback(100);
    Fade(playback, 1, nullptr);
    ASSERT_EQ(Shown().first, 1u);
    PartTimer& timer = Timer(playback, FADE_IN, 2000);
    SlotFadePlayel& fade = Fade(playback, 2, &timer, 2000);
    // A quarter of the fade is 512 stretched units, less than the 1024 to the slot's edge, so the
    // wheel still shows slot 1.
    timer.m_position = 500;
    ASSERT_EQ(Shown().first, 1u);
    // The new target is slot 4. The fade still counts from slot 1, where it began, hence three
    // slots to cross.
    fade.Update(Value(*device, SlotAt, 40, 2000), &timer, 0, *device);
    EXPECT_EQ(fade.m_fadeSlots, 3);
    timer.m_position = 2001;
    EXPECT_EQ(Shown(), std::make_pair(4u, 0x8000u)) << "the fade lands on the new slot, not back on its start";
}

} // namespace
