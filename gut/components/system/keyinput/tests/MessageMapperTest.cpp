/*
 * Checks the settings block behind MessageMapper and the path a key takes through it. Setters and
 * getters are compared with the raw bytes at MessageMapper::data, because other programs read the
 * same memory and so depend on its offsets. MapKey posts a macro record to the desktop if one is
 * wanted and then hands the key to the installed KeyMapperInterface; RecordingKeyMapper takes that
 * place and logs what arrives and when. The fixture supplies the application and the connection,
 * while the two plain tests at the end run without it.
 */
#include "system/keyinput/messagemapper.h"

#include "system/application/gutapplication.h"
#include "system/keyinput/keymapperinterface.h"
#include "system/os/osplatform.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/ScopedMessageMapper.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using Gut::Message;
using testing::ElementsAre;
using testing::Pair;
using testsupport::ScopedMessageMapper;
using testsupport::TestApplication;

namespace {

// One hundred in the upper sixteen bits, 100 x 65536. A fresh block holds it in the levels other
// than the LCD one, and SetWorklightCurrentLevel(0) puts it back into the saved level.
constexpr uires16 Full = 0x640000;

// A program other than the desktop, so that posts to the desktop are
// recorded as leaving it.
class MessageMapperTest : public ::testing::Test {
protected:
    std::vector<std::pair<Message, SystemObjectID>> Posted() const { return m_application.Elsewhere(); }

    // Members are built in this order and destroyed in reverse, so the application exists for the
    // whole life of the mapper below it.
    TestApplication m_application{L"test", 0, nullptr, Critical};
    ScopedMessageMapper m_mapper;
};

// Reads the block directly, so a setter and a getter that agree on a wrong offset still fail.
// memcpy keeps the read valid whatever the alignment or declared type of the data. The block must
// be connected, as data is null otherwise.
std::uint32_t WordAt(std::size_t offset)
{
    std::uint32_t word;
    std::memcpy(&word, reinterpret_cast<char const*>(MessageMapper::data) + offset, sizeof word);
    return word;
}

std::uint8_t ByteAt(std::size_t offset)
{
    return reinterpret_cast<std::uint8_t const*>(MessageMapper::data)[offset];
}

TEST_F(MessageMapperTest, AFreshBlockHoldsTheInitialSettings)
{
    // Asserted rather than expected, because the raw reads further down would go through a null
    // pointer.
    ASSERT_TRUE(m_mapper.IsConnected());
    // The getter doesn't return the stored word: 150 is stored and 254 is read.
    EXPECT_EQ(MessageMapper::GetDoublePressTimeout(), 254u);
    EXPECT_EQ(MessageMapper::GetHoldOffTime(), 500u);
    EXPECT_EQ(MessageMapper::GetRepeatInterval(), 100u);
    EXPECT_EQ(MessageMapper::GetBackLightOffTime(), 0u);
    EXPECT_EQ(MessageMapper::GetQuicknameObject(), 0xFFFFFFFFu);
    EXPECT_EQ(MessageMapper::GetLcdLevel(), 0u);
    for (uires16 level :
         {MessageMapper::GetBacklightLeft(), MessageMapper::GetBacklightRight(), MessageMapper::GetBacklightCenter(),
          MessageMapper::GetDesklightLevel(), MessageMapper::GetWorklightSavedLevel(),
          MessageMapper::GetWorklightCurrentLevel(), MessageMapper::GetVentlightLevel(), MessageMapper::GetLedLevel(),
          MessageMapper::GetKeyboardDrawerLevel()})
        EXPECT_EQ(level, Full);
    EXPECT_TRUE(MessageMapper::GetWorklightOn());
    EXPECT_TRUE(MessageMapper::IsKeyboardDrawerEnabled());
    EXPECT_FALSE(MessageMapper::IsDesklightBlue());
    EXPECT_FALSE(MessageMapper::AreKeyboardShortcutsEnabled());
    EXPECT_FALSE(MessageMapper::IsRecordingMacro());
    // The stored words themselves, as every other program reads them.
    EXPECT_EQ(WordAt(0), 150u);
    EXPECT_EQ(WordAt(4), 500u);
    EXPECT_EQ(WordAt(16), 0xFFFFFFFFu);
    // Byte 21 is the blue desk-light flag, 68 the shortcuts flag and 69 the recording flag, while
    // 56 and 57 belong to the LCD level. Bytes 45 to 47 and 61 lie behind the one-byte flags at 44
    // and 60.
    for (std::size_t offset : {20u, 21u, 22u, 23u, 45u, 46u, 47u, 56u, 57u, 61u, 68u, 69u, 70u, 71u})
        EXPECT_EQ(ByteAt(offset), 0) << "offset " << offset;
}

TEST_F(MessageMapperTest, TheDoublePressTimeoutReadsAsTheExtendedProductCut)
{
    // A double product rounds 150 x 1.7 up to 255; the mapper's window is
    // the 64-bit-mantissa product cut toward zero.
    std::pair<unsigned int, unsigned int> const cases[] = {
        {0, 0}, {1, 1}, {10, 16}, {100, 169}, {150, 254}, {1000, 1699}, {65535, 111409}, {0xFFFFFFFF, 0xFFFFFFFF},
    };
    // The setter stores the raw value and the scaling happens on reading, so the word at offset 0
    // must stay as given. For 65535 the product is 111409.5 and the fraction is dropped; for
    // 0xFFFFFFFF it no longer fits in 32 bits, and the result stops at the maximum instead of
    // wrapping.
    for (auto const& [stored, read] : cases) {
        MessageMapper::SetDoublePressTimeout(stored);
        EXPECT_EQ(WordAt(0), stored);
        EXPECT_EQ(MessageMapper::GetDoublePressTimeout(), read) << "stored " << stored;
    }
}

TEST_F(MessageMapperTest, EachSettingLivesAtItsOffset)
{
    struct Case {
        char const* name;
        // std::function lets the table mix functions named directly with lambdas, which adapt the
        // bool settings to the 32-bit signature.
        std::function<void(std::uint32_t)> set;
        std::function<std::uint32_t()> get;
        std::size_t offset;
        // True for a flag of one byte, which is tested with 1 and read through ByteAt; a whole
        // word would take in the neighbouring bytes.
        bool byte;
    };
    Case const cases[] = {
        {"hold-off", MessageMapper::SetHoldOffTime, MessageMapper::GetHoldOffTime, 4, false},
        {"repeat", MessageMapper::SetRepeatInterval, MessageMapper::GetRepeatInterval, 8, false},
        {"backlight off", MessageMapper::SetBackLightOffTime, MessageMapper::GetBackLightOffTime, 12, false},
        {"left", MessageMapper::SetBacklightLeft, MessageMapper::GetBacklightLeft, 24, false},
        {"right", MessageMapper::SetBacklightRight, MessageMapper::GetBacklightRight, 28, false},
        {"centre", MessageMapper::SetBacklightCenter, MessageMapper::GetBacklightCenter, 32, false},
        {"desk", MessageMapper::SetDesklightLevel, MessageMapper::GetDesklightLevel, 36, false},
        {"work saved", MessageMapper::SetWorklightSavedLevel, MessageMapper::GetWorklightSavedLevel, 40, false},
        {"work on", [](std::uint32_t v) { MessageMapper::SetWorklightOn(v != 0); },
         [] { return std::uint32_t{MessageMapper::GetWorklightOn()}; }, 44, true},
        {"vent", MessageMapper::SetVentlightLevel, MessageMapper::GetVentlightLevel, 48, false},
        {"led", MessageMapper::SetLedLevel, MessageMapper::GetLedLevel, 52, false},
        {"lcd", MessageMapper::SetLcdLevel, MessageMapper::GetLcdLevel, 56, false},
        {"drawer on", [](std::uint32_t v) { MessageMapper::SetKeyboardDrawerEnabled(v != 0); },
         [] { return std::uint32_t{MessageMapper::IsKeyboardDrawerEnabled()}; }, 60, true},
        {"drawer", MessageMapper::SetKeyboardDrawerLevel, MessageMapper::GetKeyboardDrawerLevel, 64, false},
        {"recording", [](std::uint32_t v) { MessageMapper::SetRecordingMacro(v != 0); },
         [] { return std::uint32_t{MessageMapper::IsRecordingMacro()}; }, 69, true},
    };
    for (Case const& c : cases) {
        // The non-zero value goes first and zero second, so a setter that does nothing can't pass
        // on what the block already held. The saved work-light level really becomes 0 here, unlike
        // through SetWorklightCurrentLevel, which turns 0 into Full.
        for (std::uint32_t value : {c.byte ? 1u : 0x320000u, 0u}) {
            c.set(value);
            EXPECT_EQ(c.get(), value) << c.name;
            EXPECT_EQ(c.byte ? ByteAt(c.offset) : WordAt(c.offset), value) << c.name;
        }
    }
    EXPECT_EQ(WordAt(0), 150u) << "no setter reached the double-press time-out";
}

TEST_F(MessageMapperTest, TheCurrentWorkLightLevelIsTheSavedOneWhileItIsOn)
{
    // The current level follows from the saved level and the on flag. Here 0x200000 is saved,
    // switching off makes the current level read 0, and the saved one stays for the next time the
    // light goes on.
    MessageMapper::SetWorklightCurrentLevel(0x200000);
    EXPECT_TRUE(MessageMapper::GetWorklightOn());
    EXPECT_EQ(MessageMapper::GetWorklightCurrentLevel(), 0x200000u);
    MessageMapper::SetWorklightOn(false);
    EXPECT_EQ(MessageMapper::GetWorklightCurrentLevel(), 0u);
    EXPECT_EQ(MessageMapper::GetWorklightSavedLevel(), 0x200000u);

    // Zero isn't saved as such: the saved level becomes Full, so switching on afterwards gives
    // Full and not a level of 0.
    MessageMapper::SetWorklightCurrentLevel(0);
    EXPECT_EQ(MessageMapper::GetWorklightCurrentLevel(), 0u);
    EXPECT_EQ(MessageMapper::GetWorklightSavedLevel(), Full);
    MessageMapper::SetWorklightOn(true);
    EXPECT_EQ(MessageMapper::GetWorklightCurrentLevel(), Full);
}

TEST_F(MessageMapperTest, TheDeskLightIsBlueOnlyWhereThePlatformHasBlueLights)
{
    std::set<bool> seen;
    for (int type = Os::ProductRx5200; type <= Os::ProductBrannock4B; ++type) {
        // The product type must be set before the platform is asked, and the object lasts for one
        // pass of the loop. Where blue lights aren't supported, setting true leaves byte 21 at 0
        // as well as the getter false, so the request is dropped on writing and not just hidden on
        // reading.
        testsupport::ScopedProductType const product(static_cast<Os::QorProductType>(type));
        bool const supported = Os::Platform().AreBlueDesklightsSupported();
        seen.insert(supported);
        MessageMapper::SetDesklightBlue(true);
        EXPECT_EQ(MessageMapper::IsDesklightBlue(), supported) << "product type " << type;
        EXPECT_EQ(ByteAt(21), supported ? 1 : 0);
        MessageMapper::SetDesklightBlue(false);
        EXPECT_FALSE(MessageMapper::IsDesklightBlue());
    }
    EXPECT_EQ(seen.size(), 2u) << "the product types cover both kinds of platform";
}

TEST_F(MessageMapperTest, TheQuicknameObjectPacksItsTwoHalves)
{
    // The first argument goes into the upper sixteen bits and the second into the lower: 3 and 7
    // give 196615, or 0x30007.
    MessageMapper::SetQuicknameObject(3, 7);
    EXPECT_EQ(MessageMapper::GetQuicknameObject(), 3u * 65536 + 7);
    MessageMapper::SetQuicknameObject(0xFFFF, 0);
    EXPECT_EQ(WordAt(16), 0xFFFF0000u);
    // Clearing sets all 32 bits, as in a fresh block. Zero wouldn't do, since it is what the
    // halves 0 and 0 pack to.
    MessageMapper::ClearQuicknameObject();
    EXPECT_EQ(MessageMapper::GetQuicknameObject(), 0xFFFFFFFFu);
}

TEST_F(MessageMapperTest, TheShortcutsSwitchIsAnnouncedToTheDesktopWhateverItsValue)
{
    MessageMapper::SetKeyboardShortCutsEnabled(true);
    EXPECT_TRUE(MessageMapper::AreKeyboardShortcutsEnabled());
    EXPECT_EQ(ByteAt(68), 1);
    // The flag is already set, yet this call posts too, so three calls leave three notices.
    MessageMapper::SetKeyboardShortCutsEnabled(true);
    MessageMapper::SetKeyboardShortCutsEnabled(false);
    EXPECT_FALSE(MessageMapper::AreKeyboardShortcutsEnabled());
    // The notice is the same for on and off and doesn't carry the new value; that is found in the
    // block.
    Message const notice(Gut::MID_STIM_EVENT, 10, 0);
    EXPECT_THAT(Posted(), ElementsAre(Pair(notice, Desktop), Pair(notice, Desktop), Pair(notice, Desktop)));
}

// A key mapper that keeps what it is asked and answers as told.
class RecordingKeyMapper : public KeyMapperInterface {
public:
    // Installs itself during construction, so declaring one in a test is enough to receive its
    // keys. The application is held by reference and must outlive this object, as the fixture's
    // member does.
    explicit RecordingKeyMapper(TestApplication const& application) : m_application(application) { Install(this); }
    // Uninstalls before the object is gone, so no key is sent to a dead mapper and the next test
    // starts without one.
    ~RecordingKeyMapper() { Install(nullptr); }

    bool MapKey(int code, unsigned int instance, KeyAction action) override
    {
        keys.emplace_back(code, instance, action);
        // The number of posts already out when the key arrives is what proves the order of record
        // and key.
        postsBeforeKey.push_back(m_application.Elsewhere().size());
        return answer;
    }
    bool IsHeld(std::uint32_t modifier, bool clearTriggers) override
    {
        asked.emplace_back(modifier, clearTriggers);
        // Looks the modifier up as a whole value, not bit by bit: with 0x2 in the set, a question
        // about 0x10002 is answered with false.
        return held.count(modifier) != 0;
    }
    void ClearHeld() override { ++clears; }

    std::vector<std::tuple<int, unsigned int, KeyAction>> keys;
    std::vector<std::size_t> postsBeforeKey;
    std::vector<std::pair<std::uint32_t, bool>> asked;
    std::set<std::uint32_t> held;
    // MapKey returns this as it is, so a test can check that the caller passes the mapper's result
    // on.
    bool answer = true;
    int clears = 0;

private:
    TestApplication const& m_application;
};

TEST_F(MessageMapperTest, KeysReachTheKeyMapperAfterTheirMacroRecord)
{
    RecordingKeyMapper keys(m_application);
    MessageMapper::SetRecordingMacro(true);
    EXPECT_TRUE(MessageMapper::MapKey(31, 0, true, true));
    keys.answer = false;
    // The result is the key mapper's answer and says nothing about the record, which is posted for
    // this release too.
    EXPECT_FALSE(MessageMapper::MapKey(31, 0, false, true));
    EXPECT_THAT(keys.keys, ElementsAre(std::tuple(31, 0u, KeyPress), std::tuple(31, 0u, KeyRelease)));
    EXPECT_THAT(keys.postsBeforeKey, ElementsAre(1u, 2u)) << "each record goes out before the key mapper sees the key";
    // 452 is the number of FID_MACRO_RECORD_MESSAGE. It fills the upper half of the first word,
    // above the instance, which is 0 here. The second word has the code in its top byte and 1 for
    // a press or 0 for a release, so code 31 pressed is 0x1F000001.
    EXPECT_THAT(Posted(), ElementsAre(Pair(Message(Gut::MID_FUNCTIONAL, 452u << 16, 31u << 24 | 1), Desktop),
                                      Pair(Message(Gut::MID_FUNCTIONAL, 452u << 16, 31u << 24), Desktop)));

    // Without record, or with recording off, nothing is sent.
    keys.answer = true;
    EXPECT_TRUE(MessageMapper::MapKey(5, 2, true, false));
    MessageMapper::SetRecordingMacro(false);
    EXPECT_TRUE(MessageMapper::MapKey(5, 2, false, true));
    // A record needs both the flag in the block and the argument of the call, while delivery needs
    // neither: the mapper has seen four keys and the desktop two records.
    EXPECT_EQ(Posted().size(), 2u);
    EXPECT_EQ(keys.keys.size(), 4u);
}

TEST_F(MessageMapperTest, AMacroRecordPacksInstanceAndCodeWithPlainArithmetic)
{
    MessageMapper::SetRecordingMacro(true);
    struct Case {
        // The instance comes before the code here, the reverse of MapKey.
        unsigned int instance, code;
        bool pressed;
        std::uint32_t data1, data2;
    };
    // The first row works out as 452 x 65536 + 7 and 0x4A x 2^24 + 1. In the last, 0x10000 raises
    // 452 to 453, and 0x1FF shifted left by 24 bits keeps just 0xFF in a 32-bit word.
    Case const cases[] = {
        {7, 0x4A, true, 452u << 16 | 7, 0x4A000001},
        {0xFFFF, 246, false, 452u << 16 | 0xFFFF, 0xF6000000},
        // An instance above 16 bits carries into the function id, and code
        // bits above the eighth fall off.
        {0x10000, 0x1FF, true, 453u << 16, 0xFF000001},
    };
    for (Case const& c : cases)
        MessageMapper::recordKeyForMacro(c.instance, c.code, c.pressed);
    std::vector<std::pair<Message, SystemObjectID>> const posted = Posted();
    // A wrong count ends the test here, since the loop uses the position of each post as an index
    // into cases.
    ASSERT_EQ(posted.size(), std::size(cases));
    for (std::size_t i = 0; i < posted.size(); ++i)
        EXPECT_EQ(posted[i], std::pair(Message(Gut::MID_FUNCTIONAL, cases[i].data1, cases[i].data2), Desktop))
            << "case " << i;
}

TEST_F(MessageMapperTest, HeldKeysAskTheKeyMapperForTheirModifier)
{
    RecordingKeyMapper keys(m_application);
    // HeldNone is passed on like the rest: the mapper is asked about modifier 0 and its answer is
    // returned.
    std::pair<MessageMapper::HeldKey, std::uint32_t> const cases[] = {
        {MessageMapper::HeldChoose, 0x1},         {MessageMapper::HeldWex, 0x2},
        {MessageMapper::HeldOpen, 0x8},           {MessageMapper::HeldSet, 0x100000},
        {MessageMapper::HeldSetup, 0x200000},     {MessageMapper::HeldNone, 0},
        {MessageMapper::HeldFan, 0x800000},       {MessageMapper::HeldDelete, 0x80},
        {MessageMapper::HeldThru, 0x100},         {MessageMapper::HeldPlus, 0x200},
        {MessageMapper::HeldTouch, 0x400},        {MessageMapper::HeldKnockout, 0x20000},
        {MessageMapper::HeldBackspace, 0x2000},   {MessageMapper::HeldIntersect, 0x4000},
        {MessageMapper::HeldMinus, 0x8000},       {MessageMapper::HeldPeriod, 0x10000},
        {MessageMapper::HeldMove, 0x40000},       {MessageMapper::HeldCopy, 0x80000},
        {MessageMapper::HeldRecord, 0x8000000},   {MessageMapper::HeldGroup, 0x40000000},
        {MessageMapper::HeldFixture, 0x20000000},
    };
    for (auto const& [key, modifier] : cases) {
        keys.asked.clear();
        // Just the expected modifier counts as held, so a question about a wrong one returns false
        // and fails. The two calls differ in their second argument to show that it is handed on
        // unchanged.
        keys.held = {modifier};
        EXPECT_TRUE(MessageMapper::IsHeld(key, true)) << "HeldKey " << key;
        keys.held.clear();
        EXPECT_FALSE(MessageMapper::IsHeld(key, false)) << "HeldKey " << key;
        EXPECT_THAT(keys.asked, ElementsAre(Pair(modifier, true), Pair(modifier, false)));
    }

    // Wex and Period: Period is asked about only while Wex is held.
    keys.asked.clear();
    keys.held = {0x10000};
    EXPECT_FALSE(MessageMapper::IsHeld(MessageMapper::HeldWexPeriod, true));
    EXPECT_THAT(keys.asked, ElementsAre(Pair(0x2u, true)));
    keys.held = {0x2};
    EXPECT_FALSE(MessageMapper::IsHeld(MessageMapper::HeldWexPeriod, false));
    keys.held = {0x2, 0x10000};
    EXPECT_TRUE(MessageMapper::IsHeld(MessageMapper::HeldWexPeriod, true));
    // The log isn't cleared between the three calls. It holds one question from the first, where
    // Wex isn't held, and two from each of the others, and both questions of a call carry the flag
    // that the call was given.
    EXPECT_THAT(keys.asked, ElementsAre(Pair(0x2u, true), Pair(0x2u, false), Pair(0x10000u, false), Pair(0x2u, true),
                                        Pair(0x10000u, true)));

    MessageMapper::ClearHeldKeys();
    EXPECT_EQ(keys.clears, 1);
}

TEST_F(MessageMapperTest, WithoutAKeyMapperKeysAreIgnored)
{
    MessageMapper::SetRecordingMacro(true);
    // False means that no mapper took the key, not that nothing was sent.
    EXPECT_FALSE(MessageMapper::MapKey(31, 0, true, true));
    EXPECT_EQ(Posted().size(), 1u) << "the record still goes out";
    EXPECT_FALSE(MessageMapper::IsHeld(MessageMapper::HeldWex, false));
    // There is nothing to compare; the call just has to return when there is no mapper to forward
    // to.
    MessageMapper::ClearHeldKeys();
}

TEST_F(MessageMapperTest, AnUnknownHeldKeyIsAProgrammingError)
{
    RecordingKeyMapper keys(m_application);
    // The statement runs in a child process, so the test program survives the trap. The capture is
    // set up inside that child, and what the child writes to standard error is matched against the
    // pattern.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MessageMapper::IsHeld(static_cast<MessageMapper::HeldKey>(22), false);
        },
        "Trap: '\"Invalid Held Key\"' is TRUE");
}

// Every connection after the first finds the values that the running
// programs left, and shares their later changes.
TEST_F(MessageMapperTest, OnlyTheSegmentsCreatorInitialisesIt)
{
    MessageMapper::SetHoldOffTime(900);
    MessageMapper::SetQuicknameObject(1, 2);
    std::wstring const name = m_mapper.WideName();
    // The child starts out with the parent's connection, and Connect keeps a segment that is
    // already connected, so it has to disconnect first for its own Connect to prove anything. It
    // reports through its status, with a different number for each failed step, because an
    // expectation that failed in the child wouldn't be counted in this process.
    int const status = testsupport::RunInChild([&] {
        // As another program: its own connection to the running segment.
        MessageMapper::Disconnect();
        if (!MessageMapper::Connect(name.c_str()))
            return 10;
        // 0x10002 is the pair 1 and 2 packed above. A second connection that initialised the block
        // again would bring back 500 and 0xFFFFFFFF.
        if (MessageMapper::GetHoldOffTime() != 900 || MessageMapper::GetQuicknameObject() != 0x10002)
            return 11;
        if (MessageMapper::GetDoublePressTimeout() != 254 || MessageMapper::GetLedLevel() != Full)
            return 12;
        MessageMapper::SetRepeatInterval(42);
        MessageMapper::Disconnect();
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The child has already disconnected and its change is still there, so one program leaving
    // neither removes nor resets the block for the others.
    EXPECT_EQ(MessageMapper::GetRepeatInterval(), 42u);
    EXPECT_EQ(MessageMapper::GetHoldOffTime(), 900u);
}

TEST_F(MessageMapperTest, ASecondConnectKeepsTheFirstSegment)
{
    PanelSettings* const connected = MessageMapper::data;
    // True means connected, not newly connected: the pointer stays the same.
    EXPECT_TRUE(MessageMapper::Connect());
    EXPECT_EQ(MessageMapper::data, connected);
}

TEST(MessageMapperDeathTest, SettingsNeedAConnection)
{
    // With no fixture there is no connection, and this stops the test if one was left open, as the
    // getter would then return a value instead of dying. GoogleTest runs suites whose names end in
    // DeathTest ahead of the others.
    ASSERT_EQ(MessageMapper::data, nullptr);
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MessageMapper::GetHoldOffTime();
        },
        "Verify: 'MessageMapper::data' is FALSE");
}

TEST(MessageMapperKeyNamesTest, LoadingLabelsEveryKeyButTwo)
{
    // The labels need no connection to the settings block, but they do need LoadKeyNames; before
    // it the lookup gives an empty text instead of failing.
    EXPECT_TRUE(MessageMapper::GetNameForPhysicalId(120).empty()) << "nothing before loading";
    MessageMapper::LoadKeyNames();
    // A second load must be harmless, and the count further down would show labels gained or lost.
    MessageMapper::LoadKeyNames();
    // Labels aren't unique, unlike the names from PhysName: ids 0 and 222 both read 0. Numbered
    // keys run upwards, so softkey n on the lower right has id 87 + n, which makes 16 come out at
    // 103. Ids 75 and 186 lie inside the range yet have no label, while 247 is just past its end.
    std::pair<unsigned int, char const*> const cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "."},
        {17, "Backspace"},
        {55, "Click Upper Left"},
        {74, "Flash"},
        {76, "GM Flash"},
        {87, "Knockout"},
        {88, "Softkey Lower Right 1"},
        {103, "Softkey Lower Right 16"},
        {104, "Softkey Upper Right 1"},
        {120, "Softkey Upper Left 1"},
        {135, "Softkey Upper Left 16"},
        {136, "Jog Left"},
        {138, "Encoder Button 1"},
        {142, "Encoder Button 5"},
        {143, "User Key 1"},
        {154, "User Key 12"},
        {155, "Front Panel Seperator"},
        {156, "F1"},
        {167, "F12"},
        {168, "ESC"},
        {182, "Pause"},
        {185, "Enter"},
        {187, "A"},
        {212, "Z"},
        {213, "1"},
        {221, "9"},
        {222, "0"},
        {229, "$"},
        {231, "@"},
        {232, "'"},
        {233, "] ="},
        {237, "\\"},
        {238, "Space"},
        {246, "Tilde"},
        {75, ""},
        {186, ""},
        {247, ""},
    };
    for (auto const& [id, label] : cases)
        EXPECT_EQ(MessageMapper::GetNameForPhysicalId(id), label) << "id " << id;
    unsigned int labelled = 0;
    // The sweep goes well beyond the 247 known ids, so it covers lookups out of range too; 247
    // less the two without a label leaves 245.
    for (unsigned int id = 0; id < 1000; ++id)
        labelled += MessageMapper::GetNameForPhysicalId(id).empty() ? 0 : 1;
    EXPECT_EQ(labelled, 245u);

    // One unload undoes both loads, so loads aren't counted.
    MessageMapper::UnLoadKeyNames();
    EXPECT_TRUE(MessageMapper::GetNameForPhysicalId(0).empty());
}

} // namespace
