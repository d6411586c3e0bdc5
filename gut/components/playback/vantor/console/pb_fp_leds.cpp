/*
 * Turns playback, grand master, blackout and rate states into LED command words and posts them to
 * three programs. SetLeds compares a new LED word with the old one, finds the lamps in the group
 * tables and gathers the commands in a pack on its stack, whose Execute posts them. The single
 * lamps go through SendOne, a pack of one command. The setters do nothing outside the critical
 * program, and FillHooks hands three of them to the playback state as function pointers.
 */
#include "playback/vantor/console/pb_fp_leds.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "system/qorlib/exception.h"

namespace {

// The panel programs take the commands first, the critical program's own
// wing and OSC handling last.
constexpr SystemObjectID LedTargets[] = {Launcher, Desktop, Critical};

} // namespace

FpLedMessagePack::FpLedMessagePack()
{
    m_messages.fill(Gut::Message(Gut::MID_FP_LED_COMMAND, 0, 0));
}

void FpLedMessagePack::SetLed(unsigned short led, unsigned short master, Hardware::UmWing::LedState state)
{
    std::uint32_t const word = Word(led, master, state);
    if (!m_half) {
        m_messages[m_index].SetData1(word);
        m_half = true;
        return;
    }
    m_messages[m_index].SetData2(word);
    m_half = false;
    // The 40th command completes the last of the 20 messages. Execute then sets the index back to
    // 0, so the next write stays inside the array.
    if (++m_index == Messages)
        Execute();
}

bool FpLedMessagePack::Execute()
{
    // A half-filled message counts too: three commands leave index 1 and the half flag set, so two
    // messages go out.
    std::uint32_t const filled = m_index + (m_half ? 1 : 0);
    for (std::uint32_t i = 0; i < filled; ++i)
        for (SystemObjectID const target : LedTargets)
            Os::Post(m_messages[i], target);
    // Without the refill, an odd last command in a reused pack would go out beside a stale second
    // word.
    m_messages.fill(Gut::Message(Gut::MID_FP_LED_COMMAND, 0, 0));
    m_index = 0;
    m_half = false;
    return true;
}

namespace pb::Leds {

namespace {

using State = Hardware::UmWing::LedState;

// A group of the playback's LED word, its lamps and how its values map to
// lamp states.
struct Group {
    unsigned int shift;
    unsigned short lamp;
    unsigned short chooseLamp;
    bool flashing;
};

// The first and fourth groups flash (5, 6, 7), the others light (1, 2, 3);
// the value 1 turns a lamp off.
State GroupState(std::uint32_t value, bool flashing)
{
    switch (value) {
    case 1:
        return 0;
    case 2:
        return flashing ? 5 : 1;
    case 4:
        return flashing ? 6 : 2;
    default:
        return flashing ? 7 : 3;
    }
}

constexpr Group Groups[] = {
    {0, MasterFirst, ChooseFirst, true}, {16, MasterThird, ChooseThird, true}, {4, MasterSecond, ChooseSecond, false}};
constexpr Group FaderGroup{8, MasterFourth, 0, false};

// Sends a command only for a group that changed and is not 0; a lamp goes off on the value 1. New
// 0x20 over old 0x10 gives the group at shift 4 the value 2, hence state 1.
void SendGroup(FpLedMessagePack& pack, Group const& group, unsigned short lamp, unsigned short master,
               std::uint32_t newLeds, std::uint32_t changed)
{
    std::uint32_t const mask = 0xFu << group.shift;
    std::uint32_t const value = (newLeds & mask) >> group.shift;
    if ((changed & mask) != 0 && value != 0)
        pack.SetLed(lamp, master, GroupState(value, group.flashing));
}

// A master the surface has not refreshed for more than one round leaves
// its pending go: 1 becomes 3, 2 is done, any other loses its first step.
void StepForceGo(Surface& surface, int index)
{
    // The key is held from the range test to the write, so the value read is the one being
    // stepped.
    Os::Key hold(surface);
    if (index < 0 || index >= surface.NumMasters())
        return;
    std::uint32_t const refresh = surface.Refresh(index);
    if (refresh != 0 && RefreshNum() - refresh <= 1)
        return;
    std::uint32_t const value = surface.ForceGo(index);
    // Over successive steps 1 runs to 3, 2 and 0, while 5 becomes 4 and stays there.
    std::uint32_t next = value & ~1u;
    if (value == 1)
        next = 3;
    else if (value == 2)
        next = 0;
    if (next != value)
        surface.SetForceGo(index, static_cast<int>(next));
}

void SendOne(unsigned short lamp, State state)
{
    FpLedMessagePack pack;
    pack.SetLed(lamp, ConsoleMaster, state);
    pack.Execute();
}

} // namespace

void SetDboLed(bool on)
{
    if (IsCritical())
        SendOne(DeadBlackout, on ? 3 : 0);
}

void SetGMLeds(unsigned int level, unsigned int)
{
    if (!IsCritical())
        return;
    // Only a console already there: the critical program would make one.
    HConsole const console = Console::Ready() ? Console::Local(throw_off) : HConsole();
    // Blackout outranks the level. Without a valid console the level alone decides: 1 at zero, 0
    // at full, 2 between.
    State state = 2;
    if (console.IsValid() && console->GmDbo())
        state = 3;
    else if (level == 0)
        state = 1;
    else if (level == Surface::FullPos)
        state = 0;
    SendOne(GrandMaster, state);
}

void SetRateLed(bool on)
{
    if (IsCritical())
        SendOne(Rate, on ? 1 : 0);
}

void SetLeds(Surface& surface, int masterId, int index, int newLeds, int oldLeds, bool choose)
{
    if (!IsCritical())
        return;
    bool const dedicatedGM = HasDedicatedGM() && static_cast<std::uint32_t>(masterId) == DedicatedGMId;
    auto const master = static_cast<unsigned short>(choose || dedicatedGM ? ConsoleMaster : masterId);
    auto const now = static_cast<std::uint32_t>(newLeds);
    std::uint32_t const changed = now ^ static_cast<std::uint32_t>(oldLeds);
    FpLedMessagePack pack;
    if (!dedicatedGM) {
        if (!choose)
            StepForceGo(surface, index);
        for (Group const& group : Groups)
            SendGroup(pack, group, choose ? group.chooseLamp : group.lamp, master, now, changed);
    }
    // The fader group has no choose lamp, so a choose call skips it; for the dedicated grand
    // master it is the only group sent.
    if (!choose)
        SendGroup(pack, FaderGroup, dedicatedGM ? static_cast<unsigned short>(DedicatedGM) : FaderGroup.lamp, master,
                  now, changed);
    pack.Execute();
}

void FillHooks(Hooks& table)
{
    table.consoleSetDboLed = &SetDboLed;
    table.consoleSetGMLeds = &SetGMLeds;
    table.surfaceSetLeds = &SetLeds;
}

} // namespace pb::Leds
