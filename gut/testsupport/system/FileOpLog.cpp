/*
 * Turns file operations into a flat byte string and such a string back into a list. Nothing in a
 * record tells one field from the next, so AppendFileOp and ParseFileOps must go through the same
 * fields in the same order and widths. The size in front lets the parser bound a record before it
 * reads the fields and step to the next one.
 */
#include "testsupport/system/FileOpLog.h"

#include <cstring>

namespace testsupport {

namespace {

// A record: its size after this word, the kind, the descriptor, the two
// flags in a byte, the offset, then the three texts, each after its size.
// Little-endian throughout: the log is read on the machine that wrote it.
constexpr std::size_t fixed_part = 1 + 4 + 1 + 8;
constexpr std::size_t size_word = 4;

template <typename T>
void Put(std::string& log, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    log.append(bytes, sizeof value);
}

void PutText(std::string& log, std::string const& text)
{
    Put(log, static_cast<std::uint32_t>(text.size()));
    log += text;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    template <typename T>
    bool Get(T& value)
    {
        if (m_bytes.size() < sizeof value)
            return false;
        std::memcpy(&value, m_bytes.data(), sizeof value);
        m_bytes.remove_prefix(sizeof value);
        return true;
    }
    // After a false the size word may already be consumed, so the reader is of no further use.
    bool GetText(std::string& text)
    {
        std::uint32_t size = 0;
        if (!Get(size) || m_bytes.size() < size)
            return false;
        text.assign(m_bytes.data(), size);
        m_bytes.remove_prefix(size);
        return true;
    }
    bool AtEnd() const { return m_bytes.empty(); }

private:
    std::string_view m_bytes;
};

} // namespace

void AppendFileOp(std::string& log, FileOp const& op)
{
    std::size_t const start = log.size();
    // Holds the place of the size, which is known only once the texts are in.
    Put(log, std::uint32_t(0));
    Put(log, static_cast<std::uint8_t>(op.kind));
    Put(log, op.fd);
    Put(log, static_cast<std::uint8_t>((op.created ? 1 : 0) | (op.truncated ? 2 : 0)));
    Put(log, op.offset);
    PutText(log, op.path);
    PutText(log, op.target);
    PutText(log, op.bytes);
    // With the path "a" and no other text: 14 fixed bytes, then 5, 4 and 4 for the texts, makes
    // 27; the whole record takes 31.
    auto const size = static_cast<std::uint32_t>(log.size() - start - size_word);
    std::memcpy(log.data() + start, &size, sizeof size);
}

bool ParseFileOps(std::string_view log, std::vector<FileOp>& ops, std::string& error)
{
    // On failure the list keeps the records before the bad one.
    ops.clear();
    for (std::size_t at = 0; at < log.size();) {
        std::string const where = "the record at byte " + std::to_string(at);
        std::uint32_t size = 0;
        Reader head(log.substr(at));
        // Get comes first: with fewer than 4 bytes left it fails, and the subtraction, which would
        // wrap around, is not reached.
        if (!head.Get(size) || log.size() - at - size_word < size) {
            error = where + " is cut short";
            return false;
        }
        Reader body(log.substr(at + size_word, size));
        FileOp op;
        std::uint8_t kind = 0;
        std::uint8_t flags = 0;
        // Bytes left over after the last text refuse the record too.
        if (size < fixed_part || !body.Get(kind) || !body.Get(op.fd) || !body.Get(flags) || !body.Get(op.offset) ||
            !body.GetText(op.path) || !body.GetText(op.target) || !body.GetText(op.bytes) || !body.AtEnd()) {
            error = where + " does not read";
            return false;
        }
        if (kind < FileOp::Open || kind > FileOp::Unsupported || flags > 3) {
            error = where + " has kind " + std::to_string(kind) + " and flags " + std::to_string(flags);
            return false;
        }
        op.kind = static_cast<FileOp::Kind>(kind);
        op.created = flags & 1;
        op.truncated = flags & 2;
        ops.push_back(std::move(op));
        at += size_word + size;
    }
    return true;
}

} // namespace testsupport
