/*
 * Builds, fills and checks Art-Net packets directly in their wire form: a byte buffer with fields
 * at fixed offsets, and m_size for the bytes in use. A constructor writes the ID, the OpCode and
 * the defaults of its kind, and setters then fill in the rest. In ArtDmx and ArtCommand the length
 * setters also move m_size, while the data setters copy bytes only, so both calls are needed.
 * IsValid checks the finished packet and logs the first check that fails.
 */
#include "system/net/artnet/artnet_packet.h"

#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osplatform.h"
#include "system/qorlib/text.h"

#include <cstdio>
#include <cstring>

namespace ArtNet {

namespace {

Os::Log::Context const& MessageLogContext()
{
    // The parent's getter runs as a constructor argument, so the root context exists before this
    // one, whichever is asked for first.
    static Os::Log::Context context("Message", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ArtPollLogContext()
{
    static Os::Log::Context context("ArtPoll", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ArtPollReplyLogContext()
{
    static Os::Log::Context context("ArtPollReply", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ArtDmxLogContext()
{
    static Os::Log::Context context("ArtDmx", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ArtCommandLogContext()
{
    static Os::Log::Context context("ArtCommand", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

// The checks take the log context's getter, not the context: every send
// checks its packet, and only a failing check needs the context.
using LogContextOf = Os::Log::Context const& (*)();

bool CheckOpCode(Message const& message, std::uint16_t op, LogContextOf log)
{
    if (message.GetOpCode() == op)
        return true;
    OS_LOG(log(), Os::Log::Error, "OpCode field validation failure");
    return false;
}

bool CheckId(Message const& message)
{
    if (message.HasId())
        return true;
    OS_LOG(MessageLogContext(), Os::Log::Error, "ID field validation failure");
    return false;
}

} // namespace

Message::Message(std::uint16_t opCode)
{
    // Clears the whole buffer before anything is written, so fields that no setter touches go out
    // as 0.
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memcpy(m_buffer, Id, sizeof Id);
    SetOpCode(opCode);
}

void Message::CopyFrom(Message const& other)
{
    m_size = other.m_size;
    std::memcpy(m_buffer, other.m_buffer, m_size);
    // Zeroes the tail, so nothing of a longer former packet stays behind the copied bytes. This
    // relies on m_size never exceeding BufferSize, as the subtraction would wrap.
    std::memset(m_buffer + m_size, 0, BufferSize - m_size);
}

bool Message::IsValid() const
{
    return CheckId(*this);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Message const& message)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::uint8_t const* bytes = message.GetBuffer();
    for (std::uint32_t i = 0; i < message.GetSize(); ++i) {
        // Two digits, a space and the terminator: byte 0x4f is written as "4f ", and the last byte
        // has its space too.
        char const hex[4] = {digits[bytes[i] >> 4], digits[bytes[i] & 0x0F], ' ', 0};
        text << hex;
    }
    return text;
}

// ---------------------------------------------------------------------------

ArtPoll::ArtPoll() : Message(OpPoll)
{
    SetVersion(ProtocolVersion);
    m_size = Size;
}

bool ArtPoll::IsValid() const
{
    if (!CheckOpCode(*this, OpPoll, ArtPollLogContext))
        return false;
    // Only older versions are refused; a newer one passes.
    if (GetVersion() < ProtocolVersion) {
        OS_LOG(ArtPollLogContext(), Os::Log::Error, "Version field validation failure");
        return false;
    }
    return CheckId(*this);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ArtPoll const& poll)
{
    return text << L"ProtVer = " << poll.GetVersion() << L", TalkToMe:0 = "
                << (poll.IsReplyUnicast() ? L"true" : L"false") << L", TalkToMe:1 = "
                << (poll.IsReplyOnChange() ? L"true" : L"false");
}

// ---------------------------------------------------------------------------

std::uint32_t ArtPollReply::M_statusCounter = 0;

ArtPollReply::ArtPollReply() : Message(OpPollReply)
{
    // The settings are read anew for each reply, so it carries the adapter's present address, at
    // the cost of that read. Without a chosen adapter the reply is still built, but has no usable
    // address.
    Os::NetworkAdapter const adapter = Adapter::Get();
    SetAddress(adapter.GetAddress());
    SetPort(Port);
    // The build number the application reports as its version.
    SetFirmwareVersion(gut_software_version.build);
    SetOemCode(static_cast<std::uint16_t>(Os::Platform().GetArtNetOemCode()));
    m_buffer[23] = 0xD0;
    SetEstaCode(EstaCode);
    SetMacAddress(adapter.GetHardwareAddress());
    m_size = Size;
}

NodeAddress ArtPollReply::GetAddress() const
{
    return qor::get_be32(m_buffer, 10);
}

void ArtPollReply::SetAddress(NodeAddress ip)
{
    qor::put_be32(m_buffer, 10, ip);
}

void ArtPollReply::TerminateTexts()
{
    // A sender may fill a text field to its last byte. Forcing a zero there lets the three texts
    // be read as C strings, at the price of at most one character each.
    m_buffer[26 + ShortNameSize - 1] = 0;
    m_buffer[44 + LongNameSize - 1] = 0;
    m_buffer[108 + ReportSize - 1] = 0;
}

void ArtPollReply::SetText(std::uint32_t at, std::uint32_t size, char const* text)
{
    // Clearing first supplies both padding and terminator: strncpy writes at most size - 1 bytes,
    // so the last one stays 0. A null text leaves the field empty.
    std::memset(m_buffer + at, 0, size);
    if (text)
        std::strncpy(reinterpret_cast<char*>(m_buffer + at), text, size - 1);
}

void ArtPollReply::SetReport(std::uint16_t code, char const* text)
{
    std::memset(m_buffer + 108, 0, ReportSize);
    // Code 1 with a status counter of 7 and the text "ok" gives "#0001 [7] ok". A longer text is
    // cut, and snprintf still terminates it.
    if (text)
        std::snprintf(reinterpret_cast<char*>(m_buffer + 108), ReportSize - 1, "#%04x [%u] %s", code, M_statusCounter,
                      text);
}

Os::NetworkAdapter::HardwareAddress ArtPollReply::GetMacAddress() const
{
    Os::NetworkAdapter::HardwareAddress hw;
    std::memcpy(hw.data(), m_buffer + 201, hw.size());
    return hw;
}

void ArtPollReply::SetMacAddress(Os::NetworkAdapter::HardwareAddress const& hw)
{
    std::memcpy(m_buffer + 201, hw.data(), hw.size());
}

UniverseAddress ArtPollReply::GetInputPortAddress(unsigned int p) const
{
    // Ports count from 1, so port 2 reads byte 187. A number that IsPort refuses gives the default
    // address, which is invalid.
    return IsPort(p) ? UniverseAddress(m_buffer[186 + p - 1]) : UniverseAddress();
}

UniverseAddress ArtPollReply::GetOutputPortAddress(unsigned int p) const
{
    return IsPort(p) ? UniverseAddress(m_buffer[190 + p - 1]) : UniverseAddress();
}

std::uint8_t ArtPollReply::GetPortOutputType(unsigned int p) const
{
    return IsPort(p) ? m_buffer[174 + p - 1] & 0x1F : 0;
}

void ArtPollReply::SetPortOutputType(unsigned int p, std::uint8_t type)
{
    // The type takes the low five bits and the top three are kept: 0xC0 with type 5 becomes 0xC5.
    if (IsPort(p))
        m_buffer[174 + p - 1] = std::uint8_t((m_buffer[174 + p - 1] & 0xE0) | (type & 0x1F));
}

void ArtPollReply::SetBit(std::uint32_t array, unsigned int p, unsigned int bit, bool on)
{
    if (!IsPort(p))
        return;
    // The array argument is the buffer offset of port 1's byte. Setting bit 7 turns 0x01 into 0x81
    // and leaves the other bits alone.
    std::uint8_t& byte = m_buffer[array + p - 1];
    byte = on ? std::uint8_t(byte | (1u << bit)) : std::uint8_t(byte & ~(1u << bit));
}

bool ArtPollReply::SetPortByte(std::uint32_t array, unsigned int p, UniverseAddress const& u)
{
    // An invalid universe must not be packed: 16:16 would be cut to 0x10, which reads back as the
    // valid 1:0. The byte then keeps its former value.
    if (!IsPort(p) || !u.IsValid())
        return false;
    m_buffer[array + p - 1] = u.GetPackedAddress();
    return true;
}

bool ArtPollReply::IsValid() const
{
    return CheckOpCode(*this, OpPollReply, ArtPollReplyLogContext) && CheckId(*this);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ArtPollReply const& reply)
{
    text << L"IP Addr = " << reply.GetAddress() << L", Port = " << reply.GetPort() << L", VersInfo = "
         << reply.GetFirmwareVersion() << L", Oem = " << reply.GetOemCode() << L", ShortName = " << reply.GetShortName()
         << L", LongName = " << reply.GetLongName() << L", Report = " << reply.GetReport() << L", NumPorts = "
         << reply.GetPortCount() << L", Style = " << unsigned(reply.GetStyleCode()) << L", MAC = ";
    Os::NetworkAdapter::HardwareAddress const mac = reply.GetMacAddress();
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // The colon goes in front of each byte but the first, so none trails.
        if (i)
            text << L':';
        text.add_hex(mac[i], 2);
    }
    return text;
}

// ---------------------------------------------------------------------------

ArtDmx::ArtDmx() : Message(OpDmx)
{
    SetVersion(ProtocolVersion);
    m_buffer[12] = 1;
    // No slots yet: the length field is still 0 from the clearing in Message, so IsValid refuses
    // the packet until SetDmxDataLength has set one.
    m_size = HeaderSize;
}

bool ArtDmx::SetUniverse(UniverseAddress const& u)
{
    // A refused universe also withdraws an earlier good one. Byte 14 keeps the old value, but
    // IsValid then fails, so a caller that checks it does not send to the former universe.
    m_addressed = u.IsValid();
    if (m_addressed)
        m_buffer[14] = u.GetPackedAddress();
    return m_addressed;
}

void ArtDmx::SetDmxDataLength(std::uint32_t n)
{
    // The clamp comes before the rounding, so the extra slot stays in bounds: 600 becomes 512, and
    // 511 grows to 512. A count of 3 clears the fourth slot and sends length 4; 0 stays 0, which
    // IsValid refuses.
    if (n > MaxSlots)
        n = MaxSlots;
    // Art-Net wants an even length from 2 to 512, and receivers such as OLA
    // drop any other: an odd count goes out with one zero slot more.
    if (n % 2 != 0)
        m_buffer[HeaderSize + n++] = 0;
    qor::put_be16(m_buffer, 16, static_cast<std::uint16_t>(n));
    m_size = HeaderSize + n;
}

void ArtDmx::SetDmxData(std::uint8_t const* bytes, std::uint32_t n)
{
    // Slots beyond n keep their former content, and a count above MaxSlots is cut. The source must
    // hold as many bytes as are copied.
    std::memcpy(m_buffer + HeaderSize, bytes, n < MaxSlots ? n : MaxSlots);
}

bool ArtDmx::IsValid() const
{
    if (!CheckOpCode(*this, OpDmx, ArtDmxLogContext))
        return false;
    std::uint16_t const length = GetDmxDataLength();
    // Odd lengths pass here; only SetDmxDataLength makes them even.
    if (length < 1 || length > MaxSlots) {
        OS_LOG(ArtDmxLogContext(), Os::Log::Error, "Data field length " << length << " is out of bounds");
        return false;
    }
    if (!m_addressed) {
        OS_LOG(ArtDmxLogContext(), Os::Log::Error, "Universe field validation failure");
        return false;
    }
    return CheckId(*this);
}

// ---------------------------------------------------------------------------

ArtCommand::ArtCommand() : Message(OpCommand)
{
    SetVersion(ProtocolVersion);
    m_size = HeaderSize;
}

void ArtCommand::SetCommandDataLength(std::uint32_t n)
{
    // Cut to the data space but not rounded as in ArtDmx: 5 bytes stay 5.
    if (n > MaxData)
        n = MaxData;
    qor::put_be16(m_buffer, 14, static_cast<std::uint16_t>(n));
    m_size = HeaderSize + n;
}

void ArtCommand::SetCommandData(std::uint8_t const* bytes, std::uint32_t n)
{
    std::memcpy(m_buffer + HeaderSize, bytes, n < MaxData ? n : MaxData);
}

bool ArtCommand::IsValid() const
{
    // The length is not checked, so a command without data is valid.
    return CheckOpCode(*this, OpCommand, ArtCommandLogContext) && CheckId(*this);
}

} // namespace ArtNet
