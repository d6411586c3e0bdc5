// The node records as text and archives give them: the first byte picks
// the reader. 0 to 2 are the text forms of user identifiers, node class ids
// and MAC addresses (one character a byte); from 3 the registered plain
// forms of the identifiers and the node records. Whatever reads writes a
// form that reads back as the same value.

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/library/lumadex_user_identifier.h"
#include "lightinglayer/lumadex/misc/lumadex_node_class_id.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/PlainForms.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::fuzz::Check;

// An input byte of 3 plus the position here selects a type: code 2 is byte 3, 297 is byte 10 and
// 1133 is byte 20. Reordering the table changes what saved inputs mean.
xtti::type_code const recordCodes[] = {2,   293, 292, 286, 298, 295, 296, 297, 6,
                                       281, 282, 283, 284, 287, 288, 289, 974, 1133};
testsupport::fuzz::PlainForms const forms(recordCodes);
// Must stay one above the last text reader in the switch below, as both the dispatch and the seeds
// count from it.
constexpr std::uint8_t firstPlain = 3;

// Needs a T that can be default-built, streamed to and from wide text, and compared with ==.
template <class T>
void CheckText(Bytes const& bytes)
{
    std::string line(bytes.begin(), bytes.end());
    // Text ends at the first zero byte. Where there is none, find gives npos and substr keeps the
    // whole line.
    line = line.substr(0, line.find('\0'));
    qor::text_base<wchar_t> text(line.c_str());
    T value;
    text >> value;
    qor::text_base<wchar_t> written(64, 0);
    written << value;
    T again;
    written >> again;
    // Values are compared and not texts, because the input may be spelled in a way the writer does
    // not use, such as the leading spaces in the classid seed.
    Check(again == value, "a record's text does not read back as the record");
}

// A user identifier of net number 0 writes nothing, its name included.
void CheckUserIdentifier(Bytes const& bytes)
{
    std::string line(bytes.begin(), bytes.end());
    line = line.substr(0, line.find('\0'));
    // Read from narrow text here but written and read again as wide text, so the reader runs on
    // both character widths.
    qor::text_base<char> text(line.c_str());
    Lumadex::UserIdentifier value;
    text >> value;
    // The name would be lost in writing, so it is cleared first; otherwise a value with number 0
    // and a name would fail the comparison below.
    if (value.userNum == 0)
        value.userName.clear();
    qor::text_base<wchar_t> written(64, 0);
    written << value;
    Lumadex::UserIdentifier again;
    written >> again;
    Check(again == value, "a user identifier's text does not read back as the identifier");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Bytes const rest(data + 1, data + size);
    switch (data[0]) {
    case 0:
        CheckUserIdentifier(rest);
        break;
    case 1:
        CheckText<Lumadex::LogicalNodeClassId>(rest);
        break;
    case 2:
        CheckText<Lumadex::MacAddress>(rest);
        break;
    default:
        // The input is const, so the first byte is rebased in a copy. Cases 0 to 2 are taken
        // above, so the subtraction cannot go below zero: 3 becomes 0 and 255 becomes 252.
        Bytes shifted(data, data + size);
        shifted[0] = static_cast<std::uint8_t>(shifted[0] - firstPlain);
        forms.Test(shifted.data(), shifted.size());
        break;
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    auto text = [&](std::string const& name, std::uint8_t reader, std::string const& value) {
        Bytes bytes{reader};
        bytes.insert(bytes.end(), value.begin(), value.end());
        seeds.Add(name, bytes);
    };
    text("useridentifier", 0, "12: Desk 2\n");
    text("classid", 1, "  DMX Processor\n");
    text("macaddress", 2, "00-1a-2b-3c-4d-5e");
    auto plain = [&](std::string const& name, xtti::type_code code, void const* value) {
        // Finds the position of the code in recordCodes to form the first byte, so 286 at position
        // 3 gets byte 6. A code that is not in the table adds no seed, without any message.
        for (std::size_t i = 0; i < std::size(recordCodes); ++i)
            if (recordCodes[i] == code) {
                Bytes bytes = testsupport::fuzz::PlainForms::Written(xtti::TypeReg(code), value);
                bytes.insert(bytes.begin(), static_cast<std::uint8_t>(firstPlain + i));
                seeds.Add(name, bytes);
            }
    };
    Lumadex::UserIdentifier const id(12, L"Desk");
    // The value is passed as an untyped pointer, so the code beside it must be that of the
    // object's real type.
    plain("useridentifier-plain", 2, &id);
    Lumadex::StoredCueList cues;
    // Three default cues, used here as a seed and again below inside the processor.
    cues.resize(3);
    plain("storedcues", 286, &cues);
    Lumadex::PhysicalNode node;
    node.userName = L"operator";
    node.deviceList.push_back(PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, 7, 0));
    plain("physicalnode", 297, &node);
    // Filled with cues, a mapped timecode device and options for that same device, so the seed
    // reaches the nested parts of the record as well.
    Lumadex::OutputBox5200 processor(3);
    processor.storedCues = cues;
    processor.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::Timecode, 1),
                                   PhysicalDevice::Id(PhysicalDevice::TimecodeMidi, 0, 0, 0, 0));
    processor.SetTimecodeOptions(VirtualDevice::Id(VirtualDevice::Timecode, 1), Lumadex::TimecodeOptions());
    plain("outputbox5200", 1133, &processor);
    Lumadex::ConsoleClient const console(7);
    plain("console", 283, &console);
    Lumadex::IOBox const io(2);
    plain("iobox", 282, &io);
    Lumadex::VisualizerNode const visualizer(4);
    plain("visualizer", 974, &visualizer);
}
