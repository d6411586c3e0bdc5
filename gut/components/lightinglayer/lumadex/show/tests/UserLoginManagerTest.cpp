// The login service's bytes and its check on the show server: the rules by
// security setting, the blank passwords of the built-in accounts, the
// rewrite of a legacy password and the back-off after failed guesses.

#include "lightinglayer/lumadex/show/lumadex_user_login_manager.h"

#include "lightinglayer/lumadex/show/lumadex_user_login.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::ShowUser;
using Lumadex::UserLogin;
using Lumadex::UserLoginManager;
using testsupport::ByteStream;
using testsupport::Concat;

Gut::Guid const Peer(3, 7, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 7, 7, 7}));
Gut::Guid const Other(3, 8, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 8, 8, 8}));

// A wide string's binary form: its 32-bit length, then 16-bit units.
Bytes Text(std::wstring const& text)
{
    std::uint32_t const n = static_cast<std::uint32_t>(text.size());
    Bytes out{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    for (wchar_t c : text) {
        out.push_back(std::uint8_t(c >> 8));
        out.push_back(std::uint8_t(c));
    }
    return out;
}

TEST(UserLoginTest, RequestsCarryTheNameAndThePasswordLastFirst)
{
    struct Case {
        char const* name;
        std::wstring user;
        std::wstring password;
        Bytes bytes;
    } const cases[] = {
        {"a password", L"Ann", L"abc", Concat({{0, 1}, Text(L"Ann"), Text(L"cba")})},
        {"an empty password", L"Ann", L"", Concat({{0, 1}, Text(L"Ann"), {0, 0, 0, 0}})},
        {"an empty name", L"", L"x\u00e9", Concat({{0, 1}, {0, 0, 0, 0}, Text(L"\u00e9x")})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream out;
        UserLogin::WriteLogin(out, c.user, c.password);
        EXPECT_EQ(out.Bytes(), c.bytes);
        ByteStream in(Bytes(c.bytes.begin() + 2, c.bytes.end()));
        qor::gstring user;
        qor::gstring password;
        EXPECT_EQ(UserLogin::ReadLogin(in, user, password), UserLogin::Accepted);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    ByteStream logout;
    UserLogin::WriteLogout(logout, L"Ann");
    EXPECT_EQ(logout.Bytes(), Concat({{0, 2}, Text(L"Ann")}));
}

TEST(UserLoginTest, WhatCannotBeReadIsAnsweredWithItsCode)
{
    struct Case {
        char const* name;
        Bytes bytes; // after the command id
        UserLogin::Code login;
        UserLogin::Code logout;
    } const cases[] = {
        {"nothing", {}, UserLogin::BadName, UserLogin::BadName},
        {"a cut length", {0, 0}, UserLogin::BadName, UserLogin::BadName},
        {"a name longer than the request", {0, 0, 0, 9, 0, 65}, UserLogin::BadName, UserLogin::BadName},
        {"a huge name length", {0xFF, 0xFF, 0xFF, 0xFF}, UserLogin::BadName, UserLogin::BadName},
        {"the name alone", Text(L"Ann"), UserLogin::Refused, UserLogin::Accepted},
        {"a cut password", Concat({Text(L"Ann"), {0, 0, 0, 2, 0}}), UserLogin::Refused, UserLogin::Accepted},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::gstring user;
        qor::gstring password;
        ByteStream login(c.bytes);
        EXPECT_EQ(UserLogin::ReadLogin(login, user, password), c.login);
        EXPECT_TRUE(password.empty());
        ByteStream logout(c.bytes);
        EXPECT_EQ(UserLogin::ReadLogout(logout, user), c.logout);
    }
}

class UserLoginManagerTest : public ::testing::Test {
protected:
    ~UserLoginManagerTest() override { UserLoginManager::SetBuiltInBlankLogins(true); }

    UserLogin::Code Check(wchar_t const* name, wchar_t const* password, Gut::Guid const& sender = Peer)
    {
        return m_manager.Check(name, password, sender);
    }
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> found;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.severity == Os::Log::Warning && record.context == "Lumadex.ShowUser.UserLoginManager")
                found.push_back(record.text);
        return found;
    }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"UserLoginManagerTest"};
    testsupport::SecureShow m_show;
    testsupport::ManualClock m_clock;
    UserLoginManager m_manager{m_show.Show().Server(), m_clock.Monotonic()};
};

TEST_F(UserLoginManagerTest, TheCheckFollowsTheShowsSecuritySettings)
{
    unsigned int const ann = m_show.AddUser(L"Ann", L"secret");
    unsigned int const old = m_show.AddUser(L"Old", L"secret");
    m_show.Change(old, [](ShowUser& user) { user.oldPassword = true; });
    unsigned int const off = m_show.AddUser(L"Off", L"secret");
    m_show.Change(off, [](ShowUser& user) { user.accountDisabled = true; });
    unsigned int const gone = m_show.AddUser(L"Gone", L"secret");
    m_show.Change(gone, [](ShowUser& user) { user.Attic(); });
    m_show.AddUser(L"Blank");
    (void)ann;

    struct Case {
        bool securityOn;
        bool blank;
        wchar_t const* name;
        wchar_t const* password;
        UserLogin::Code code;
    } const cases[] = {
        {false, false, L"Ann", L"anything", UserLogin::Accepted},
        {false, false, L"Ann", L"", UserLogin::Accepted},
        {false, false, L"Off", L"secret", UserLogin::Refused},
        {false, false, L"Gone", L"secret", UserLogin::Refused},
        {false, false, L"ann", L"secret", UserLogin::Refused},
        {false, false, L"Nobody", L"secret", UserLogin::Refused},
        {true, false, L"Ann", L"secret", UserLogin::Accepted},
        {true, false, L"Ann", L"Secret", UserLogin::Refused},
        {true, false, L"Ann", L"terces", UserLogin::Refused},
        {true, false, L"Old", L"secret", UserLogin::Refused},
        {true, false, L"Blank", L"", UserLogin::Refused},
        {true, false, L"guest", L"", UserLogin::Refused},
        {true, true, L"Blank", L"", UserLogin::Accepted},
        {true, true, L"guest", L"", UserLogin::Accepted},
        {true, true, L"Ann", L"", UserLogin::Refused},
        {true, true, L"Off", L"secret", UserLogin::Refused},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        m_show.SetSecurity(c.securityOn, c.blank);
        // Apart in time, so that no back-off plays a part.
        m_clock.Advance(UserLoginManager::FailureWindowMs);
        EXPECT_EQ(Check(c.name, c.password), c.code);
    }
    // The refusals name the user and the sender, never the password.
    std::string const peer = Peer.GetTextName(true).c_str();
    std::vector<std::string> const warnings = Warnings();
    EXPECT_NE(
        std::find(warnings.begin(), warnings.end(), "Login of user Ann from " + peer + " refused: wrong password"),
        warnings.end());
    for (std::string const& warning : warnings)
        EXPECT_EQ(warning.find("ecret"), std::string::npos) << warning;
}

TEST_F(UserLoginManagerTest, TheBuiltInAccountsBlankLoginsFollowTheNodeSettingAndAreLogged)
{
    m_show.SetSecurity(true, true);
    m_show.AddUser(L"Blank");
    EXPECT_TRUE(UserLoginManager::GetBuiltInBlankLogins());
    EXPECT_EQ(Check(L"no_security", L""), UserLogin::Accepted);
    std::string const peer = Peer.GetTextName(true).c_str();
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Login of built-in account no_security from " + peer});

    UserLoginManager::SetBuiltInBlankLogins(false);
    for (wchar_t const* name : {L"no_security", L"qor_developer", L"qor_support", L"emergency_user", L"guest"})
        EXPECT_EQ(Check(name, L"", Other), UserLogin::Refused);
    EXPECT_EQ(Check(L"Blank", L""), UserLogin::Accepted);
    // A built-in account given a password logs in with it.
    m_show.Change(4, [](ShowUser& guest) { guest.hashedPassword.DoHash(L"visitor"); });
    m_clock.Advance(UserLoginManager::BlockMs);
    EXPECT_EQ(Check(L"guest", L"visitor"), UserLogin::Accepted);
}

TEST_F(UserLoginManagerTest, ALegacyPasswordIsAcceptedOnceAndReplacedByADigest)
{
    m_show.SetSecurity(true);
    unsigned int const id = m_show.AddUser(L"Ann");
    m_show.Change(id, [](ShowUser& user) { user.hashedPassword = Lumadex::HashedPassword(L"terces"); });
    EXPECT_EQ(Check(L"Ann", L"wrong"), UserLogin::Refused);
    Comm::ConstObjectRef<ShowUser> before(m_show.Users().GetObject(id, throw_on));
    EXPECT_TRUE(before->hashedPassword.IsLegacy());

    EXPECT_EQ(Check(L"Ann", L"secret"), UserLogin::Accepted);
    Comm::ConstObjectRef<ShowUser> const after(m_show.Users().GetObject(id, throw_on));
    EXPECT_FALSE(after->hashedPassword.IsLegacy());
    EXPECT_EQ(after->hashedPassword.find(L"terces"), qor::gstring::npos);
    EXPECT_TRUE(after->hashedPassword.Matches(L"secret"));
    // The reversal alone no longer matches what is stored.
    EXPECT_EQ(Check(L"Ann", L"secret"), UserLogin::Accepted);
    EXPECT_EQ(Check(L"Ann", L"terces"), UserLogin::Refused);

    // No password at all is not a legacy one: it stays empty.
    m_show.SetSecurity(true, true);
    EXPECT_EQ(Check(L"guest", L""), UserLogin::Accepted);
    EXPECT_TRUE(Comm::ConstObjectRef<ShowUser>(m_show.Users().GetObject(4, throw_on))->hashedPassword.empty());
}

TEST_F(UserLoginManagerTest, FiveFailuresForANameOrASenderBlockBothForThirtySeconds)
{
    m_show.SetSecurity(true);
    m_show.AddUser(L"Ann", L"secret");
    m_show.AddUser(L"Bob", L"secret");
    std::string const peer = Peer.GetTextName(true).c_str();

    // By name: from different senders, within the minute.
    for (unsigned int i = 0; i < UserLoginManager::FailureLimit; ++i) {
        m_clock.Advance(10000);
        Gut::Guid const sender(4, i, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 1, 1, 1}));
        EXPECT_EQ(Check(L"Ann", L"guess", sender), UserLogin::Refused);
    }
    EXPECT_EQ(Check(L"Ann", L"secret", Other), UserLogin::Refused);
    EXPECT_EQ(Warnings().back(), "Login of user Ann from " + std::string(Other.GetTextName(true).c_str()) +
                                     " refused: too many failed logins");
    EXPECT_EQ(Check(L"Bob", L"secret", Other), UserLogin::Accepted);
    m_clock.Advance(UserLoginManager::BlockMs - 1);
    EXPECT_EQ(Check(L"Ann", L"secret", Other), UserLogin::Refused);
    m_clock.Advance(1);
    EXPECT_EQ(Check(L"Ann", L"secret", Other), UserLogin::Accepted);

    // Failures further apart than the minute never add up.
    for (unsigned int i = 0; i < 2 * UserLoginManager::FailureLimit; ++i) {
        m_clock.Advance(UserLoginManager::FailureWindowMs / 4 + 1);
        EXPECT_EQ(Check(L"Bob", L"guess", Other), UserLogin::Refused);
    }
    EXPECT_EQ(Check(L"Bob", L"secret", Other), UserLogin::Accepted);

    // By sender: guessing at several names.
    m_clock.Advance(UserLoginManager::FailureWindowMs);
    for (wchar_t const* name : {L"Ann", L"Bob", L"Cy", L"Di", L"Ed"})
        EXPECT_EQ(Check(name, L"guess"), UserLogin::Refused);
    EXPECT_EQ(Check(L"Bob", L"secret"), UserLogin::Refused);
    EXPECT_EQ(Check(L"Bob", L"secret", Other), UserLogin::Accepted);
    m_clock.Advance(UserLoginManager::BlockMs);
    EXPECT_EQ(Check(L"Bob", L"secret"), UserLogin::Accepted);
    for (std::string const& warning : Warnings())
        EXPECT_EQ(warning.find("guess"), std::string::npos) << warning;
    std::vector<std::string> const warnings = Warnings();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Login of user Ed from " + peer + " refused: unknown user"),
              warnings.end());
}

} // namespace
