#pragma once

#include "system/comm/database/comm_store_result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qor {
class ostream;
}

namespace Comm {

// The active server's write-ahead journal: one hidden file to which each
// group of commits is appended, and synced, before any of them is answered;
// cut back to nothing once the datastores hold every record.
//
// The file is open only while a record is written or the file cut, so that
// the store's file system can be remounted read-only between commits.
//
// A record: the length of its body and the CRC-32 of its sequence number
// and body, then the sequence number, 4 bytes big-endian each, then the
// body. Sequence numbers rise by one from record to record. An append that
// a kill of the process stopped is no record yet: a body of one block goes
// out in one write behind its head, which the kill may cut at a page's end;
// a longer body goes first, and its head, written last, reads as zeros or
// torn at a page's end until it is whole. Any other bytes that do not read
// are damage; the whole records after them, each a commit of its own, still
// read, in order.
class PassJournal {
public:
    struct Record {
        std::uint32_t sequence = 0;
        std::vector<unsigned char> body;
    };
    // A stretch of bytes that does not read, and the sequence numbers of the
    // records lost in it, `first` to `last`; 0 for an end that what is left
    // cannot tell. None lost where `first` > `last`, both known.
    struct Damage {
        std::uint64_t at = 0;
        std::uint64_t size = 0;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
    };

    PassJournal() = default;
    PassJournal(PassJournal const&) = delete;
    PassJournal& operator=(PassJournal const&) = delete;
    ~PassJournal();

    // Opens the file, making it when missing, and answers the records that
    // read whole. An append a crash stopped is cut off; damage is left in
    // the file, for the caller to copy aside, until Clear. Appends go after
    // the last record, or after damage that ends the file.
    [[nodiscard]] StoreResult Open(std::string const& path, std::vector<Record>& records,
                                   std::vector<Damage>* damage = nullptr);
    void Close();
    bool IsOpen() const { return m_open; }
    std::string const& GetPath() const { return m_path; }

    // Writes a record's body into the (untagged) stream it is given.
    using BodyWriter = std::function<void(qor::ostream&)>;

    // Appends one record and syncs it. The body goes to the file as the
    // writer makes it, a block at a time, so that a large commit is never
    // held whole in memory a second time. On a failure, a body longer than
    // a record may be included, the file is cut back to what it held, so
    // that no record of a commit answered as failed is replayed; while that
    // cut cannot be made, every append fails. What the writer throws is
    // passed on, with the file cut back the same way.
    [[nodiscard]] StoreResult Append(BodyWriter const& write);
    [[nodiscard]] StoreResult Append(std::span<unsigned char const> body);
    // The last record appended: its body's length and the CRC in its head.
    std::uint64_t GetLastLength() const { return m_lastLength; }
    std::uint32_t GetLastCrc() const { return m_lastCrc; }
    // Cuts the file back to nothing and syncs it.
    [[nodiscard]] StoreResult Clear();
    bool IsEmpty() const { return m_end == 0; }

    // The records that read whole, in order, with the damage between and
    // after them; `end` is where an append a crash stopped begins, else the
    // bytes' size.
    static std::vector<Record> Parse(std::span<unsigned char const> bytes, std::vector<Damage>& damage,
                                     std::size_t& end);
    // The file's whole records, read without a change to it: none for a
    // missing file. `damaged` tells of bytes that do not read, other than
    // an append that a kill stopped.
    [[nodiscard]] static StoreResult Read(std::string const& path, std::vector<Record>& records, bool& damaged);
    // The sequence numbers lost, for a log line: "3", "3 to 5", "3 on",
    // "up to 5", "all", "none" and such, joined by ", ".
    static std::string LostText(std::vector<Damage> const& damage);
    // A record's bytes as Append writes them.
    static std::vector<unsigned char> Frame(std::uint32_t sequence, std::span<unsigned char const> body);
    // The CRC that a record's head holds.
    static std::uint32_t Crc(std::uint32_t sequence, std::span<unsigned char const> body);

private:
    // Cuts the file to m_end and syncs it; errno's value on a failure.
    int CutBack(int fd);
    // The file's descriptor for one write, or -1 with errno set.
    int OpenForWrite() const;

    bool m_open = false;
    std::string m_path;
    std::uint64_t m_end = 0;
    std::uint32_t m_next = 1;
    std::uint64_t m_lastLength = 0;
    std::uint32_t m_lastCrc = 0;
    // A failed write may have left bytes past m_end.
    bool m_dirty = false;
};

} // namespace Comm
