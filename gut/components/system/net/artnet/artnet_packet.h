#pragma once

#include "system/net/artnet/artnet_address.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/software_id.h"

#include <cstdint>
#include <cstring>

namespace qor {
template <class T>
class text_base;
}

namespace ArtNet {

// An Art-Net packet: one buffer for one UDP datagram and the number of its
// bytes that count. The packet kinds are views on the same buffer; a received
// packet arrives as a plain Message and is copied into the kind its OpCode
// names. Bytes past the counted ones always read as zero, so no field of a
// short datagram is ever read from stale or uninitialised memory.
class Message {
public:
    enum OpCode : std::uint16_t {
        OpPoll = 0x2000,
        OpPollReply = 0x2100,
        OpCommand = 0x2400,
        OpDmx = 0x5000
    };

    static constexpr std::uint32_t BufferSize = 1472;
    static constexpr char Id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
    static constexpr std::uint16_t ProtocolVersion = 14;
    // "Art-Net" and a zero byte, then the OpCode low byte first.
    static constexpr std::uint32_t HeaderSize = 10;

    Message() : Message(0) {}
    explicit Message(std::uint16_t opCode);
    Message(Message const& other) { CopyFrom(other); }
    Message& operator=(Message const& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    virtual ~Message() = default;

    std::uint32_t GetSize() const { return m_size; }
    // At most the buffer.
    void SetSize(std::uint32_t n) { m_size = n < BufferSize ? n : BufferSize; }
    std::uint16_t GetOpCode() const { return GetLe16(8); }
    void SetOpCode(std::uint16_t op) { SetLe16(8, op); }
    // Whether the ID is "Art-Net"; the kinds add their own checks.
    virtual bool IsValid() const;
    // Whether the counted bytes begin with the ID.
    bool HasId() const { return m_size >= sizeof Id && std::memcmp(m_buffer, Id, sizeof Id) == 0; }

    std::uint8_t const* GetBuffer() const { return m_buffer; }
    std::uint8_t* GetBuffer() { return m_buffer; }

protected:
    std::uint16_t GetLe16(std::uint32_t at) const { return std::uint16_t(m_buffer[at] | (m_buffer[at + 1] << 8)); }
    void SetLe16(std::uint32_t at, std::uint16_t v)
    {
        m_buffer[at] = std::uint8_t(v);
        m_buffer[at + 1] = std::uint8_t(v >> 8);
    }
    // Copies the counted bytes and clears the rest of the buffer.
    void CopyFrom(Message const& other);

    std::uint32_t m_size = BufferSize;
    std::uint8_t m_buffer[BufferSize];
};

// Each of the counted bytes as two lower-case hexadecimal digits and a blank.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Message const& message);

class ArtPoll : public Message {
public:
    static constexpr std::uint32_t Size = 14;

    ArtPoll();
    ArtPoll(Message const& other) : Message(other) {}
    ArtPoll& operator=(Message const& other)
    {
        Message::operator=(other);
        return *this;
    }

    std::uint16_t GetVersion() const { return qor::get_be16(m_buffer, 10); }
    void SetVersion(std::uint16_t v) { qor::put_be16(m_buffer, 10, v); }
    bool IsReplyUnicast() const { return m_buffer[12] & 0x01; }
    void SetReplyUnicast(bool b) { SetFlag(0x01, b); }
    bool IsReplyOnChange() const { return m_buffer[12] & 0x02; }
    void SetReplyOnChange(bool b) { SetFlag(0x02, b); }
    std::uint8_t GetPriority() const { return m_buffer[13]; }

    bool IsValid() const override;

private:
    void SetFlag(std::uint8_t bit, bool on) { m_buffer[12] = on ? (m_buffer[12] | bit) : (m_buffer[12] & ~bit); }
};

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ArtPoll const& poll);

class ArtPollReply : public Message {
public:
    static constexpr std::uint32_t Size = 239;
    // Art-Net's first replies ended after the hardware address.
    static constexpr std::uint32_t MinimumSize = 207;
    // The ESTA manufacturer code replies carry: one of the codes ESTA keeps
    // for prototypes, since the system holds no code of its own.
    static constexpr std::uint16_t EstaCode = 0x7FF0;
    static constexpr std::uint32_t ShortNameSize = 18;
    static constexpr std::uint32_t LongNameSize = 64;
    static constexpr std::uint32_t ReportSize = 64;

    // Shown in node reports as "[n]".
    static std::uint32_t M_statusCounter;

    // Filled from the fixture-network adapter, the build's version and the platform.
    ArtPollReply();
    // A received name without its zero is cut at its last byte, so that
    // reading it never runs into the next field.
    ArtPollReply(Message const& other) : Message(other) { TerminateTexts(); }
    ArtPollReply& operator=(Message const& other)
    {
        Message::operator=(other);
        TerminateTexts();
        return *this;
    }

    NodeAddress GetAddress() const;
    void SetAddress(NodeAddress ip);
    std::uint16_t GetPort() const { return GetLe16(14); }
    void SetPort(std::uint16_t p) { SetLe16(14, p); }
    std::uint16_t GetFirmwareVersion() const { return qor::get_be16(m_buffer, 16); }
    void SetFirmwareVersion(std::uint16_t v) { qor::put_be16(m_buffer, 16, v); }
    std::uint16_t GetOemCode() const { return qor::get_be16(m_buffer, 20); }
    void SetOemCode(std::uint16_t code) { qor::put_be16(m_buffer, 20, code); }
    std::uint16_t GetEstaCode() const { return GetLe16(24); }
    void SetEstaCode(std::uint16_t code) { SetLe16(24, code); }

    // The zero-terminated fields in place.
    char const* GetShortName() const { return Text(26); }
    void SetShortName(char const* text) { SetText(26, ShortNameSize, text); }
    char const* GetLongName() const { return Text(44); }
    void SetLongName(char const* text) { SetText(44, LongNameSize, text); }
    char const* GetReport() const { return Text(108); }
    void ClearReport() { SetText(108, ReportSize, nullptr); }
    // "#%04x [%u] %s" with the code, the status counter and the text.
    void SetReport(std::uint16_t code, char const* text);
    static void IncrementStatusCounter() { ++M_statusCounter; }

    std::uint16_t GetPortCount() const { return qor::get_be16(m_buffer, 172); }
    void SetPortCount(std::uint16_t n) { qor::put_be16(m_buffer, 172, n); }
    std::uint8_t GetStyleCode() const { return m_buffer[200]; }
    void SetStyleCode(std::uint8_t s) { m_buffer[200] = s; }
    Os::NetworkAdapter::HardwareAddress GetMacAddress() const;
    void SetMacAddress(Os::NetworkAdapter::HardwareAddress const& hw);

    // Ports are numbered 1 to 4; any other number reads as nothing and
    // writes nothing, so no port can reach past its four-byte array.
    UniverseAddress GetInputPortAddress(unsigned int p) const;
    bool SetInputPortAddress(unsigned int p, UniverseAddress const& u) { return SetPortByte(186, p, u); }
    UniverseAddress GetOutputPortAddress(unsigned int p) const;
    bool SetOutputPortAddress(unsigned int p, UniverseAddress const& u) { return SetPortByte(190, p, u); }

    bool IsPortArtNetReceiver(unsigned int p) const { return Bit(174, p, 7); }
    void SetPortArtNetReceiver(unsigned int p, bool b) { SetBit(174, p, 7, b); }
    bool IsPortArtNetTransmitter(unsigned int p) const { return Bit(174, p, 6); }
    void SetPortArtNetTransmitter(unsigned int p, bool b) { SetBit(174, p, 6, b); }
    // Bits 0 to 4 of the port's type; the setter keeps bits 5 to 7.
    std::uint8_t GetPortOutputType(unsigned int p) const;
    void SetPortOutputType(unsigned int p, std::uint8_t type);

    bool HasInputPortReceivedData(unsigned int p) const { return Bit(178, p, 7); }
    void SetInputPortReceivedData(unsigned int p, bool b) { SetBit(178, p, 7, b); }
    bool IsInputPortDmxTestSupported(unsigned int p) const { return Bit(178, p, 6); }
    void SetInputPortDmxTestSupported(unsigned int p, bool b) { SetBit(178, p, 6, b); }
    bool IsInputPortDmxSipSupported(unsigned int p) const { return Bit(178, p, 5); }
    void SetInputPortDmxSipSupported(unsigned int p, bool b) { SetBit(178, p, 5, b); }
    bool IsInputPortDmxTextSupported(unsigned int p) const { return Bit(178, p, 4); }
    void SetInputPortDmxTextSupported(unsigned int p, bool b) { SetBit(178, p, 4, b); }
    bool IsInputPortDisabled(unsigned int p) const { return Bit(178, p, 3); }
    void SetInputPortDisabled(unsigned int p, bool b) { SetBit(178, p, 3, b); }
    bool IsInputPortReceiveError(unsigned int p) const { return Bit(178, p, 2); }
    void SetInputPortReceiveError(unsigned int p, bool b) { SetBit(178, p, 2, b); }

    bool HasOutputPortTransmittedData(unsigned int p) const { return Bit(182, p, 7); }
    void SetOutputPortTransmittedData(unsigned int p, bool b) { SetBit(182, p, 7, b); }
    bool IsOutputPortDmxTestSupported(unsigned int p) const { return Bit(182, p, 6); }
    void SetOutputPortDmxTestSupported(unsigned int p, bool b) { SetBit(182, p, 6, b); }
    bool IsOutputPortDmxSipSupported(unsigned int p) const { return Bit(182, p, 5); }
    void SetOutputPortDmxSipSupported(unsigned int p, bool b) { SetBit(182, p, 5, b); }
    bool IsOutputPortDmxTextSupported(unsigned int p) const { return Bit(182, p, 4); }
    void SetOutputPortDmxTextSupported(unsigned int p, bool b) { SetBit(182, p, 4, b); }
    bool IsOutputPortMergingArtNet(unsigned int p) const { return Bit(182, p, 3); }
    void SetOutputPortMergingArtNet(unsigned int p, bool b) { SetBit(182, p, 3, b); }
    bool IsOutputPortShorted(unsigned int p) const { return Bit(182, p, 2); }
    void SetOutputPortShorted(unsigned int p, bool b) { SetBit(182, p, 2, b); }
    bool IsOutputPortLtpMergeModeEnabled(unsigned int p) const { return Bit(182, p, 1); }
    void SetOutputPortLtpMergeModeEnabled(unsigned int p, bool b) { SetBit(182, p, 1, b); }

    bool IsValid() const override;

private:
    static bool IsPort(unsigned int p) { return p >= 1 && p <= 4; }
    char const* Text(std::uint32_t at) const { return reinterpret_cast<char const*>(m_buffer + at); }
    void TerminateTexts();
    void SetText(std::uint32_t at, std::uint32_t size, char const* text);
    bool Bit(std::uint32_t array, unsigned int p, unsigned int bit) const
    {
        return IsPort(p) && (m_buffer[array + p - 1] >> bit) & 1;
    }
    void SetBit(std::uint32_t array, unsigned int p, unsigned int bit, bool on);
    bool SetPortByte(std::uint32_t array, unsigned int p, UniverseAddress const& u);
};

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ArtPollReply const& reply);

class ArtDmx : public Message {
public:
    static constexpr std::uint32_t HeaderSize = 18;
    static constexpr std::uint32_t MaxSlots = 512;

    ArtDmx();
    ArtDmx(ArtDmx const& other) : Message(other), m_addressed(other.m_addressed) {}
    ArtDmx(Message const& other) : Message(other) {}
    ArtDmx& operator=(ArtDmx const& other)
    {
        Message::operator=(other);
        m_addressed = other.m_addressed;
        return *this;
    }
    ArtDmx& operator=(Message const& other)
    {
        Message::operator=(other);
        m_addressed = true;
        return *this;
    }

    std::uint16_t GetVersion() const { return qor::get_be16(m_buffer, 10); }
    void SetVersion(std::uint16_t v) { qor::put_be16(m_buffer, 10, v); }
    std::uint8_t GetSequence() const { return m_buffer[12]; }
    // 255 is followed by 1: 0 would tell receivers not to check the order.
    void IncrementSequence() { m_buffer[12] = m_buffer[12] >= 255 ? 1 : std::uint8_t(m_buffer[12] + 1); }
    std::uint8_t GetPort() const { return m_buffer[13]; }
    void SetPort(std::uint8_t p) { m_buffer[13] = p; }
    UniverseAddress GetUniverse() const { return UniverseAddress(m_buffer[14]); }
    // An invalid universe leaves the packet without a universe: it then
    // fails IsValid and is never sent, rather than carrying the cut bits.
    bool SetUniverse(UniverseAddress const& u);
    // The Net, the port-address bits above the universe; the system uses Net 0.
    std::uint8_t GetNet() const { return m_buffer[15]; }

    std::uint16_t GetDmxDataLength() const { return qor::get_be16(m_buffer, 16); }
    // Sets the length field and the size; at most 512 slots, and an odd
    // count rounded up to the next even one with a zero slot.
    void SetDmxDataLength(std::uint32_t n);
    // No slots: the Length field says 0, as the size does.
    void ClearDmxData()
    {
        qor::put_be16(m_buffer, 16, 0);
        m_size = HeaderSize;
    }
    std::uint8_t const* GetDmxData() const { return m_buffer + HeaderSize; }
    std::uint8_t* GetDmxData() { return m_buffer + HeaderSize; }
    // 0 past the counted bytes.
    std::uint8_t GetDmxData(std::uint32_t i) const { return i + HeaderSize < m_size ? m_buffer[HeaderSize + i] : 0; }
    // Slots from 512 on do not exist: false, nothing written.
    bool SetDmxData(std::uint8_t value, std::uint32_t i)
    {
        if (i >= MaxSlots)
            return false;
        m_buffer[HeaderSize + i] = value;
        return true;
    }
    // At most 512 bytes; the length stays.
    void SetDmxData(std::uint8_t const* bytes, std::uint32_t n);

    bool IsValid() const override;

private:
    bool m_addressed = true;
};

class ArtCommand : public Message {
public:
    static constexpr std::uint32_t HeaderSize = 16;
    static constexpr std::uint32_t MaxData = BufferSize - HeaderSize;

    ArtCommand();
    ArtCommand(Message const& other) : Message(other) {}
    ArtCommand& operator=(Message const& other)
    {
        Message::operator=(other);
        return *this;
    }

    std::uint16_t GetVersion() const { return qor::get_be16(m_buffer, 10); }
    void SetVersion(std::uint16_t v) { qor::put_be16(m_buffer, 10, v); }
    std::uint16_t GetEstaCode() const { return qor::get_be16(m_buffer, 12); }
    std::uint16_t GetCommandDataLength() const { return qor::get_be16(m_buffer, 14); }
    // At most what the buffer holds after the header.
    void SetCommandDataLength(std::uint32_t n);
    std::uint8_t const* GetCommandData() const { return m_buffer + HeaderSize; }
    void SetCommandData(std::uint8_t const* bytes, std::uint32_t n);

    bool IsValid() const override;
};

} // namespace ArtNet
