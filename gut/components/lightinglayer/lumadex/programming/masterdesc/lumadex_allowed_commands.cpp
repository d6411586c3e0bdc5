/*
 * Answers which commands a control may be given under a playback type. A table from type to
 * control to command set is built once, out of number ranges joined for each group of controls,
 * and GetAllowedCommands looks up the descriptor's own control in it. The sets are ordered, so the
 * commands come back in ascending value without duplicates. A type or control without a row gives
 * an empty vector, which is not the same as a row that holds just PlayBackCommand_NONE.
 */
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"

#include <initializer_list>
#include <map>
#include <set>

namespace Lumadex {

namespace {

using Commands = std::set<PlayBackCommand>;
using ControlRows = std::map<PlayBackControl, Commands>;
using AllowedTable = std::map<PlayBackType, ControlRows>;

// Commands a to b, both included.
Commands Range(int a, int b)
{
    Commands commands;
    // The set stays empty when a is greater than b; Range(38, 40) gives 38, 39 and 40.
    for (int c = a; c <= b; ++c)
        commands.insert(static_cast<PlayBackCommand>(c));
    return commands;
}

Commands Join(std::initializer_list<Commands> parts)
{
    Commands all;
    for (Commands const& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

Commands One(int c)
{
    return Range(c, c);
}

// The rows of one playback type: the click, the three down controls, the
// other buttons, the fader and the four wheels.
struct TypeRows {
    Commands click;
    Commands down;
    Commands buttons;
    Commands fader;
    Commands wheels[4];
};

ControlRows MakeRows(TypeRows const& rows)
{
    ControlRows table;
    table[PlayBackControl_CLICK] = rows.click;
    for (PlayBackControl down :
         {PlayBackControl_LOWER_DOWN, PlayBackControl_UPPER_DOWN, PlayBackControl_MASTER_BACK_DOWN})
        table[down] = rows.down;
    // The loop goes by value, so whatever control is numbered from TOOL1 up to ASSERT gets this
    // row. MAIN_BACK is numbered outside that run and is set by itself below.
    for (int button = PlayBackControl_TOOL1; button <= PlayBackControl_ASSERT; ++button)
        table[static_cast<PlayBackControl>(button)] = rows.buttons;
    table[PlayBackControl_MAIN_BACK] = rows.buttons;
    table[PlayBackControl_FADER] = rows.fader;
    // The four wheels must have consecutive values: wheels[2] lands on WHEEL1 + 2, which has to be
    // WHEEL3.
    for (int wheel = 0; wheel < 4; ++wheel)
        table[static_cast<PlayBackControl>(PlayBackControl_WHEEL1 + wheel)] = rows.wheels[wheel];
    return table;
}

AllowedTable MakeTable()
{
    Commands const none = One(PlayBackCommand_NONE);
    AllowedTable table;
    table[PlayBackType_Group] = MakeRows({
        .click = Join({One(1), One(10), none, Range(38, 40)}),
        .down = none,
        .buttons = none,
        .fader = Join({One(12), none}),
        .wheels = {none, none, none, Join({One(12), none})},
    });
    table[PlayBackType_Scene] = MakeRows({
        .click = Join({Range(0, 3), One(10), none, Range(34, 40)}),
        .down = Join({Range(0, 3), none, Range(34, 37)}),
        .buttons = Join({Range(0, 3), none}),
        .fader = Join({Range(12, 13), none, Range(31, 33)}),
        .wheels = {Join({One(16), none}), Join({none, One(28)}), Join({none, One(30)}), Join({One(12), none})},
    });
    ControlRows const list = MakeRows({
        .click = Join({Range(0, 10), none, Range(34, 40)}),
        .down = Join({Range(0, 9), none, Range(34, 37)}),
        .buttons = Join({Range(0, 9), none}),
        .fader = Join({Range(12, 14), none, Range(31, 33)}),
        .wheels = {Join({One(16), One(20), none}), Join({none, One(28)}), Join({none, One(30)}), Join({One(12), none})},
    });
    // Lists and batches share one set of rows, so a change to `list` changes what both allow.
    table[PlayBackType_List] = list;
    table[PlayBackType_Batch] = list;
    return table;
}

} // namespace

qor::vector<PlayBackCommand> ControlDescriptor::GetAllowedCommands(PlayBackType type) const
{
    // Built by the first caller; the others wait for it, then only read.
    static AllowedTable const table = MakeTable();
    qor::vector<PlayBackCommand> allowed;
    auto const rows = table.find(type);
    if (rows == table.end())
        return allowed;
    // Controls that MakeRows leaves out, such as CLICK_UP, have no row and end in the empty result
    // below.
    auto const row = rows->second.find(control);
    if (row == rows->second.end())
        return allowed;
    for (PlayBackCommand command : row->second)
        allowed.push_back(command);
    return allowed;
}

} // namespace Lumadex
