#pragma once

// Open Sound Control 1.0 packets: messages (an address, type tags and
// arguments, each padded to four bytes, numbers big-endian) and bundles of
// them. Pure functions of bytes: the sockets that carry them are elsewhere.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace oscpkt {

// 8 bytes big-endian; 1 means "immediately", the tag of every packet written.
using TimeTag = std::uint64_t;
inline constexpr TimeTag Immediately = 1;

enum ErrorCode : std::int32_t {
    ERR_NONE = 0,
    ERR_BAD_ADDRESS = 1,
    ERR_BAD_TYPE_TAGS = 2,
    ERR_BAD_ARGUMENTS = 3,
    ERR_UNSUPPORTED_TYPE = 4,
    ERR_TYPE_MISMATCH = 5,
    ERR_MISSING_ARGUMENT = 6,
    ERR_BAD_BUNDLE = 8,
    ERR_BAD_PACKET_SIZE = 9,
    ERR_BUNDLE_REQUIRED = 10,
};

// A byte store that grows by whole four-byte words.
class Storage {
public:
    Storage() { m_data.reserve(200); }

    // Appends n bytes rounded up to four, zeroed, and gives their offset.
    std::size_t getBytes(std::size_t n);
    std::size_t size() const { return m_data.size(); }
    bool empty() const { return m_data.empty(); }
    char* begin() { return m_data.data(); }
    char const* begin() const { return m_data.data(); }
    char const* end() const { return m_data.data() + m_data.size(); }
    void assign(char const* bytes, std::size_t n);
    void clear() { m_data.clear(); }

private:
    std::vector<char> m_data;
};

class Message {
public:
    Message() = default;
    // An empty message for output.
    explicit Message(std::string const& address, TimeTag tag = Immediately);
    // Decoded from one message's raw bytes.
    Message(void const* bytes, unsigned int size, TimeTag tag = Immediately);

    void buildFromRawData(void const* bytes, unsigned int size);

    Message& pushStr(std::string const& text);
    Message& pushFloat(float value);

    std::string const& address() const { return m_address; }
    std::string const& typeTags() const { return m_typeTags; }
    TimeTag timeTag() const { return m_timeTag; }
    std::int32_t getErr() const { return m_error; }
    bool isOk() const { return m_error == ERR_NONE; }
    std::size_t argumentCount() const { return m_arguments.size(); }
    // Offset and unpadded size of an argument in the storage.
    std::pair<std::uint32_t, std::uint32_t> argument(std::size_t index) const { return m_arguments[index]; }
    Storage const& storage() const { return m_storage; }

    // Reads the arguments in order; the first error sticks and every read
    // after it gives a zero value without moving on.
    class ArgReader {
    public:
        explicit ArgReader(Message const& message);

        bool isOk() const { return m_error == ERR_NONE; }
        std::int32_t getErr() const { return m_error; }
        bool nbArgRemaining() const { return m_next < m_message->m_arguments.size(); }
        // The type tag of the next argument, or 0 when none is left.
        char nextType() const;

        std::int32_t popInt32();
        float popFloat();
        std::int64_t popInt64();
        double popDouble();
        std::string popStr();
        std::vector<char> popBlob();
        bool popBool();

    private:
        // The bytes of the next argument when it has that tag, else null and the error.
        char const* Take(char tag);

        Message const* m_message;
        std::size_t m_next = 0;
        std::int32_t m_error = ERR_NONE;
    };

    ArgReader arg() const { return ArgReader(*this); }

private:
    friend class PacketWriter;

    void Fail(std::int32_t error)
    {
        if (m_error == ERR_NONE)
            m_error = error;
    }

    TimeTag m_timeTag = Immediately;
    std::string m_address;
    std::string m_typeTags;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_arguments;
    Storage m_storage;
    // Where the argument bytes start in the storage: past the address and
    // tags of a decoded message, at 0 for one built for output.
    std::size_t m_argumentsAt = 0;
    std::int32_t m_error = ERR_NONE;
};

// A packet into its messages, in packet order; none at all once one part of
// it is malformed.
class PacketReader {
public:
    PacketReader() = default;
    PacketReader(void const* bytes, std::size_t size) { init(bytes, size); }

    void init(void const* bytes, std::size_t size);
    // The next message, or null when none is left or the packet failed.
    Message const* popMessage();
    bool isOk() const { return m_error == ERR_NONE; }
    std::int32_t getErr() const { return m_error; }

    void parse(char const* begin, char const* end, TimeTag tag);

private:
    void Fail(std::int32_t error)
    {
        if (m_error == ERR_NONE)
            m_error = error;
    }

    std::vector<Message> m_messages;
    std::size_t m_next = 0;
    std::int32_t m_error = ERR_NONE;
    int m_depth = 0;
};

// Messages into a packet: a single message, or bundles holding them.
class PacketWriter {
public:
    PacketWriter();

    PacketWriter& init();
    PacketWriter& startBundle(TimeTag tag = Immediately);
    PacketWriter& endBundle();
    PacketWriter& addMessage(Message const& message);

    bool isOk() const { return m_error == ERR_NONE; }
    std::int32_t getErr() const { return m_error; }
    // The packet, or no bytes and size 0 after an error.
    char const* packetData() const { return isOk() && !m_storage.empty() ? m_storage.begin() : nullptr; }
    std::size_t packetSize() const { return isOk() ? m_storage.size() : 0; }

private:
    void Fail(std::int32_t error)
    {
        if (m_error == ERR_NONE)
            m_error = error;
    }

    Storage m_storage;
    // Where each open bundle's "#bundle" starts.
    std::vector<std::size_t> m_bundles;
    std::int32_t m_error = ERR_NONE;
};

// "'/zub/status/time', types: 's', args=['12:34:56']"
std::ostream& operator<<(std::ostream& out, Message const& message);

} // namespace oscpkt
