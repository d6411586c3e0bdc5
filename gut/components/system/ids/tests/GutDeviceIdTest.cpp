/*
 * Pins down the exact bytes and characters of each guid and device id form, and what the readers
 * make of incomplete or odd input. Tables of rows carry most cases, with SCOPED_TRACE naming the
 * row that failed. Small helpers write a value to a fresh text or stream and hand back the result,
 * so the tests compare plain strings and byte vectors. Targets of a read are often filled with
 * other values first, which shows a field the reader forgot to set.
 */
#include "system/ids/gutdeviceid.h"

#include "system/messaging/message_types.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/TempDir.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using Gut::DeviceId;
using Gut::Guid;
using Gut::GuidList;
using Bytes = std::vector<std::uint8_t>;

namespace {

DeviceId Id(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t e, std::uint8_t f)
{
    return DeviceId(Os::NetworkAdapter::HardwareAddress{a, b, c, d, e, f});
}

// Has to stand before the forms table: both are built at run time, in the order of their
// definition, and the table copies this id.
DeviceId const machine = Id(0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e);

template <class V>
std::string Text(V const& value)
{
    qor::text_base<char> text(63, 0);
    text << value;
    return text.c_str();
}

template <class V>
std::wstring WideText(V const& value)
{
    qor::text_base<wchar_t> text(63, 0);
    text << value;
    return text.c_str();
}

template <class V>
Bytes Binary(V const& value)
{
    testsupport::ByteStream stream;
    stream << value;
    return stream.Bytes();
}

// The byte order is a parameter because it changes the two words of a guid; the default is the
// order that matches the LAN form.
template <class V>
Bytes QtBinary(V const& value, QDataStream::ByteOrder order = QDataStream::BigEndian)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setByteOrder(order);
    stream << value;
    return Bytes(data.begin(), data.end());
}

Guid ReadText(std::string const& text)
{
    qor::text_base<char> in(text.c_str());
    // Filled with values that the rows do not expect, so a field left unwritten by the reader
    // shows up as a 9.
    Guid guid(Desktop, 9, Id(9, 9, 9, 9, 9, 9));
    in >> guid;
    return guid;
}

std::string Describe(Guid const& guid)
{
    return Text(guid);
}

// Every encoding of a guid, byte for byte.
struct Forms {
    Guid guid;
    // Serves for the LAN form and for the big-endian Qt form alike, since the two are the same 14
    // bytes.
    Bytes binary;
    char const* text;
    char const* name;
    char const* nameWithDevice;
};

// The rows cover the default guid, type 0, a name shared by two types, and the largest values.
// 0x01020304 has four different bytes, so a swapped byte order would show; in decimal it is
// 16909060.
Forms const forms[] = {
    {Guid(), {0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "33:0:000000000000", "Invalid-0", "Invalid-0-000000000000"},
    {Guid(Desktop, 1, machine),
     {0, 0, 0, 3, 0, 0, 0, 1, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e},
     "3:1:001a2b3c4d5e",
     "Desktop-1",
     "Desktop-1-001a2b3c4d5e"},
    {Guid(Launcher, 0x01020304, Id(0xf0, 0x0d, 0, 0, 0, 1)),
     {0, 0, 0, 0, 1, 2, 3, 4, 0xf0, 0x0d, 0, 0, 0, 1},
     "0:16909060:f00d00000001",
     "Launcher-16909060",
     "Launcher-16909060-f00d00000001"},
    // The second program named "Visualizer" names like the first.
    {Guid(LocalVisualizer, 2, machine),
     {0, 0, 0, 30, 0, 0, 0, 2, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e},
     "30:2:001a2b3c4d5e",
     "Visualizer-2",
     "Visualizer-2-001a2b3c4d5e"},
    // Above the table every node type names as "Invalid".
    {Guid(0xFFFFFFFF, 0xFFFFFFFF, Id(0xff, 0xff, 0xff, 0xff, 0xff, 0xff)),
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     "4294967295:4294967295:ffffffffffff",
     "Invalid-4294967295",
     "Invalid-4294967295-ffffffffffff"},
};

TEST(GutDeviceIdTest, EveryFormOfAGuidIsExactAndReadsBack)
{
    for (Forms const& row : forms) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Binary(row.guid), row.binary);
        EXPECT_EQ(QtBinary(row.guid), row.binary);
        EXPECT_EQ(Text(row.guid), row.text);
        // The wide text is built by widening each character, which is enough because these texts
        // are plain ASCII.
        EXPECT_EQ(WideText(row.guid), std::wstring(row.text, row.text + std::string(row.text).size()));
        EXPECT_EQ(row.guid.GetTextName(false), row.name);
        EXPECT_EQ(row.guid.GetTextName(true), row.nameWithDevice);

        testsupport::ByteStream stream(row.binary);
        // Differs from each row in at least one field, so a reader that stored nothing would fail
        // the comparison.
        Guid read(Desktop, 9, machine);
        stream >> read;
        EXPECT_TRUE(stream.igood());
        EXPECT_EQ(read, row.guid);
        // The reader must take exactly the guid's 14 bytes, as message data may follow it in the
        // same stream.
        EXPECT_TRUE(stream.Rest().empty());

        QByteArray data(reinterpret_cast<char const*>(row.binary.data()), static_cast<int>(row.binary.size()));
        QDataStream qt(data);
        Guid fromQt;
        qt >> fromQt;
        EXPECT_EQ(qt.status(), QDataStream::Ok);
        EXPECT_EQ(fromQt, row.guid);

        EXPECT_EQ(ReadText(row.text), row.guid);
    }
}

TEST(GutDeviceIdTest, DeviceIdAloneIsItsSixBytesAndTwelveDigits)
{
    EXPECT_EQ(Binary(machine), (Bytes{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    EXPECT_EQ(QtBinary(machine), (Bytes{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    EXPECT_EQ(Text(machine), "001a2b3c4d5e");
    // The capital digits in the source are just C++ literals; the text comes out in lower case,
    // and 1, 2 and 3 keep their leading zeros.
    EXPECT_EQ(WideText(Id(0xAB, 0xCD, 0xEF, 1, 2, 3)), L"abcdef010203");

    // A Qt stream's byte order reaches the words, never the device bytes.
    EXPECT_EQ(QtBinary(Guid(Desktop, 1, machine), QDataStream::LittleEndian),
              (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
}

TEST(GutDeviceIdTest, DeviceIdTextReadsTwoCharactersPerByte)
{
    struct Row {
        char const* text;
        DeviceId expected;
        std::string rest;
    };
    // In "00 1a2b3c4d5" the pairs are "00", " 1", "a2", "b3", "c4" and "d5". The blank ends the
    // second pair before its digit, so it gives 0 and the later pairs stay shifted by one
    // character.
    Row const rows[] = {
        {"001a2b3c4d5e", machine, ""},
        {"001A2B3C4D5E", machine, ""},
        {"001a2b3c4d5e6f7a", machine, "6f7a"},
        // A pair is read up to its first non-digit; blanks and signs are non-digits.
        {"0g1a2b3c4d5e", Id(0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e), ""},
        {"00 1a2b3c4d5", Id(0, 0, 0xa2, 0xb3, 0xc4, 0xd5), ""},
        {"-1+1zz0x0102", Id(0, 0, 0, 0, 1, 2), ""},
        // Short text: the last pairs read what is left, then nothing.
        {"abc", Id(0xab, 0x0c, 0, 0, 0, 0), ""},
        {"", DeviceId(), ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        qor::text_base<char> text(row.text);
        // Sevens in each byte prove that short or empty text still overwrites the whole id with
        // zeros.
        DeviceId id = Id(7, 7, 7, 7, 7, 7);
        text >> id;
        EXPECT_EQ(Text(id), Text(row.expected));
        // What was read is removed from the text, so the characters after the twelfth remain for
        // the next reader.
        EXPECT_EQ(std::string(text.c_str()), row.rest);

        qor::text_base<wchar_t> wide(row.text);
        DeviceId wideId;
        wide >> wideId;
        EXPECT_EQ(wideId, row.expected);
    }
}

TEST(GutDeviceIdTest, GuidTextReadsUpToEachColonAndStoresAtTheEnd)
{
    struct Row {
        char const* text;
        Guid expected;
    };
    // In "3:x:aa" the index has no digits and stays 0, yet reading goes on at the next colon and
    // finds aa. Text with no type number gives 0, which is Launcher, and not the invalid type.
    Row const rows[] = {
        {"3:1:001a2b3c4d5e", Guid(Desktop, 1, machine)},
        {"  3 junk: 1 :001a2b3c4d5e", Guid(Desktop, 1, machine)},
        // Without a ":" the rest is discarded: index 0 and the zero id.
        {"3", Guid(Desktop, 0, DeviceId())},
        {"3:1", Guid(Desktop, 1, DeviceId())},
        {"3:x:aa", Guid(Desktop, 0, Id(0xaa, 0, 0, 0, 0, 0))},
        {"x:1:ff", Guid(Launcher, 1, Id(0xff, 0, 0, 0, 0, 0))},
        {"", Guid(Launcher, 0, DeviceId())},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        // Compared through the text form, so a failure prints two readable guids.
        EXPECT_EQ(Describe(ReadText(row.text)), Describe(row.expected));
    }
    // The device part has sixteen digits. Twelve make up the six bytes 1 to 6, and "0708" is left
    // in the text.
    qor::text_base<wchar_t> wide(L"26:4:0102030405060708");
    Guid guid;
    wide >> guid;
    EXPECT_EQ(guid, Guid(Visualizer, 4, Id(1, 2, 3, 4, 5, 6)));
    EXPECT_EQ(std::wstring(wide.c_str()), L"0708");
}

TEST(GutDeviceIdTest, TextNamesParseLeniently)
{
    struct Row {
        std::string name;
        Gut::NodeType type;
        Gut::NodeIndex index;
        DeviceId device;
    };
    // Forty letters "A" overrun the 31 characters that are looked up. The type becomes Invalid,
    // but the rest of the name is skipped up to the dash, so the index 3 is still read. Matching
    // is exact, which is why "visualizer" in lower case gives Invalid too.
    Row const rows[] = {
        {"Desktop-1", Desktop, 1, DeviceId()},
        {"Desktop-1-001a2b3c4d5e", Desktop, 1, machine},
        {"Desktop-1-001A2B3C4D5E", Desktop, 1, machine},
        {"--Server-7", Server, 7, DeviceId()},
        {"Desktop- 12", Desktop, 12, DeviceId()},
        {"Visualizer-4", Visualizer, 4, DeviceId()},
        {"visualizer-4", Invalid, 4, DeviceId()},
        {"Invalid-5", Invalid, 5, DeviceId()},
        // No "-" after the program: no program and nothing after it.
        {"Desktop", Invalid, 0, DeviceId()},
        {"", Invalid, 0, DeviceId()},
        {"Desktop-x-001a", Desktop, 0, Id(0, 0x1a, 0, 0, 0, 0)},
        // Only 31 characters of the program part are looked up.
        {std::string(40, 'A').append("-3"), Invalid, 3, DeviceId()},
        {"TouchscreenCalibrator-2-0a0b0c0d0e0f", TouchscreenCalibrator, 2, Id(10, 11, 12, 13, 14, 15)},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Guid guid(row.name);
        EXPECT_EQ(guid.GetNodeType(), row.type);
        EXPECT_EQ(guid.GetNodeIndex(), row.index);
        EXPECT_EQ(guid.GetDeviceId(), row.device);

        // Parsing into a guid that already holds values must give the same result as building a
        // new one; old fields may not shine through where the name has gaps.
        Guid reused(Desktop, 9, machine);
        reused.FromTextName(row.name);
        EXPECT_EQ(reused, guid);
    }
    // A node type without a name of its own does not survive its text name.
    Guid const beyond(40, 2, machine);
    // Type 40 is shown as "Invalid", so it comes back as type 33, while the index and the device
    // id are kept.
    EXPECT_EQ(Guid(beyond.GetTextName(true)), Guid(Invalid, 2, machine));
}

TEST(GutDeviceIdTest, ValidityIgnoresTheDeviceId)
{
    struct Row {
        Guid guid;
        bool valid;
    };
    // Launcher is type 0 and still valid, because the invalid type is 33 and not zero. Type 40 has
    // no name and is valid as well: validity asks for no known program.
    Row const rows[] = {
        {Guid(), false},
        {Guid(Desktop, 0, machine), false},
        {Guid(Invalid, 1, machine), false},
        {Guid(Desktop, 1, DeviceId()), true},
        {Guid(Launcher, 1, DeviceId()), true},
        {Guid(40, 1, DeviceId()), true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(Describe(row.guid));
        EXPECT_EQ(row.guid.IsValid(), row.valid);
        EXPECT_EQ(static_cast<bool>(row.guid), row.valid);
    }
    Guid guid(Desktop, 1, machine);
    guid.SetInvalid();
    // The text shows all three fields at once, so this also proves that the device id was cleared,
    // which IsValid would not tell.
    EXPECT_EQ(Describe(guid), "33:0:000000000000");

    EXPECT_FALSE(DeviceId().IsValid());
    // One bit set in the last byte is enough, so the check has to look at all six bytes.
    EXPECT_TRUE(Id(0, 0, 0, 0, 0, 1).IsValid());
    DeviceId id = machine;
    EXPECT_TRUE(static_cast<bool>(id));
    id.SetInvalid();
    EXPECT_FALSE(static_cast<bool>(id));
}

TEST(GutDeviceIdTest, OrderIsNodeTypeThenIndexThenUnsignedDeviceBytes)
{
    struct Row {
        Guid a;
        Guid b;
        int sign;
    };
    // Each row lets a later field disagree with the deciding one or tests an edge. 0x7f against
    // 0x80 and 0xFFFFFFFF against 1 would come out the wrong way round if the values were compared
    // as signed.
    Row const rows[] = {
        {Guid(Launcher, 1, DeviceId()), Guid(Critical, 1, DeviceId()), -1},
        {Guid(Desktop, 2, DeviceId()), Guid(Launcher, 9, machine), 1},
        {Guid(Desktop, 1, machine), Guid(Desktop, 2, DeviceId()), -1},
        {Guid(Desktop, 0xFFFFFFFF, DeviceId()), Guid(Desktop, 1, DeviceId()), 1},
        {Guid(Desktop, 1, Id(0, 0, 0, 0, 0, 0x7f)), Guid(Desktop, 1, Id(0, 0, 0, 0, 0, 0x80)), -1},
        {Guid(Desktop, 1, Id(1, 0, 0, 0, 0, 0)), Guid(Desktop, 1, Id(0, 0xff, 0xff, 0xff, 0xff, 0xff)), 1},
        {Guid(Desktop, 1, machine), Guid(Desktop, 1, machine), 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(Describe(row.a) + " vs " + Describe(row.b));
        EXPECT_EQ(Gut::compare(row.a, row.b), row.sign);
        // Swapping the two sides has to flip the sign, which catches a comparison that looks at
        // one direction alone.
        EXPECT_EQ(Gut::compare(row.b, row.a), -row.sign);
        EXPECT_EQ(row.a == row.b, row.sign == 0);
        EXPECT_EQ(row.a != row.b, row.sign != 0);
        EXPECT_EQ(row.a < row.b, row.sign < 0);
        EXPECT_EQ(row.a <= row.b, row.sign <= 0);
        EXPECT_EQ(row.a > row.b, row.sign > 0);
        EXPECT_EQ(row.a >= row.b, row.sign >= 0);
    }
}

TEST(GutDeviceIdTest, AListEndsWithTheInvalidGuid)
{
    // The first two guids are equal on purpose: a list keeps duplicates and their order.
    GuidList const list{Guid(Desktop, 1, machine), Guid(Desktop, 1, machine), Guid(Server, 2, DeviceId())};
    Bytes expected;
    for (Guid const& guid : list) {
        Bytes const one = Binary(guid);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    // 0x21 is 33, the invalid node type, followed by index 0 and the zero id. Three guids and this
    // one make 4 * 14 = 56 bytes.
    Bytes const terminator{0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), terminator.begin(), terminator.end());
    EXPECT_EQ(Binary(list), expected);
    EXPECT_EQ(Binary(GuidList()), terminator);

    testsupport::ByteStream stream(expected);
    // The list is not empty before the read, which shows that reading appends and does not
    // replace.
    GuidList read{Guid(Launcher, 5, DeviceId())};
    stream >> read;
    // Appended to what the list held, duplicates kept.
    GuidList const appended{Guid(Launcher, 5, DeviceId()), Guid(Desktop, 1, machine), Guid(Desktop, 1, machine),
                            Guid(Server, 2, DeviceId())};
    EXPECT_EQ(read, appended);
    // The terminator is consumed too, so whatever follows a list in a message starts at the right
    // byte.
    EXPECT_TRUE(stream.Rest().empty());

    EXPECT_EQ(list.GetTextNames(false), "Desktop-1, Desktop-1, Server-2");
    EXPECT_EQ(list.GetTextNames(true), "Desktop-1-001a2b3c4d5e, Desktop-1-001a2b3c4d5e, Server-2-000000000000");
    EXPECT_EQ(GuidList().GetTextNames(true), "");
    EXPECT_EQ(Text(list), "3:1:001a2b3c4d5e, 3:1:001a2b3c4d5e, 2:2:000000000000");
    EXPECT_EQ(WideText(GuidList{Guid(Desktop, 1, machine)}), L"3:1:001a2b3c4d5e");
}

TEST(GutDeviceIdTest, AnInvalidGuidEndsAListEarlyAndTruncationStopsIt)
{
    // Index 0 makes the second guid invalid: it ends the list, the third stays unread.
    Bytes const early = {0, 0, 0, 3, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6,  // Desktop-1
                         0, 0, 0, 3, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,  // Desktop-0
                         0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6}; // Server-1
    testsupport::ByteStream stream(early);
    GuidList list;
    stream >> list;
    EXPECT_EQ(list, GuidList{Guid(Desktop, 1, Id(1, 2, 3, 4, 5, 6))});
    // 28 bytes are gone: the first guid and the invalid one that ended the list. The third guid's
    // 14 bytes stay in the stream.
    EXPECT_EQ(stream.Rest(), Bytes(early.begin() + 28, early.end()));

    // Data that ends inside the second guid, without a terminator.
    testsupport::ByteStream cut(Bytes(early.begin(), early.begin() + 20));
    // The cut data has 20 bytes, one whole guid and 6 bytes of the next. The whole one is kept,
    // the partial one is dropped, and the stream's state reports the failure.
    GuidList partial;
    cut >> partial;
    EXPECT_EQ(partial, GuidList{Guid(Desktop, 1, Id(1, 2, 3, 4, 5, 6))});
    EXPECT_FALSE(cut.igood());

    // The same through a stream that lends its window, whole and cut short.
    for (std::size_t size : {early.size(), std::size_t(20)}) {
        SCOPED_TRACE(size);
        qor::memory_buffer buffer;
        {
            qor::memory_stream memory(buffer);
            // The short case runs out of data by design, and the test wants to see that in igood
            // and not as an exception.
            memory.exceptions(0);
            memory.write(early.data(), static_cast<unsigned>(size));
            buffer.m_pos = 0;
            GuidList read;
            memory >> read;
            EXPECT_EQ(read, GuidList{Guid(Desktop, 1, Id(1, 2, 3, 4, 5, 6))});
            // The list is the same in both cases; the state alone tells a list that was ended by
            // an invalid guid from one that was cut off.
            EXPECT_EQ(memory.igood(), size == early.size());
        }
        // The stream's scope has ended by now, so nothing uses the array when it is freed.
        delete[] buffer.m_data;
    }

    // The length is given because the data contains zero bytes, at which a plain C string would
    // end. Six bytes cover the node type and half of the index.
    QByteArray shortData("\0\0\0\3\0\0", 6);
    QDataStream qt(shortData);
    Guid guid;
    qt >> guid;
    EXPECT_EQ(qt.status(), QDataStream::ReadPastEnd);
}

TEST(GutDeviceIdTest, IndexingPastTheSixthByteIsFatal)
{
    DeviceId id = machine;
    // 5 is the last index allowed; the next one, 6, is tried below.
    EXPECT_EQ(id[5], 0x5e);
    id[0] = 0x99;
    EXPECT_EQ(Text(id), "991a2b3c4d5e");
    // The statement runs in a child process, so the test program survives the trap. The pattern is
    // matched against what the child prints to its error output, so the text of the condition in
    // operator[] is part of the expectation.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            static_cast<void>(id[6]);
        },
        "Trap: 'index >= Length' is TRUE");
}

TEST(GutDeviceIdTest, RegisteredTypesUseTheirOwnForms)
{
    Guid const guid(Desktop, 1, machine);
    EXPECT_EQ(get_type_code(&guid), 1149u);
    EXPECT_EQ(get_type_code(&machine), 1177u);
    // The overload takes the code from the pointer's type when there is no object to ask, so a
    // null pointer is allowed here.
    EXPECT_EQ(get_type_code(static_cast<DeviceId const*>(nullptr)), 1177u);

    xtti::type_reg const& deviceReg = xtti::TypeReg(1177);
    xtti::type_reg const& guidReg = xtti::TypeReg(1149);
    EXPECT_STREQ(deviceReg.name, "Gut::DeviceId");
    EXPECT_STREQ(guidReg.name, "Gut::Guid");
    EXPECT_EQ(deviceReg.size, sizeof(DeviceId));
    EXPECT_EQ(guidReg.size, sizeof(Guid));
    // The node type and index are unsigned ints to the registry.
    EXPECT_EQ(&xtti::TypeReg(1147), &xtti::TypeReg(22));
    EXPECT_EQ(&xtti::TypeReg(1148), &xtti::TypeReg(22));

    // The generic class routines on a plain stream give the LAN form.
    testsupport::ByteStream plain;
    guidReg.save(plain, &guid, guidReg);
    EXPECT_EQ(plain.Bytes(), Binary(guid));
    Guid loaded;
    // Reads from the stream that was just written to, so saving and loading are checked against
    // each other after the bytes themselves.
    guidReg.load(plain, &loaded, guidReg);
    EXPECT_EQ(loaded, guid);

    qor::text_base<wchar_t> text(31, 0);
    deviceReg.to_text(text, &machine, deviceReg);
    EXPECT_EQ(std::wstring(text.c_str()), L"001a2b3c4d5e");
    DeviceId parsed;
    // Uses the text left by to_text, so the two registered routines have to agree on the twelve
    // digits.
    deviceReg.from_text(text, &parsed, deviceReg);
    EXPECT_EQ(parsed, machine);
    EXPECT_EQ(deviceReg.compare(&machine, &parsed, deviceReg), 0);
    // Differs from machine in the last byte alone, 5f against 5e, so the comparison has to go
    // through to the end.
    DeviceId const higher = Id(0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f);
    EXPECT_EQ(deviceReg.compare(&machine, &higher, deviceReg), -1);
    EXPECT_EQ(guidReg.compare(&guid, &loaded, guidReg), 0);
}

// Joins byte pairs with the low byte first: 3c 00 becomes "<". The casts to unsigned char keep a
// byte of 0x80 or more from spreading its sign into the upper bits. An odd byte at the end is
// ignored.
std::wstring ReadUtf16(std::string const& bytes)
{
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

TEST(GutDeviceIdTest, TextArchiveHoldsTheDeviceIdAsAnAddressAttribute)
{
    testsupport::TempDir dir;
    std::wstring const path = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/guid.txt";
    Guid const guid(Desktop, 1, machine);
    xtti::type_reg const& reg = xtti::TypeReg(1149);
    {
        qor::file_ostream out;
        out.open(path.c_str(), true, true);
        reg.save_text(out, &guid, reg);
        // The file has to be closed before it is read back, and a failure to write it shows here.
        EXPECT_TRUE(out.close());
    }
    std::wstring const text = ReadUtf16(testsupport::TempDir::ReadFile(dir / "guid.txt"));
    // Skips what the archive writes before the guid. If the element is missing, find gives npos,
    // at which substr would throw; the smaller value, the text's size, gives an empty string and
    // an ordinary test failure instead.
    std::wstring const element = text.substr(std::min(text.find(L"<Gut_Guid"), text.size()));
    // The two numbers are elements with their value as content, whereas the device id puts its
    // value into an attribute and leaves the element empty. The "type" of the numbers is 22, not
    // the typedef codes 1147 and 1148.
    EXPECT_EQ(element, L"<Gut_Guid type=\"1149\">\n"
                       L"    <unsigned_int data=\"2440\" name=\"m_nodeType\" type=\"22\">3</unsigned_int>\n"
                       L"    <unsigned_int data=\"2441\" name=\"m_nodeIndex\" type=\"22\">1</unsigned_int>\n"
                       L"    <Gut_DeviceId data=\"2498\" name=\"m_deviceId\" type=\"1177\" address=\"001a2b3c4d5e\">"
                       L"</Gut_DeviceId>\n"
                       L"</Gut_Guid>\n");

    qor::file_istream in;
    in.open(path.c_str());
    // Starts out invalid, so equality with the saved guid proves that the three members were
    // really loaded.
    Guid loaded;
    reg.load_text(in, &loaded, reg);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(loaded, guid);
}

} // namespace
