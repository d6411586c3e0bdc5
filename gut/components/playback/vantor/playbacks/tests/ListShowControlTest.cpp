// A cuelist's show control: the announcement data as a table, the way out
// to the controllers, the action of every command and address, and the cue
// a number names on a show of one cuelist.

#include "playback/vantor/playbacks/pb_list_show_control.h"

#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The fraction counts ten-thousandths, as the expected bytes below show: CueNumber(2, 5000) is
// 2.5, while CueNumber(1, 5) is 1.0005 and not 1.5. Both parts are narrowed to 16 bits, so a whole
// above 65535 would wrap without notice.
decimal CueNumber(unsigned int whole, unsigned int fraction = 0)
{
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

// Takes just the bytes that length counts, so one comparison of vectors checks the length and the
// contents together and whatever lies behind the message plays no part.
Bytes AnnouncementBytes(pb::MscAnnouncement const& announcement)
{
    return Bytes(announcement.bytes.begin(), announcement.bytes.begin() + announcement.length);
}

TEST(ListShowControlTest, TheShowControlDataOfEachAnnouncement)
{
    struct Case {
        char const* what;
        unsigned int command;
        decimal cue;
        // Without a value the list's number could not be read. The message then still names a
        // list, by the text 4294967295, which is 0xFFFFFFFF in decimal.
        std::optional<decimal> list;
        // The command byte, the cue as ASCII digits and a zero, then the list as digits and a
        // zero. Cue 12 of list 3 gives 01 '1' '2' 00 '3' 00. Command 0x04 puts five zero bytes
        // ahead of the cue, and 0x02, 0x03 and 0x0B leave the cue's place empty.
        Bytes data;
    };
    // The STOP row passes cue 12 on purpose and expects it gone: the command decides whether a cue
    // is written, not whether the caller has one.
    Case const cases[] = {
        {"GO cue 12 of list 3", 0x01, CueNumber(12), CueNumber(3), {0x01, '1', '2', 0x00, '3', 0x00}},
        {"STOP of list 3", 0x02, CueNumber(12), CueNumber(3), {0x02, 0x00, '3', 0x00}},
        {"timed GO 2.5", 0x04, CueNumber(2, 5000), CueNumber(3), {0x04, 0, 0, 0, 0, 0, '2', '.', '5', 0x00, '3', 0x00}},
        {"RESUME", 0x03, decimal::invalid, CueNumber(7), {0x03, 0x00, '7', 0x00}},
        {"GO_OFF of list 3.5", 0x0B, decimal::invalid, CueNumber(3, 5000), {0x0B, 0x00, '3', '.', '5', 0x00}},
        {"STANDBY_+ 1.0005",
         0x11,
         CueNumber(1, 5),
         CueNumber(2),
         {0x11, '1', '.', '0', '0', '0', '5', 0x00, '2', 0x00}},
        {"STANDBY_- 4", 0x12, CueNumber(4), CueNumber(2), {0x12, '4', 0x00, '2', 0x00}},
        {"LOAD 9", 0x05, CueNumber(9), CueNumber(1), {0x05, '9', 0x00, '1', 0x00}},
        {"a list that cannot be read",
         0x01,
         CueNumber(1),
         std::nullopt,
         {0x01, '1', 0x00, '4', '2', '9', '4', '9', '6', '7', '2', '9', '5', 0x00}},
        {"the largest numbers", 0x04, CueNumber(65534, 9999), CueNumber(65534, 9999), {0x04, 0,   0,   0,   0,    0,
                                                                                       '6',  '5', '5', '3', '4',  '.',
                                                                                       '9',  '9', '9', '9', 0x00, '6',
                                                                                       '5',  '5', '3', '4', '.',  '9',
                                                                                       '9',  '9', '9', 0x00}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AnnouncementBytes(pb::BuildMscAnnouncement(c.command, c.cue, c.list)), c.data);
    }
}

// The sinks below are lambdas that capture nothing, so what they note, and the switch that says
// whether controllers are there, live outside the test.
std::vector<std::string> g_announced;
bool g_controllers = true;

TEST(ListShowControlTest, AnnouncementsGoToThePresentControllersUnlessTheListIsSilent)
{
    pb::ShowControlSinks& sinks = pb::ShowControl();
    // ShowControl() hands out a reference to shared sinks, so the test copies them first and puts
    // them back at the end. Otherwise later tests would announce into this list.
    pb::ShowControlSinks const saved = sinks;
    g_announced.clear();
    sinks.midiIs = [] { return g_controllers; };
    // Notes the command byte and the length. GO of cue 12 in list 3 is 1 + 2 + 1 + 1 + 1 = 6
    // bytes, hence "msc 1 6".
    sinks.midiSendMsc = [](unsigned char const* data, unsigned long length) {
        g_announced.push_back("msc " + std::to_string(data[0]) + " " + std::to_string(length));
        return true;
    };
    sinks.oscIs = [] { return g_controllers; };
    sinks.oscSendCue = [](std::uint32_t row, int list, float cue) {
        g_announced.push_back("osc " + std::to_string(row) + " " + std::to_string(list) + " " + std::to_string(cue));
    };

    EXPECT_TRUE(pb::SendListMsc(0, 0x01, CueNumber(12), CueNumber(3)));
    // The controller is present here, so the false result comes from the silent flag alone.
    EXPECT_FALSE(pb::SendListMsc(pb::ListSilentMsc, 0x01, CueNumber(12), CueNumber(3)));
    pb::SendListOsc(13, CueNumber(3), CueNumber(2, 5000));
    // A list that cannot be read and an invalid cue do not hold the message back: they go out as
    // list -1 and cue 0.
    pb::SendListOsc(14, std::nullopt, decimal::invalid);
    g_controllers = false;
    EXPECT_FALSE(pb::SendListMsc(0, 0x02, CueNumber(12), CueNumber(3)));
    pb::SendListOsc(13, CueNumber(3), CueNumber(1));
    // Three entries for five tries and one silent list: the order is checked too, and the silent
    // call and the two made without controllers must have left no trace.
    EXPECT_EQ(g_announced, (std::vector<std::string>{"msc 1 6", "osc 13 3 2.500000", "osc 14 -1 0.000000"}));
    g_controllers = true;
    sinks = saved;
}

TEST(ListShowControlTest, WhatEachCommandAndAddressAsks)
{
    using pb::ListAction;
    std::vector<ListAction> msc;
    for (unsigned int command = 0; command <= 0x1E; ++command)
        msc.push_back(pb::MscListAction(command));
    // Starts with None for 0x00 to 0x1E, so a command that is not set below must ask for nothing,
    // and one that gains an action by mistake fails the comparison.
    std::vector<ListAction> expected(0x1F, ListAction::None);
    expected[0x01] = ListAction::Go;
    expected[0x02] = ListAction::Halt;
    expected[0x03] = ListAction::Resume;
    expected[0x04] = ListAction::TimedGo;
    expected[0x05] = ListAction::Standby;
    expected[0x0B] = ListAction::Release;
    expected[0x11] = ListAction::Standby;
    expected[0x12] = ListAction::Standby;
    EXPECT_EQ(msc, expected);
    // 0x81 is 0x01 with the top bit set. It must not be cut down to seven bits and taken for a Go.
    EXPECT_EQ(pb::MscListAction(0x81), ListAction::None);

    std::vector<ListAction> osc;
    for (unsigned int row = 0; row <= 20; ++row)
        osc.push_back(pb::OscListAction(row));
    // Rows 0 to 20 inclusive, so 21 entries. Several actions are reached from two rows, such as 3
    // and 13 for Go, and both must be kept in step.
    std::vector<ListAction> rows(21, ListAction::None);
    rows[3] = rows[13] = ListAction::Go;
    rows[12] = ListAction::TimedGo;
    rows[4] = rows[14] = ListAction::Halt;
    rows[5] = rows[15] = ListAction::Resume;
    rows[8] = rows[10] = rows[11] = ListAction::Standby;
    rows[9] = rows[16] = ListAction::Release;
    EXPECT_EQ(osc, rows);
}

TEST(ListShowControlTest, ACueIsFoundByItsNumberInListOrder)
{
    // Cues 1, 2 and 3 (items 31 to 33) of one cuelist; item 34 is listed
    // after them but cannot be read.
    testsupport::CurrentShow show({3});
    decimal const numbers[] = {CueNumber(1), CueNumber(2), CueNumber(3)};
    Lumadex::Cuelist list;
    for (unsigned int i = 0; i < 3; ++i) {
        auto* const cue = new Lumadex::Cue();
        cue->number = numbers[i];
        show.Store(3, 31 + i, cue);
        list.cues.m_list.push_back(Lumadex::ShowItemId(3, 31 + i));
    }
    list.cues.m_list.push_back(Lumadex::ShowItemId(3, 34));
    list.cues.SetDatabaseContext(show.Database());
    show.Open();
    struct Case {
        decimal number;
        // The item's id in the show, not the cue's number: number 3 is found as 33.
        std::optional<unsigned int> cue;
    };
    // The match is exact: 2.5 lies between two cues and is not rounded to either, and 0 and 9 lie
    // outside them. An invalid number finds nothing either.
    Case const cases[] = {
        {CueNumber(1), 31u},          {CueNumber(3), 33u},          {CueNumber(2, 5000), std::nullopt},
        {CueNumber(0), std::nullopt}, {CueNumber(9), std::nullopt}, {decimal::invalid, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Lumadex::NumberKey(c.number));
        EXPECT_EQ(pb::FindListCue(list.cues.begin<Lumadex::Cue>(), c.number), c.cue);
    }
}

} // namespace
