// The show's users: their rights from their own grants, their groups and
// what is withdrawn from them, the presets of the built-in users, and their
// stored forms.

#include "lightinglayer/lumadex/show/lumadex_show_user.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::ShowSecureObjectSet;
using Lumadex::ShowSecurityGroup;
using Lumadex::ShowUser;
using Lumadex::ZoneSet;

// Checks how a user's rights come together from personal grants, built-in groups and withdrawn
// zones. The fixture opens a served show and sets the static ShowSecurityGroup::parray, through
// which the group ids in a user are resolved. The stored-form tests need no show: they send one
// filled-in user through both archives and a message stream and hold each result to the same list
// of expectations. The chat set is also loaded by itself, from good bytes and from a count that
// its bytes cannot meet.
constexpr auto ShowUserOf = [](std::initializer_list<unsigned int> zones) { return testsupport::Zones(zones); };

// Users whose groups are the built-in ones of a served show.
class ShowUserTest : public ::testing::Test {
protected:
    // parray can be set only once the server is open and has its array of groups. From then on the
    // ids given to MemberOf mean the built-in groups.
    ShowUserTest()
    {
        EXPECT_TRUE(m_show.Open());
        ShowSecurityGroup::parray = m_show.Array(ShowSecurityGroup::ArrayId);
    }
    // The static is cleared before the show goes, so no user in a later test is judged by groups
    // that no longer exist.
    ~ShowUserTest() override { ShowSecurityGroup::parray = {}; }

    // Such a user has groups and no grants of its own, so a right it holds must come from a group.
    static ShowUser MemberOf(std::initializer_list<unsigned int> groups)
    {
        ShowUser user;
        for (unsigned int id : groups)
            user.memberships.push_back(Lumadex::ShowSecurityGroupId(id));
        return user;
    }

    testsupport::ShowServer m_show{{ShowSecurityGroup::GetSchema()}};
};

TEST_F(ShowUserTest, AUserWithNothingHoldsNothing)
{
    ShowUser const user;
    EXPECT_EQ(user.name, L"");
    EXPECT_EQ(user.hashedPassword, L"");
    EXPECT_TRUE(user.zoneset.none());
    ASSERT_EQ(user.zoneRights.size(), 4u);
    for (unsigned int r = 0; r < 4; ++r) {
        EXPECT_EQ(user.zoneRights[r].size(), 10u);
        EXPECT_EQ(user.disabledZoneRights[r].size(), 10u);
        // One held zone would be enough for a yes, so asking for all ten at once and being refused
        // shows that none is held.
        EXPECT_FALSE(user.HasAccess(ZoneSet(10, true), Lumadex::AccessRight(r)));
    }
    for (unsigned int o = 0; o < 3; ++o)
        EXPECT_FALSE(user.HasAccess(ShowSecureObjectSet::object(o)));
}

// Withdrawn zones refuse any question that names them, even where another
// zone of the set is granted; they never touch the secure objects.
TEST_F(ShowUserTest, WithdrawnRightsWinOverEveryGrant)
{
    // Group 5 may update zones 0 and 5 and may read neither zone 1 nor zone 8, which the cases
    // below rely on.
    ShowUser user = MemberOf({5});
    // Zone 4 is granted to the user personally and then withdrawn, so the withdrawal has a real
    // grant to beat.
    user.zoneRights[Lumadex::ACCESS_UPDATE].set(4);
    user.disabledZoneRights[Lumadex::ACCESS_UPDATE].set(4);
    // {4, 5} is refused although zone 5 is held, because one withdrawn zone spoils the set.
    // Withdrawal goes by right: zone 4 is barred for update but still readable through the group.
    // An empty set names no zone that could be held and is refused.
    struct Case {
        ZoneSet zones;
        Lumadex::AccessRight right;
        bool held;
    } const cases[] = {
        {ShowUserOf({4}), Lumadex::ACCESS_UPDATE, false}, {ShowUserOf({4, 5}), Lumadex::ACCESS_UPDATE, false},
        {ShowUserOf({5}), Lumadex::ACCESS_UPDATE, true},  {ShowUserOf({4}), Lumadex::ACCESS_READ, true},
        {ShowUserOf({1}), Lumadex::ACCESS_READ, false},   {ShowUserOf({8}), Lumadex::ACCESS_READ, false},
        {ZoneSet(), Lumadex::ACCESS_READ, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(user.HasAccess(c.zones, c.right), c.held) << c.zones.count() << " " << c.right;

    ShowUser chief = MemberOf({8});
    // A preset that usually grants is used here to withdraw. Group 8 could read zone 2 without it,
    // and object 1 stays granted.
    chief.disabledZoneRights = Lumadex::ZoneAccessRights(ShowUser::developer_access);
    EXPECT_TRUE(chief.HasAccess(ShowSecureObjectSet::object_1));
    EXPECT_FALSE(chief.HasAccess(ShowUserOf({2}), Lumadex::ACCESS_READ));
    // Group 4 grants no secure object, so the yes above came from group 8 and not from mere
    // membership.
    EXPECT_FALSE(MemberOf({4}).HasAccess(ShowSecureObjectSet::object_1));
}

TEST_F(ShowUserTest, ThePresetsMakeTheBuiltInUsers)
{
    ShowUser const guest(Lumadex::ShowUserInit{L"guest", ShowUser::no_object_access, ShowUser::read_zone_access});
    EXPECT_EQ(guest.name, L"guest");
    // Zone by zone, since one question about all ten would pass with a single zone held. Zone 1 is
    // among them.
    for (unsigned int z = 0; z < 10; ++z)
        EXPECT_TRUE(guest.HasAccess(ShowUserOf({z}), Lumadex::ACCESS_READ)) << z;
    EXPECT_FALSE(guest.HasAccess(ShowUserOf({0}), Lumadex::ACCESS_EXECUTE));
    for (unsigned int o = 0; o < 3; ++o)
        EXPECT_FALSE(guest.HasAccess(ShowSecureObjectSet::object(o)));

    // A null name is accepted and becomes an empty one.
    ShowUser const full(Lumadex::ShowUserInit{nullptr, ShowUser::full_object_access, ShowUser::full_zone_access});
    EXPECT_EQ(full.name, L"");
    EXPECT_TRUE(full.HasAccess(ShowSecureObjectSet::object_0));
    EXPECT_TRUE(full.HasAccess(ShowSecureObjectSet::object_1));
    // Full object access covers objects 0 and 1 but leaves out object 2.
    EXPECT_FALSE(full.HasAccess(ShowSecureObjectSet::object_2));
    EXPECT_TRUE(full.HasAccess(ShowUserOf({9}), Lumadex::ACCESS_WRITE));
    // Full zone access leaves out zone 1; of these presets developer_access is the one that lets a
    // user write there.
    EXPECT_FALSE(full.HasAccess(ShowUserOf({1}), Lumadex::ACCESS_READ));

    ShowUser const developer(Lumadex::ShowUserInit{L"dev", ShowUser::no_object_access, ShowUser::developer_access});
    EXPECT_TRUE(developer.HasAccess(ShowUserOf({1}), Lumadex::ACCESS_WRITE));
    ShowUser const nobody(Lumadex::ShowUserInit{L"x", ShowUser::no_object_access, ShowUser::no_zone_access});
    // Even the preset for no zones leaves zone 0 readable.
    EXPECT_TRUE(nobody.HasAccess(ShowUserOf({0}), Lumadex::ACCESS_READ));
    EXPECT_FALSE(nobody.HasAccess(ShowUserOf({2}), Lumadex::ACCESS_READ));
    EXPECT_EQ(ShowUser::LegacyShowUser, L"no_security");
}

ShowUser Sample()
{
    ShowUser user(Lumadex::ShowUserInit{L"Ann \U0001F3AD", ShowUser::full_object_access, ShowUser::full_zone_access});
    // Built straight from this text, which is taken as the stored value: DoHash is not called, and
    // the same text is expected back.
    user.hashedPassword = Lumadex::HashedPassword(L"terces");
    user.accountDisabled = true;
    user.lockedPassword = true;
    // One flag differs from the other two, so a flag restored into the wrong field would show.
    user.oldPassword = false;
    // Zone 20 is beyond the ten preset zones, so the length of the set has to be stored with it.
    user.ownedZones = ShowUserOf({3, 20});
    user.disabledZoneRights[Lumadex::ACCESS_WRITE].Add(7);
    user.memberships.push_back(Lumadex::ShowSecurityGroupId(7));
    // Names no built-in group. Storing a user must keep the id all the same, since ids are not
    // checked against a show.
    user.memberships.push_back(Lumadex::ShowSecurityGroupId(42));
    user.chatMessagesCleared = {L"b", L"a"};
    user.chatLastMessage = L"house lights";
    user.zoneset = ShowUserOf({0});
    return user;
}

// Streams carry 16 bits of a character: the name's U+1F3AD comes back as
// U+F3AD, as every wide text does.
void ExpectSample(ShowUser const& back)
{
    EXPECT_EQ(back.name, L"Ann \xF3AD");
    EXPECT_EQ(back.hashedPassword, L"terces");
    EXPECT_TRUE(back.accountDisabled);
    EXPECT_TRUE(back.lockedPassword);
    EXPECT_FALSE(back.oldPassword);
    EXPECT_TRUE(back.ownedZones.test(3) && back.ownedZones.test(20));
    EXPECT_EQ(back.ownedZones.count(), 2u);
    // The sample's own grants come from full_zone_access, which has zone 9 but not zone 1.
    EXPECT_TRUE(back.zoneRights.GetZoneSet(Lumadex::ACCESS_WRITE).test(9));
    EXPECT_FALSE(back.zoneRights.GetZoneSet(Lumadex::ACCESS_WRITE).test(1));
    EXPECT_TRUE(back.showRights.Holds(ShowSecureObjectSet::object_1));
    // The withdrawn zone comes back in its own set, apart from the grants, although zone 7 is in
    // both.
    EXPECT_TRUE(back.disabledZoneRights.GetZoneSet(Lumadex::ACCESS_WRITE).test(7));
    ASSERT_EQ(back.memberships.size(), 2u);
    EXPECT_EQ(static_cast<unsigned int>(back.memberships[1]), 42u);
    EXPECT_EQ(back.chatMessagesCleared, (std::set<qor::gstring>{L"a", L"b"}));
    EXPECT_EQ(back.chatLastMessage, L"house lights");
    EXPECT_TRUE(back.zoneset.test(0));
}

TEST(ShowUserStoredTest, AUserRoundTripsInBinaryTextAndMessages)
{
    testsupport::TempDir dir;
    ShowUser const user = Sample();
    for (bool text : {false, true}) {
        std::unique_ptr<ShowUser> const back = testsupport::ArchiveRoundTrip(dir, user, text);
        ASSERT_TRUE(back) << text;
        ExpectSample(*back);
    }
    xtti::type_reg const& reg = xtti::TypeReg(ShowUser::TypeCode);
    testsupport::ByteStream message;
    // The message form is written and read through the type's registration, on one stream.
    reg.save(message, &user, reg);
    ShowUser back;
    reg.load(message, &back, reg);
    EXPECT_TRUE(message.igood());
    // Loading must use up exactly what saving wrote; bytes left over would be read as the start of
    // whatever follows in a message.
    EXPECT_TRUE(message.Rest().empty());
    ExpectSample(back);
}

// The chat set: a stored repeat collapses, and the set writes back counted
// and in order.
TEST(ShowUserStoredTest, TheChatSetKeepsEachStringOnce)
{
    xtti::type_reg const& reg = xtti::TypeReg(1611);
    auto string = [](wchar_t const* text) {
        xtti_test::Bytes bytes;
        // Each string is preceded by two 16-bit values, and the set's count stands before them
        // all.
        bytes.u16(0xD731).u16(42).wide(text);
        return bytes;
    };
    xtti_test::Bytes stored;
    // Three strings are announced and given, two of them the same and out of order.
    stored.u32(3).add(string(L"zeta")).add(string(L"alpha")).add(string(L"zeta"));
    testsupport::ByteStream in(stored.vec());
    // The old entry must be gone after the load, so loading replaces the set and does not add to
    // it.
    std::set<qor::gstring> chat{L"old"};
    reg.load(in, &chat, reg);
    ASSERT_TRUE(in.igood());
    EXPECT_EQ(chat, (std::set<qor::gstring>{L"alpha", L"zeta"}));
    testsupport::ByteStream out;
    reg.save(out, &chat, reg);
    xtti_test::Bytes written;
    // The count is that of the set, 2 and not the 3 that was read, and "alpha" now comes first.
    written.u32(2).add(string(L"alpha")).add(string(L"zeta"));
    EXPECT_EQ(out.Bytes(), written.vec());

    // The count asks for 0x7FFFFFFF strings while only two more bytes follow, not even a whole
    // string header.
    testsupport::ByteStream hostile(std::vector<std::uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 0xD7, 0x31});
    reg.load(hostile, &chat, reg);
    EXPECT_FALSE(hostile.igood());
    // The set held "alpha" and "zeta" from the load above. A failed read empties it instead of
    // leaving the old strings.
    EXPECT_TRUE(chat.empty());
}

} // namespace
