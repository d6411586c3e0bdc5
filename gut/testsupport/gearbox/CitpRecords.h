/*
 * Builds MSEX messages byte by byte and captures outgoing requests for comparison. The reply
 * builders start a MessageBuilder with a minor version and a four-letter code, append the fields
 * in wire order and return the bytes. The minor version drives the layout: at 2, the entry and
 * item counts take 16 bits and each entry or item carries a serial. On the request side,
 * RequestLog records what the adapter's own stream operators produce, while Geli and Gein spell
 * out the expected bytes by hand, so a test compares two independent encodings as hexadecimal
 * text.
 */
#pragma once

// Header-only: the replies a media server sends, as bytes, and the requests
// the enumeration sends, recorded as bytes, for the CITP adapter's tests and
// fuzz target.

#include "gearbox/protocol/citp_enumeration.h"
#include "testsupport/parlo/CitpMessageBuilder.h"
#include "testsupport/parlo/CitpSamples.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace citptest {

using testsupport::citp::MessageBuilder;
using testsupport::citp::sample_uuid;

// One ELIn entry; its id's four bytes in wire order (level first).
struct Entry {
    // The level has no default, so an entry names at least that. The order of the members matters
    // to positional initialisers: {1, 4} is level 1 with first number 4.
    std::uint8_t level;
    std::uint8_t one = 0;
    std::uint8_t two = 0;
    std::uint8_t three = 0;
    std::uint16_t subLibraries = 0;
    std::uint16_t elements = 0;
    std::uint32_t serial = 1;
    std::uint8_t dmxMin = 0;
    std::uint8_t dmxMax = 0;
    std::u16string name = u"Lib";
};

// An ELIn of MSEX 1.1 or 1.2 of the type with the entries.
inline QByteArray Elin(std::uint8_t minor, std::uint8_t type, std::vector<Entry> const& entries)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "ELIn");
    message.U8(type);
    // The count is cut to the width of the version: below 1.2, 256 entries would announce 0 while
    // all 256 still follow, so lists there must stay at 255 or fewer.
    if (minor == 2)
        message.U16(static_cast<std::uint16_t>(entries.size()));
    else
        message.U8(static_cast<std::uint8_t>(entries.size()));
    for (Entry const& entry : entries) {
        message.Library(entry.level, entry.one, entry.two, entry.three);
        if (minor == 2)
            message.U32(entry.serial);
        message.U8(entry.dmxMin).U8(entry.dmxMax).Ucs2(entry.name);
        // The same narrowing applies to both counts here: 300 elements go out as 300 at 1.2 but as
        // 44 (300 - 256) below it.
        if (minor == 2)
            message.U16(entry.subLibraries).U16(entry.elements);
        else
            message.U8(static_cast<std::uint8_t>(entry.subLibraries)).U8(static_cast<std::uint8_t>(entry.elements));
    }
    return message.Bytes();
}

// An SInf: product 3.2 (bugfix 9 at 1.2, with the library types), layers.
inline QByteArray Sinf(std::uint8_t minor, std::u16string const& product, std::uint16_t types = 0,
                       std::vector<std::string> const& layers = {}, std::string const& uuid = sample_uuid)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "SInf");
    // Below 1.2 the uuid and the library types are left out, so passing them there changes
    // nothing.
    if (minor == 2)
        message.Raw(uuid);
    message.Ucs2(product).U8(3).U8(2);
    if (minor == 2)
        message.U8(9).U8(1).U16(0x0102).U16(types).U8(1).Code("JPEG").U8(0);
    // The layer count is one byte at every version, unlike the item counts of the other replies,
    // so at most 255 layers can be announced.
    message.U8(static_cast<std::uint8_t>(layers.size()));
    for (std::string const& layer : layers)
        message.Latin1(layer);
    return message.Bytes();
}

// One element of an MEIn, EEIn or GLEI.
struct Item {
    std::uint8_t number;
    std::u16string name = u"Clip";
    std::uint32_t serial = 1;
    std::uint8_t dmxMin = 0;
    std::uint8_t dmxMax = 0;
    // Width and length are written by Mein alone and the parameters by Eein alone; the other
    // builders ignore them. The serial above reaches the wire only at 1.2.
    std::uint16_t width = 0;
    std::uint32_t length = 0;
    std::vector<std::u16string> parameters = {};
};

// An MEIn for the level 1 library whose first number is `one`, with an item count of 16 bits at
// 1.2 and 8 bits otherwise.
inline QByteArray Mein(std::uint8_t minor, std::uint8_t one, std::vector<Item> const& items)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "MEIn");
    message.Library(1, one);
    if (minor == 2)
        message.U16(static_cast<std::uint16_t>(items.size()));
    else
        message.U8(static_cast<std::uint8_t>(items.size()));
    for (Item const& item : items) {
        message.U8(item.number);
        if (minor == 2)
            message.U32(item.serial);
        // The 7, the 1080 and, below, the 25 are the same for every item, so a test that checks
        // these fields expects constants and varies only the width and the length.
        message.U8(item.dmxMin).U8(item.dmxMax).Ucs2(item.name).U64(7).U16(item.width).U16(1080);
        message.U32(item.length).U8(25);
    }
    return message.Bytes();
}

// An EEIn for a level 1 library, framed as in Mein; after its name, each item lists its parameter
// names instead of the fixed media fields.
inline QByteArray Eein(std::uint8_t minor, std::uint8_t one, std::vector<Item> const& items)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "EEIn");
    message.Library(1, one);
    if (minor == 2)
        message.U16(static_cast<std::uint16_t>(items.size()));
    else
        message.U8(static_cast<std::uint8_t>(items.size()));
    for (Item const& item : items) {
        message.U8(item.number);
        if (minor == 2)
            message.U32(item.serial);
        // The parameter count is one byte at every version and must match the names that follow,
        // or a reader would take the next item from the wrong place.
        message.U8(item.dmxMin).U8(item.dmxMax).Ucs2(item.name).U8(static_cast<std::uint8_t>(item.parameters.size()));
        for (std::u16string const& parameter : item.parameters)
            message.Ucs2(parameter);
    }
    return message.Bytes();
}

// A GLEI; the type goes out at MSEX 1.2 only.
inline QByteArray Glei(std::uint8_t minor, std::uint8_t type, std::uint8_t one, std::vector<Item> const& items)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "GLEI");
    if (minor == 2)
        message.U8(type);
    message.Library(1, one);
    if (minor == 2)
        message.U16(static_cast<std::uint16_t>(items.size()));
    else
        message.U8(static_cast<std::uint8_t>(items.size()));
    for (Item const& item : items) {
        message.U8(item.number);
        if (minor == 2)
            message.U32(item.serial);
        message.U8(item.dmxMin).U8(item.dmxMax).Ucs2(item.name).U64(9);
    }
    return message.Bytes();
}

// An ELUp for one library. At minor 0 only library[0] is read and sent as a plain number;
// otherwise the vector must hold four bytes, level first. At 1.2, 64 zero bytes follow the flags.
inline QByteArray Elup(std::uint8_t minor, std::uint8_t type, std::vector<std::uint8_t> const& library,
                       std::uint8_t flags)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "ELUp");
    message.U8(type);
    if (minor == 0)
        message.U8(library[0]);
    else
        message.Library(library[0], library[1], library[2], library[3]);
    message.U8(flags);
    if (minor == 2)
        message.Raw(std::string(64, '\0'));
    return message.Bytes();
}

// The requests sent, each as its bytes in hexadecimal.
class RequestLog {
public:
    // The returned callback keeps a pointer to this log, so the log must outlive it and stay at
    // the same address. Nothing here locks, so requests must not arrive from two threads at once.
    GearBox::CitpSend Sender()
    {
        return [this](CITP::Msg_MSEX const& request) {
            QByteArray bytes;
            // The request comes as its base class, and the cast picks the stream operator of the
            // actual type. A request that is neither GELI nor GEIN is still recorded, as an empty
            // entry, so the number of entries equals the number of requests.
            if (auto const* geli = dynamic_cast<CITP::Msg_MSEX_GELI const*>(&request))
                bytes >> *geli;
            else if (auto const* gein = dynamic_cast<CITP::Msg_MSEX_GEIN const*>(&request))
                bytes >> *gein;
            m_raw.push_back(bytes);
        };
    }
    std::vector<std::string> Hex() const
    {
        std::vector<std::string> hex;
        for (QByteArray const& bytes : m_raw)
            hex.push_back(bytes.toHex().toStdString());
        return hex;
    }
    std::vector<QByteArray> const& Raw() const { return m_raw; }
    void Clear() { m_raw.clear(); }

private:
    std::vector<QByteArray> m_raw;
};

// The same conversion as RequestLog::Hex, so that expected and recorded texts compare directly.
inline std::string Hex(QByteArray const& bytes)
{
    return bytes.toHex().toStdString();
}

// A GELI as the standard lays it out, built here byte by byte.
inline std::string Geli(std::uint8_t minor, std::uint8_t type, std::vector<std::uint8_t> parent,
                        std::vector<std::uint8_t> const& numbers = {})
{
    MessageBuilder message = MessageBuilder::Msex(minor, "GELI");
    message.U8(type);
    // At minor 0 the parent is left out and not read, so it may be empty; otherwise it needs four
    // bytes. Type 1 with number 5 at minor 0 thus ends in 01 01 05: type, count, number.
    if (minor != 0)
        message.Library(parent[0], parent[1], parent[2], parent[3]);
    if (minor == 2)
        message.U16(static_cast<std::uint16_t>(numbers.size()));
    else
        message.U8(static_cast<std::uint8_t>(numbers.size()));
    for (std::uint8_t const number : numbers)
        message.U8(number);
    return Hex(message.Bytes());
}

// A GEIn laid out by hand like Geli, but with the four library bytes at every version, so
// `library` must always hold four. The closing zero is two bytes at 1.2 and one otherwise, with
// nothing after it.
inline std::string Gein(std::uint8_t minor, std::uint8_t type, std::vector<std::uint8_t> library)
{
    MessageBuilder message = MessageBuilder::Msex(minor, "GEIn");
    message.U8(type).Library(library[0], library[1], library[2], library[3]);
    if (minor == 2)
        message.U16(0);
    else
        message.U8(0);
    return Hex(message.Bytes());
}

} // namespace citptest
