/*
 * Checks how a network disk's password is stored in its record and how the list of saved disks is
 * kept in its file. The record tests decipher what SetPassword stored with OpenSSL, under a key
 * rebuilt from the program's own key table, so a mistake shared by our enciphering and deciphering
 * would still show. The list tests call the static Load, AddOrUpdate and Remove, which pass their
 * state from call to call through the file alone. They judge the outcome by reloading the list and
 * by the file's bytes, mode and inode.
 */
#include "lightinglayer/lumadex/network/lumadex_network_disks.h"

#include "security/blowfish/Blowfish.h"
#include "security/blowfish/BlowfishSchedule.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/store/comm_object_file.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/PersistentFile.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

// The low-level Blowfish calls of OpenSSL 3 are deprecated but still there;
// they are the reference here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// OpenSSL's schedule of the disks' key: the 72 key bytes our set-up draws,
// each XORed with its position's constant.
BF_KEY ReferenceKey()
{
    // The entry starts with its length and the key bytes follow, repeated as often as needed. With
    // a length of 16, for example, i = 15 reads entry[16] and i = 16 starts over at entry[1].
    unsigned char const* const entry = BlowfishKeyList[3];
    // 72 bytes are the 18 four-byte subkeys of Blowfish, the most its key set-up takes in, so
    // OpenSSL neither repeats nor cuts the key.
    Bytes expanded(72);
    for (std::size_t i = 0; i < expanded.size(); ++i)
        expanded[i] = entry[1 + i % entry[0]] ^ Blowfish::KeyPositionConstants[i % 4];
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(expanded.size()), expanded.data());
    return key;
}

// Our blocks take their words least significant byte first, OpenSSL's most
// significant first.
Bytes WordsReversed(Bytes bytes)
{
    // 01 02 03 04 becomes 04 03 02 01. Doing it twice gives the input back, so the same function
    // serves before and after the cipher.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        std::reverse(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i) + 4);
    return bytes;
}

// Each block of eight bytes is ciphered by itself, with no chaining. The length must be a multiple
// of eight, or the last step would run past both buffers; the 520 bytes of a stored password are
// 65 blocks.
Bytes OpenSslCipher(Bytes const& in, int direction)
{
    BF_KEY const key = ReferenceKey();
    Bytes const swapped = WordsReversed(in);
    Bytes out(in.size());
    for (std::size_t k = 0; k < in.size(); k += 8)
        BF_ecb_encrypt(swapped.data() + k, out.data() + k, &key, direction);
    return WordsReversed(out);
}

Bytes Stored(NetworkDiskRecord const& record)
{
    return {record.m_encryptedPassword.begin(), record.m_encryptedPassword.end()};
}

// Puts bytes into the record past SetPassword, so that a test can store what no saving would
// produce.
void SetStored(NetworkDiskRecord& record, Bytes const& bytes)
{
    record.m_encryptedPassword = qor::vector<unsigned char>();
    for (unsigned char b : bytes)
        record.m_encryptedPassword.push_back(b);
}

// Least significant byte first: 82 00 00 00 in hex reads as 130.
std::uint32_t Word(Bytes const& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

TEST(NetworkDiskRecordTest, TheStoredBlockIsTheCountAndTheCharactersUnderTheDisksKey)
{
    // With the four-byte wchar_t of Linux the last character is a single unit, which makes 127 + 1
    // + 1 = 129.
    std::wstring const long129 = std::wstring(127, L'k') + L"\u00e9\U0001F600";
    struct Case {
        char const* what;
        std::wstring password;
    } const cases[] = {
        {"empty", L""},
        {"ascii", L"s3cret pass"},
        {"beyond latin-1 and the basic plane", L"p\u00e4ss\u20ac\U0001F511"},
        {"the longest that fits", long129},
    };
    for (Case const& c : cases) {
        NetworkDiskRecord record;
        ASSERT_TRUE(record.SetPassword(c.password)) << c.what;
        Bytes const stored = Stored(record);
        // A count of four bytes and 129 characters of four bytes are 520. The empty password takes
        // as much room as the longest, so the size tells nothing about the length.
        ASSERT_EQ(stored.size(), 520u) << c.what;
        Bytes const plain = OpenSslCipher(stored, BF_DECRYPT);
        ASSERT_EQ(Word(plain, 0), c.password.size()) << c.what;
        for (std::size_t i = 0; i < c.password.size(); ++i)
            EXPECT_EQ(Word(plain, 4 + 4 * i), static_cast<std::uint32_t>(c.password[i])) << c.what << " " << i;
        EXPECT_EQ(record.GetPassword(), c.password) << c.what;
    }
}

TEST(NetworkDiskRecordTest, ALongerPasswordIsRefusedAndLeavesTheStoredBlock)
{
    NetworkDiskRecord record;
    ASSERT_TRUE(record.SetPassword(L"kept"));
    Bytes const before = Stored(record);
    // One character more than fits. As two savings of one password differ in their bytes, equal
    // bytes below mean that nothing was enciphered again, not just that the password is the same.
    EXPECT_FALSE(record.SetPassword(std::wstring(130, L'x')));
    EXPECT_EQ(Stored(record), before);
    EXPECT_EQ(record.GetPassword(), L"kept");
}

TEST(NetworkDiskRecordTest, TwoSavingsDifferInTheirBytesAndReadEqual)
{
    NetworkDiskRecord a, b;
    ASSERT_TRUE(a.SetPassword(L"same"));
    ASSERT_TRUE(b.SetPassword(L"same"));
    // The cipher has no chaining or starting value, so equal plain blocks would give equal stored
    // ones. The difference has to come from the filler within the plain text.
    EXPECT_NE(Stored(a), Stored(b));
    EXPECT_EQ(a.GetPassword(), L"same");
    EXPECT_EQ(b.GetPassword(), L"same");
    // The filler differs too, not only where the characters are.
    Bytes const plainA = OpenSslCipher(Stored(a), BF_DECRYPT);
    Bytes const plainB = OpenSslCipher(Stored(b), BF_DECRYPT);
    // The count and the four characters of "same" end at 4 + 4 * 4 = 20, so only filler is
    // compared from there on.
    EXPECT_FALSE(std::equal(plainA.begin() + 20, plainA.end(), plainB.begin() + 20));
}

TEST(NetworkDiskRecordTest, StoredBytesThatNoSavingMakesReadAsNoPassword)
{
    testsupport::ScopedLogRecorder log{"NetworkDiskRecordTest"};
    // A count of 130 would need 4 + 130 * 4 = 524 bytes, four more than the block has.
    Bytes counted(520, 0);
    // A count beyond the block, enciphered as a saving would.
    counted[0] = 130;
    // Characters after a NUL are not part of the password.
    Bytes nul(520, 0);
    // The count says three characters: 'a' at byte 4, a zero at byte 8 and 'c' at byte 12. Reading
    // stops at the zero and gives "a".
    nul[0] = 3;
    nul[4] = 'a';
    nul[12] = 'c';
    struct Case {
        char const* what;
        Bytes stored;
        std::wstring password;
        // Only a wrong size is warned about. 512 and 528 are whole cipher blocks too, so the size
        // has to be exactly 520, while no bytes at all simply mean no password.
        bool warned;
    } const cases[] = {
        {"none", {}, L"", false},
        {"one block short", Bytes(512, 7), L"", true},
        {"one byte short", Bytes(519, 7), L"", true},
        {"one block more", Bytes(528, 7), L"", true},
        {"a count beyond the block", OpenSslCipher(counted, BF_ENCRYPT), L"", false},
        {"a NUL ends it", OpenSslCipher(nul, BF_ENCRYPT), L"a", false},
    };
    for (Case const& c : cases) {
        log->Clear();
        NetworkDiskRecord record;
        SetStored(record, c.stored);
        EXPECT_EQ(record.GetPassword(), c.password) << c.what;
        std::size_t warnings = 0;
        for (testsupport::LogRecord const& line : log->Records())
            warnings += line.severity == Os::Log::Warning;
        EXPECT_EQ(warnings, c.warned ? 1u : 0u) << c.what;
    }
}

TEST(NetworkDiskRecordTest, TheRegistryHoldsTheTypesInTheirNames)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {1142, "NetworkDiskRecord"},
        {1143, "SavedNetworkDisks"},
        {1145, "qor::vector< NetworkDiskRecord >"},
        {1146, "qor::vector< unsigned char >"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name) << c.code;
    // Compares addresses: the two codes share one registry entry, not two equal ones.
    EXPECT_EQ(&xtti::TypeReg(1144), &xtti::TypeReg(1145));
}

// The user name is made from the share, so a record mixed up with another shows in the expected
// lists.
Os::NetworkDisk Disk(std::wstring const& server, std::wstring const& share, std::wstring const& password = L"",
                     bool savePassword = true)
{
    Os::NetworkDisk disk(server, share);
    disk.SetUserName(L"user of " + share);
    disk.SetDomain(L"WORKGROUP");
    disk.SetPassword(password);
    disk.SetSavePassword(savePassword);
    return disk;
}

// The defaulted comparison covers all five fields. Whether the connection is saved is not among
// them, so a test that cares reads m_saveConnection from the record.
struct Seen {
    std::wstring server, share, user, password;
    bool savePassword;
    bool operator==(Seen const&) const = default;
};

// Keeps the order of the list, so comparing with an expected vector checks the order as well.
std::vector<Seen> SeenOf(SavedNetworkDisks const& list)
{
    std::vector<Seen> seen;
    for (Os::NetworkDisk const& disk : list.GetNetDisks())
        seen.push_back({disk.GetServerName(), disk.GetShareName(), disk.GetUserName(), disk.GetPassword(),
                        disk.GetSavePassword()});
    return seen;
}

class SavedNetworkDisksTest : public ::testing::Test {
protected:
    static std::string File() { return testsupport::PersistentFile(L"network_disks.%"); }
    static bool Exists() { return testsupport::PathExists(File()); }
    // A file replaced by a new one gets another inode, so this tells a rewrite from no write even
    // when the content is the same. A failed stat gives 0.
    ino_t Inode() const
    {
        struct stat status {};
        ::stat(File().c_str(), &status);
        return status.st_ino;
    }
    // Records written as they stand, as an older program may have left them.
    void WriteRecords(std::vector<NetworkDiskRecord> const& records) const
    {
        auto* list = new SavedNetworkDisks;
        for (NetworkDiskRecord const& record : records)
            list->m_savedDisks.push_back(record);
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(Comm::ObjectFile::WriteObject(
            Comm::ObjectRef<Comm::Object>(list),
            Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"network_disks.%"), nullptr, false,
            Comm::ObjectFile::CurrentFileVersion, throw_on, true));
    }
    // The flag and the password are set apart from each other, so a record may hold a password
    // although it is marked as not saving one. AddOrUpdate would have stored that password empty.
    static NetworkDiskRecord Record(std::wstring const& share, bool saveConnection, bool savePassword)
    {
        NetworkDiskRecord record(Disk(L"srv", share), saveConnection);
        record.m_savePassword = savePassword;
        record.SetPassword(L"pw of " + share);
        return record;
    }

    testsupport::TestApplication m_application{L"disks"};
    testsupport::ScopedLogRecorder m_log{"SavedNetworkDisksTest"};
};

TEST_F(SavedNetworkDisksTest, WithoutAFileNothingIsWrittenButByAnAdd)
{
    EXPECT_TRUE(SavedNetworkDisks::Load(false).m_savedDisks.empty());
    // Starts false so that the true must come from Load, which reports success although there was
    // nothing to write.
    bool written = false;
    EXPECT_TRUE(SavedNetworkDisks::Load(true, written).m_savedDisks.empty());
    EXPECT_TRUE(written);
    EXPECT_TRUE(SavedNetworkDisks::Remove(Disk(L"srv", L"share")));
    EXPECT_FALSE(Exists());
    EXPECT_TRUE(SavedNetworkDisks::Load(false).GetNetDisks().empty());

    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"share", L"pw"), true));
    struct stat status;
    ASSERT_EQ(::stat(File().c_str(), &status), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SavedNetworkDisksTest, AnAddReplacesTheSameDiskInPlaceAndADiskDifferingInCaseIsAnother)
{
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"one", L"pw1"), true));
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"two", L"pw2"), true));
    // Kept to show further down that the replaced record was enciphered anew.
    Bytes const before = Stored(SavedNetworkDisks::Load(false).m_savedDisks[0]);
    Os::NetworkDisk changed = Disk(L"srv", L"one", L"new");
    changed.SetUserName(L"someone else");
    // Server and share alone identify a disk: another user name still replaces the first record,
    // and in its old place. "SRV" below counts as another server and goes to the end.
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(changed, false));
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"SRV", L"one", L"pw3"), true));
    SavedNetworkDisks const list = SavedNetworkDisks::Load(false);
    EXPECT_EQ(SeenOf(list), (std::vector<Seen>{{L"srv", L"one", L"someone else", L"new", true},
                                               {L"srv", L"two", L"user of two", L"pw2", true},
                                               {L"SRV", L"one", L"user of one", L"pw3", true}}));
    EXPECT_FALSE(list.m_savedDisks[0].m_saveConnection);
    EXPECT_NE(Stored(list.m_savedDisks[0]), before);
    // The result points into the list itself, here at the third record, and is null when server or
    // share differ even in case.
    EXPECT_EQ(list.GetRecord(NetworkDiskRecord(Disk(L"SRV", L"one"), false)), &list.m_savedDisks[2]);
    EXPECT_EQ(list.GetRecord(NetworkDiskRecord(Disk(L"srv", L"ONE"), false)), nullptr);
}

TEST_F(SavedNetworkDisksTest, APasswordNotSavedIsStoredEmptyAtOnce)
{
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"share", L"not kept", false), true));
    SavedNetworkDisks const list = SavedNetworkDisks::Load(false);
    ASSERT_EQ(list.m_savedDisks.size(), 1u);
    // A password that is not kept still gets a full block, the one of an empty password, rather
    // than no bytes.
    EXPECT_EQ(list.m_savedDisks[0].m_encryptedPassword.size(), 520u);
    EXPECT_EQ(list.m_savedDisks[0].GetPassword(), L"");
}

TEST_F(SavedNetworkDisksTest, APasswordTooLongIsRefusedAndTheFileLeftAsItWas)
{
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"share", L"old"), true));
    EXPECT_FALSE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"share", std::wstring(130, L'p')), true));
    // The same length is accepted here because the password is not to be saved and is stored
    // empty, so its length does not matter.
    EXPECT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"other", std::wstring(130, L'p'), false), true));
    EXPECT_EQ(SeenOf(SavedNetworkDisks::Load(false)),
              (std::vector<Seen>{{L"srv", L"share", L"user of share", L"old", true},
                                 {L"srv", L"other", L"user of other", L"", false}}));
}

TEST_F(SavedNetworkDisksTest, LoadingCleanDropsWhatIsNotSavedAndLoadingAsItIsWritesNothing)
{
    // One record to stay, one whose connection is not saved, and one holding a password it should
    // not keep.
    WriteRecords({Record(L"kept", true, true), Record(L"gone", false, true), Record(L"no password", true, false)});
    ino_t const inode = Inode();
    std::vector<Seen> const all = SeenOf(SavedNetworkDisks::Load(false));
    EXPECT_EQ(all, (std::vector<Seen>{{L"srv", L"kept", L"user of kept", L"pw of kept", true},
                                      {L"srv", L"gone", L"user of gone", L"pw of gone", true},
                                      {L"srv", L"no password", L"user of no password", L"pw of no password", false}}));
    EXPECT_EQ(Inode(), inode);

    // "gone" disappears entirely although its password was marked as saved, since its connection
    // was not. "no password" keeps its user name and loses only the password.
    std::vector<Seen> const clean = {{L"srv", L"kept", L"user of kept", L"pw of kept", true},
                                     {L"srv", L"no password", L"user of no password", L"", false}};
    bool written = false;
    SavedNetworkDisks const loaded = SavedNetworkDisks::Load(true, written);
    EXPECT_TRUE(written);
    EXPECT_EQ(SeenOf(loaded), clean);
    EXPECT_EQ(loaded.m_savedDisks[1].m_encryptedPassword.size(), 520u);
    EXPECT_NE(Inode(), inode);
    // Loaded without cleaning, so the list seen here is what the cleaning load wrote to the file.
    EXPECT_EQ(SeenOf(SavedNetworkDisks::Load(false)), clean);
}

TEST_F(SavedNetworkDisksTest, RemovingTakesTheFirstRecordOfTheDiskAndAMissingOneRewritesTheList)
{
    WriteRecords({Record(L"a", true, true), Record(L"b", true, true), Record(L"a", true, true)});
    ino_t const inode = Inode();
    // A disk that is not in the list counts as removed. The file is replaced all the same, with
    // its three records as before, whereas without a file none is created.
    EXPECT_TRUE(SavedNetworkDisks::Remove(Disk(L"srv", L"missing")));
    EXPECT_NE(Inode(), inode);
    EXPECT_EQ(SavedNetworkDisks::Load(false).m_savedDisks.size(), 3u);
    EXPECT_TRUE(SavedNetworkDisks::Remove(Disk(L"srv", L"a")));
    SavedNetworkDisks const list = SavedNetworkDisks::Load(false);
    ASSERT_EQ(list.m_savedDisks.size(), 2u);
    EXPECT_EQ(list.m_savedDisks[0].m_shareName, L"b");
    EXPECT_EQ(list.m_savedDisks[1].m_shareName, L"a");
}

TEST_F(SavedNetworkDisksTest, AFailedWriteIsReportedAndTheOldFileStays)
{
    // The connection is marked as not saved, so the cleaning load below has a record to drop and
    // must try to write.
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"one", L"pw", true), false));
    std::string const before = testsupport::TempDir::ReadFile(File());
    // The size limit makes the write fail, and 0 is the false that the call returns.
    EXPECT_EQ(
        testsupport::RunWithFileSizeLimit([] { return SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"two"), true); }),
        0);
    EXPECT_EQ(testsupport::RunWithFileSizeLimit([] { return SavedNetworkDisks::Remove(Disk(L"srv", L"one")); }), 0);
    EXPECT_EQ(testsupport::RunWithFileSizeLimit([] {
                  // Starts true, so the false has to come from Load.
                  bool written = true;
                  SavedNetworkDisks::Load(true, written);
                  return written;
              }),
              0);
    // Even the same list written again would differ through the filler of its password, so equal
    // bytes mean the old file was never replaced.
    EXPECT_EQ(testsupport::TempDir::ReadFile(File()), before);
}

TEST_F(SavedNetworkDisksTest, ThePasswordIsInNeitherTheLogNorTheFileInClear)
{
    std::wstring const password = L"Xq7-Secret-Word";
    // Add, cleaning load and removal each get the chance to log the password. The second add
    // leaves the disk in the file that is searched below.
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"share", password), true));
    EXPECT_EQ(SeenOf(SavedNetworkDisks::Load(true)).at(0).password, password);
    ASSERT_TRUE(SavedNetworkDisks::Remove(Disk(L"srv", L"share")));
    ASSERT_TRUE(SavedNetworkDisks::AddOrUpdate(Disk(L"srv", L"share", password), true));
    std::string const file = testsupport::TempDir::ReadFile(File());
    // As bytes, and as characters of two and four bytes in either order.
    std::vector<std::string> forms(5);
    for (wchar_t c : password) {
        // The password is plain ASCII, so one byte holds each character. 'X' is 58 in hex and
        // gives 00 58 and 58 00 in the two-byte forms; the strings keep their zero bytes, and find
        // compares them too.
        auto const b = static_cast<char>(c);
        forms[0] += b;
        forms[1] += std::string{'\0', b};
        forms[2] += std::string{b, '\0'};
        forms[3] += std::string{'\0', '\0', '\0', b};
        forms[4] += std::string{b, '\0', '\0', '\0'};
    }
    for (std::string const& form : forms)
        EXPECT_EQ(file.find(form), std::string::npos);
    // Part of it will do to find it.
    for (std::string const& text : m_log->Texts())
        EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
}

} // namespace
