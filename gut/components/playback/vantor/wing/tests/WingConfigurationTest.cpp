// The wing set-up files: the extension wings' database by serial and the
// playback bars' assignment, in the application's persistent directory.

#include "playback/vantor/wing/wing_messages.h"

#include "system/comm/store/comm_object_file.h"
#include "system/os/ospath.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// The load and store functions take no path, so the application member decides where they read and
// write. The first test relies on a fresh directory for its opening null.
class WingConfigurationTest : public ::testing::Test {
protected:
    std::string Persistent() const { return m_application.Dir() / "home/.gut/persistent"; }
    // The object file calls take a path ending in "%" and fill in the ending from the form: z3
    // here for the binary form, xml for the text form. A path built by hand has to name the binary
    // one to hit what the load function reads.
    std::string DatabaseFile() const { return Persistent() + "/xwing_configuration_db.z3"; }

    // The values differ from the defaults, so a field dropped on the way to the disk shows up in a
    // comparison. Record(17, 20) has backlight 20 and LED level 21, where a fresh record has 255
    // for both.
    static XwingConfigurationRecord Record(unsigned int serial, std::uint32_t level)
    {
        XwingConfigurationRecord record;
        record.serialNumber = serial;
        record.backlightLevel = level;
        record.ledLevel = level + 1;
        record.enableState = false;
        return record;
    }

    testsupport::TestApplication m_application{L"wings"};
};

} // namespace

TEST_F(WingConfigurationTest, ARecordIsKeptOncePerSerialAndReadBack)
{
    EXPECT_EQ(nullptr, LoadXWingConfigurationRecord(17));
    ASSERT_TRUE(StoreXWingConfigurationRecord(17, Record(17, 10)));
    // The second store for serial 17 must replace the first. The whole-record comparison below
    // expects levels 20 and 21, not the 10 and 11 stored first.
    ASSERT_TRUE(StoreXWingConfigurationRecord(17, Record(17, 20)));
    ASSERT_TRUE(StoreXWingConfigurationRecord(18, Record(18, 30)));

    std::unique_ptr<XwingConfigurationRecord> const seventeen = LoadXWingConfigurationRecord(17);
    ASSERT_NE(nullptr, seventeen);
    EXPECT_EQ(Record(17, 20), *seventeen);
    std::unique_ptr<XwingConfigurationRecord> const eighteen = LoadXWingConfigurationRecord(18);
    ASSERT_NE(nullptr, eighteen);
    EXPECT_EQ(30u, eighteen->backlightLevel);
    EXPECT_EQ(nullptr, LoadXWingConfigurationRecord(19));

    // One record for 17, then 18 appended.
    bool badSkip = false;
    // The file is read directly because the load function returns a single record and could not
    // show a leftover duplicate for 17.
    Comm::ObjectRef<Comm::Object> const stored = Comm::ObjectFile::ReadObject(
        Os::make_path(m_application.GetPersistentDirectory().c_str(), L"xwing_configuration_db.%"), nullptr, false,
        0xFFFFFFFF, throw_off, badSkip);
    // The cast gives null both for an empty reference and for an object of another class, so the
    // assertion after it covers a failed read as well.
    auto const* database = dynamic_cast<XwingConfigurationDatabase const*>(stored.get());
    ASSERT_NE(nullptr, database);
    ASSERT_EQ(2u, database->xwingConfigurationRecords.size());
    EXPECT_EQ(17u, database->xwingConfigurationRecords[0].serialNumber);
    EXPECT_EQ(18u, database->xwingConfigurationRecords[1].serialNumber);
}

TEST_F(WingConfigurationTest, TheTypesHoldTheirDefaultsAndRegisteredNames)
{
    XwingConfigurationRecord const record;
    EXPECT_EQ(0u, record.serialNumber);
    EXPECT_TRUE(record.enableState);
    EXPECT_EQ(72u, record.contrastLowerLeft);
    EXPECT_EQ(72u, record.contrastUpperRight);
    EXPECT_EQ(255u, record.backlightLevel);
    EXPECT_EQ(255u, record.desklightWhiteLevel);
    EXPECT_EQ(0u, record.desklightBlueLevel);
    EXPECT_EQ(255u, record.ledLevel);

    PlaybackBarWingAssignmentConfig const config;
    ASSERT_EQ(9u, config.playbackBarAssignment.size());
    for (PlaybackBarWingAssignmentElement const& row : config.playbackBarAssignment) {
        // All bits set in the wing type marks a bar without a wing; serial and quad are then 0.
        EXPECT_EQ(0xFFFFFFFFu, row.wingType);
        EXPECT_EQ(0u, row.serialNumber);
        EXPECT_EQ(0u, row.xWingQuad);
    }
    struct Registered {
        xtti::type_code code;
        char const* name;
    };
    for (Registered const r :
         {Registered{1091, "PlaybackBarWingAssignmentElement"},
          Registered{1092, "qor::vector<PlaybackBarWingAssignmentElement>"},
          Registered{1093, "PlaybackBarWingAssignmentConfig"}, Registered{1103, "XwingConfigurationRecord"},
          Registered{1104, "qor::vector<XwingConfigurationRecord>"}, Registered{1105, "XwingConfigurationDatabase"}}) {
        // The lookup goes by number, so a changed code or a type that was not registered ends the
        // test here, with the code in the message.
        xtti::type_reg const* reg = xtti::find_type(r.code);
        ASSERT_NE(nullptr, reg) << r.code;
        EXPECT_STREQ(r.name, reg->name) << r.code;
    }
}

TEST_F(WingConfigurationTest, BothFormsOfBothFilesReadBackAsWritten)
{
    auto* database = new XwingConfigurationDatabase;
    database->xwingConfigurationRecords.push_back(Record(17, 1));
    // 0x10011 has 0x11, which is 17, in its low 16 bits, the same as the record before it. The two
    // stay distinct only if the serial is written and read at full width.
    database->xwingConfigurationRecords.push_back(Record(0x10011, 2));
    // The reference keeps the object alive through both passes, so the raw pointer stays usable
    // for the comparisons below.
    Comm::ObjectRef<Comm::Object> const databaseRef(database);
    // Twelve rows: three more than the playback bars, as an older file may hold.
    auto* config = new PlaybackBarWingAssignmentConfig;
    // The config starts with its nine default rows, so these land at indexes 9 to 11, as {2, 100,
    // 0}, {2, 101, 1} and {2, 102, 2}. Reading and writing must not trim them.
    for (unsigned int i = 0; i < 3; ++i)
        config->playbackBarAssignment.push_back(PlaybackBarWingAssignmentElement{2, 100 + i, i});
    Comm::ObjectRef<Comm::Object> const configRef(config);
    for (bool const text : {false, true}) {
        qor::gstring const databasePath =
            Os::make_path(m_application.GetPersistentDirectory().c_str(), L"xwing_configuration_db.%");
        qor::gstring const configPath =
            Os::make_path(m_application.GetPersistentDirectory().c_str(), L"wing_assignment.%");
        ASSERT_TRUE(Comm::ObjectFile::WriteObject(databaseRef, databasePath, nullptr, text,
                                                  Comm::ObjectFile::CurrentFileVersion, throw_off, true));
        ASSERT_TRUE(Comm::ObjectFile::WriteObject(configRef, configPath, nullptr, text,
                                                  Comm::ObjectFile::CurrentFileVersion, throw_off, true));
        // The objects read back are compared with the ones in memory, so a form that loses a value
        // fails even if it loses it in the same way on both sides of the disk.
        bool badSkip = false;
        Comm::ObjectRef<Comm::Object> const databaseBack =
            Comm::ObjectFile::ReadObject(databasePath, nullptr, text, 0xFFFFFFFF, throw_off, badSkip);
        auto const* readDatabase = dynamic_cast<XwingConfigurationDatabase const*>(databaseBack.get());
        ASSERT_NE(nullptr, readDatabase) << text;
        EXPECT_EQ(database->xwingConfigurationRecords, readDatabase->xwingConfigurationRecords);
        Comm::ObjectRef<Comm::Object> const configBack =
            Comm::ObjectFile::ReadObject(configPath, nullptr, text, 0xFFFFFFFF, throw_off, badSkip);
        auto const* readConfig = dynamic_cast<PlaybackBarWingAssignmentConfig const*>(configBack.get());
        ASSERT_NE(nullptr, readConfig) << text;
        EXPECT_EQ(12u, readConfig->playbackBarAssignment.size());
        EXPECT_EQ(config->playbackBarAssignment, readConfig->playbackBarAssignment);
    }
    // The text form names the container with its count.
    std::string const xml = testsupport::TempDir::ReadFile(Persistent() + "/xwing_configuration_db.xml");
    std::string narrow;
    // Dropping the zero bytes turns wide ASCII text into plain characters, so the search below
    // works on it.
    for (std::size_t i = 0; i < xml.size(); ++i)
        if (xml[i] != '\0')
            narrow += xml[i];
    // The 2 is the number of records pushed above.
    EXPECT_NE(std::string::npos, narrow.find("size=\"2\"")) << narrow;
}

TEST_F(WingConfigurationTest, ADamagedFileCountsAsMissingAndAFailedWriteIsReported)
{
    ::mkdir(Persistent().c_str(), 0755);
    {
        std::FILE* file = std::fopen(DatabaseFile().c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::fputs("not an object file at all", file);
        std::fclose(file);
    }
    EXPECT_EQ(nullptr, LoadXWingConfigurationRecord(17));
    // A store over an unreadable file must not fail: it starts a new database in its place, and
    // the load after it finds the record.
    ASSERT_TRUE(StoreXWingConfigurationRecord(17, Record(17, 5)));
    ASSERT_NE(nullptr, LoadXWingConfigurationRecord(17));

    // A file of another class counts as missing too.
    Comm::ObjectRef<Comm::Object> const other(new PlaybackBarWingAssignmentConfig);
    // This is a well-formed object file under the database's name, so the read itself works and
    // the class check has to turn it down.
    ASSERT_TRUE(Comm::ObjectFile::WriteObject(
        other, Os::make_path(m_application.GetPersistentDirectory().c_str(), L"xwing_configuration_db.%"), nullptr,
        false, Comm::ObjectFile::CurrentFileVersion, throw_off, true));
    EXPECT_EQ(nullptr, LoadXWingConfigurationRecord(17));

    // A directory where the file goes: the write fails and says so.
    ASSERT_EQ(0, std::remove(DatabaseFile().c_str()));
    ASSERT_EQ(0, ::mkdir(DatabaseFile().c_str(), 0755));
    // An entry inside keeps the directory from being removed or replaced as an empty one could be,
    // so the write has no way to succeed.
    ASSERT_EQ(0, ::mkdir((DatabaseFile() + "/inside").c_str(), 0755));
    // The recorder starts after the earlier loads and stores, so the count of one belongs to the
    // failed store alone.
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(StoreXWingConfigurationRecord(18, Record(18, 5)));
    // The message carries the path as it was handed over, with the "%" still in it.
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "Extension wing configurations not written to " + Persistent() +
                                                 "/xwing_configuration_db.%"));
}
