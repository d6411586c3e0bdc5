// The stored form of a password: salted PBKDF2 digests that match only
// their password, checked against Python's hashlib and the openssl tool
// from the stored parameters, and the legacy values of earlier shows.

#include "lightinglayer/lumadex/show/lumadex_hashed_password.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/PeerProgram.h"

// The random source is replaced through the older interface, the one that
// lets a test make it fail.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cwctype>
#include <string>
#include <vector>

namespace {

using Lumadex::HashedPassword;

// Values made at a work factor a test can wait for; the stored count is
// what Matches uses.
class HashedPasswordTest : public ::testing::Test {
protected:
    HashedPasswordTest() { HashedPassword::SetIterations(1000); }
    ~HashedPasswordTest() override { HashedPassword::SetIterations(m_before); }

    static HashedPassword Hashed(qor::gstring const& password)
    {
        HashedPassword value;
        value.DoHash(password);
        return value;
    }

private:
    unsigned int const m_before = HashedPassword::GetIterations();
};

struct Stored {
    std::string count;
    std::string salt;
    std::string digest;
};

// The parts of a value DoHash made, as narrow text.
Stored Split(HashedPassword const& value)
{
    std::string narrow;
    for (wchar_t c : value)
        narrow.push_back(static_cast<char>(c));
    std::string const marker = "\x01pbkdf2-sha256$";
    EXPECT_EQ(narrow.substr(0, marker.size()), marker);
    std::string const rest = narrow.substr(marker.size());
    std::size_t const first = rest.find('$');
    std::size_t const second = rest.find('$', first + 1);
    return {rest.substr(0, first), rest.substr(first + 1, second - first - 1), rest.substr(second + 1)};
}

std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0xF]);
    }
    return hex;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TEST_F(HashedPasswordTest, ADigestMatchesItsPasswordAndNoOther)
{
    HashedPassword const first = Hashed(L"Focus42");
    HashedPassword const second = Hashed(L"Focus42");
    EXPECT_NE(first, second);
    for (HashedPassword const* value : {&first, &second}) {
        EXPECT_FALSE(value->IsLegacy());
        EXPECT_TRUE(value->Matches(L"Focus42"));
        EXPECT_FALSE(value->Matches(L"24sucoF"));
        EXPECT_FALSE(value->Matches(L"focus42"));
        EXPECT_FALSE(value->Matches(L"FOCUS42"));
        EXPECT_FALSE(value->Matches(L"Focus4"));
        EXPECT_FALSE(value->Matches(L""));
        // Neither the password nor its reversal is kept.
        EXPECT_EQ(value->find(L"Focus42"), qor::gstring::npos);
        EXPECT_EQ(value->find(L"24sucoF"), qor::gstring::npos);
    }
    HashedPassword const empty = Hashed(L"");
    EXPECT_FALSE(empty.IsLegacy());
    EXPECT_TRUE(empty.Matches(L""));
    EXPECT_FALSE(empty.Matches(L" "));
}

TEST_F(HashedPasswordTest, DoHashReplacesALegacyValue)
{
    HashedPassword value(L"terces");
    ASSERT_TRUE(value.IsLegacy());
    value.DoHash(L"secret");
    EXPECT_FALSE(value.IsLegacy());
    EXPECT_TRUE(value.Matches(L"secret"));
    EXPECT_EQ(value.find(L"terces"), qor::gstring::npos);
    EXPECT_EQ(Split(value).count, "1000");
    EXPECT_EQ(Split(value).salt.size(), 32u);
    EXPECT_EQ(Split(value).digest.size(), 64u);
}

// Values of earlier shows hold the password reversed; any value that is not
// one of ours in full counts as such.
TEST_F(HashedPasswordTest, LegacyValuesMatchOnlyTheirReversal)
{
    struct Case {
        qor::gstring stored;
        qor::gstring password;
        bool matches;
    } const cases[] = {
        {L"terces", L"secret", true},
        {L"terces", L"terces", false},
        {L"terces", L"Secret", false},
        {L"otto", L"otto", true},
        {L"", L"", true},
        {L"", L"x", false},
        {L"a", L"", false},
        {L"terces", L"secre", false},
    };
    for (Case const& c : cases) {
        HashedPassword const value(c.stored);
        EXPECT_TRUE(value.IsLegacy());
        EXPECT_EQ(value.Matches(c.password), c.matches) << std::string(c.stored.begin(), c.stored.end());
    }
}

// A value of ours cut by one character, or bent anywhere, no longer parses:
// it is read as legacy and matches only its own reversal.
TEST_F(HashedPasswordTest, AMarkedValueThatDoesNotParseWholeIsLegacy)
{
    HashedPassword const made = Hashed(L"secret");
    Stored const parts = Split(made);
    std::wstring const salt(parts.salt.begin(), parts.salt.end());
    std::wstring const digest(parts.digest.begin(), parts.digest.end());
    std::wstring const upper = [&] {
        std::wstring up = digest;
        for (wchar_t& c : up)
            c = static_cast<wchar_t>(std::towupper(c));
        return up;
    }();
    std::vector<qor::gstring> const bent = {
        made.substr(0, made.size() - 1),
        made + L"0",
        L"\x0001pbkdf2-sha256$01000$" + salt + L"$" + digest,
        L"\x0001pbkdf2-sha256$$" + salt + L"$" + digest,
        L"\x0001pbkdf2-sha256$1000$" + salt + L"$" + upper,
        L"\x0001pbkdf2-sha256$1000$" + salt.substr(2) + L"$" + digest,
        L"\x0001pbkdf2-sha256$99999999$" + salt + L"$" + digest,
        L"\x0001pbkdf2-sha512$1000$" + salt + L"$" + digest,
        L"pbkdf2-sha256$1000$" + salt + L"$" + digest,
    };
    for (qor::gstring const& stored : bent) {
        HashedPassword const value(stored);
        EXPECT_TRUE(value.IsLegacy()) << std::string(stored.begin(), stored.end());
        EXPECT_FALSE(value.Matches(L"secret"));
        EXPECT_TRUE(value.Matches(qor::gstring(stored.rbegin(), stored.rend())));
    }
    EXPECT_TRUE(HashedPassword(L"\x0001pbkdf2-sha256$1000$" + salt + L"$" + digest).Matches(L"secret"));
}

// The password's UTF-8 is what is hashed, characters beyond U+FFFF whole.
TEST_F(HashedPasswordTest, PythonAndOpenSslDeriveTheStoredDigest)
{
    struct Case {
        qor::gstring password;
        std::string utf8;
    } const cases[] = {
        {L"secret", "secret"},
        {L"", ""},
        {L"p\u00e4ss w\u00f6rd", "p\xc3\xa4ss w\xc3\xb6rd"},
        {L"\U0001F3AD stage", "\xf0\x9f\x8e\xad stage"},
    };
    for (Case const& c : cases) {
        HashedPassword const value = Hashed(c.password);
        ASSERT_TRUE(value.Matches(c.password));
        Stored const parts = Split(value);
        std::string python;
        ASSERT_EQ(testsupport::RunPeerProgram("/usr/bin/python3",
                                              {"-c",
                                               "import hashlib, sys\n"
                                               "print(hashlib.pbkdf2_hmac('sha256', bytes.fromhex(sys.argv[1]),"
                                               " bytes.fromhex(sys.argv[2]), int(sys.argv[3])).hex())",
                                               Hex(c.utf8), parts.salt, parts.count},
                                              python),
                  0)
            << python;
        EXPECT_EQ(Trimmed(python), parts.digest);
        std::vector<std::string> kdf = {"kdf",
                                        "-keylen",
                                        "32",
                                        "-kdfopt",
                                        "digest:SHA256",
                                        "-kdfopt",
                                        "hexsalt:" + parts.salt,
                                        "-kdfopt",
                                        "iter:" + parts.count};
        // The tool takes no empty hex password, but an empty plain one.
        kdf.insert(kdf.end(), {"-kdfopt", c.utf8.empty() ? std::string("pass:") : "hexpass:" + Hex(c.utf8)});
        kdf.push_back("PBKDF2");
        std::string openssl;
        ASSERT_EQ(testsupport::RunPeerProgram("/usr/bin/openssl", kdf, openssl), 0) << openssl;
        std::string colons = Trimmed(openssl);
        std::string plain;
        for (char ch : colons)
            if (ch != ':')
                plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        EXPECT_EQ(plain, parts.digest);
    }
}

// Values stored by earlier builds, derived by Python's hashlib: a show's
// users must still log in with them.
TEST_F(HashedPasswordTest, StoredValuesStillMatch)
{
    qor::gstring const salt = L"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    struct Case {
        qor::gstring password;
        qor::gstring count;
        qor::gstring digest;
    } const cases[] = {
        {L"Focus42", L"1000", L"f10cd6d51be95cbf287c5bf07c497e14def0226ac62d8ba8b349b9d3c09699a5"},
        {L"", L"1000", L"c1c5cc5ed8f553cda20fa35494754ab76712b0d8579168ede9ae1b6780114ba9"},
        {L"p\u00e4ss w\u00f6rd", L"1", L"2d034a34f6c115406d6556b791e966608f6584e7116a7674a6fa58d8a3831fd0"},
        {L"\U0001F3AD stage", L"2", L"b944c3f1bd0b9876c6fe29345d626c09744753db8cd86745c2fcb4e62da638ec"},
    };
    for (Case const& c : cases) {
        HashedPassword const value(L"\x0001pbkdf2-sha256$" + c.count + L"$" + salt + L"$" + c.digest);
        ASSERT_FALSE(value.IsLegacy());
        EXPECT_TRUE(value.Matches(c.password)) << std::string(c.count.begin(), c.count.end());
        EXPECT_FALSE(value.Matches(c.password + L"x"));
    }
}

// Without a random salt nothing is stored: the value stays as it was.
TEST_F(HashedPasswordTest, AFailedRandomSourceThrowsAndKeepsTheValue)
{
    RAND_METHOD const* const before = RAND_get_rand_method();
    RAND_METHOD failing{};
    failing.bytes = [](unsigned char*, int) { return 0; };
    failing.status = [] { return 0; };
    ASSERT_EQ(RAND_set_rand_method(&failing), 1);
    HashedPassword value(L"terces");
    EXPECT_THROW(value.DoHash(L"secret"), qor::runtime);
    RAND_set_rand_method(before);
    EXPECT_EQ(value, L"terces");
    value.DoHash(L"secret");
    EXPECT_FALSE(value.IsLegacy());
}

TEST_F(HashedPasswordTest, TheWorkFactorIsStoredAndBounded)
{
    HashedPassword::SetIterations(0);
    EXPECT_EQ(HashedPassword::GetIterations(), 1u);
    HashedPassword::SetIterations(3);
    HashedPassword const few = Hashed(L"pw");
    EXPECT_EQ(Split(few).count, "3");
    // Matching uses the stored count, not the current one.
    HashedPassword::SetIterations(7);
    EXPECT_TRUE(few.Matches(L"pw"));
    HashedPassword::SetIterations(HashedPassword::MaxIterations + 1);
    EXPECT_EQ(HashedPassword::GetIterations(), HashedPassword::MaxIterations);
    EXPECT_EQ(HashedPassword::DefaultIterations, 600000u);
}

} // namespace
