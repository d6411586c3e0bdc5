// The device ids as peers and files give them: the first byte picks the
// reader. 0 and 1 are the raw physical and virtual forms of LAN messages,
// 2 and 3 the text forms of logs and text archives (one character a byte),
// and from 4 the registered plain forms of the ids and their lists. Whatever
// reads writes a form that reads back as the same id.

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/PlainForms.h"
#include "testsupport/system/ByteStream.h"

#include <string>

namespace {

using testsupport::ByteStream;
using Bytes = std::vector<std::uint8_t>;
using testsupport::fuzz::Check;

// As the seeds below use them, 1155 and 1160 are the single physical and virtual id, 1157 the list
// of physical ids and 1163 the list of pairs.
xtti::type_code const idCodes[] = {1155, 1160, 1157, 1163};
testsupport::fuzz::PlainForms const forms(idCodes);
// Added to the first byte of a plain seed and taken off again before forms.Test, since 0 to 3
// choose the other readers.
constexpr std::uint8_t firstPlain = 4;

// Compares bytes and not ids: what is written must equal the part of the input that was consumed.
// Bytes after the read position are ignored, and input too short for an id ends the check without
// a finding.
template <class Id>
void CheckRaw(Bytes const& bytes)
{
    ByteStream in(bytes);
    Id id;
    in >> id;
    if (!in.igood())
        return;
    ByteStream out;
    out << id;
    Check(out.Bytes() == Bytes(bytes.begin(), bytes.begin() + static_cast<long>(in.ReadPosition())),
          "a raw id does not write back as read");
}

// Text may be spelled in several ways, so the written form need not equal the input; it only has
// to read back as the same id.
template <class Id>
void CheckText(Bytes const& bytes)
{
    std::string line(bytes.begin(), bytes.end());
    // The text is built from a C string, which ends at the first NUL. Without a NUL, find gives
    // npos and the whole line stays.
    line = line.substr(0, line.find('\0'));
    qor::text_base<char> text(line.c_str());
    Id id;
    text >> id;
    // Input is read as narrow characters and written as wide ones, so both widths are exercised.
    qor::text_base<wchar_t> written(64, 0);
    written << id;
    Id again;
    written >> again;
    Check(again == id, "an id's text does not read back as the id");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The reader byte data[0] must exist before it is looked at.
    if (size == 0)
        return 0;
    Bytes const rest(data + 1, data + size);
    switch (data[0]) {
    case 0:
        CheckRaw<PhysicalDevice::Id>(rest);
        break;
    case 1:
        CheckRaw<VirtualDevice::Id>(rest);
        break;
    case 2:
        CheckText<PhysicalDevice::Id>(rest);
        break;
    case 3:
        CheckText<VirtualDevice::Id>(rest);
        break;
    default:
        // The fuzzer's input is const, so the first byte is changed in a copy. Values from 4 up
        // arrive here, so the subtraction cannot wrap: 6 becomes 2.
        Bytes shifted(data, data + size);
        shifted[0] = static_cast<std::uint8_t>(shifted[0] - firstPlain);
        forms.Test(shifted.data(), shifted.size());
        break;
    }
    return 0;
}

// Supplies valid starting inputs for each reader, every one led by the byte that
// LLVMFuzzerTestOneInput switches on.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    PhysicalDevice::Id const usb(PhysicalDevice::DmxUsbExternal, 0x0abc, 0x00ef, 0x2a, 3);
    VirtualDevice::Id const timecode(VirtualDevice::Timecode, 2);
    auto const raw = [&](std::string const& name, std::uint8_t mode, auto const& id) {
        ByteStream out;
        out << id;
        Bytes bytes{mode};
        bytes.insert(bytes.end(), out.Bytes().begin(), out.Bytes().end());
        seeds.Add(name, bytes);
    };
    raw("raw-physical", 0, usb);
    raw("raw-virtual", 1, timecode);
    // The leading \2 is the reader byte. An octal escape stops at the D, while a hexadecimal \x2D
    // would take it in as a digit.
    seeds.Add("text-physical", std::string("\2DmxArtNet Output:0000:0201:c0a8000a:2"));
    seeds.Add("text-lenient", std::string("\2::dmxacn:0x1: 0Xff:7"));
    seeds.Add("text-virtual", std::string("\3Timecode:2"));
    // AddSeed fills a separate collection first, because its first byte counts from 0 and has to
    // be raised by firstPlain before the seed is passed on.
    auto const addPlain = [&](std::string const& name, xtti::type_code code, void const* value) {
        testsupport::fuzz::Seeds one;
        forms.AddSeed(one, name, code, value);
        std::string form = one.All().front().second;
        form[0] = static_cast<char>(form[0] + firstPlain);
        seeds.Add(name, form);
    };
    addPlain("plain-physical", 1155, &usb);
    addPlain("plain-virtual", 1160, &timecode);
    // Pairs a filled id with a default one, so the list forms cover both.
    PhysicalDevice::IdList const list{usb, PhysicalDevice::Id()};
    addPlain("plain-list", 1157, &list);
    VirtualDevice::PairList pairs(1);
    pairs.front().virtualId = VirtualDevice::Id(VirtualDevice::DMX, 1);
    pairs.front().physicalIdList = list;
    addPlain("plain-pairs", 1163, &pairs);
}
