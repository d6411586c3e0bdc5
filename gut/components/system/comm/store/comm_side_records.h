#pragma once

#include "system/comm/database/comm_store_result.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/os/osfilesystem.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Comm {

// The pass journal's large records, each in a file of its own beside the
// journal, so that a small commit's record is not held up behind one being
// written and synced. The file holds the body as the one record of a pass
// journal's form; once it is synced, a small record of the pass journal
// names it, and that record's place in the journal is the commit's place in
// the order. A file that no record names is a commit never answered.
//
// The naming record's body: 0xFFFFFFFF, 0xFFFFFFFE, then the file's number,
// the body's length and the CRC of the file's record head, 4 bytes
// big-endian each. No body of commits reads so: the first word closes no
// sections, and no id map of a record counts 0xFFFFFFFE pairs.
namespace SideRecords {

struct Reference {
    std::uint32_t number = 0;
    std::uint32_t length = 0;
    std::uint32_t crc = 0;
};

// The naming record's body, and back; false for any other body.
std::vector<unsigned char> EncodeReference(Reference const& reference);
bool DecodeReference(std::span<unsigned char const> body, Reference& reference);

// The file numbered `number` beside the journal at `journal`.
std::string PathOf(std::string const& journal, std::uint32_t number);
// The numbers of every such file there is.
std::vector<std::uint32_t> Numbers(std::string const& journal);

// A new file, whatever had the name before, with the body as the writer
// makes it, synced with its name; no file stays on a failure. What the
// writer throws is passed on the same way.
[[nodiscard]] StoreResult Write(std::string const& journal, std::uint32_t number, PassJournal::BodyWriter const& write,
                                Reference& reference);

enum class Found {
    Whole,
    Missing,
    // There, but not the record named: another length or CRC, or damage.
    Damaged
};
Found Read(std::string const& journal, Reference const& reference, std::vector<unsigned char>& body);

// Removes the file; one that is not there counts as removed. Its removal
// need not reach the device: a file that comes back names no record.
void Remove(std::string const& journal, std::uint32_t number);
// Removes it the same way, for a file that no record of the journal names
// any more, holding it when large: its holder gives its blocks back in
// steps (Os::HeldFile::Release) where no lock is held.
[[nodiscard]] Os::HeldFile RemoveHeld(std::string const& journal, std::uint32_t number);

} // namespace SideRecords

} // namespace Comm
