/*
 * Feeds wing status messages to a WingDetector and checks two results of each: whether a Z4 wing
 * counts as present, and which log lines came out. Connect and Disconnect build the messages,
 * Update consumes them, and Lines drains the recorder, so a test compares just the lines logged
 * since its previous drain. The detector keeps its wings between updates, which makes the order of
 * the calls within a test part of what is checked.
 */
#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UsbWingMessage::WingStatusMessage;

class WingDetectorTest : public ::testing::Test {
protected:
    // The detector's lines since the last call.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == "WingDetector") {
                // A wrong severity fails the test but the line is still collected, so the text
                // comparison runs too.
                EXPECT_EQ(record.severity, Os::Log::Information) << record.text;
                lines.push_back(record.text);
            }
        // Clearing drops records of other contexts as well, and makes the next call start from
        // nothing.
        m_log->Clear();
        return lines;
    }

    static WingStatusMessage Connect(std::uint16_t id, std::uint8_t type, std::uint8_t section = 0)
    {
        return WingStatusMessage(id, type, 0, section, true);
    }
    static WingStatusMessage Disconnect(std::uint16_t id, std::uint8_t type)
    {
        return WingStatusMessage(id, type, 0, 0, false);
    }

    // Members are built in this order and destroyed in reverse, so the recorder is in place before
    // the detector exists and outlives it.
    testsupport::ScopedNoFloodControl m_flood;
    testsupport::ScopedLogRecorder m_log{"WingDetectorTest"};
    pb::WingDetector m_detector;
};

TEST_F(WingDetectorTest, TheStatusWordHoldsItsFieldsInTheirBits)
{
    WingStatusMessage const message(0xBEEF, 0x12, 0xA, 0x5, true);
    EXPECT_EQ(message.GetMID(), std::uint32_t{Gut::MID_WING_STATUS});
    // From the low end: id 0xBEEF in bits 0 to 15, type 0x12 in 16 to 23, start index 0xA in 24 to
    // 27, section 5 in 28 to 30 and connected in bit 31. Section and connected share the top
    // digit: 5 + 8 = 0xD.
    EXPECT_EQ(message.GetStatus(), 0xDA12BEEFu);
    WingStatusMessage const read(0xDA12BEEFu);
    EXPECT_EQ(read.GetWingId(), 0xBEEF);
    EXPECT_EQ(read.GetWingType(), 0x12);
    EXPECT_EQ(read.GetStartIndex(), 0xA);
    EXPECT_EQ(read.GetSection(), 0x5);
    EXPECT_TRUE(read.IsConnected());
}

TEST_F(WingDetectorTest, OnlyTheFiveZ4TypesCount)
{
    // The type field is eight bits wide, so 0 to 255 covers each value a message can carry.
    for (std::uint32_t type = 0; type < 256; ++type)
        EXPECT_EQ(pb::WingDetector::IsZ4Type(type), type == 4 || type == 5 || type == 6 || type == 17 || type == 18)
            << type;
}

TEST_F(WingDetectorTest, AConnectCountsOnceAndARepeatIsSilent)
{
    EXPECT_FALSE(m_detector.Z4WingPresent());
    m_detector.Update(Connect(3, 5));
    EXPECT_TRUE(m_detector.Z4WingPresent());
    EXPECT_EQ(Lines(), std::vector<std::string>{"Wing id 3 of type 5 connected. Total Z4 wings is now 1"});
    // Another section of the same wing, and the same id under another
    // supported type.
    m_detector.Update(Connect(3, 5, 1));
    // Wings are told apart by id alone: type 18 is supported too, yet id 3 is already held, so
    // neither the count nor the log changes.
    m_detector.Update(Connect(3, 18));
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_TRUE(m_detector.Z4WingPresent());
}

TEST_F(WingDetectorTest, AnotherTypeIsLoggedAndNotCounted)
{
    // 19 lies just past the supported 18, and 255 is the largest type the field holds.
    for (std::uint8_t const type : {std::uint8_t{2}, std::uint8_t{19}, std::uint8_t{255}}) {
        m_detector.Update(Connect(7, type));
        EXPECT_FALSE(m_detector.Z4WingPresent()) << int(type);
        EXPECT_EQ(Lines(), std::vector<std::string>{"Newly connected Wing id 7 of type " + std::to_string(type) +
                                                    " is not an Z4 wing"});
    }
}

TEST_F(WingDetectorTest, ADisconnectRemovesTheIdWhateverItsTypeAndAnUnknownOneIsSilent)
{
    m_detector.Update(Disconnect(9, 5));
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    m_detector.Update(Connect(65535, 4));
    m_detector.Update(Connect(1, 17));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Wing id 65535 of type 4 connected. Total Z4 wings is now 1",
                                                 "Wing id 1 of type 17 connected. Total Z4 wings is now 2"}));
    // Type 2 is not a Z4 type, yet the wing goes, because removal looks at the id. The log shows
    // the type from the disconnect message, not the 4 it connected with.
    m_detector.Update(Disconnect(65535, 2));
    EXPECT_TRUE(m_detector.Z4WingPresent());
    EXPECT_EQ(Lines(), std::vector<std::string>{"Wing id 65535 of type 2 disconnected. Total Z4 wings is now 1"});
    m_detector.Update(Disconnect(1, 200));
    EXPECT_FALSE(m_detector.Z4WingPresent());
    EXPECT_EQ(Lines(), std::vector<std::string>{"Wing id 1 of type 200 disconnected. Total Z4 wings is now 0"});
}

TEST_F(WingDetectorTest, TheProcessHasOneDetector)
{
    EXPECT_EQ(&pb::WingDetector::Get(), &pb::WingDetector::Get());
    // The fixture's detector is separate from the process-wide one, so wings connected in one test
    // cannot leak into the next.
    EXPECT_NE(&pb::WingDetector::Get(), &m_detector);
}

} // namespace
