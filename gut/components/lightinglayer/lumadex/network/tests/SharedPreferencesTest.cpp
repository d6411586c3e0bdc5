// The shared preferences: the options they take from a user's playback
// defaults, and the stored forms of their table of named MIDI notes.

#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/xtti/xtti.h"
#include "testsupport/fuzz/PlainForms.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Lumadex::MidiNotes;
using Lumadex::SharedPreferences;
using ByteVector = std::vector<std::uint8_t>;

// Preferences whose playback defaults differ from the options' own.
Lumadex::Preferences SharedPreferencesDistinct()
{
    // The values set here differ from what a new SharedPreferences holds, for example a release
    // time of 5000 against 2000, so a field that was not carried over shows up.
    Lumadex::Preferences preferences;
    Lumadex::PlaybackPrefs& playback = preferences.playbackDefault;
    playback.cuelistOptions.releaseTime = 5000;
    playback.cuelistOptions.flags = 0x100;
    playback.cuelistOptions.chaseDirection = Lumadex::ChaseDirection_Bounce;
    playback.cuelistOptions.maskingOptions.m_mode = Lumadex::Additive;
    playback.cuelistOptions.maskingOptions.m_kindIds.insert(Lumadex::UserKindId(12));
    playback.sceneOptions.assertTime = 0xFFFFFFFF;
    playback.sceneOptions.haltedSceneAction = Lumadex::HaltedSceneAction_ToggleFx;
    // The shared preferences have no batch options. This value serves the round trip of the user's
    // preferences below.
    playback.batchOptions.m_priority = 7;
    return preferences;
}

TEST(SharedPreferencesTest, PopulateTakesTheTwoOptionRecordsAndNothingElse)
{
    SharedPreferences shared;
    EXPECT_EQ(shared.cuelistOptions.releaseTime, 2000u);
    EXPECT_EQ(shared.cuelistOptions.loopingGoAction, Lumadex::LoopingGoAction_GoNext);
    EXPECT_EQ(shared.cuelistOptions.chaseMasterDescId.id, 5u);
    EXPECT_EQ(shared.sceneOptions.sceneMasterDescId.id, 3u);
    EXPECT_EQ(shared.sceneOptions.maskingOptions.m_mode, Lumadex::Disabled);
    // The note and the zone are set before populate to show that it leaves both alone.
    shared.midiNotes[QStringLiteral("go")] = QStringLiteral("settings");
    shared.zoneset.Add(4);
    Lumadex::Preferences const preferences = SharedPreferencesDistinct();

    // The whole object as a plain stream holds it.
    auto stored = [](SharedPreferences const& object) {
        // Comparing the written bytes covers the complete object, including members that have no
        // check of their own here.
        return testsupport::fuzz::PlainForms::Written(xtti::TypeReg(SharedPreferences::TypeCode), &object);
    };
    shared.populate(preferences);
    ByteVector const once = stored(shared);
    EXPECT_EQ(shared.cuelistOptions.releaseTime, 5000u);
    EXPECT_EQ(shared.cuelistOptions.flags, 0x100u);
    EXPECT_EQ(shared.cuelistOptions.chaseDirection, Lumadex::ChaseDirection_Bounce);
    EXPECT_EQ(shared.cuelistOptions.maskingOptions, preferences.playbackDefault.cuelistOptions.maskingOptions);
    // The helper does not set this time, so it is 2000 before and after; the scene's own assert
    // time below does change.
    EXPECT_EQ(shared.cuelistOptions.assertTime, 2000u);
    EXPECT_EQ(shared.sceneOptions.assertTime, 0xFFFFFFFFu);
    EXPECT_EQ(shared.sceneOptions.haltedSceneAction, Lumadex::HaltedSceneAction_ToggleFx);
    EXPECT_EQ(shared.midiNotes, (MidiNotes{{QStringLiteral("go"), QStringLiteral("settings")}}));
    // Adding zone 4 makes the set five long, since it counts from zone 0.
    EXPECT_EQ(shared.zoneset.size(), 5u);
    EXPECT_TRUE(shared.zoneset.test(4));
    // A second populate from the same source must change nothing. Kind ids that piled up in the
    // masking options, for instance, would alter the bytes.
    shared.populate(preferences);
    EXPECT_EQ(stored(shared), once);
}

TEST(SharedPreferencesTest, TheRecordsComeBackFromBothArchives)
{
    Lumadex::Preferences const preferences = SharedPreferencesDistinct();
    SharedPreferences shared;
    shared.populate(preferences);
    // An empty value, a letter outside ASCII and a space have to survive both archive forms.
    shared.midiNotes = {{QStringLiteral("b"), QStringLiteral("")}, {QStringLiteral("a\u00e9"), QStringLiteral("x y")}};
    testsupport::TempDir const dir;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<SharedPreferences> const back = testsupport::ArchiveRoundTrip(dir, shared, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->cuelistOptions.releaseTime, 5000u);
        EXPECT_EQ(back->cuelistOptions.maskingOptions, shared.cuelistOptions.maskingOptions);
        EXPECT_EQ(back->sceneOptions.haltedSceneAction, Lumadex::HaltedSceneAction_ToggleFx);
        EXPECT_EQ(back->midiNotes, shared.midiNotes);
        // The user's preferences make the same trip, to check the playback defaults in their own
        // record.
        std::unique_ptr<Lumadex::Preferences> const user = testsupport::ArchiveRoundTrip(dir, preferences, text);
        ASSERT_TRUE(user);
        Lumadex::PlaybackPrefs const& playback = user->playbackDefault;
        // From here to the flash action the helper set nothing, so these are the constructor's
        // defaults after a save and a load.
        EXPECT_EQ(playback.templatePageId.id, Comm::invalid_object_id);
        EXPECT_EQ(playback.currentPageId.id, 0u);
        EXPECT_EQ(playback.surfaceNumber, 1u);
        EXPECT_EQ(playback.masterIndex, 9u);
        EXPECT_TRUE(playback.flashOnGMIsDBO);
        EXPECT_EQ(playback.gmFlashAction, Lumadex::GmFlashAction_Zero);
        EXPECT_EQ(playback.cuelistOptions.releaseTime, 5000u);
        EXPECT_EQ(playback.sceneOptions.assertTime, 0xFFFFFFFFu);
        EXPECT_EQ(playback.batchOptions.m_masterDescId.id, 6u);
        EXPECT_EQ(playback.batchOptions.m_priority, 7);
    }
}

// Each member's own form in the stored order, the show item last.
TEST(SharedPreferencesTest, ThePlainFormIsTheMembersInStoredOrder)
{
    // The value goes in as a void pointer, so nothing checks that it points to an object of the
    // type the code names; each call has to pair the two correctly.
    auto written = [](xtti::type_code code, void const* value) {
        return testsupport::fuzz::PlainForms::Written(xtti::TypeReg(code), value);
    };
    SharedPreferences shared;
    shared.populate(SharedPreferencesDistinct());
    shared.midiNotes[QStringLiteral("go")] = SharedPreferences::setNoteInfo(true, 1, 2, 3, 4);
    // Converts to the base class before the address is taken. Passing &shared with ShowItem's code
    // would be wrong wherever the base does not start at the same address.
    Lumadex::ShowItem const& item = shared;
    ByteVector want;
    for (ByteVector const& part : {written(852, &shared.cuelistOptions), written(853, &shared.sceneOptions),
                                   written(1646, &shared.midiNotes), written(Lumadex::ShowItem::TypeCode, &item)})
        want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(written(SharedPreferences::TypeCode, &shared), want);

    // The options' members back to back: flags, priority, the three times,
    // the timecode node, the rate, the two actions, the list's master, ...
    Lumadex::CuelistOptions const options;
    ByteVector const cuelist = written(852, &options);
    // Big-endian 32-bit words. The default flags are 1 and the priority 0, then 0x07D0 (2000)
    // stands three times, 0xFFFFFFFF marks no timecode node, and 0x00010000 is the rate.
    ByteVector const head = {0, 0, 0, 1,    0,    0,    0,    0,    0, 0, 0x07, 0xD0, 0, 0, 0x07, 0xD0,
                             0, 0, 7, 0xD0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0,    0,    0, 0, 0,    4,
                             0, 0, 0, 1,    0,    0,    0,    2,    0, 1, 0,    0,    0, 0, 0,    0};
    // Asserted first, because the comparison below reads head.size() bytes from the start. What
    // follows the head is not compared.
    ASSERT_GE(cuelist.size(), head.size());
    EXPECT_EQ(ByteVector(cuelist.begin(), cuelist.begin() + head.size()), head);
}

// The plain stored form of the note table: a count, then each key and its
// value as QString objects (tag D731, code 066D, length, UTF-16 units).
TEST(SharedPreferencesTest, TheNoteTableReadsAsStoredAndRefusesCountsTheBytesCannotHold)
{
    // Ten bytes: two of tag, two of code, four of length and one UTF-16 unit.
    ByteVector const a = {0xD7, 0x31, 0x06, 0x6D, 0, 0, 0, 1, 0, 'a'};
    ByteVector const b = {0xD7, 0x31, 0x06, 0x6D, 0, 0, 0, 1, 0, 'b'};
    ByteVector const c = {0xD7, 0x31, 0x06, 0x6D, 0, 0, 0, 1, 0, 'c'};
    // Code 0 stands for no object and has no length or text after it.
    ByteVector const null = {0xD7, 0x31, 0x00, 0x00};
    auto join = [](std::initializer_list<ByteVector> parts) {
        ByteVector all;
        for (ByteVector const& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    QString const qa = QStringLiteral("a"), qb = QStringLiteral("b"), qc = QStringLiteral("c");
    // Each case pairs stored bytes with the table they must give. A failed load leaves an empty
    // table even when a complete pair came first, as in the case with count 2 and one pair.
    struct Case {
        char const* what;
        ByteVector bytes;
        bool good;
        MidiNotes notes;
    } const cases[] = {
        {"empty", {0, 0, 0, 0}, true, {}},
        {"one pair", join({{0, 0, 0, 1}, a, b}), true, {{qa, qb}}},
        {"in key order", join({{0, 0, 0, 2}, a, b, b, c}), true, {{qa, qb}, {qb, qc}}},
        {"a key stored twice keeps its first value", join({{0, 0, 0, 2}, a, b, a, c}), true, {{qa, qb}}},
        {"a pair without its key is passed over", join({{0, 0, 0, 2}, null, b, a, c}), true, {{qa, qc}}},
        {"a pair without its value is passed over", join({{0, 0, 0, 1}, a, null}), true, {}},
        {"a count past the end", join({{0, 0, 0, 2}, a, b}), false, {}},
        {"a count the bytes left cannot hold", join({{0, 0, 0, 3}, a, b, a}), false, {}},
        {"the largest count", join({{0xFF, 0xFF, 0xFF, 0xFF}, a, b}), false, {}},
        {"a cut count", {0, 0}, false, {}},
        {"a cut value", join({{0, 0, 0, 1}, a, {0xD7, 0x31, 0x06, 0x6D, 0, 0, 0, 1}}), false, {}},
    };
    // The registry entry supplies the load and save functions and is also passed to them as their
    // last argument.
    xtti::type_reg const& table = xtti::TypeReg(1646);
    EXPECT_STREQ(table.name, "std::map<QString XCOMMA QString>");
    for (Case const& test : cases) {
        SCOPED_TRACE(test.what);
        testsupport::ByteStream in(test.bytes);
        // Emptied first, whatever it held.
        MidiNotes notes{{qc, qc}};
        table.load(in, &notes, table);
        EXPECT_EQ(in.igood(), test.good);
        EXPECT_EQ(notes, test.notes);
        // Failed cases stop here, as they have no complete stream or table to write back.
        if (!test.good)
            continue;
        // Nothing may be left over, so a pair that is passed over still has both its halves read.
        EXPECT_TRUE(in.Rest().empty());
        testsupport::ByteStream out;
        // Writes the expected table, not the input. For a duplicate key or a skipped pair the
        // output is shorter than test.bytes, so the table is compared after a reload and not byte
        // by byte.
        table.save(out, &test.notes, table);
        testsupport::ByteStream again(out.Bytes());
        MidiNotes back;
        table.load(again, &back, table);
        EXPECT_EQ(back, test.notes);
    }
    testsupport::ByteStream out;
    // Listed with b first, but the map orders its keys, so a is written first.
    MidiNotes const two{{qb, qc}, {qa, qb}};
    table.save(out, &two, table);
    EXPECT_EQ(out.Bytes(), join({{0, 0, 0, 2}, a, b, b, c}));
}

TEST(SharedPreferencesTest, ANotesSettingsTextHoldsItsFiveMembersInNameOrder)
{
    // The arguments are on, channel, note, velocity and net, while the text lists its members by
    // name: ch, n, nn, s, v.
    QString const on = SharedPreferences::setNoteInfo(true, 0, 60, 100, 1);
    EXPECT_EQ(on, QStringLiteral("{ \"ch\" : 0, \"n\" : 60, \"nn\" : 1, \"s\" : 1, \"v\" : 100 }"));
    EXPECT_EQ(SharedPreferences::setNoteInfo(false, 255, 255, 255, 65535),
              QStringLiteral("{ \"ch\" : 255, \"n\" : 255, \"nn\" : 65535, \"s\" : 0, \"v\" : 255 }"));

    struct Case {
        char const* what;
        QString text;
        bool on;
        // The expected numbers are kept wide here, but the outputs are narrower. In the cut case
        // 300 becomes 300 - 256 = 44, 70000 becomes 70000 - 65536 = 4464, and 257 becomes 1.
        unsigned channel, note, velocity, net;
    } const cases[] = {
        {"as written", on, true, 0, 60, 100, 1},
        {"the word true", "{\"s\":true,\"ch\":2}", true, 2, 0, 0, 0},
        {"the word false", "{\"s\":false,\"v\":7}", false, 0, 0, 7, 0},
        {"cut to their widths", "{\"n\":300,\"nn\":70000,\"ch\":257}", false, 1, 44, 0, 4464},
        {"unknown members passed over", "{\"x\":9,\"s\":1}", true, 0, 0, 0, 0},
        {"empty", "", false, 0, 0, 0, 0},
        {"not JSON", "note on", false, 0, 0, 0, 0},
        {"an array", "[1,2,3]", false, 0, 0, 0, 0},
    };
    for (Case const& test : cases) {
        // Starts with the opposite of the expected flag and 99 elsewhere, so an output that
        // getNoteInfo did not write is noticed. Missing members and unreadable text must give 0
        // and false.
        bool noteOn = !test.on;
        unsigned char channel = 99, note = 99, velocity = 99;
        unsigned short net = 99;
        SharedPreferences::getNoteInfo(test.text, noteOn, channel, note, velocity, net);
        EXPECT_EQ(noteOn, test.on) << test.what;
        EXPECT_EQ(channel, test.channel) << test.what;
        EXPECT_EQ(note, test.note) << test.what;
        EXPECT_EQ(velocity, test.velocity) << test.what;
        EXPECT_EQ(net, test.net) << test.what;
    }
}

} // namespace
