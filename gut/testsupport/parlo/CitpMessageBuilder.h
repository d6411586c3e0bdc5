#pragma once

// Header-only: the bytes of one CITP message as a peer writes them, field by
// field, for the tests, fuzz seeds and benchmarks of the message readers,
// most of which the system never writes itself.

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport::citp {

class MessageBuilder {
public:
    // A CITP 1.0 header of one part with the content type; the size is set
    // when the bytes are taken.
    explicit MessageBuilder(std::string_view contentType, std::uint16_t requestIndex = 0)
    {
        Code("CITP").U8(1).U8(0).U16(requestIndex).U32(0).U16(1).U16(0).Code(contentType);
    }

    // Both headers of an MSEX message.
    static MessageBuilder Msex(std::uint8_t minor, std::string_view cookie, std::uint8_t major = 1)
    {
        MessageBuilder message("MSEX");
        message.U8(major).U8(minor).Code(cookie);
        return message;
    }

    MessageBuilder& U8(std::uint8_t value)
    {
        m_bytes.append(static_cast<char>(value));
        return *this;
    }
    MessageBuilder& U16(std::uint16_t value) { return Little(value); }
    MessageBuilder& U32(std::uint32_t value) { return Little(value); }
    MessageBuilder& U64(std::uint64_t value) { return Little(value); }
    MessageBuilder& Code(std::string_view four) { return Raw(four.substr(0, 4)); }
    MessageBuilder& Raw(std::string_view bytes)
    {
        m_bytes.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return *this;
    }
    // One byte per character, then a zero byte unless the string is left open.
    MessageBuilder& Latin1(std::string_view text, bool terminated = true)
    {
        Raw(text);
        return terminated ? U8(0) : *this;
    }
    MessageBuilder& Ucs2(std::u16string_view text, bool terminated = true)
    {
        for (char16_t unit : text)
            U16(unit);
        return terminated ? U16(0) : *this;
    }
    // A library id's four bytes in wire order.
    MessageBuilder& Library(std::uint8_t level, std::uint8_t one = 0, std::uint8_t two = 0, std::uint8_t three = 0)
    {
        return U8(level).U8(one).U8(two).U8(three);
    }

    // The message, its size field the length of its bytes or the size given.
    QByteArray Bytes() const { return Bytes(static_cast<std::uint32_t>(m_bytes.size())); }
    QByteArray Bytes(std::uint32_t declaredSize) const
    {
        QByteArray bytes = m_bytes;
        qToLittleEndian<std::uint32_t>(declaredSize, bytes.data() + 8);
        return bytes;
    }

private:
    template <typename T>
    MessageBuilder& Little(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian<T>(value, bytes);
        m_bytes.append(bytes, sizeof(T));
        return *this;
    }

    QByteArray m_bytes;
};

// Bytes written as hexadecimal words separated by blanks, as a byte array.
inline QByteArray HexArray(std::string const& text)
{
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}

} // namespace testsupport::citp
