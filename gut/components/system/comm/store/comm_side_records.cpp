/*
 * Keeps a record body in a file of its own beside a journal, with a 20-byte reference to stand for
 * it. Write frames the body through a PassJournal and fills the reference, which EncodeReference
 * and DecodeReference turn to bytes and back; Read finds the body again by that reference. No
 * state is held between calls: the journal's path and a number name the file, and Numbers lists
 * those present.
 */
#include "system/comm/store/comm_side_records.h"

#include "system/qorlib/byte_order.h"

#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace Comm {

namespace {

// A body is told as a reference by these two words and its exact size, so no other body may have
// that form.
constexpr std::uint32_t first_word = 0xFFFFFFFF;
constexpr std::uint32_t second_word = 0xFFFFFFFE;
constexpr std::size_t reference_size = 20;
constexpr char infix[] = ".large.";

} // namespace

std::vector<unsigned char> SideRecords::EncodeReference(Reference const& reference)
{
    std::vector<unsigned char> body(reference_size);
    qor::put_be32(body, 0, first_word);
    qor::put_be32(body, 4, second_word);
    qor::put_be32(body, 8, reference.number);
    qor::put_be32(body, 12, reference.length);
    qor::put_be32(body, 16, reference.crc);
    return body;
}

bool SideRecords::DecodeReference(std::span<unsigned char const> body, Reference& reference)
{
    if (body.size() != reference_size || qor::get_be32(body, 0) != first_word || qor::get_be32(body, 4) != second_word)
        return false;
    reference = {qor::get_be32(body, 8), qor::get_be32(body, 12), qor::get_be32(body, 16)};
    return true;
}

std::string SideRecords::PathOf(std::string const& journal, std::uint32_t number)
{
    return journal + infix + std::to_string(number);
}

std::vector<std::uint32_t> SideRecords::Numbers(std::string const& journal)
{
    std::vector<std::uint32_t> numbers;
    std::size_t const slash = journal.rfind('/');
    // The directory lists bare names: for "/a/j" the prefix is "j.large." and the parent "/a".
    std::string const prefix = (slash == std::string::npos ? journal : journal.substr(slash + 1)) + infix;
    std::string const parent = slash == std::string::npos ? "." : slash == 0 ? "/" : journal.substr(0, slash);
    DIR* const directory = ::opendir(parent.c_str());
    if (!directory)
        return numbers;
    while (dirent const* entry = ::readdir(directory)) {
        std::string const name = entry->d_name;
        // At most ten digits may follow, so the sum below cannot overflow 64 bits; 4294967296
        // passes here but is refused by the range check.
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 || name.compare(0, prefix.size(), prefix))
            continue;
        std::uint64_t number = 0;
        bool digits = true;
        for (char c : name.substr(prefix.size())) {
            digits = digits && c >= '0' && c <= '9';
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (digits && number <= 0xFFFFFFFFu)
            numbers.push_back(static_cast<std::uint32_t>(number));
    }
    ::closedir(directory);
    return numbers;
}

StoreResult SideRecords::Write(std::string const& journal, std::uint32_t number, PassJournal::BodyWriter const& write,
                               Reference& reference)
{
    std::string const path = PathOf(journal, number);
    // A file left from before this open names no record; its bytes must not
    // come before the new one's.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return StoreResult::IoError(errno, path);
    // The file is new, so Open syncs its directory entry and Append its bytes: on success both are
    // on the device.
    PassJournal file;
    std::vector<PassJournal::Record> none;
    StoreResult result = file.Open(path, none);
    if (result) {
        try {
            result = file.Append(write);
        } catch (...) {
            ::unlink(path.c_str());
            throw;
        }
    }
    if (!result) {
        ::unlink(path.c_str());
        return result;
    }
    // The cast loses nothing, as Append refuses a body over 1 << 30 bytes.
    reference = {number, static_cast<std::uint32_t>(file.GetLastLength()), file.GetLastCrc()};
    return StoreResult::Ok();
}

SideRecords::Found SideRecords::Read(std::string const& journal, Reference const& reference,
                                     std::vector<unsigned char>& body)
{
    std::string const path = PathOf(journal, reference.number);
    // PassJournal::Read answers Ok without records for a missing file, so absence has to be told
    // apart here.
    if (::access(path.c_str(), F_OK) != 0)
        return errno == ENOENT ? Found::Missing : Found::Damaged;
    std::vector<PassJournal::Record> records;
    bool damaged = false;
    if (!PassJournal::Read(path, records, damaged))
        return Found::Damaged;
    // Damage elsewhere in the file does not matter if one record matches; `body` is changed only
    // then.
    for (PassJournal::Record& record : records) {
        if (record.body.size() == reference.length && PassJournal::Crc(record.sequence, record.body) == reference.crc) {
            body = std::move(record.body);
            return Found::Whole;
        }
    }
    return Found::Damaged;
}

// A failed unlink is not reported; a file that stays is still listed by Numbers.
void SideRecords::Remove(std::string const& journal, std::uint32_t number)
{
    ::unlink(PathOf(journal, number).c_str());
}

Os::HeldFile SideRecords::RemoveHeld(std::string const& journal, std::uint32_t number)
{
    std::string const path = PathOf(journal, number);
    // Taken by path, so it must come before the unlink removes the name.
    Os::HeldFile held(path.c_str());
    ::unlink(path.c_str());
    return held;
}

} // namespace Comm
