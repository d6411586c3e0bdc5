// The node records below the node classes: user identifiers, the logical
// node base, the node data, the physical node with its device rules, MAC
// addresses and the DMX processor's stored emergency cues.

#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/library/lumadex_user_identifier.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using xtti_test::Bytes;

// Each character is cut to a char on its own, with no encoding step, so the result is faithful
// only for text such as the ASCII used in these tests.
std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

// Skips the first two bytes, the place of the byte order mark, and joins each later pair low byte
// first: FF FE 3C 00 gives "<". A single byte left at the end is dropped.
std::wstring FromUtf16(std::string const& bytes)
{
    std::wstring text;
    // The bound i + 1 keeps the high byte of the last pair inside the string, and bytes shorter
    // than a mark and one pair give an empty text. The unsigned casts stop bytes from 0x80 up from
    // spreading their sign bit over the other half.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(
            static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

TEST(NodeRecordsTest, UserIdentifierTexts)
{
    struct Write {
        unsigned int number;
        wchar_t const* name;
        char const* text;
    };
    // Number 0 writes nothing, even with a name. The ": " stands only between a number and a name,
    // so an empty name leaves the bare number.
    Write const writes[] = {{0, L"Desk", ""}, {12, L"", "12"}, {12, L"Desk 2", "12: Desk 2"}};
    for (Write const& c : writes) {
        SCOPED_TRACE(c.text);
        UserIdentifier const id(c.number, c.name);
        qor::text_base<wchar_t> wide;
        wide << id;
        EXPECT_EQ(Narrow(qor::gstring(wide.c_str())), c.text);
        qor::text_base<char> narrow;
        narrow << id;
        EXPECT_STREQ(narrow.c_str(), c.text);
    }

    // Read over an identifier that was 4 "Old".
    struct Read {
        char const* text;
        unsigned int number;
        char const* name;
        // What remains in the text after the read, as reading takes characters off its front.
        char const* left;
    };
    // The number is overwritten every time, with 0 when the text has no digits. The name changes
    // only after a colon directly behind the number and a blank behind the colon, so "12:Desk"
    // keeps "Old" and leaves ":Desk" unread. A name runs to the line break, which is taken with
    // it; without a name the break stays, as in "12\nnext".
    Read const reads[] = {
        {"12: Desk 2\nnext", 12, "Desk 2", "next"},
        {"  12:   Desk", 12, "Desk", ""},
        {"12", 12, "Old", ""},
        {"12\nnext", 12, "Old", "\nnext"},
        {"12 : Desk", 12, "Old", " : Desk"},
        {"12:Desk", 12, "Old", ":Desk"},
        {"0", 0, "Old", ""},
        {"Desk", 0, "Old", "Desk"},
    };
    for (Read const& c : reads) {
        SCOPED_TRACE(c.text);
        // The old name tells a name that was left untouched from one that was set to empty.
        UserIdentifier wide(4, L"Old");
        qor::text_base<wchar_t> w(c.text);
        w >> wide;
        EXPECT_EQ(wide.userNum, c.number);
        EXPECT_EQ(Narrow(wide.userName), c.name);
        EXPECT_EQ(Narrow(qor::gstring(w.c_str())), c.left);

        UserIdentifier narrow(4, L"Old");
        qor::text_base<char> n(c.text);
        n >> narrow;
        EXPECT_EQ(narrow.userNum, c.number);
        EXPECT_EQ(Narrow(narrow.userName), c.name);
        EXPECT_STREQ(n.c_str(), c.left);
    }
}

// A logical node refuses user number 0 even with a name, and is associated with a physical node
// only when both the user number and the node class agree.
TEST(NodeRecordsTest, ALogicalNodeNeedsANetNumberAndIsTheNodeOfItsExactClass)
{
    try {
        LogicalNode const node(UserIdentifier(0, L"Desk"));
        // Reached only when the constructor did not throw; without it a missing exception would
        // pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(Narrow(e.gwhat()), "Invalid Net Number");
    }
    // The check sits in the constructor that takes an identifier: a default node may hold number
    // 0.
    EXPECT_EQ(LogicalNode().userId.userNum, 0u);

    OutputBox const box(UserIdentifier(7));
    // Builds a node that matches on number and class as asked, so that each call below can spoil
    // just one of the two.
    auto physical = [](unsigned int number, xtti::type_code nodeClass) {
        auto* node = new PhysicalNode;
        node->nodeData.userNum = number;
        node->constNodeData.m_logicalNodeClassId = LogicalNodeClassId(nodeClass);
        return Comm::ObjectRef<PhysicalNode>(node);
    };
    EXPECT_TRUE(box.IsAssociated(physical(7, OutputBox::TypeCode)));
    // An empty reference is answered with false, so callers need no check before asking.
    EXPECT_FALSE(box.IsAssociated(Comm::ObjectRef<PhysicalNode>()));
    EXPECT_FALSE(box.IsAssociated(physical(8, OutputBox::TypeCode)));
    // A base or a derived class is not the node's own.
    EXPECT_FALSE(box.IsAssociated(physical(7, ProcessorBox::TypeCode)));
    EXPECT_FALSE(box.IsAssociated(physical(7, 1133)));
}

// Two comparisons exist side by side: the operators pass over startOb and startVob, while IsSameAs
// counts them. Code that must notice a changed start flag has to use IsSameAs.
TEST(NodeRecordsTest, TheSettingsComparisonLeavesTheLastStartFlagsOut)
{
    PersistentNodeData a;
    PersistentNodeData b;
    b.startOb = false;
    b.startVob = true;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.IsSameAs(b));
    // Starting again from equal records makes the pin the only difference.
    b = a;
    b.pin = 1234;
    EXPECT_TRUE(a != b);

    // The reset is partial: the notes survive it, while the port and the start flag go back to
    // their defaults.
    a.notes1 = L"rack";
    a.portNum = 7000;
    a.startVob = true;
    a.SetToDefaults();
    EXPECT_EQ(Narrow(a.notes1), "rack");
    EXPECT_EQ(a.portNum, 6600u);
    EXPECT_FALSE(a.startVob);
}

// The default pin is static state that new records and SetToDefaults both read. Changing it does
// not touch a record that exists already, only what that record gets at its next reset.
TEST(NodeRecordsTest, NewAndResetSettingsTakeTheNodesDefaultPin)
{
    EXPECT_EQ(PersistentNodeData::GetDefaultPin(), 5806u);
    EXPECT_EQ(PersistentNodeData().pin, 5806u);

    // The destructor puts 5806 back even when an ASSERT leaves the test early. Otherwise the
    // changed pin would leak into later tests of the same process.
    struct Restore {
        ~Restore() { PersistentNodeData::SetDefaultPin(5806); }
    } const restore;
    ASSERT_TRUE(PersistentNodeData::SetDefaultPin(1234));
    PersistentNodeData data;
    EXPECT_EQ(data.pin, 1234u);
    data.pin = 42;
    data.SetToDefaults();
    EXPECT_EQ(data.pin, 1234u);

    // The unlock dialog could not type it.
    EXPECT_FALSE(PersistentNodeData::SetDefaultPin(10000));
    // A refused pin leaves the one set before in place. The accepted range is 0 to 9999 with both
    // ends, so 0 is a real pin and does not mean "none".
    EXPECT_EQ(PersistentNodeData::GetDefaultPin(), 1234u);
    EXPECT_TRUE(PersistentNodeData::SetDefaultPin(9999));
    EXPECT_TRUE(PersistentNodeData::SetDefaultPin(0));
    EXPECT_EQ(PersistentNodeData().pin, 0u);
}

TEST(NodeRecordsTest, DeviceLimitsByProduct)
{
    struct Limit {
        unsigned int product;
        unsigned int dmx;
        unsigned int timecode;
    };
    // Product, DMX limit, timecode limit. Products without an entry of their own, tried here with
    // 16 and 0xFFFFFFFF, have a limit of 0, so no virtual device index is allowed on them. The
    // tests below rely on the 6 DMX devices of product 14 and the 8 of product 6.
    Limit const limits[] = {{0, 0, 0},  {1, 4, 0},  {2, 4, 0},  {3, 0, 0},   {4, 0, 0},  {5, 16, 8},
                            {6, 8, 8},  {7, 16, 8}, {8, 12, 8}, {9, 8, 8},   {10, 4, 8}, {11, 16, 8},
                            {12, 4, 8}, {13, 4, 8}, {14, 6, 8}, {15, 12, 8}, {16, 0, 0}, {0xFFFFFFFF, 0, 0}};
    for (Limit const& c : limits) {
        SCOPED_TRACE(c.product);
        PhysicalNode node;
        node.constNodeData.m_productId = c.product;
        EXPECT_EQ(node.GetMaxDevices(VirtualDevice::DMX), c.dmx);
        EXPECT_EQ(node.GetMaxDevices(VirtualDevice::Timecode), c.timecode);
        EXPECT_EQ(node.GetMaxDevices(VirtualDevice::Invalid), 0u);
    }
}

// The three values between type and index are the same for all devices here, so two ids differ
// only by their type and index.
PhysicalDevice::Id Device(PhysicalDevice::Type type, PhysicalDevice::Index index)
{
    return PhysicalDevice::Id(type, 0x10, 0x20, 99, index);
}

// Holds one device map, a log recorder and a log mask for the tests of CanDeviceBeActive. The rule
// gives its reason for a refusal only as a log line, so the tests read the log beside the returned
// value.
class ActiveDeviceTest : public ::testing::Test {
protected:
    // The ids are declared further down but are ready here, as members are built before the
    // constructor's body runs. Mapping DMX 0 twice keeps both devices, which the widget rule below
    // depends on.
    ActiveDeviceTest()
    {
        // DMX 0: an sACN output and a USB widget; DMX 5 and 6: Art-Net;
        // DMX 1: an sACN output alone; timecode 2: an LTC interface.
        m_map.Map(VirtualDevice::Id(VirtualDevice::DMX, 0), acn);
        m_map.Map(VirtualDevice::Id(VirtualDevice::DMX, 0), widget);
        m_map.Map(VirtualDevice::Id(VirtualDevice::DMX, 5), artnet5);
        m_map.Map(VirtualDevice::Id(VirtualDevice::DMX, 6), artnet6);
        m_map.Map(VirtualDevice::Id(VirtualDevice::DMX, 1), lone);
        m_map.Map(VirtualDevice::Id(VirtualDevice::Timecode, 2), ltc);
    }

    // The Debug lines of the physical node's rule since the last call.
    std::vector<std::string> Refusals()
    {
        std::vector<std::string> lines;
        // The recorder may also hold lines of other contexts, which must not count as refusals.
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == "Lumadex.PhysicalNode")
                lines.push_back(record.text);
        // Without this the next call would return the old lines again, and the count of one line
        // for each refused case would fail.
        m_log->Clear();
        return lines;
    }

    PhysicalDevice::Id const acn = Device(PhysicalDevice::DmxAcn, 3);
    PhysicalDevice::Id const widget = Device(PhysicalDevice::DmxUsbExternal, 0);
    PhysicalDevice::Id const artnet5 = Device(PhysicalDevice::DmxArtNetOutput, 5);
    PhysicalDevice::Id const artnet6 = Device(PhysicalDevice::DmxArtNetOutput, 6);
    PhysicalDevice::Id const lone = Device(PhysicalDevice::DmxAcn, 4);
    PhysicalDevice::Id const ltc = Device(PhysicalDevice::TimecodeLtcUsbExternal, 0);
    DeviceIdMap m_map;
    testsupport::ScopedLogRecorder m_log{"ActiveDeviceTest"};
    // The context is made on first use: before the mask is set.
    testsupport::ScopedLogMask const m_debug{(PhysicalNodeLogContext(), "Lumadex.PhysicalNode"), Os::Log::All};
};

// Each refused case passes the checks of the cases before it and fails at its own, so its line
// names a single reason. A refusal writes exactly one line and an accepted device writes none.
TEST_F(ActiveDeviceTest, EachRefusalOfTheRuleInItsOrder)
{
    struct Case {
        char const* what;
        unsigned int product;
        std::vector<PhysicalDevice::Id> active;
        PhysicalDevice::Id device;
        bool accepted;
        std::string refusal; // the start of its line
    };
    // The limit applies to the virtual index and is exclusive: product 14 allows 6, so DMX 5
    // passes and DMX 6 does not. USB devices must be in the node's device list; sACN and Art-Net
    // outputs need not be. On product 6 those outputs need a widget mapped to the same virtual
    // device and present, so the present widget on DMX 0 does not help the output on DMX 1.
    Case const cases[] = {
        {"an unmapped device", 7, {}, Device(PhysicalDevice::DmxAcn, 9), false, "Physical device ID "},
        {"a product without devices", 0, {}, artnet5, false, "Index of virtual device ID "},
        {"the last index of product 14", 14, {}, artnet5, true, ""},
        {"past the limit of product 14", 14, {}, artnet6, false, "Index of virtual device ID "},
        {"a widget not present", 7, {}, widget, false, "Physical device ID "},
        {"a widget present", 7, {widget}, widget, true, ""},
        {"an LTC interface not present", 7, {}, ltc, false, "Physical device ID "},
        {"an LTC interface present", 14, {ltc}, ltc, true, ""},
        {"sACN on a PC without its widget present", 6, {}, acn, false, "No active widget output mapped to "},
        {"sACN on a PC with its widget present", 6, {widget}, acn, true, ""},
        {"sACN on a PC with no widget mapped", 6, {widget}, lone, false, "No widget output mapped to "},
        {"sACN on another product", 7, {}, acn, true, ""},
        {"Art-Net on a PC without a widget", 6, {}, artnet5, false, "No widget output mapped to "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalNode node;
        node.constNodeData.m_productId = c.product;
        for (PhysicalDevice::Id const& id : c.active)
            node.deviceList.push_back(id);
        EXPECT_EQ(node.CanDeviceBeActive(m_map, c.device), c.accepted);
        std::vector<std::string> const lines = Refusals();
        if (c.accepted) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Stops the test here, as the next line reads the first entry and there may be none.
            ASSERT_EQ(lines.size(), 1u);
            // A search from the end that may start only at position 0 finds the text just when the
            // line begins with it.
            EXPECT_EQ(lines[0].rfind(c.refusal, 0), 0u) << lines[0];
        }
    }
}

TEST_F(ActiveDeviceTest, TheRefusalTextsNameTheDevicesAndTheLimit)
{
    PhysicalNode node;
    node.constNodeData.m_productId = 14;
    EXPECT_FALSE(node.CanDeviceBeActive(m_map, artnet6));
    qor::text_base<char> virtualText;
    // The id is written with its own operator, so this test fixes the sentence around it and not
    // the format of an id.
    virtualText << VirtualDevice::Id(VirtualDevice::DMX, 6);
    EXPECT_EQ(Refusals(), std::vector<std::string>{"Index of virtual device ID " + std::string(virtualText.c_str()) +
                                                   " exceeds device limit of 6"});

    node.constNodeData.m_productId = 7;
    EXPECT_FALSE(node.CanDeviceBeActive(m_map, widget));
    qor::text_base<char> widgetText;
    widgetText << widget;
    EXPECT_EQ(Refusals(), std::vector<std::string>{"Physical device ID " + std::string(widgetText.c_str()) +
                                                   " not found in active device list"});
}

// For a virtual device the rule is applied to the physical devices mapped to it, and each one
// refused writes its own line.
TEST_F(ActiveDeviceTest, AVirtualDeviceIsActiveWhenOneOfItsDevicesMayBe)
{
    PhysicalNode node;
    node.constNodeData.m_productId = 6;
    // Nothing mapped: refused without a line.
    EXPECT_FALSE(node.CanDeviceBeActive(m_map, VirtualDevice::Id(VirtualDevice::DMX, 3)));
    EXPECT_TRUE(Refusals().empty());
    // The widget is refused, and the sACN output beside it with it.
    EXPECT_FALSE(node.CanDeviceBeActive(m_map, VirtualDevice::Id(VirtualDevice::DMX, 0)));
    EXPECT_EQ(Refusals().size(), 2u);
    node.deviceList.push_back(widget);
    EXPECT_TRUE(node.CanDeviceBeActive(m_map, VirtualDevice::Id(VirtualDevice::DMX, 0)));
}

// The first two bytes go into hi and the last four into lo, most significant byte first: 00 1A
// gives 0x001A and 2B 3C 4D 5E gives 0x2B3C4D5E. Text is written in lower case with dashes, while
// reading takes upper case as well.
TEST(NodeRecordsTest, MacAddressTextBothWays)
{
    Os::NetworkAdapter::HardwareAddress const bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    MacAddress const address(bytes);
    EXPECT_EQ(address.hi, 0x001Au);
    EXPECT_EQ(address.lo, 0x2B3C4D5Eu);
    EXPECT_EQ(static_cast<Os::NetworkAdapter::HardwareAddress>(address), bytes);
    qor::text_base<wchar_t> text;
    text << address;
    EXPECT_EQ(Narrow(qor::gstring(text.c_str())), "00-1a-2b-3c-4d-5e");

    struct Read {
        char const* text;
        unsigned int hi;
        unsigned int lo;
    };
    Read const reads[] = {
        {"00-1a-2b-3c-4d-5e", 0x001A, 0x2B3C4D5E},
        {"FF-EE-DD-CC-BB-AA", 0xFFEE, 0xDDCCBBAA},
        // A pair that is not hexadecimal reads as its leading digits.
        {"0g-1a-2b-3c-4d-5e", 0x001A, 0x2B3C4D5E},
    };
    for (Read const& c : reads) {
        SCOPED_TRACE(c.text);
        MacAddress back;
        qor::text_base<wchar_t> in(c.text);
        in >> back;
        EXPECT_EQ(back.hi, c.hi);
        EXPECT_EQ(back.lo, c.lo);
    }
    EXPECT_FALSE(MacAddress().IsValid());
    EXPECT_TRUE(address.IsValid());

    // A text archive holds the text as the element's value.
    xtti::type_reg const& reg = xtti::TypeReg(MacAddress::TypeCode);
    testsupport::TempDir dir;
    std::string const file = xtti_test::WriteArchive(
        dir, "mac.xml", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &address, reg, true); }, true);
    EXPECT_NE(FromUtf16(file).find(L">00-1a-2b-3c-4d-5e<"), std::wstring::npos);
    MacAddress back;
    xtti_test::ReadArchive(dir / "mac.xml", [&](xtti::xtti_file_istream& in) {
        xtti_test::LoadAs(in, &back, reg, true);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_EQ(back, address);
}

// The list holds at most ten cues, but loading has to consume as many as the count announces, or
// the data behind the list would be read from the wrong place.
TEST(NodeRecordsTest, TwelveStoredCuesInBinaryKeepTenAndReadAllTwelve)
{
    Bytes bytes;
    bytes.u32(12);
    for (unsigned int cue = 1; cue <= 12; ++cue)
        bytes.u32(100 + cue);
    // A marker behind the list. A loader that stopped after ten cues would leave the 8 bytes of
    // the last two in front of it.
    bytes.u8(0xEE);
    testsupport::ByteStream in(bytes.vec());
    StoredCueList cues;
    xtti::type_reg const& reg = xtti::TypeReg(286);
    reg.load(in, &cues, reg);
    ASSERT_TRUE(in.igood());
    ASSERT_EQ(cues.size(), 10u);
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(cues[i].id, 101 + i);
    EXPECT_EQ(in.Rest(), std::vector<std::uint8_t>{0xEE});
}

// A text list that claims more than ten cues reads empty, and the members
// after it still read.
TEST(NodeRecordsTest, AnOversizedTextCueListReadsEmptyAndTheRecordReadsOn)
{
    // The members set here are the ones checked at the end, each to show that reading went on
    // correctly after the refused list.
    OutputBox source(UserIdentifier(3, L"Rack"));
    source.storedCues.resize(2);
    source.storedCues[0] = 5;
    source.storedCues[1] = 6;
    source.m_citp_enabled = false;
    source.m_break_time = 77;
    testsupport::TempDir dir;
    std::wstring text = FromUtf16(xtti_test::WriteArchive(
        dir, "box.xml",
        [&](xtti::xtti_file_ostream& out) {
            xtti::save_object_text(out, &source, OutputBox::TypeCode, OutputBox::TypeCode);
        },
        true));
    // Looks for the list by its type code first and only then for its size, so the size of another
    // list in the record is not changed by mistake.
    std::size_t const at = text.find(L"type=\"286\"");
    ASSERT_NE(at, std::wstring::npos);
    std::size_t const size = text.find(L"size=\"2\"", at);
    ASSERT_NE(size, std::wstring::npos);
    // The 8 is the length of size="2". The file now claims 11 cues while still holding two.
    text.replace(size, 8, L"size=\"11\"");
    dir.WriteFile("big.xml", xtti_test::Utf16File(text));

    std::unique_ptr<OutputBox> back;
    xtti_test::ReadArchive(dir / "big.xml", [&](xtti::xtti_file_istream& in) {
        back.reset(static_cast<OutputBox*>(xtti::load_object_text(in, OutputBox::TypeCode)));
        // The refused count is no stream error: the load goes on and yields an object.
        EXPECT_TRUE(in.igood());
    });
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->storedCues.empty());
    EXPECT_FALSE(back->m_citp_enabled);
    EXPECT_EQ(back->m_break_time, 77u);
    EXPECT_EQ(back->userId.userNum, 3u);
}

} // namespace
