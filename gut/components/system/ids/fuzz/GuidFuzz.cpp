// Node guids from the outside: a guid list from its binary LAN form, a guid
// from a Qt data stream, from its text form and from a text name, and a
// device id from its text. What each reader yields writes out in a form that
// reads back as the same value.

#include "system/ids/gutdeviceid.h"
#include "system/messaging/message_types.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <string>

using testsupport::fuzz::Check;

namespace {

// The bytes are copied into the string before the array is freed. They include the terminator, so
// a list of n guids gives 14 * (n + 1) bytes and an empty one 14.
std::string Binary(Gut::GuidList const& list)
{
    qor::memory_buffer memory;
    {
        qor::memory_stream stream(memory);
        stream << list;
    }
    std::string const bytes(reinterpret_cast<char const*>(memory.m_data), memory.m_size);
    delete[] memory.m_data;
    return bytes;
}

Gut::GuidList ReadList(std::string const& bytes)
{
    qor::memory_buffer memory;
    Gut::GuidList list;
    {
        qor::memory_stream stream(memory);
        stream.exceptions(0);
        stream.write(bytes.data(), static_cast<unsigned>(bytes.size()));
        // Writing and reading share one buffer, so the read position goes back to the front of the
        // bytes just written.
        memory.m_pos = 0;
        stream >> list;
    }
    delete[] memory.m_data;
    return list;
}

// Compares values and not bytes, because the input may lack a terminator or go on after one. 20
// bytes with a valid first guid read as a list of one, which writes out as 28 bytes.
void BinaryListReadsBack(std::string const& bytes)
{
    Gut::GuidList const list = ReadList(bytes);
    for (Gut::Guid const& guid : list)
        Check(guid.IsValid(), "an invalid guid entered a list");
    Check(ReadList(Binary(list)) == list, "a guid list does not read back");
}

void QtFormReadsBack(std::string const& bytes)
{
    QByteArray const data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QDataStream in(data);
    Gut::Guid guid;
    in >> guid;
    // Input of fewer than 14 bytes ends here. Longer input is judged by its first 14 bytes, and
    // since the Qt reader refuses no value, even an invalid guid has to give its bytes back.
    if (in.status() != QDataStream::Ok)
        return;
    QByteArray written;
    QDataStream out(&written, QIODevice::WriteOnly);
    out << guid;
    Check(written == data.left(Gut::Guid::BinarySize), "a Qt stream guid does not write back its bytes");
}

void TextFormReadsBack(std::string const& text)
{
    qor::ctext in(text.c_str());
    Gut::Guid guid;
    in >> guid;
    // Lenient input need not equal the text written from it, so the guid read first is the
    // yardstick: "3" reads as type 3, index 0 and the zero id, which is shown as
    // "3:0:000000000000".
    qor::ctext shown;
    shown << guid;
    Gut::Guid again;
    shown >> again;
    Check(again == guid, "the text form of a guid does not read back");

    qor::gtext wide(text.c_str());
    Gut::Guid fromWide;
    wide >> fromWide;
    Check(fromWide == guid, "narrow and wide text read different guids");
}

// Starts from a name and not from a free choice of guid, which need not survive: type 30 is shown
// as "Visualizer", and that name reads as type 26.
void TextNameReadsBack(std::string const& text)
{
    Gut::Guid const guid{qor::string<char>(text)};
    Check(guid.GetNodeType() <= Invalid, "a text name gave a node type without a name");
    Check(Gut::Guid(guid.GetTextName(true)) == guid, "a text name does not read back");
    // The short name leaves out the device part, so the expected guid is the same one with the
    // zero id.
    Gut::Guid named = guid;
    named.SetDeviceId(Gut::DeviceId());
    Check(Gut::Guid(guid.GetTextName(false)) == named, "a short text name does not read back");
}

void DeviceTextReadsBack(std::string const& text)
{
    qor::ctext in(text.c_str());
    Gut::DeviceId id;
    in >> id;
    qor::ctext shown;
    shown << id;
    Check(shown.length() == 12, "a device id shows other than twelve digits");
    Gut::DeviceId again;
    shown >> again;
    Check(again == id, "the text of a device id does not read back");
}

} // namespace

// The order of the parts is a contract with GutFuzzSeeds: guid text, text name, device text, then
// the rest as binary data, which serves both the list reader and the Qt reader.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::string const text(input.Part());
    std::string const name(input.Part());
    std::string const device(input.Part());
    std::string const bytes(input.Rest());
    TextFormReadsBack(text);
    TextNameReadsBack(name);
    DeviceTextReadsBack(device);
    BinaryListReadsBack(bytes);
    QtFormReadsBack(bytes);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using testsupport::fuzz::JoinParts;
    Gut::DeviceId const machine({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    Gut::GuidList const lists[] = {
        {},
        {Gut::Guid(Desktop, 1, machine)},
        {Gut::Guid(Launcher, 7, Gut::DeviceId()), Gut::Guid(LocalVisualizer, 0xFFFFFFFF, machine)},
    };
    int i = 0;
    for (Gut::GuidList const& list : lists) {
        // The three texts come from the list's first guid, while the binary part holds the whole
        // list. The empty list falls back on the invalid guid, "33:0:000000000000", and its binary
        // part is a lone terminator.
        Gut::Guid const first = list.empty() ? Gut::Guid() : list.front();
        qor::ctext text;
        text << first;
        qor::ctext device;
        device << first.GetDeviceId();
        seeds.Add("guids" + std::to_string(i++),
                  JoinParts({text.c_str(), first.GetTextName(true), device.c_str(), Binary(list)}));
    }
}
