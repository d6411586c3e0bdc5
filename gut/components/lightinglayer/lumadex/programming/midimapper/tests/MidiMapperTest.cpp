/*
 * Checks the MIDI mapper's key, encoder and fader lookups, its channel and macro editing, and its
 * stored forms. The lookup tests set one channel's type, ask for notes on both sides of each limit
 * and compare the results with plain numbers, so that a change in the header's tables shows.
 * Encoder and fader lookups also pass a gate, which a fake trigger service opens through its wing
 * flag or its platform setting. The storage tests write a mapper, read it into another and look at
 * what became of the channel list, whose length the binary and text forms treat differently.
 */
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;

// What a failed lookup must leave in key and bar, spelled out here and not taken from the header,
// so that a changed value there fails the tests.
constexpr unsigned noKey = 0xFFFFFFFF;
constexpr unsigned char noBar = 255;

MidiMapper With(unsigned char channel, MidiChannelType type)
{
    MidiMapper mapper;
    // The type has to differ from Unassigned, which a new mapper's channels already have; setting
    // it again would return false and fail here.
    EXPECT_TRUE(mapper.SetMidiChannelType(channel, type));
    return mapper;
}

// Holds the return value and both outputs, so that one comparison covers them all. The bar is an
// unsigned here, which prints as a number and not as a character.
struct Key {
    bool found;
    unsigned key;
    unsigned bar;
    bool operator==(Key const&) const = default;
};

// GoogleTest prints a Key through this when a comparison fails. It finds the operator by argument
// lookup, so it must stay in Key's namespace.
std::ostream& operator<<(std::ostream& out, Key const& k)
{
    return out << (k.found ? "key " : "none ") << k.key << " bar " << k.bar;
}

Key KeyOf(MidiMapper const& mapper, unsigned char channel, unsigned char note)
{
    // A miss must overwrite both outputs with all ones and 255; starting from 7 shows when it does
    // not.
    unsigned key = 7;
    unsigned char bar = 7;
    bool const found = mapper.GetKeyForMidiNote(channel, note, key, bar);
    return {found, key, bar};
}

// The expected values are key numbers indexed by note, so a moved table entry and a renumbered key
// both fail: note 10 gives key 10, but note 11 gives 17.
TEST(MidiMapperTest, ProgrammingKeysFollowTheTable)
{
    // Notes 25 to 28 and 35 to 40 are not in the keys' own order.
    unsigned const keys[77] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  17,  11,  12, 13, 14,
                               15, 16,  18,  19,  20,  21,  22,  23,  24,  28,  26,  68,  25,  29, 30, 31,
                               34, 33,  32,  48,  46,  47,  43,  44,  45,  37,  38,  39,  40,  41, 42, 36,
                               35, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 49, 50, 51,
                               55, 56,  58,  57,  54,  53,  52,  59,  60,  84,  85,  86,  87};
    MidiMapper const mapper = With(4, MidiChannelType_ProgrammingKeys);
    for (unsigned note = 0; note < 77; ++note)
        EXPECT_EQ(KeyOf(mapper, 4, static_cast<unsigned char>(note)), (Key{true, keys[note], noBar})) << note;
    // 77 is the first note past the table.
    EXPECT_EQ(KeyOf(mapper, 4, 77), (Key{false, noKey, noBar}));
    // Channel 3 was never given a type, so even note 0 maps to nothing there.
    EXPECT_EQ(KeyOf(mapper, 3, 0), (Key{false, noKey, noBar}));
}

TEST(MidiMapperTest, SoftKeysAreTheToolKeysInOrder)
{
    MidiMapper const mapper = With(0, MidiChannelType_SoftKeys);
    // The notes are both ends of each run of 16, and the keys run on without a gap: note 0 is key
    // 88 and note 47 is key 135.
    for (unsigned note : {0u, 15u, 16u, 31u, 32u, 47u})
        EXPECT_EQ(KeyOf(mapper, 0, static_cast<unsigned char>(note)), (Key{true, 88 + note, noBar})) << note;
    EXPECT_EQ(KeyOf(mapper, 0, 48), (Key{false, noKey, noBar}));
}

// Below note 50 the key repeats every five notes and the bar is the type less 3: for type 6, note
// 7 is the third key of its group, 72, on bar 3. From note 50 on the main controls have no bar,
// except note 58, which is the choose key on bar 0 for every playback type.
TEST(MidiMapperTest, PlaybackNotesGiveTheBarOfTheirChannel)
{
    struct Case {
        MidiChannelType type;
        unsigned char note;
        Key key;
    } const cases[] = {
        // Channel type 6 is wing 3's playbacks.
        {MidiChannelType(6), 7, {true, 72, 3}},
        {MidiChannelType(6), 58, {true, 70, 0}},
        {MidiChannelType(6), 50, {true, 62, noBar}},
        {MidiChannelType(6), 67, {false, noKey, noBar}},
        {MidiChannelType(6), 49, {true, 74, 3}},
        {MidiChannelType(6), 55, {true, 23, noBar}},
        {MidiChannelType(6), 66, {true, 68, noBar}},
        {MidiChannelType_ConsolePlaybacks, 0, {true, 70, 0}},
        {MidiChannelType_ConsolePlaybacks, 41, {true, 71, 0}},
        {MidiChannelType_Wing8Playbacks, 4, {true, 74, 8}},
        {MidiChannelType_Wing8Playbacks, 53, {true, 66, noBar}},
        {MidiChannelType_CommentMacros, 1, {false, noKey, noBar}},
        {MidiChannelType_Wheels, 1, {false, noKey, noBar}},
    };
    // Each case gets a new mapper, so no type is left over from the case before.
    for (Case const& c : cases)
        EXPECT_EQ(KeyOf(With(9, c.type), 9, c.note), c.key) << c.type << " note " << unsigned(c.note);
}

TEST(MidiMapperTest, NotesAndTypesBeyondTheKeysMapToNothing)
{
    MidiMapper mapper = With(2, MidiChannelType_ProgrammingKeys);
    // These notes lie past the 128 columns of the key table, so the lookup has to refuse them
    // before it indexes.
    for (unsigned char note : {128, 200, 255})
        EXPECT_EQ(KeyOf(mapper, 2, note), (Key{false, noKey, noBar})) << unsigned(note);
    // Types a stored map may hold that no setter takes.
    for (std::uint32_t type : {14u, 15u, 16u, 1000u, 0xFFFFFFFFu}) {
        // Written straight into the list because the setter stops at 13. Types 14 and 15 reach
        // table rows that hold no keys, while 16 and above must be refused before the table is
        // indexed.
        mapper.m_midiChannelMapList[2].m_midiChannelType = MidiChannelType(type);
        EXPECT_EQ(KeyOf(mapper, 2, 0), (Key{false, noKey, noBar})) << type;
    }
}

TEST(MidiMapperTest, ChannelTypesAreRefusedOutsideTheirRanges)
{
    MidiMapper mapper;
    EXPECT_EQ(mapper.GetChannelForType(MidiChannelType_SoftKeys), MidiMapper::NoChannel);
    // All channels of a new mapper are unassigned, so the lowest one answers.
    EXPECT_EQ(mapper.GetChannelForType(MidiChannelType_Unassigned), 0u);
    // Channel 12 is set before channel 5, so the 5 found below shows that the lowest number wins
    // and not the first one set.
    EXPECT_TRUE(mapper.SetMidiChannelType(12, MidiChannelType_SoftKeys));
    EXPECT_TRUE(mapper.SetMidiChannelType(5, MidiChannelType_SoftKeys));
    EXPECT_EQ(mapper.GetChannelForType(MidiChannelType_SoftKeys), 5u);
    // The channel already has this type, so nothing changes and the setter says so.
    EXPECT_FALSE(mapper.SetMidiChannelType(5, MidiChannelType_SoftKeys));
    // 14 is the first value above Wheels, and 16 below is the first channel past the last.
    EXPECT_FALSE(mapper.SetMidiChannelType(6, MidiChannelType(14)));
    EXPECT_FALSE(mapper.SetMidiChannelType(16, MidiChannelType_Wheels));
    // The refused call left the channel as it was.
    EXPECT_EQ(mapper.GetTypeForChannel(6), MidiChannelType_Unassigned);
    EXPECT_EQ(mapper.GetTypeForChannel(16), MidiChannelType_Unassigned);
    EXPECT_EQ(KeyOf(mapper, 16, 0), (Key{false, noKey, noBar}));
    mapper.ClearAllMidiChannelTypes();
    EXPECT_EQ(mapper.GetChannelForType(MidiChannelType_SoftKeys), MidiMapper::NoChannel);

    // A channel map without 16 entries refuses the channel operations and
    // the keys, but not the encoders and faders.
    testsupport::FakeTriggerServices services;
    // Opens the gate, so that the encoder and fader calls below get as far as their own checks.
    services.SetPlatform(true);
    MidiMapper odd = With(0, MidiChannelType_ProgrammingKeys);
    // Makes 17 entries. One too many is refused like one too few, since the mapper asks for
    // exactly 16.
    odd.m_midiChannelMapList.push_back(MidiMap());
    EXPECT_EQ(odd.GetTypeForChannel(0), MidiChannelType_Unassigned);
    EXPECT_EQ(odd.GetChannelForType(MidiChannelType_ProgrammingKeys), MidiMapper::NoChannel);
    EXPECT_FALSE(odd.SetMidiChannelType(1, MidiChannelType_SoftKeys));
    EXPECT_EQ(KeyOf(odd, 0, 0), (Key{false, noKey, noBar}));
    WheelMapper::WheelId wheel = 99;
    short delta = 0;
    // The encoder and fader lookups never read the channel list, so its length does not matter to
    // them.
    EXPECT_TRUE(odd.GetEncoderForMidiNote(0, 2, 1, wheel, delta));
    unsigned fader = 3;
    unsigned char level = 1, bar = 9;
    EXPECT_TRUE(odd.GetFaderForController(0, 3, fader, level, bar));
}

TEST(MidiMapperTest, EncodersTurnByTheVelocityBothWays)
{
    testsupport::FakeTriggerServices services;
    // A wing alone is enough to pass the gate.
    services.wing = true;
    MidiMapper const mapper;
    // The wheel is the note halved and an odd note turns it down: note 5 with velocity 3 gives
    // wheel 2 and delta -3. Note 24 is past the last wheel, so both outputs keep their starting
    // 99.
    struct Case {
        unsigned char note;
        unsigned char velocity;
        bool found;
        WheelMapper::WheelId wheel;
        short delta;
        wchar_t const* name;
    } const cases[] = {
        {5, 3, true, 2, -3, L"TBALL TILT"},         {0, 10, true, 0, 10, L"I WHEEL"},
        {23, 127, true, 11, -127, L"CENTER RING"},  {18, 1, true, 9, 1, L"RATE WHEEL"},
        {24, 1, false, 99, 99, L"INVALID ENCODER"},
    };
    for (Case const& c : cases) {
        WheelMapper::WheelId wheel = 99;
        short delta = 99;
        EXPECT_EQ(mapper.GetEncoderForMidiNote(15, c.note, c.velocity, wheel, delta), c.found) << unsigned(c.note);
        EXPECT_EQ(wheel, c.wheel) << unsigned(c.note);
        EXPECT_EQ(delta, c.delta) << unsigned(c.note);
        // Channel 200 does not exist, which shows that the name depends on the note alone.
        EXPECT_EQ(std::wstring(mapper.GetEncoderNameForNote(200, c.note).c_str()), c.name);
    }
}

TEST(MidiMapperTest, ControllersWidenToTheFullLevelRange)
{
    testsupport::FakeTriggerServices services;
    services.SetPlatform(true);
    MidiMapper const mapper;
    // Levels double, plus one from 64 on: 63 gives 126, 64 gives 129 and 127 gives 255. 200 is no
    // 7-bit value and passes through unchanged.
    struct Case {
        unsigned char in;
        unsigned char out;
    } const cases[] = {{0, 0}, {1, 2}, {63, 126}, {64, 129}, {127, 255}, {200, 200}};
    for (Case const& c : cases) {
        unsigned fader = 1234;
        unsigned char level = c.in, bar = 9;
        EXPECT_TRUE(mapper.GetFaderForController(3, 11, fader, level, bar));
        EXPECT_EQ(level, c.out) << unsigned(c.in);
        EXPECT_EQ(bar, 0);
        // The lookup never writes the fader, so the caller's number must survive.
        EXPECT_EQ(fader, 1234u);
    }
    unsigned fader = 1;
    unsigned char level = 5, bar = 9;
    // 12 is the first controller past the faders. It is refused with level and bar as they were,
    // so the level is not widened to 10.
    EXPECT_FALSE(mapper.GetFaderForController(3, 12, fader, level, bar));
    EXPECT_EQ(level, 5);
    EXPECT_EQ(bar, 9);
}

TEST(MidiMapperTest, TheGateNeedsThePlatformOrAWingAndSaysWhy)
{
    testsupport::FakeTriggerServices services;
    testsupport::ScopedLogRecorder log("MidiMapperTest");
    testsupport::ScopedNoFloodControl const noFlood;
    MidiMapper const mapper;
    WheelMapper::WheelId wheel = 99;
    short delta = 99;
    unsigned fader = 0;
    unsigned char level = 10, bar = 9;
    EXPECT_FALSE(mapper.GetEncoderForMidiNote(0, 1, 1, wheel, delta));
    // Controller 20 is out of range as well, yet the gate's message is expected, which proves that
    // the gate is asked first.
    EXPECT_FALSE(mapper.GetFaderForController(0, 20, fader, level, bar));
    // A refusal at the gate leaves the outputs alone.
    EXPECT_EQ(wheel, 99u);
    EXPECT_EQ(level, 10);
    EXPECT_EQ(log->Count(Os::Log::Error, "Encoder adjustments via Midi require an Z4 wing"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Fader adjustments via Midi require an Z4 wing"), 1u);

    // The wing and the platform are tried one at a time, since either must open the gate without
    // the other.
    services.wing = true;
    EXPECT_TRUE(mapper.GetEncoderForMidiNote(0, 1, 1, wheel, delta));
    services.wing = false;
    services.SetPlatform(true);
    EXPECT_TRUE(mapper.GetFaderForController(0, 2, fader, level, bar));
    // The controller is looked at only once the gate is passed, and then refused silently.
    log->Clear();
    EXPECT_FALSE(mapper.GetFaderForController(0, 20, fader, level, bar));
    EXPECT_EQ(log->Count(Os::Log::Error, "Fader adjustments via Midi require an Z4 wing"), 0u);
}

TriggerMacroList MacrosOf(std::vector<TriggerMacroType> const& types)
{
    TriggerMacroList macros;
    for (TriggerMacroType type : types)
        macros.push_back(new TriggerMacro(type));
    return macros;
}

// Gives the notes in list order, so that a comparison shows which notes have macros and also where
// their items moved.
std::vector<unsigned> NotesOf(MidiMapper const& mapper)
{
    std::vector<unsigned> notes;
    for (MidiNoteMacroItem const& item : mapper.m_midiNoteMacroList)
        notes.push_back(item.midiNote);
    return notes;
}

TEST(MidiMapperTest, NoteMacrosAreReplacedAndMoveLast)
{
    MidiMapper mapper;
    mapper.AddTriggerMacroForMidiNote(MacrosOf({TriggerMacroType_ReleaseAll}), 10);
    mapper.AddTriggerMacroForMidiNote(MacrosOf({TriggerMacroType_GoMaster, TriggerMacroType_HaltMaster}), 20);
    // Note 10 already has an item; replacing it takes the old one out and appends the new one
    // behind note 20.
    mapper.AddTriggerMacroForMidiNote(MacrosOf({TriggerMacroType_DisableAllTimecode}), 10);
    // 128 is past the last MIDI note and is dropped without a word, so it must not show up in the
    // list.
    mapper.AddTriggerMacroForMidiNote(MacrosOf({TriggerMacroType_ReleaseAll}), 128);
    EXPECT_EQ(NotesOf(mapper), (std::vector<unsigned>{20, 10}));

    // Starts with one macro to show both outcomes: a miss keeps it, and a hit replaces it instead
    // of appending to it.
    TriggerMacroList got = MacrosOf({TriggerMacroType_GoBatch});
    EXPECT_FALSE(mapper.GetTriggerMacroForMidiNote(30, got));
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(mapper.GetTriggerMacroForMidiNote(10, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().type, TriggerMacroType_DisableAllTimecode);
    // Asks for note 20 into the very list that stores its macros. Clearing the target before
    // copying would leave it empty, so both macros must still be there.
    EXPECT_TRUE(mapper.GetTriggerMacroForMidiNote(20, mapper.m_midiNoteMacroList[0].triggerMacros));
    EXPECT_EQ(mapper.m_midiNoteMacroList[0].triggerMacros.size(), 2u);

    // A copy holds macros of its own.
    MidiMapper const copy = mapper;
    EXPECT_NE(&copy.m_midiNoteMacroList[0].triggerMacros.front(), &mapper.m_midiNoteMacroList[0].triggerMacros.front());
    EXPECT_EQ(NotesOf(copy), NotesOf(mapper));

    EXPECT_TRUE(mapper.RemoveTriggerMacroForMidiNote(20));
    // The first call took the item out, so the second finds nothing and returns false.
    EXPECT_FALSE(mapper.RemoveTriggerMacroForMidiNote(20));
    EXPECT_EQ(NotesOf(mapper), std::vector<unsigned>{10});
    mapper.RemoveAllTriggerMacros();
    EXPECT_TRUE(mapper.m_midiNoteMacroList.empty());
    // The copy was made before the removals and must still have both notes.
    EXPECT_EQ(NotesOf(copy), (std::vector<unsigned>{20, 10}));
}

TEST(MidiMapperTest, ABinaryLoadBringsTheChannelsBackToSixteen)
{
    xtti::type_reg const& reg = xtti::TypeReg(MidiMapper::TypeCode);
    for (bool tagged : {false, true}) {
        // One length above 16 and one below, to cover both the cutting and the filling up.
        for (unsigned stored : {20u, 3u}) {
            MidiMapper mapper = With(1, MidiChannelType_Wheels);
            mapper.AddTriggerMacroForMidiNote(MacrosOf({TriggerMacroType_ReleaseAll}), 60);
            // The setters keep the list at 16, so the wrong length is built by hand.
            mapper.m_midiChannelMapList = MidiMapList();
            for (unsigned channel = 0; channel < stored; ++channel)
                mapper.m_midiChannelMapList.push_back(
                    MidiMap{channel == 1 ? MidiChannelType_Wheels : MidiChannelType_SoftKeys});
            MidiMapper back;
            // Emptied so that the 16 channels found later come from the load and not from the
            // constructor.
            back.m_midiChannelMapList = MidiMapList();
            if (tagged) {
                // Tagged forms travel in archive files.
                testsupport::TempDir dir;
                xtti_test::WriteArchive(
                    dir, "mapper", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &mapper, reg, false); });
                xtti_test::ReadArchive(dir / "mapper", [&](xtti::xtti_file_istream& in) {
                    xtti_test::LoadAs(in, &back, reg, false);
                    EXPECT_TRUE(in.igood());
                });
            } else {
                testsupport::ByteStream s;
                reg.save(s, &mapper, reg);
                // Loading through the registration, not by calling the member, shows that the
                // mapper's own load is reached this way.
                reg.load(s, &back, reg);
                EXPECT_TRUE(s.igood());
            }
            ASSERT_EQ(back.m_midiChannelMapList.size(), 16u) << stored;
            for (unsigned channel = 0; channel < 16; ++channel) {
                // With 3 stored, channels 3 to 15 are filled in as unassigned; with 20 stored,
                // none are, and the last four are gone. Channel 1 differs from its neighbours, so
                // a shifted list would show.
                MidiChannelType const want = channel >= stored ? MidiChannelType_Unassigned
                                             : channel == 1    ? MidiChannelType_Wheels
                                                               : MidiChannelType_SoftKeys;
                EXPECT_EQ(back.GetTypeForChannel(static_cast<unsigned char>(channel)), want)
                    << stored << " " << channel;
            }
            EXPECT_EQ(NotesOf(back), std::vector<unsigned>{60});
        }
    }
}

TEST(MidiMapperTest, TheTextFormIsTheClassesAndKeepsTheChannelsAsStored)
{
    MidiMapper mapper = With(2, MidiChannelType_ConsolePlaybacks);
    mapper.AddTriggerMacroForMidiNote(MacrosOf({TriggerMacroType_ReleaseAll, TriggerMacroType_GoMaster}), 61);
    xtti::type_reg const& reg = xtti::TypeReg(MidiMapper::TypeCode);
    testsupport::TempDir dir;
    for (unsigned stored : {16u, 3u}) {
        // Shortens the list by copying all but its last entry until the length fits. The first
        // round wants 16 and skips this; the second goes down to 3.
        while (mapper.m_midiChannelMapList.size() > stored) {
            MidiMapList fewer;
            for (unsigned i = 0; i + 1 < mapper.m_midiChannelMapList.size(); ++i)
                fewer.push_back(mapper.m_midiChannelMapList[i]);
            mapper.m_midiChannelMapList = fewer;
        }
        xtti_test::WriteArchive(
            dir, "mapper", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &mapper, reg, true); }, true);
        EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "mapper"));
        MidiMapper back;
        xtti_test::ReadArchive(dir / "mapper", [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, true);
            EXPECT_TRUE(in.igood());
        });
        // Unlike the binary forms, the text form brings back 3 channels as 3.
        EXPECT_EQ(back.m_midiChannelMapList.size(), stored);
        EXPECT_EQ(reg.compare(&back, &mapper, reg), 0);
        // Channel 2 is stored in both rounds, but with only 3 channels the mapper refuses every
        // key lookup, so its note 0 is found just in the first.
        EXPECT_EQ(KeyOf(back, 2, 0).found, stored == 16);
    }
}

} // namespace
