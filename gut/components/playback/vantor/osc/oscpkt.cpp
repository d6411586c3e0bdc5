/*
 * Turns raw OSC bytes into messages and messages back into bytes, with big-endian numbers and each
 * field zero-padded to a multiple of four. On the way in, PacketReader::init walks the bundles
 * recursively and builds a Message from each leaf. That Message checks its whole layout once and
 * notes where each argument lies, so an ArgReader can later pop the values in order by offset. On
 * the way out, the push methods fill a message's storage and PacketWriter copies it behind an
 * address and type tags, between startBundle and endBundle when there is more than one message.
 * Bad data is recorded as an error code to be tested with isOk, not thrown.
 */
#include "playback/vantor/osc/oscpkt.h"

#include "system/qorlib/globals.h"

#include <cstring>
#include <limits>

namespace oscpkt {

namespace {

// Bundles inside bundles: deeper than this is taken for an attack on the stack.
constexpr int MaxBundleDepth = 8;

// Rounds up to a multiple of four: 5 + 3 = 8 stays 8 once the low two bits are cleared, and 8 + 3
// = 11 falls back to 8.
constexpr std::size_t Ceil4(std::size_t n)
{
    return (n + 3) & ~std::size_t(3);
}

std::uint32_t Load32(char const* p)
{
    // Through unsigned char, since a plain char of 0x80 or more may be negative and its sign bits
    // would spoil the higher bytes of the result.
    auto const* u = reinterpret_cast<unsigned char const*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | std::uint32_t(u[3]);
}

std::uint64_t Load64(char const* p)
{
    return std::uint64_t(Load32(p)) << 32 | Load32(p + 4);
}

void Store32(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

void Store64(char* p, std::uint64_t v)
{
    Store32(p, static_cast<std::uint32_t>(v >> 32));
    Store32(p + 4, static_cast<std::uint32_t>(v));
}

// The bytes from `from` up to the next multiple of four past `end` of the
// range that starts at `base` are all zero, and lie within `limit`.
bool ZeroPadded(char const* base, std::size_t end, std::size_t limit)
{
    // Offsets count from base, not from end, because alignment is relative to the start of the
    // message. With end 6, bytes 6 and 7 must be zero and limit must be at least 8.
    std::size_t const padded = Ceil4(end);
    if (padded > limit)
        return false;
    for (std::size_t i = end; i < padded; ++i)
        if (base[i] != 0)
            return false;
    return true;
}

// A zero-terminated text from `at`: its length, or npos when no zero comes before `limit`.
std::size_t TextLength(char const* base, std::size_t at, std::size_t limit)
{
    void const* zero = std::memchr(base + at, 0, limit - at);
    return zero ? static_cast<std::size_t>(static_cast<char const*>(zero) - (base + at)) : std::string::npos;
}

} // namespace

// Appends n zeroed bytes rounded up to a multiple of four and returns their offset. It is an
// offset because growing may move the buffer, so a pointer taken before the call must not be used
// after it. The zero fill also supplies the padding and the terminator of texts.
std::size_t Storage::getBytes(std::size_t n)
{
    Verify((m_data.size() & 3) == 0);
    std::size_t const at = m_data.size();
    std::size_t const needed = at + Ceil4(n);
    // Reserving twice the need keeps a run of small appends from reallocating each time.
    if (needed > m_data.capacity())
        m_data.reserve(needed * 2);
    m_data.resize(needed, 0);
    return at;
}

void Storage::assign(char const* bytes, std::size_t n)
{
    m_data.assign(bytes, bytes + n);
}

Message::Message(std::string const& address, TimeTag tag) : m_timeTag(tag), m_address(address) {}

Message::Message(void const* bytes, unsigned int size, TimeTag tag) : m_timeTag(tag)
{
    buildFromRawData(bytes, size);
}

// The recorded length counts the terminating zero, as it does for a decoded text; popStr takes it
// off again. "abcd" is recorded as 5 bytes and occupies 8.
Message& Message::pushStr(std::string const& text)
{
    Verify(text.size() < 2147483647);
    m_typeTags += 's';
    std::size_t const at = m_storage.getBytes(text.size() + 1);
    std::memcpy(m_storage.begin() + at, text.data(), text.size());
    m_arguments.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size() + 1));
    return *this;
}

Message& Message::pushFloat(float value)
{
    m_typeTags += 'f';
    std::uint32_t bits;
    // memcpy takes the bit pattern of the float without breaking the aliasing rules; Store32 then
    // fixes the byte order.
    std::memcpy(&bits, &value, 4);
    std::size_t const at = m_storage.getBytes(4);
    Store32(m_storage.begin() + at, bits);
    m_arguments.emplace_back(static_cast<std::uint32_t>(at), 4u);
    return *this;
}

// Copies the bytes, then checks address, type tags and arguments in that order, each starting
// where the padding of the one before ends. For "/a" with ",i" and one integer, the tags start at
// 4, the argument at 8, and the end at 12 must equal the size. Callers must test isOk afterwards,
// as a failure can leave the message partly filled.
void Message::buildFromRawData(void const* bytes, unsigned int size)
{
    m_address.clear();
    m_typeTags.clear();
    m_arguments.clear();
    m_argumentsAt = 0;
    m_error = ERR_NONE;
    m_storage.assign(static_cast<char const*>(bytes), size);
    char const* base = m_storage.begin();
    std::size_t const n = size;

    // An empty input gives npos here, which also keeps the base[0] test below from reading a byte
    // that is not there.
    std::size_t const addressLength = n ? TextLength(base, 0, n) : std::string::npos;
    if (addressLength == std::string::npos || !ZeroPadded(base, addressLength + 1, n) || base[0] != '/') {
        Fail(ERR_BAD_ADDRESS);
        return;
    }
    m_address.assign(base, addressLength);
    std::size_t const tagsAt = Ceil4(addressLength + 1);
    // A message that ends right after its address has no type tags and is refused, even though it
    // might need no arguments.
    std::size_t const tagsLength = tagsAt < n ? TextLength(base, tagsAt, n) : std::string::npos;
    if (tagsLength == std::string::npos || !ZeroPadded(base, tagsAt + tagsLength + 1, n) || base[tagsAt] != ',') {
        Fail(ERR_BAD_TYPE_TAGS);
        return;
    }
    // The leading comma is dropped, so that tag number k describes argument number k.
    m_typeTags.assign(base + tagsAt + 1, tagsLength - 1);

    std::size_t at = Ceil4(tagsAt + tagsLength + 1);
    m_argumentsAt = at;
    std::size_t parsed = 0;
    for (char const tag : m_typeTags) {
        std::size_t length = 0;
        switch (tag) {
        case 'i':
        case 'f':
            length = 4;
            break;
        case 'h':
        case 'd':
            length = 8;
            break;
        // Truth values live in the tag alone. They still get an entry of length 0 in m_arguments,
        // which keeps both lists on the same index.
        case 'T':
        case 'F':
            length = 0;
            break;
        case 's':
            length = at < n ? TextLength(base, at, n) : std::string::npos;
            if (length == std::string::npos) {
                Fail(ERR_BAD_ARGUMENTS);
                break;
            }
            ++length;
            break;
        case 'b':
            if (at + 4 > n) {
                Fail(ERR_BAD_ARGUMENTS);
                break;
            }
            // The length covers the 4-byte count as well as the data: a blob of 5 bytes is
            // recorded as 9 and occupies 12.
            length = 4 + std::size_t(Load32(base + at));
            break;
        default:
            Fail(ERR_UNSUPPORTED_TYPE);
            break;
        }
        if (!isOk())
            break;
        // The padding check of each step leaves at no greater than n, so n - at cannot wrap below
        // zero.
        if (length > n - at || !ZeroPadded(base, at + length, n)) {
            Fail(ERR_BAD_ARGUMENTS);
            break;
        }
        m_arguments.emplace_back(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length));
        at = Ceil4(at + length);
        ++parsed;
    }
    // Bytes left over after the last argument make the message as bad as missing ones.
    if (!isOk() || parsed != m_typeTags.size() || at != n)
        Fail(ERR_BAD_ARGUMENTS);
}

// Keeps a pointer to the message, which must outlive the reader. A message that failed to decode
// passes its error on, so every pop from it yields a default value.
Message::ArgReader::ArgReader(Message const& message) : m_message(&message), m_error(message.m_error) {}

char Message::ArgReader::nextType() const
{
    return nbArgRemaining() ? m_message->m_typeTags[m_next] : 0;
}

// The common step of the pops that have bytes: checks the tag, returns the start of the argument
// and moves on. An error sticks: after a mismatch the position stays put and later pops fail too,
// so a caller can pop several values and test isOk once at the end.
char const* Message::ArgReader::Take(char tag)
{
    if (!isOk())
        return nullptr;
    if (!nbArgRemaining()) {
        m_error = ERR_MISSING_ARGUMENT;
        return nullptr;
    }
    if (m_message->m_typeTags[m_next] != tag) {
        m_error = ERR_TYPE_MISMATCH;
        return nullptr;
    }
    char const* bytes = m_message->m_storage.begin() + m_message->m_arguments[m_next].first;
    Verify(bytes <= m_message->m_storage.end());
    ++m_next;
    return bytes;
}

std::int32_t Message::ArgReader::popInt32()
{
    char const* p = Take('i');
    return p ? static_cast<std::int32_t>(Load32(p)) : 0;
}

float Message::ArgReader::popFloat()
{
    char const* p = Take('f');
    if (!p)
        return 0;
    std::uint32_t const bits = Load32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::int64_t Message::ArgReader::popInt64()
{
    char const* p = Take('h');
    return p ? static_cast<std::int64_t>(Load64(p)) : 0;
}

double Message::ArgReader::popDouble()
{
    char const* p = Take('d');
    if (!p)
        return 0;
    std::uint64_t const bits = Load64(p);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

std::string Message::ArgReader::popStr()
{
    // The index is saved first because Take advances m_next, and the length is needed after that.
    std::size_t const index = m_next;
    char const* p = Take('s');
    return p ? std::string(p, m_message->m_arguments[index].second - 1) : std::string();
}

std::vector<char> Message::ArgReader::popBlob()
{
    std::size_t const index = m_next;
    char const* p = Take('b');
    if (!p)
        return {};
    // Skips the 4-byte count in front of the data; the recorded length includes it.
    return std::vector<char>(p + 4, p + m_message->m_arguments[index].second);
}

// Does not go through Take, because either of two tags is acceptable here and there are no bytes
// to fetch.
bool Message::ArgReader::popBool()
{
    if (!isOk())
        return false;
    if (!nbArgRemaining()) {
        m_error = ERR_MISSING_ARGUMENT;
        return false;
    }
    char const tag = m_message->m_typeTags[m_next];
    if (tag != 'T' && tag != 'F') {
        m_error = ERR_TYPE_MISMATCH;
        return false;
    }
    ++m_next;
    return tag == 'T';
}

// An empty packet is valid and holds no messages. Messages copy their bytes, so the caller may
// reuse the buffer once this returns.
void PacketReader::init(void const* bytes, std::size_t size)
{
    m_messages.clear();
    m_next = 0;
    m_error = ERR_NONE;
    m_depth = 0;
    if (size % 4 != 0) {
        m_error = ERR_BAD_PACKET_SIZE;
        return;
    }
    char const* begin = static_cast<char const*>(bytes);
    parse(begin, begin + size, Immediately);
    // One bad element discards the whole packet, including messages already decoded before it.
    if (!isOk())
        m_messages.clear();
}

// The pointer leads into the reader's own list and holds until the next init; null means the end
// of the list or a failed packet.
Message const* PacketReader::popMessage()
{
    if (!isOk() || m_next >= m_messages.size())
        return nullptr;
    return &m_messages[m_next++];
}

// Handles one element, either a message or a bundle whose elements it parses in turn. A message
// gets the time tag of the innermost bundle around it, or Immediately when it stands alone.
void PacketReader::parse(char const* begin, char const* end, TimeTag tag)
{
    Verify(begin <= end && isOk());
    Verify(((end - begin) % 4) == 0);
    if (begin == end)
        return;
    if (*begin != '#') {
        Message message(begin, static_cast<unsigned int>(end - begin), tag);
        if (!message.isOk())
            Fail(message.getErr());
        m_messages.push_back(std::move(message));
        return;
    }
    // 20 bytes are the 16-byte header plus the size field of at least one element. Eight nested
    // bundles are accepted; the ninth finds m_depth at 8 and fails.
    if (end - begin < 20 || std::memcmp(begin, "#bundle\0", 8) != 0 || m_depth == MaxBundleDepth) {
        Fail(ERR_BAD_BUNDLE);
        return;
    }
    TimeTag const bundleTag = Load64(begin + 8);
    ++m_depth;
    for (char const* p = begin + 16; p != end && isOk();) {
        std::size_t const left = static_cast<std::size_t>(end - p);
        std::uint32_t const size = left >= 4 ? Load32(p) : 0;
        // Testing left < 4 first keeps left - 4 from wrapping. Comparing the size with what is
        // left, rather than adding it to p, avoids forming a pointer past the end.
        if (left < 4 || size % 4 != 0 || size > left - 4) {
            Fail(ERR_BAD_BUNDLE);
            break;
        }
        parse(p + 4, p + 4 + size, bundleTag);
        p += 4 + size;
    }
    --m_depth;
}

PacketWriter::PacketWriter()
{
    init();
}

PacketWriter& PacketWriter::init()
{
    m_storage.clear();
    m_bundles.clear();
    m_error = ERR_NONE;
    return *this;
}

PacketWriter& PacketWriter::startBundle(TimeTag tag)
{
    // A nested bundle is preceded by its size, which is not known yet; endBundle fills in these 4
    // bytes. The outermost bundle has no size field.
    if (!m_bundles.empty())
        m_storage.getBytes(4);
    std::size_t const at = m_storage.getBytes(16);
    std::memcpy(m_storage.begin() + at, "#bundle\0", 8);
    Store64(m_storage.begin() + at + 8, tag);
    m_bundles.push_back(at);
    return *this;
}

// Closes the innermost open bundle; without one it records an error and leaves the storage as it
// is.
PacketWriter& PacketWriter::endBundle()
{
    if (m_bundles.empty()) {
        Fail(ERR_BAD_BUNDLE);
        return *this;
    }
    std::size_t const at = m_bundles.back();
    m_bundles.pop_back();
    // A bundle with nothing in it gets one element of size 0, which brings it to the 20 bytes that
    // PacketReader requires; parse then skips that element.
    if (m_storage.size() - at == 16)
        m_storage.getBytes(4);
    if (!m_bundles.empty())
        Store32(m_storage.begin() + at - 4, static_cast<std::uint32_t>(m_storage.size() - at));
    return *this;
}

PacketWriter& PacketWriter::addMessage(Message const& message)
{
    // Outside a bundle a packet can hold a single message and nothing else, as there would be no
    // size field to tell where the next one starts.
    if (!m_storage.empty() && m_bundles.empty()) {
        Fail(ERR_BUNDLE_REQUIRED);
        return *this;
    }
    if (!message.isOk()) {
        Fail(message.getErr());
        return *this;
    }
    // The address needs one extra byte for its zero, the tags two for the comma and the zero. "/a"
    // with one integer gives 4 + 4 + 4 = 12 bytes.
    std::size_t const addressSize = Ceil4(message.m_address.size() + 1);
    std::size_t const tagsSize = Ceil4(message.m_typeTags.size() + 2);
    // Decoded storage still begins with the address and tags, so only the part from m_argumentsAt
    // on is copied.
    std::size_t const argumentsSize = message.m_storage.size() - message.m_argumentsAt;
    if (!m_bundles.empty())
        Store32(m_storage.begin() + m_storage.getBytes(4),
                static_cast<std::uint32_t>(addressSize + tagsSize + argumentsSize));
    std::size_t const at = m_storage.getBytes(addressSize + tagsSize + argumentsSize);
    char* out = m_storage.begin() + at;
    std::memcpy(out, message.m_address.data(), message.m_address.size());
    out[addressSize] = ',';
    std::memcpy(out + addressSize + 1, message.m_typeTags.data(), message.m_typeTags.size());
    if (argumentsSize)
        std::memcpy(out + addressSize + tagsSize, message.m_storage.begin() + message.m_argumentsAt, argumentsSize);
    return *this;
}

std::ostream& operator<<(std::ostream& out, Message const& message)
{
    out << "'" << message.address() << "', types: '" << message.typeTags() << "', args=[";
    Message::ArgReader reader = message.arg();
    bool first = true;
    // The reader of a failed message starts with an error, so the loop is skipped and only the
    // error number appears between the brackets.
    while (reader.nbArgRemaining() && reader.isOk()) {
        if (!first)
            out << ", ";
        first = false;
        switch (reader.nextType()) {
        case 'T':
        case 'F':
            out << (reader.popBool() ? "True" : "False");
            break;
        case 'i':
            out << reader.popInt32();
            break;
        case 'h':
            out << reader.popInt64() << "ll";
            break;
        case 'f':
            out << double(reader.popFloat()) << "f";
            break;
        case 'd':
            out << reader.popDouble();
            break;
        case 's':
            out << "'" << reader.popStr() << "'";
            break;
        case 'b':
            out << "Blob " << reader.popBlob().size() << " bytes";
            break;
        default:
            Verify(!"a decoded message holds only known tags");
        }
    }
    if (!reader.isOk())
        out << " ERROR#" << reader.getErr();
    out << "]";
    return out;
}

} // namespace oscpkt
